// The tray icon, its menu, the control panel and the version box.
//
// Not part of this program yet: the daemon runs without a tray icon, and the
// menu's commands that reach the main window do nothing.
#include "win_msg_handler.h"

void WinMsgHandler::addTrayIcon() {
    // The tray icon is not part of this program yet.
}

void WinMsgHandler::updateTrayIcon(bool) {
    // The tray icon is not part of this program yet.
}

void WinMsgHandler::removeTrayIcon() {
    // The tray icon is not part of this program yet.
}

void WinMsgHandler::handleTaskBarEvent(HWND, WPARAM, LPARAM) {
    // The tray icon is not part of this program yet.
}

void WinMsgHandler::createContextMenu() {
    // The tray menu is not part of this program yet.
}

void WinMsgHandler::openControlPanel(bool) {
    // The control panel is not part of this program yet.
}

bool WinMsgHandler::startControlPanel() {
    // The control panel is not part of this program yet: nothing started.
    return false;
}

void WinMsgHandler::showVersionInfo() {
    // The version box is not part of this program yet.
}

void WinMsgHandler::showWheelFuncLauncher(HWND) {
    // The wheel function launcher is not part of this program yet.
}
