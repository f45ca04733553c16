// 32-bit programs of the tree started the way this machine can run them:
// natively where the kernel runs 32-bit code; else under qemu-i386, either
// because the kernel hands 32-bit programs to it itself (a binfmt_misc
// handler) or because the command names it (Debian package qemu-user, which
// scripts/test.sh installs). ZV_FORCE_QEMU_I386=1 in the environment forces
// the named emulator, so that the emulated way is tried on any machine. A
// 64-bit program passes through unchanged.
#pragma once

#include <string>
#include <vector>

#include "program_run.h"

namespace zvtest {

// Whether exe is an ELF file of 32-bit class.
bool isThirtyTwoBitProgram(const std::string &exe);

// What the kernel makes of an exec of exe: whether it starts it (mErrno 0)
// and the program the started process then runs (its /proc/<pid>/exe). That
// is exe itself unless the kernel handed exe to another program: to an
// emulator through a binfmt_misc handler, or to a script's "#!" interpreter.
// The process is held before its first instruction (traced) and killed.
struct StartedImage {
    int mErrno = 0;
    std::string mImage;            // "" when it did not start, or was gone before it was seen
    bool mIsThirtyTwoBit = false;  // whether mImage is of 32-bit class
};
StartedImage startedImage(const std::string &exe);

// How a 32-bit program runs here.
struct ThirtyTwoBitWay {
    bool mIsPossible = false;  // natively or through an emulator that exists
    bool mIsEmulated = false;
    bool mIsHandedOverByKernel = false;  // emulated, and started as it is
    std::string mEmulator;  // the emulator: the handler's program, or the qemu-i386 named
    std::string mReason;    // why emulated, or why not possible
};

// The way decided from the kernel's answer for a 32-bit program, whether
// emulation is forced, and the qemu-i386 on the PATH ("" for none).
ThirtyTwoBitWay thirtyTwoBitWayFrom(const StartedImage &started, bool isForced,
                                    const std::string &emulatorOnPath);

// The way for the 32-bit program exe here: ZV_FORCE_QEMU_I386 and the PATH
// read at each call, the kernel's answer (startedImage of exe) once a process.
ThirtyTwoBitWay thirtyTwoBitWay(const std::string &exe);

// The program and arguments that run exe with args: exe itself, or the
// emulator with exe as its first argument.
struct ProgramCommand {
    std::string mExe;
    std::vector<std::string> mArgs;
};
ProgramCommand commandFor(const ThirtyTwoBitWay &way, const std::string &exe,
                          const std::vector<std::string> &args);
// The same with this machine's way for a 32-bit exe.
ProgramCommand commandFor(const std::string &exe, const std::vector<std::string> &args);

// runProgram through commandFor; a 32-bit program that cannot run here gives
// exit code -1 and the reason in err.
RunResult runAnyProgram(const std::string &exe, const std::vector<std::string> &args);

}  // namespace zvtest
