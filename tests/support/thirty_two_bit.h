// 32-bit programs of the tree started the way this machine can run them:
// natively where the kernel runs 32-bit code, else under qemu-i386 (Debian
// package qemu-user, which scripts/test.sh installs). ZV_FORCE_QEMU_I386=1 in
// the environment forces the emulated way, so that it is tried on any
// machine. A 64-bit program passes through unchanged.
#pragma once

#include <string>
#include <vector>

#include "program_run.h"

namespace zvtest {

// Whether exe is an ELF file of 32-bit class.
bool isThirtyTwoBitProgram(const std::string &exe);

// How a 32-bit program runs here.
struct ThirtyTwoBitWay {
    bool mIsPossible = false;  // natively or through an emulator that exists
    bool mIsEmulated = false;
    std::string mEmulator;  // the qemu-i386 found, when emulated
    std::string mReason;    // why emulated, or why not possible
};

// The way for the 32-bit program exe: ZV_FORCE_QEMU_I386 read at each call,
// the kernel's answer (one exec of exe, ended before it runs) once a process.
ThirtyTwoBitWay thirtyTwoBitWay(const std::string &exe);

// The program and arguments that run exe with args: exe itself, or the
// emulator with exe as its first argument.
struct ProgramCommand {
    std::string mExe;
    std::vector<std::string> mArgs;
};
ProgramCommand commandFor(const std::string &exe, const std::vector<std::string> &args);

// runProgram through commandFor; a 32-bit program that cannot run here gives
// exit code -1 and the reason in err.
RunResult runAnyProgram(const std::string &exe, const std::vector<std::string> &args);

}  // namespace zvtest
