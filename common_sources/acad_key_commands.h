// What the device's keys make the host do: the menu macros of autocad.mnu,
// the standard views, and, at start, the loading of the menu exporter that
// writes autocad.mnu. Everything goes to the current document's command line
// as queued strings; run on the host's main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"

namespace acadkeys {

// A standard view and the command string that shows it in model space.
struct StandardView {
    int32_t mEvent;
    const char *mCommand;
};
const std::vector<StandardView> &standardViews();

// The string sent in paper space for the fit key, and after a view when
// the drawing is to be fitted.
inline constexpr const char *PAPER_FIT_COMMAND = "_ZOOM _ALL ";
inline constexpr const char *AUTO_FIT_COMMAND = "'_ZOOM _ALL ";
inline constexpr const char *EXPORTER_FILE_NAME = "CmdListExporter.dll";

// The text inside an AutoLISP string: '\' and '"' escaped, so that a quote
// in it cannot end the string.
std::string lispStringText(const std::string &text);
// A macro split at ';' as a line reader does: no empty part after a
// trailing ';', none at all for an empty macro.
std::vector<std::string> macroParts(const std::string &macro);

// Sends the parts of menu entry index; an index outside the list is logged.
void execApplFunction(const std::vector<std::string> &menuItems, int index);
// A standard-view event in mode (1 paper space, else model space).
void execSpecialApplFunction(int32_t mode, bool isAutoFit, int32_t event);
// Has the host load the menu exporter from the plug-in's folder (the folder of
// module), unless the applications folder is missing (a message box).
void startDotNetPlugin(const std::string &applicationsDirPath, HINSTANCE module);

}  // namespace acadkeys
