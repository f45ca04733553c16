// Which program is in front: the application id of a window's process, the
// conversion of the kernel's device-form image paths, the installed
// generation of the xtop family, the titles of the suite's own windows and
// the tests of window titles.
//
// The unit stands on the base library only (logging, Util, Mutex), so that
// every deliverable that follows the foreground window compiles the same
// source. The titles are constants, so that no other unit's start-up
// depends on the order in which the units are initialised.
#pragma once

#include <string>

#include "windows.h"

class Mutex;

namespace ProcessIdFinder {

// The own windows and programs, by title or application id. The first four
// are the own GUI titles, tested in the order controlPanelTitle,
// wheelFuncLauncherTitle, shortPanelTitle, keyboardTitle.
inline constexpr const char *controlPanelTitle = "Zelvane Panel";
inline constexpr const char *wheelFuncLauncherTitle = "Wheel Function Launcher";
inline constexpr const char *keyboardTitle = "Keyboard";
inline constexpr const char *shortPanelTitle = "ZV Panel";
inline constexpr const char *prismDemoTitle = "ZV Prism Demo";
inline constexpr const char *armDemoTitle = "ZV Arm Demo";

// Held for the whole of every getForeignProcessIdStr call: the process
// lookups and the registry walk of the xtop family are one at a time.
Mutex &registryMutex();

// The application id of the process behind window (0: the calling process).
// pid gets the window's process id, exePath the image path in drive-letter
// form; isRmtSftwInFg tells whether the id is remoteSoftware. defaultId when
// the process cannot be opened or its image name cannot be read.
std::string getForeignProcessIdStr(HWND window, const std::string &defaultId, int &pid,
                                   std::string &exePath, const std::string &xtopId,
                                   const std::string &remoteSoftware, bool &isRmtSftwInFg);
// "\Device\HarddiskVolume2\a.exe" -> "C:\a.exe" by the DOS devices; network
// paths to "\\server\share\...". A path not in device form is returned as
// it is.
std::string convertDeviceFormToDriveLetterForm(const std::string &deviceForm);
// Removes the ";Z:3e7" logon component of a mapped drive's target
// (isLanman), or rewrites the target to its "\Device\Mup\" form.
void modifyDevName(bool isLanman, std::string &devName);
// "xtopWF2" to "xtopWF5" or "xtopCreo": the installation exePath lies in.
std::string getProeVersionedIdStr(HANDLE process, const std::string &exePath);
// A registry path whose last folder repeats an earlier one loses it:
// "C:\PTC\Creo 3.0\M010\Common Files\M010" -> "C:\PTC\Creo 3.0\M010\Common Files".
std::string correctCreo30Path(const std::string &path);

// The file name of a path: after its last '\' or '/'.
std::string fileNameOf(const std::string &path);

bool containsWindowOstrelTitleId(const char *title);
bool containsWindowOstrelTitleId(const std::string &title);
bool isOwnGuiWindow(HWND window);
// The window or one of its first three ancestors.
bool isOwnGuiWindowOrAncestor(HWND window);
HWND getParentWindow(HWND window);

// Whether the text of the foreground window contains title; false when there
// is no foreground window or its text cannot be read.
bool isWindowTitleInForeground(const std::string &title);
bool isControlPanelInForeground();
bool isWheelFuncLauncherInForeground();
bool isKeyboardInForeground();

// Whether a process other than the calling one has the image name
// "zv_daemon.exe".
bool isZvDaemonExeRunning();

}  // namespace ProcessIdFinder

// The top-level window under the cursor.
HWND getTopLevelWindowUnderMouse();
