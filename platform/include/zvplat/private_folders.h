// The private folders that this process holds by descriptor (the desktop,
// the device bus): a folder removed under the running process is taken up
// again, or the process learns why it cannot be.
#pragma once
#include <string>
#include <vector>

namespace zvplat {

// Checks again the folder in use in each role. One that has been removed is
// taken up again on the descriptor number it had: made anew where it is
// missing, or taken as found when it passes the checks made at the start;
// what this process had published there (its windows, its message socket,
// its registered messages, its tray icons) is published there again. "" when
// every folder is usable; else one line naming the first folder that cannot
// be taken up again and why (another user's folder or a link in its place).
// takenUp, when given, gets one text per folder taken up again by this call
// or by another look since the last call ("Desktop folder '<name>'"), after
// what was published there has been published again. One fstat per folder
// when nothing has changed. Any thread but a window thread's message socket
// receiver.
std::string keepPrivateFolders(std::vector<std::string> *takenUp = nullptr);

}  // namespace zvplat
