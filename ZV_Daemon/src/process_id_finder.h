// Which program is in front: the titles of the suite's own windows and the
// tests of the foreground window's title.
//
// The titles are constants, so that no other unit's start-up depends on the
// order in which the units are initialised.
#pragma once

#include <string>

#include "windows.h"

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

// Whether the text of the foreground window contains title; false when there
// is no foreground window or its text cannot be read.
bool isWindowTitleInForeground(const std::string &title);
bool isControlPanelInForeground();
bool isWheelFuncLauncherInForeground();
bool isKeyboardInForeground();

}  // namespace ProcessIdFinder
