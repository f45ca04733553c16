// Two processes writing daemon.ini at once while a third reads it: every
// read sees one whole file, no write fails and no temporary file stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "file_util.h"
#include "temp_dir.h"
#include "settings.h"
#include "settings_keys.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Forks two writers that each rewrite daemon.ini 300 times with their own port, while the parent
// keeps reading the file until both have ended. The parent first collects the three contents the
// file may have, so a read that equals none of them counts as torn. Exit codes carry the writers'
// failures back. The two tests at the end check the key tables by the daemon parameter ids.
constexpr int WRITES_PER_WRITER = 300;

// Writes daemon.ini again and again with its own port; the exit code is the
// number of failed writes.
pid_t startWriter(Settings &s, int port) {
    // The child works on its own copy of the Settings object, so its port never reaches the parent
    // or the other writer. A failed fork returns -1 here, which the ASSERT_GT checks of the caller
    // catch.
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    s.mPort = port;
    int failures = 0;
    for (int i = 0; i < WRITES_PER_WRITER; ++i)
        failures += s.writeSettingsFile(s.mSettingsFilePath) != 0 ? 1 : 0;
    // _exit skips the destructors, so a child does not remove the profile folder the parent still
    // uses. An exit status keeps only eight bits: 256 failures would read as 0, hence the cap at
    // 100.
    _exit(failures > 100 ? 100 : failures);
}

TEST(SettingsConcurrentWrite, ReadersSeeWholeFilesAndWritersNeverFail) {
    SettingsProfile profile;
    Settings s(profile.dir() + "/prog/zv_daemon", true);
    const std::string first = readFile(profile.iniPath());

    // Every content a writer can leave, made by the same writer.
    zvtest::TempDir scratch("zvini");
    std::set<std::string> whole = {first};
    for (int port : {1001, 2002}) {
        s.mPort = port;
        ASSERT_EQ(s.writeSettingsFile(scratch / "daemon.ini"), 0);
        whole.insert(zvtest::readFile(scratch / "daemon.ini"));
    }
    // If two contents were equal, the later count of seen contents would prove nothing.
    ASSERT_EQ(whole.size(), 3u);

    const pid_t writers[] = {startWriter(s, 1001), startWriter(s, 2002)};
    ASSERT_GT(writers[0], 0);
    ASSERT_GT(writers[1], 0);

    int reads = 0;
    int torn = 0;
    std::string tornExample;
    std::set<std::string> seen;
    int running = 2;
    int codes[2] = {-1, -1};
    // Each round reads once and then polls both children without waiting, so reading goes on as
    // long as a writer runs.
    while (running > 0) {
        const std::string text = zvtest::readFile(profile.iniPath());
        ++reads;
        if (whole.count(text) == 0) {
            ++torn;
            tornExample = text;
        } else {
            seen.insert(text);
        }
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            // A code of -1 marks a child not yet collected. Once its code is stored it is not
            // waited for again, and running drops once per child.
            if (codes[i] == -1 && waitpid(writers[i], &status, WNOHANG) == writers[i]) {
                // 200 lies above the cap of 100, so a writer ended by a signal can't be mistaken
                // for one that counted failures.
                codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 200;
                --running;
            }
        }
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads; one was:\n" << tornExample;
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    // At least two contents must turn up, which shows that the file really changed while it was
    // being read.
    EXPECT_GT(seen.size(), 1u) << "the reader saw only one content in " << reads << " reads";
    const auto names = zvtest::listDir(profile.settingsDir());
    EXPECT_EQ(std::count(names.begin(), names.end(), "daemon.ini"), 1);
    for (const std::string &name : zvtest::listDir(profile.settingsDir()))
        EXPECT_EQ(name.find(".zvtmp."), std::string::npos) << name;
}

TEST(SettingsKeyTables, AreSoundAndCarryTheDaemonParameterIds) {
    EXPECT_EQ(getIniTableFault(PROGRAM_KEY_ROWS), "");
    EXPECT_EQ(getProgramKeyTable().size(), 25u);
    EXPECT_EQ(getLogKeyTable().size(), 13u);
    // The ids 0..13 name distinct [PROGRAM] rows, numbers or switches.
    std::set<std::string> keys;
    // Two ids that shared a key would leave the set smaller than DAEMON_PAR_NUM. The lookup one
    // past the last id must find no row.
    for (int id = 0; id < DAEMON_PAR_NUM; ++id) {
        const IniKeyRow *row = findIniRowById(getProgramKeyTable(), id);
        ASSERT_NE(row, nullptr) << id;
        keys.insert(row->mKey);
        EXPECT_NE(row->mCoding, IniCoding::TEXT) << id;
    }
    EXPECT_EQ(keys.size(), static_cast<size_t>(DAEMON_PAR_NUM));
    EXPECT_EQ(findIniRowById(getProgramKeyTable(), DAEMON_PAR_NUM), nullptr);
}

// Pins each id to its key, its member and whether it is a switch, so renumbering or reordering the
// rows shows up here.
TEST(DaemonParIds, KeysMembersAndKinds) {
    struct Row {
        int mId;
        const char *mKey;
        const char *mMember;
        bool mIsBool;
    };
    const Row rows[] = {
        {0, "baud", "mBaud", false},
        {1, "maxBytesInRxQueue", "mMaxBytesInRxQueue", false},
        {2, "port", "mPort", false},
        {3, "explorerDelay", "mExplorerDelay", false},
        {4, "deviceTimeOut", "mDeviceTimeOut", false},
        {5, "sendMode", "mSendMode", false},
        {6, "sendDelay", "mSendDelay", false},
        {7, "capCharacteristic", "mCapCharacteristik", false},
        {8, "blinkPeriod", "mBlinkPeriod", false},
        {9, "cfgAutoChange", "mIsCfgAutoChange", true},
        {10, "rememberLastCfg", "mIsLastCfgToRem", true},
        {11, "singleComPerAppl", "mIsSingleComPerAppl", true},
        {12, "enableLegacyCom1", "mIsLegacyCom1", true},
        {13, "enableLegacyCom2", "mIsLegacyCom2", true},
    };
    for (const auto &r : rows) {
        const IniKeyRow *row = findIniRowById(getProgramKeyTable(), r.mId);
        ASSERT_NE(row, nullptr) << r.mId;
        EXPECT_STREQ(row->mKey, r.mKey);
        EXPECT_STREQ(row->mMember, r.mMember);
        EXPECT_EQ(row->mCoding == IniCoding::ON_OFF, r.mIsBool) << r.mId;
    }
    // -1 and 14 lie directly outside the valid range of 0 to 13.
    for (int id : {-1, 14, 100})
        EXPECT_EQ(findIniRowById(getProgramKeyTable(), id), nullptr) << id;
}

}  // namespace
