// How the tests start 32-bit programs: what the kernel makes of an exec, and
// the way decided from it (natively, handed to an emulator by the kernel, or
// through the qemu-i386 that the command names).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "file_util.h"
#include "temp_dir.h"
#include "thirty_two_bit.h"

namespace {

const std::string kSixtyFourBitProbe = ZV_PROCESS_PROBE;

std::string realPath(const std::string &path) {
    return std::filesystem::canonical(path).string();
}

std::string fileWithMode(const zvtest::TempDir &dir, const std::string &name,
                         const std::string &bytes, mode_t mode) {
    const std::string path = dir / name;
    zvtest::writeFile(path, bytes);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
}

// A script's "#!" line is the kernel handing a program to another one, as a
// binfmt_misc handler does with a 32-bit program: the started process runs
// the interpreter, not the file that was started.
TEST(ThirtyTwoBitWay, StartedImageIsTheProgramTheKernelRuns) {
    zvtest::TempDir dir("zv_started_image");
    const struct {
        const char *name;
        std::string exe;
        int errnoExpected;
        std::string imageExpected;
    } cases[] = {
        // Without arguments the probe ends at once: it is seen all the same,
        // held before its first instruction.
        {"program", kSixtyFourBitProbe, 0, realPath(kSixtyFourBitProbe)},
        {"handed over", fileWithMode(dir, "handed", "#!" + kSixtyFourBitProbe + " sleep\n", 0755), 0,
         realPath(kSixtyFourBitProbe)},
        {"no format", fileWithMode(dir, "text", "not a program\n", 0755), ENOEXEC, ""},
        {"not executable", fileWithMode(dir, "plain", "#!" + kSixtyFourBitProbe + "\n", 0644), EACCES, ""},
        {"missing", dir / "missing", ENOENT, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const zvtest::StartedImage started = zvtest::startedImage(c.exe);
        EXPECT_EQ(started.mErrno, c.errnoExpected);
        EXPECT_EQ(started.mImage, c.imageExpected);
        EXPECT_FALSE(started.mIsThirtyTwoBit);
    }

    // The 32-bit probe: whatever this kernel does with it, the class is the
    // started image's own.
    const std::string probe32 = ZV_PROCESS_PROBE32;
    if (probe32.empty())
        return;
    const zvtest::StartedImage started = zvtest::startedImage(probe32);
    if (started.mErrno == 0) {
        ASSERT_FALSE(started.mImage.empty());
        EXPECT_EQ(started.mIsThirtyTwoBit, started.mImage == realPath(probe32))
            << started.mImage;
    } else {
        EXPECT_EQ(started.mErrno, ENOEXEC);
    }
}

TEST(ThirtyTwoBitWay, DecidedFromTheKernelsAnswer) {
    const std::string exe = "/build/probe32";
    const std::string qemu = "/usr/bin/qemu-i386";
    const zvtest::StartedImage native{0, exe, true};
    const zvtest::StartedImage handedOver{0, qemu, false};
    const zvtest::StartedImage refused{ENOEXEC, "", false};
    const struct {
        const char *name;
        zvtest::StartedImage started;
        bool isForced;
        std::string onPath;
        bool isPossible, isEmulated, isHandedOver;
        std::string commandExe;  // "" when it cannot run
        std::string reasonPart;
    } cases[] = {
        {"native", native, false, qemu, true, false, false, exe, ""},
        {"native, forced", native, true, qemu, true, true, false, qemu, "ZV_FORCE_QEMU_I386 is set"},
        {"handler", handedOver, false, qemu, true, true, true, exe,
         "the kernel hands 32-bit programs to /usr/bin/qemu-i386 (a binfmt_misc handler)"},
        {"handler, none on the PATH", handedOver, false, "", true, true, true, exe, "binfmt_misc"},
        {"handler, forced", handedOver, true, qemu, true, true, false, qemu, "ZV_FORCE_QEMU_I386"},
        {"refused", refused, false, qemu, true, true, false, qemu,
         "the kernel does not run 32-bit programs (Exec format error)"},
        {"refused, none on the PATH", refused, false, "", false, true, false, "",
         "and no qemu-i386 on the PATH"},
        {"forced, none on the PATH", native, true, "", false, true, false, "",
         "and no qemu-i386 on the PATH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const zvtest::ThirtyTwoBitWay way = zvtest::thirtyTwoBitWayFrom(c.started, c.isForced, c.onPath);
        EXPECT_EQ(way.mIsPossible, c.isPossible);
        EXPECT_EQ(way.mIsEmulated, c.isEmulated);
        EXPECT_EQ(way.mIsHandedOverByKernel, c.isHandedOver);
        EXPECT_NE(way.mReason.find(c.reasonPart), std::string::npos) << way.mReason;
        if (!c.isPossible)
            continue;
        const zvtest::ProgramCommand command = zvtest::commandFor(way, exe, {"sleep"});
        EXPECT_EQ(command.mExe, c.commandExe);
        const std::vector<std::string> args =
            c.commandExe == exe ? std::vector<std::string>{"sleep"}
                                : std::vector<std::string>{exe, "sleep"};
        EXPECT_EQ(command.mArgs, args);
    }
}

// The whole way for a program that the kernel hands to another one: taken
// for emulation, and started as it is.
TEST(ThirtyTwoBitWay, AProgramHandedToAnotherIsEmulatedAndStartedAsItIs) {
    zvtest::TempDir dir("zv_handed_over");
    const std::string handed = fileWithMode(dir, "handed", "#!" + kSixtyFourBitProbe + " sleep\n", 0755);
    const zvtest::ThirtyTwoBitWay way =
        zvtest::thirtyTwoBitWayFrom(zvtest::startedImage(handed), false, "");
    EXPECT_TRUE(way.mIsPossible);
    EXPECT_TRUE(way.mIsEmulated);
    EXPECT_TRUE(way.mIsHandedOverByKernel);
    EXPECT_EQ(way.mEmulator, realPath(kSixtyFourBitProbe));
    EXPECT_EQ(zvtest::commandFor(way, handed, {}).mExe, handed);
}

}  // namespace
