// Files that the platform families write whole (registry hives, device-bus
// nodes): writers at once never mix or lose a file, and a failed write is
// reported with no temporary file left behind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "file_util.h"
#include "temp_dir.h"
#include "zvplat/file_replace.h"
#include "zvplat/ftdi_control.h"
#include "zvplat/registry_control.h"
#include "zvplat/win_registry.h"

using zvtest::TempDir;

namespace {

constexpr int ROUNDS = 150;
// Large enough that a write takes several system calls on most systems.
constexpr size_t CONTENT_BYTES = 256 * 1024;

bool hasTempFile(const std::string &dir) {
    for (const std::string &name : zvtest::listDir(dir))
        if (name.find(".zvtmp.") != std::string::npos)
            return true;
    return false;
}

// Writes content to path ROUNDS times; the number of failed writes.
int writeRounds(const std::string &path, const std::string &content) {
    int failures = 0;
    for (int i = 0; i < ROUNDS; ++i)
        if (zvplat::replaceFileContents(path, content, false) != 0)
            ++failures;
    return failures;
}

struct SecondWriter {
    const char *mName;
    // Runs the second writer while `first` runs here; its failures.
    std::function<int(const std::string &, const std::string &, const std::function<int()> &)>
        mRunBeside;
};

void PrintTo(const SecondWriter &w, std::ostream *os) {
    *os << "second writer in a " << w.mName;
}

int besideInThread(const std::string &path, const std::string &content,
                   const std::function<int()> &first) {
    std::atomic<int> failures{0};
    std::thread t([&] { failures = writeRounds(path, content); });
    const int own = first();
    t.join();
    return own + failures;
}

int besideInProcess(const std::string &path, const std::string &content,
                    const std::function<int()> &first) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return 1;
    if (pid == 0)
        ::_exit(writeRounds(path, content) == 0 ? 0 : 1);
    const int own = first();
    int st = 0;
    ::waitpid(pid, &st, 0);
    return own + (WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 1);
}

class PlatformFileWriters : public testing::TestWithParam<SecondWriter> {};

}  // namespace

TEST_P(PlatformFileWriters, TwoWritersOfOneFileEachLeaveItWhole) {
    TempDir dir("zvplat_writers");
    const std::string path = dir / "node.dev";
    const std::string a(CONTENT_BYTES, 'a');
    const std::string b(CONTENT_BYTES, 'b');
    // A reader beside the writers sees the old or a new file, never a part.
    // It starts with the first writer, after a second process has been forked.
    std::atomic<int> torn{0};
    const auto firstWithReader = [&] {
        std::atomic<bool> isWriting{true};
        std::thread reader([&] {
            while (isWriting) {
                const std::string seen = zvtest::readFile(path);
                if (!seen.empty() && seen != a && seen != b)
                    ++torn;
            }
        });
        const int failures = writeRounds(path, a);
        isWriting = false;
        reader.join();
        return failures;
    };
    const int failures = GetParam().mRunBeside(path, b, firstWithReader);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn.load(), 0);
    const std::string last = zvtest::readFile(path);
    EXPECT_TRUE(last == a || last == b) << "final file of " << last.size() << " bytes";
    EXPECT_EQ(zvtest::listDir(dir.path()), std::vector<std::string>{"node.dev"});
}

INSTANTIATE_TEST_SUITE_P(Beside, PlatformFileWriters,
                         testing::Values(SecondWriter{"thread", besideInThread},
                                         SecondWriter{"process", besideInProcess}),
                         [](const auto &info) { return std::string(info.param.mName); });

TEST(PlatformFileReplace, FailedWriteIsReportedAndLeavesNoTemporaryFile) {
    TempDir dir("zvplat_replace");
    // A folder where the file should be: the rename cannot replace it.
    std::filesystem::create_directories(dir / "busy/inside");
    struct {
        const char *mName;
        std::string mPath;
    } cases[] = {
        {"target is a folder", dir / "busy"},
        {"folder missing", dir / "missing/file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mName);
        EXPECT_NE(zvplat::replaceFileContents(c.mPath, "content", true), 0);
        EXPECT_FALSE(hasTempFile(dir.path()));
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "busy/inside"));
}

TEST(PlatformFileReplace, RegistryReportsAHiveItCannotWrite) {
    TempDir dir("zvplat_reg");
    zvplat::setRegistryDir(dir / "reg");
    std::filesystem::create_directories(dir / "reg/HKEY_CURRENT_USER.reg/inside");
    HKEY key = nullptr;
    EXPECT_NE(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Zelvapad", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_FALSE(hasTempFile(dir / "reg"));
    zvplat::setRegistryDir("");
}

TEST(PlatformFileReplace, DeviceThatCannotWriteItsNodeIsNotPlugged) {
    TempDir dir("zvplat_bus");
    zvplat::setFtdiBusDir(dir / "bus");
    std::filesystem::create_directories(dir / "bus/dev0101.dev/inside");
    zvplat::FtdiDeviceEndpoint device([](const zvplat::FtdiHostEvent &) {});
    zvplat::FtdiDeviceInfo info;
    info.serialNumber = "ZV0101";
    info.locId = 0x0101;
    EXPECT_THROW(device.plug(info), std::runtime_error);
    EXPECT_FALSE(device.isPlugged());
    EXPECT_FALSE(hasTempFile(dir / "bus"));
    zvplat::setFtdiBusDir("");
}
