// The script of acad_host: one instruction a line, run in order against the
// host and the loaded plug-in.
//
//   # text                      a comment; empty lines are skipped
//   command NAME                run a registered command by name
//   pump MS                     run the main loop for MS milliseconds (timers fire,
//                               queued command strings run when nothing is due)
//   idle                        run the queued command strings now
//   message CODE                send message CODE to the plug-in's entry point
//   sysvar NAME VALUE           set a system variable of the current document
//   model                       show the Model tab (tilemode 1, cvport 2)
//   layout [CVPORT]             show a layout, the sheet (1) or a viewport active
//   pickfirst                   select every line and box made by the script so far
//   line X1 Y1 Z1 X2 Y2 Z2      add a line
//   box X1 Y1 Z1 X2 Y2 Z2       add a box from its lower to its upper corner
//   netload-answer DIR FILE     answer a netload by writing FILE's text as DIR/autocad.mnu
//   msgbox ANSWER               the answer of the next message box (IDOK, IDYES, ...)
//   note TEXT                   a line of the script's own in the transcript
#pragma once
#include "zvplat/acad/acad_control.h"

#include <istream>
#include <string>
#include <vector>

class HostScript {
public:
    explicit HostScript(zvacad::PluginModule &plugin) : mPlugin(plugin) {}
    // Runs every line; false at the first line that cannot be run, with the
    // reason (and its line number) in error.
    bool run(std::istream &in, std::string &error);

private:
    bool runLine(const std::string &line, std::string &error);

    zvacad::PluginModule &mPlugin;
    std::vector<AcDbObjectId> mMadeIds;
};
