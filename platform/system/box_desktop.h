// The desktop's part of a message box: answers queued in the desktop folder
// and boxes held open until someone answers them.
#pragma once
#include "zvplat/system_control.h"

namespace zvplat {

// Looks for a queued desktop answer, then holds the box open when holding is
// on. True with answer and source ("desktop", "control") when answered.
bool answerFromDesktop(const MsgBoxRecord &box, const MsgBoxHooks &hooks, int &answer,
                       std::string &source);

}  // namespace zvplat
