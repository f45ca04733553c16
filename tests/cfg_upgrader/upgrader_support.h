// The upgrader tests' private profile with a settings folder as an earlier
// version left it, scripted message-box answers, and a small chain of test
// steps to put in place of the built-in table.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cfg_upgrader.h"
#include "file_util.h"
#include "scoped_env.h"
#include "temp_profile.h"
#include "text_forms.h"
#include "tree_snapshot.h"
#include "zvplat/system_control.h"

namespace upgrader_test {

using zvtest::readFile;
using zvtest::writeFile;

// Lines joined with CR LF, as the settings files are stored.
// The fixture folders of the legacy settings and of the upgrader.
inline const std::string CFG_FIXTURES = std::string(ZV_FIXTURES_DIR) + "/cfg_upgrader/";
inline const std::string UPGRADER_FIXTURES = CFG_FIXTURES + "upgrader/";
inline const std::string STEP_FIXTURES = UPGRADER_FIXTURES + "steps/";

// text with every occurrence of from replaced by to.
inline std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

using zvtest::crlf;

inline std::string iniText(const std::string &version) {
    return crlf({"# daemon settings", "", "[PROGRAM]", "\tname = Zelvane daemon",
                 "\tversion = " + version + "   # version of these settings", "", "[LOGGING]",
                 "\tlogToFile = off"});
}

inline std::string cfgText(const std::string &version, const std::string &extra = "") {
    return crlf({"[PROGRAM]", "\tname = set", "\tversion = " + version, "", "[BASIC]",
                 "\ttraSens = 4" + extra});
}

using Tree = std::map<std::string, std::string>;

// The folder less what a run writes for itself (its log, and beside the
// settings folder its lock, whose record names the run's process).
inline Tree settingsTree(const std::string &folder) {
    Tree tree = zvtest::treeSnapshot(folder);
    for (auto it = tree.begin(); it != tree.end();) {
        if ((it->first.find("log") != std::string::npos && it->first.size() > 4 &&
             it->first.compare(it->first.size() - 4, 4, ".txt") == 0) ||
            it->first == "Zelvapad.lock")
            it = tree.erase(it);
        else
            ++it;
    }
    return tree;
}

// The same entries, each file byte for byte; a difference names its file.
inline void expectSameTree(const Tree &actual, const Tree &expected) {
    std::vector<std::string> actualNames;
    std::vector<std::string> expectedNames;
    for (const auto &entry : actual)
        actualNames.push_back(entry.first);
    for (const auto &entry : expected)
        expectedNames.push_back(entry.first);
    EXPECT_EQ(actualNames, expectedNames);
    for (const auto &[name, bytes] : expected) {
        auto it = actual.find(name);
        if (it != actual.end()) {
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
    }
}

// A test converter of its own version step: a file holding "readFails" + id
// cannot be read, one holding "writeFails" + id cannot be written; any other
// gets the line "step<id> = done" appended.
template <char Id> CfgFileResult convertMarked(const std::string &path) {
    std::string text = readFile(path);
    const std::string id(1, Id);
    if (text.empty() || text.find("readFails" + id) != std::string::npos)
        return {-1, 0};
    if (text.find("writeFails" + id) != std::string::npos)
        return {0, -2};
    writeFile(path, text + "\tstep" + id + " = done\r\n");
    return {0, 0};
}

// Daemon.ini work on the working copy.
inline int iniWorkDone(UpgradeContext &, const std::string &workPath) {
    writeFile(workPath, readFile(workPath) + "# converted\r\n");
    return 0;
}
// Leaves a copy without [PROGRAM]: the stamp that follows cannot be set.
inline int iniWorkDropsProgram(UpgradeContext &, const std::string &workPath) {
    writeFile(workPath, crlf({"[LOGGING]", "\tlogToFile = off"}));
    return 0;
}
inline int iniWorkFails(UpgradeContext &, const std::string &workPath) {
    writeFile(workPath, "half written");
    return -1;
}

// 2.2.0 -> 2.3.0 (lists unreadable files) -> 2.8.7 (does not).
inline const CfgStep STEP_A = {"A: ", convertMarked<'A'>, true, "2.3.0", iniWorkDone, "2.3.0"};
inline const CfgStep STEP_B = {"B: ", convertMarked<'B'>, false, "2.4.0", nullptr, "2.8.7"};
inline const CfgStep STEP_A_STAMP_FAILS = {"A: ",   convertMarked<'A'>,  true,
                                           "2.3.0", iniWorkDropsProgram, "2.3.0"};
inline const CfgStep STEP_A_INI_FAILS = {"A: ",   convertMarked<'A'>, true,
                                         "2.3.0", iniWorkFails,       "2.3.0"};
inline const CfgStep STEP_A_NO_STAMP = {"A: ", convertMarked<'A'>, true, "2.3.0", nullptr, nullptr};
inline const CfgStep STEP_BACK = {"back: ", nullptr, true, nullptr, nullptr, "2.2.0"};

inline const CfgStepTable TWO_STEPS = {{"2.2.0", "2.3.0", &STEP_A}, {"2.3.0", "2.8.7", &STEP_B}};

// A folder in which nothing can be renamed while this lives: no write
// permission for an ordinary user, the immutable flag for the superuser
// (whom permissions do not stop). isFrozen() false: the file system has no
// such flag, and the test that needs it is skipped.
class FrozenFolder {
public:
    explicit FrozenFolder(const std::string &dir) : mDir(dir) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0)
            return;
        mMode = st.st_mode & 07777;
        if (::geteuid() != 0) {
            mIsFrozen = ::chmod(dir.c_str(), 0555) == 0;
            mCause = std::strerror(EACCES);
            return;
        }
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            mFlags = flags;
            flags |= FS_IMMUTABLE_FL;
            mIsFrozen = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        mIsImmutable = mIsFrozen;
        mCause = std::strerror(EPERM);
    }
    ~FrozenFolder() {
        if (!mIsFrozen)
            return;
        if (!mIsImmutable) {
            ::chmod(mDir.c_str(), mMode);
            return;
        }
        int fd = ::open(mDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::ioctl(fd, FS_IOC_SETFLAGS, &mFlags);
            ::close(fd);
        }
    }
    FrozenFolder(const FrozenFolder &) = delete;
    FrozenFolder &operator=(const FrozenFolder &) = delete;

    bool isFrozen() const { return mIsFrozen; }
    // The system's text of the error a rename in it meets.
    const std::string &cause() const { return mCause; }

private:
    std::string mDir;
    mode_t mMode = 0;
    int mFlags = 0;
    bool mIsFrozen = false;
    bool mIsImmutable = false;
    std::string mCause;
};

// A private profile with the settings folder, no scripted answers, no
// terminal, and a context of its own for the driver and the chain (empty
// lists, the built-in table unless a test puts another in).
class UpgraderTest : public ::testing::Test {
protected:
    UpgraderTest() {
        zvplat::resetSystemRecords();
        zvplat::setTerminalOverride(0);
    }
    ~UpgraderTest() override {
        zvplat::clearMsgBoxAnswers();
        zvplat::setTerminalOverride(-1);
    }

    std::string folder() const { return mProfile.settingsDir(); }
    std::string iniPath() const { return folder() + "/daemon.ini"; }
    std::string backupPath(const std::string &version) const { return folder() + "_" + version; }
    std::string file(const std::string &rel) const { return folder() + "/" + rel; }

    zvtest::TempProfile mProfile{"zv_upgrader"};
    UpgradeContext mContext;
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
};

}  // namespace upgrader_test
