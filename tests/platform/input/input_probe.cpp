// Test equipment: a process of its own on the same desktop.
//   zv_input_probe inject <journal line>...  injects each record, then prints
//                                             "cursor X Y" and "lshift 0|1"
//   zv_input_probe journal                    prints the desktop's journal
#include "zvplat/input_control.h"

#include <cstdio>
#include <cstring>

namespace {

INPUT inputOf(const zvplat::JournalRecord &r) {
    INPUT in{};
    in.type = r.type;
    if (r.type == INPUT_KEYBOARD) {
        in.ki = {r.vk, r.scan, r.flags, r.time, 0};
    } else {
        in.mi = {r.dx, r.dy, static_cast<DWORD>(r.mouseData), r.flags, r.time, 0};
    }
    return in;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "inject") == 0) {
        for (int i = 2; i < argc; ++i) {
            zvplat::JournalRecord r;
            if (!zvplat::parseJournalLine(argv[i], r))
                return 2;
            INPUT in = inputOf(r);
            if (SendInput(1, &in, sizeof(in)) != 1)
                return 3;
        }
        POINT p{};
        GetCursorPos(&p);
        std::printf("cursor %d %d\n", static_cast<int>(p.x), static_cast<int>(p.y));
        std::printf("lshift %d\n", (GetAsyncKeyState(VK_LSHIFT) & 0x8000) ? 1 : 0);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "journal") == 0) {
        for (const zvplat::JournalRecord &r : zvplat::readInputJournal())
            std::printf("%s\n", zvplat::journalLine(r).c_str());
        return 0;
    }
    return 1;
}
