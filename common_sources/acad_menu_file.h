// autocad.mnu as the plug-in reads it: the mode names of [Modes] and the
// command macros of [MenuBar], numbered as the daemon numbers them.
#pragma once
#include <string>
#include <vector>

inline constexpr const char *ACAD_MENU_FILE_NAME = "autocad.mnu";

// Empties both lists, then fills them from the file at path; false when the
// file is missing or cannot be opened. Logs the number of macros read.
bool readAcadMenuFile(const std::string &path, std::vector<std::string> &modes,
                      std::vector<std::string> &menuItems);
