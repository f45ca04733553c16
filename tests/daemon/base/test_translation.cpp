#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include "daemon_lock.h"
#include "file_util.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "temp_profile.h"
#include "zvplat/instance_lock.h"
#include "daemon_core_exit.h"
#include "process_end_support.h"
#include "translation.h"
#include "windows.h"
#include "zvplat/system_control.h"

using zvtest::ScopedEnv;
using zvtest::TempDir;

namespace {
const std::string kBaseFixtures = std::string(ZV_FIXTURES_DIR) + "/base/";
const std::string kGerman = "Ein Treiber l\xE4uft bereits.";

// Runs in a folder that holds the translation file, as the daemon's start-up folder does.
class Translation : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(kBaseFixtures + "translations_de.txt",
                                   mDir / "translations_de.txt");
        mOldDir = std::filesystem::current_path();
        std::filesystem::current_path(mDir.path());
        reset();
    }
    void TearDown() override {
        std::filesystem::current_path(mOldDir);
        reset();
    }
    static void reset() {
        gLanguage.clear();
        gTranslations.clear();
        gCheckForOtherDrivers = true;
        gIsSilent = false;
    }
    TempDir mDir;
    std::filesystem::path mOldDir;
    ScopedEnv mLcAll{"LC_ALL", nullptr};
    ScopedEnv mLcMessages{"LC_MESSAGES", nullptr};
};
}  // namespace

TEST_F(Translation, GermanUser) {
    ScopedEnv lang("LANG", "de_AT.UTF-8");
    initLanguage(nullptr);  // no argument list: no check for a running daemon
    EXPECT_EQ(gLanguage, "de");
    EXPECT_FALSE(gCheckForOtherDrivers);
    EXPECT_EQ(translate("A driver is running already.", 0), kGerman);
    EXPECT_EQ(translate("A driver is running already.", 1), "A driver is running already.");
    EXPECT_EQ(translate("A driver is running already.", 7), "A driver is running already.");
    EXPECT_EQ(translate("Zelvane Error", 2), "Zelvane Fehler");
    EXPECT_EQ(translate("Empty", 0), "Empty");    // an empty translation
    EXPECT_EQ(translate("Twice", 0), "second");   // the later line wins
    EXPECT_EQ(translate("Hidden", 0), "Hidden");  // behind the first blank line
    EXPECT_EQ(translate("Not in the file", 0), "Not in the file");
}

TEST_F(Translation, EnglishUser) {
    ScopedEnv lang("LANG", "en_GB.UTF-8");
    std::vector<std::string> args = {"zv_daemon", "-i"};
    initLanguage(&args);
    EXPECT_EQ(gLanguage, "en");
    EXPECT_FALSE(gCheckForOtherDrivers);
    // The German table is loaded whatever the user's language.
    EXPECT_EQ(translate("Zelvane Error", 0), "Zelvane Error");
    EXPECT_EQ(translate("Zelvane Error", 2), "Zelvane Fehler");

    // LC_ALL goes before LANG.
    reset();
    ScopedEnv all("LC_ALL", "de_CH.UTF-8");
    initLanguage(&args);
    EXPECT_EQ(gLanguage, "de");
}

TEST_F(Translation, OptionsAnywhereAndNoFile) {
    std::filesystem::remove(mDir / "translations_de.txt");
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    std::vector<std::string> args = {"zv_daemon", "-sm", "-i"};
    initLanguage(&args);
    EXPECT_TRUE(gIsSilent);
    EXPECT_FALSE(gCheckForOtherDrivers);
    EXPECT_TRUE(gTranslations.empty());
    EXPECT_EQ(translate("Zelvane Error", 0), "Zelvane Error");
}

// Another daemon of the same settings folder: the lock of the folder held,
// with that daemon's line in it (this process stands in for it).
class OtherDaemon {
public:
    OtherDaemon() {
        mHeld = mLock.take(DaemonLock::pathOf(mProfile.settingsDir())) ==
                    zvplat::InstanceLock::Result::TAKEN &&
                mLock.write(std::to_string(::getpid()) + " 0 -\n");
    }
    ~OtherDaemon() { DaemonLock::release(); }
    bool isHeld() const { return mHeld; }

private:
    zvtest::TempProfile mProfile{"zv_translation_profile"};
    zvplat::InstanceLock mLock;
    bool mHeld = false;
};

TEST_F(Translation, SecondDaemonIsRefusedAndTheEndReported) {
    OtherDaemon other;
    ASSERT_TRUE(other.isHeld());
    struct Case {
        const char *mName;
        std::vector<std::string> mArgs;
        bool mIsBoxShown;
    };
    const Case cases[] = {
        {"box", {"zv_daemon"}, true},
        {"silent: no box, the same end", {"zv_daemon", "-sm"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        reset();
        zvplat::resetSystemRecords();
        ScopedEnv lang("LANG", "de_AT.UTF-8");
        ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDOK");
        EXPECT_EQ(zvtest::reportedExitCode([&] { initLanguage(&c.mArgs); }), 1);
        std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
        if (!c.mIsBoxShown) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Zelvane Fehler");
        EXPECT_EQ(boxes[0].text,
                  kGerman + "\nBeenden Sie zuerst diesen Treiber und starten Sie mich neu.");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_TOPMOST));
    }
    // The daemon's run ends with that code instead of its own result.
    std::vector<std::string> args = {"zv_daemon", "-sm"};
    EXPECT_EQ(runToExitCode([&] {
                  initLanguage(&args);
                  return 3;
              }),
              1);
    args.push_back("-i");
    EXPECT_EQ(runToExitCode([&] {
                  initLanguage(&args);
                  return 3;
              }),
              3);
}

// A free lock is taken; a daemon of another settings folder does not count.
TEST_F(Translation, LockOfAnotherFolderIsNoOtherDaemon) {
    OtherDaemon other;
    ASSERT_TRUE(other.isHeld());
    zvtest::TempProfile mine("zv_translation_mine");
    std::vector<std::string> args = {"zv_daemon", "-sm"};
    EXPECT_EQ(runToExitCode([&] {
                  initLanguage(&args);
                  return 3;
              }),
              3);
    std::string record;
    EXPECT_TRUE(zvplat::readHeldLock(DaemonLock::pathOf(mine.settingsDir()), record));
    EXPECT_EQ(record, std::to_string(::getpid()) + " 0 -\n");
}

TEST_F(Translation, SecondDaemonEndsTheDaemonDeathTest) {
    // The child is forked, not started afresh: a fresh start would run this
    // test from its top. The lock's holder is the parent.
    GTEST_FLAG_SET(death_test_style, "fast");
    OtherDaemon other;
    ASSERT_TRUE(other.isHeld());
    std::vector<std::string> args = {"zv_daemon"};
    EXPECT_EXIT(
        {
            ScopedEnv lang("LANG", "de_AT.UTF-8");
            ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDOK");
            endProcessOn([&] { initLanguage(&args); });
        },
        testing::ExitedWithCode(1),
        "Another driver of this user runs already as process " + std::to_string(::getpid()) +
            "\\.(.|\n)*"
            "\\[Zelvane Fehler\\] " +
            kGerman +
            "\nBeenden Sie zuerst diesen Treiber und starten Sie mich neu\\.");
}
