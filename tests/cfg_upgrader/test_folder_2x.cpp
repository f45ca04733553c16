// The settings folder of the 2.0.0 to 2.4.x daemons in a temporary profile,
// with scripted message boxes and the stand-in upgrader in a temporary
// installation: the own version, a known older version with each answer,
// unknown versions, no folder, an existing backup or renamed folder, a
// failing backup, a version text that is no folder name, no installation.
// Where the driver has to end, the operation reports it (ProcessEnd) and the
// tests look at what it left.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "install_folder.h"
#include "process_end_support.h"
#include "scoped_env.h"
#include "settings_2x.h"
#include "settings_fixture.h"
#include "tree_snapshot.h"
#include "windows.h"

using namespace settings_test;
using zvtest::reportedExitCode;
using zvtest::treeSnapshot;

namespace {

namespace fs = std::filesystem;

// fill() replaces the %F, %B, %V and %O in these texts. The boxes are compared with them character
// by character, so wording, blanks and line breaks have to stay exactly as they are.
const char *const UPGRADE_220_TEXT =
    "A configuration file folder\n  '%F'\nfrom a previous version was found.\n\nDo you want me "
    "to upgrade the configuration files?\n\n(If you answer with 'No' the folder will be renamed "
    "to\n  '%B'\nand a new folder with default settings will be created.)";
const char *const RENAME_200_TEXT =
    "A configuration file folder\n  '%F'\nfrom a previous version was found.\n\nDo you want me "
    "to rename it to \n  '%B'\nand create a new one for further usage?\n\n(If you answer with "
    "'No' the old configurations will tried\nto be used. Delete the folder manually if problems "
    "arise.)";
const char *const UPGRADE_230_TEXT =
    "A configuration file folder\n  '%F'\nfrom previous version %V was found.\n\nDo you want me "
    "to upgrade the configuration files to version %O?\n\n'Yes' means the files will be "
    "converted.\n'No' means new default files will be created.\n'Cancel' means the driver will "
    "exit immediately.\n\nIn case of 'Yes' or 'No' a backup of the unchanged files will be made "
    "here:\n  '%B'\n";
const char *const OTHER_230_TEXT =
    "A configuration file folder\n  '%F'\nfrom version %V was found.\n\nThe folder will be "
    "renamed to\n  '%B'\nand new default files will be created.";

std::string fill(std::string text, const std::string &folder, const std::string &backup,
                 const std::string &version = "", const std::string &offered = "") {
    for (auto [mark, value] : {std::pair<const char *, const std::string &>{"%F", folder},
                               {"%B", backup},
                               {"%V", version},
                               {"%O", offered}}) {
        // Replaces a mark as long as it is found, so a value must not hold its own mark, or the
        // loop would not end. A text without one of the marks simply keeps none: UPGRADE_220_TEXT
        // has no %V, and its caller gives no version.
        for (size_t pos; (pos = text.find(mark)) != std::string::npos;)
            text.replace(pos, 2, value);
    }
    return text;
}

// The version check of one version's class, built on the folder as it is
// (the construction reads daemon.ini before anything is compared).
struct Unit {
    const char *mName;
    // Works in two steps: the call builds the settings object and hands back the check, still to
    // be run. A test can take a snapshot or set a limit between the two.
    std::function<std::function<void()>()> mMakeCheck;
};

template <class S> std::function<std::function<void()>()> checkOf() {
    return [] {
        // std::function needs a callable that can be copied, so the object is held by a shared_ptr
        // and lives as long as the returned check does.
        auto s = std::make_shared<S>(false);
        return [s] { s->checkVersion(); };
    };
}

class Folder2xTest : public ::testing::Test {
protected:
    // The installation folder is made but neither registered nor given an upgrader, so a test has
    // an installation only after it calls installUpgrader.
    void SetUp() override {
        mInstallDir = mProfile.dir() + "/install";
        fs::create_directories(mInstallDir);
    }

    void installUpgrader(int exitCode, const std::string &backup) {
        ASSERT_TRUE(zvtest::registerDaemonFolder(mInstallDir));
        fs::copy_file(ZV_FAKE_UPGRADER, mInstallDir + "/cfg_upgrader",
                      fs::copy_options::overwrite_existing);
        mExitEnv.emplace("ZV_FAKE_UPGRADER_EXIT", std::to_string(exitCode).c_str());
        mBackupEnv.emplace("ZV_FAKE_UPGRADER_BACKUP", backup.c_str());
    }

    // A settings folder as a driver of version left it.
    void makeFolder(const std::string &version) {
        writeFile(mProfile.iniPath(), iniWith(version));
        // This file is the mark by which isOldFolderThere knows the old folder again after a copy
        // or a rename.
        writeFile(dir() + "/Devices/A1234abc/common.cfg", "[BASIC]\r\n\ttransSens = 4\r\n");
    }
    static std::string iniWith(const std::string &version) {
        return "# Configuration file for Zelvapad-Daemon \r\n\r\n[PROGRAM]\r\n"
               "\tname                            = ZV-DLL\r\n"
               "\tversion                         = " +
               version + "   # program's version number\r\n\r\n[LOGGING]\r\n\tmaxSize = 500\r\n";
    }

    std::string dir() const { return mProfile.settingsDir(); }
    // The name expected for a folder put aside: the settings folder's path, "_" and the version. A
    // folder Zelvapad holding 2.1.1 goes with Zelvapad_2.1.1.
    std::string backup(const std::string &version) const { return dir() + "_" + version; }
    bool upgraderRan() const { return fs::exists(mProfile.dir() + "/fake_upgrader_ran.txt"); }
    bool isOldFolderThere(const std::string &folder) const {
        return fs::exists(folder + "/Devices/A1234abc/common.cfg");
    }
    static bool isFreshFolder(const std::string &folder) {
        // Exactly the two empty folders and nothing else, so a daemon.ini in the folder makes the
        // result false.
        return zvtest::listDir(folder) == std::vector<std::string>{"Applications", "Devices"} &&
               fs::is_empty(folder + "/Devices") && fs::is_empty(folder + "/Applications");
    }
    static std::vector<zvplat::MsgBoxRecord> boxes() { return zvplat::shownMsgBoxes(); }
    // The whole profile but the installation and the upgrader's note.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> all = treeSnapshot(mProfile.dir());
        // The keys are paths below the profile folder, such as "Zelvapad/daemon.ini", so the two
        // prefixes match at the top level only.
        std::erase_if(all, [](const auto &entry) {
            return entry.first.rfind("install", 0) == 0 || entry.first.rfind("fake_", 0) == 0;
        });
        return all;
    }
    // Gives the exit code the check reported, or nullopt when it came back and the driver goes on.
    // The answers are queued in the order of the expected boxes. Unused ones are dropped at the
    // end, so that they cannot answer a box of the next case.
    std::optional<int> run(const Unit &unit, std::initializer_list<int> answers) {
        std::function<void()> check = unit.mMakeCheck();
        for (int answer : answers)
            zvplat::pushMsgBoxAnswer(answer);
        std::optional<int> code = reportedExitCode(check);
        zvplat::clearMsgBoxAnswers();
        return code;
    }
    // With failing copies: no file written by the process may grow past a
    // few bytes, so the backup of daemon.ini fails.
    std::optional<int> runCopyFailing(const Unit &unit, std::initializer_list<int> answers,
                                      bool isCopyFailing) {
        std::function<void()> check = unit.mMakeCheck();
        for (int answer : answers)
            zvplat::pushMsgBoxAnswer(answer);
        // The limit is set after the object is built and lifted right after the check, so it meets
        // only what the check writes. With isCopyFailing false this does the same as run().
        std::optional<zvtest::FileSizeLimit> limit;
        if (isCopyFailing)
            limit.emplace(8);
        std::optional<int> code = reportedExitCode(check);
        limit.reset();
        zvplat::clearMsgBoxAnswers();
        return code;
    }
    // Brings the profile back to its start between the cases of one test. The installation stays,
    // along with an upgrader from an earlier case; a test that must do without one has to remove
    // it.
    void reset() {
        zvplat::resetSystemRecords();
        for (const std::string &entry : zvtest::listDir(mProfile.dir()))
            if (entry != "install")
                fs::remove_all(mProfile.dir() + "/" + entry);
    }

    SettingsProfile mProfile;
    std::string mInstallDir;
    std::optional<zvtest::ScopedEnv> mExitEnv;
    std::optional<zvtest::ScopedEnv> mBackupEnv;
};

const Unit UNIT_200{"2.0.0", checkOf<V200::Settings>()};
const Unit UNIT_211{"2.1.1", checkOf<V211::Settings>()};
const Unit UNIT_220{"2.2.0", checkOf<V220::Settings>()};
const Unit UNIT_230{"2.3.0", checkOf<V230::Settings>()};
// Stands for all of 2.4.x, so its name is only a label. The names of UNIT_200 and UNIT_211 are
// also compared with found versions in V211AndV200YesRenamesTheFolder and have to be exact.
const Unit UNIT_240{"2.4.x", checkOf<V240::Settings>()};

TEST_F(Folder2xTest, OwnVersionIsLeftAlone) {
    // 2.4.x takes "2.4.2 beta" as its own version, while in the tests below 2.2.0 treats "2.2.0a"
    // and 2.3.0 treats "2.3.0a" as another one.
    const std::pair<const Unit *, const char *> cases[] = {
        {&UNIT_200, "2.0.0"}, {&UNIT_211, "2.1.1"}, {&UNIT_220, "2.2.0"}, {&UNIT_230, "2.3.0"},
        {&UNIT_240, "2.4.0"}, {&UNIT_240, "2.4.1"}, {&UNIT_240, "2.4.2"}, {&UNIT_240, "2.4.2 beta"},
    };
    for (auto [unit, version] : cases) {
        SCOPED_TRACE(std::string(unit->mName) + " " + version);
        reset();
        makeFolder(version);
        std::function<void()> check = unit->mMakeCheck();
        // Taken after the object is built, so only the check itself is held to changing nothing.
        const auto before = tree();
        EXPECT_EQ(reportedExitCode(check), std::nullopt);
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(tree(), before);
    }
}

// 2.2.0: Yes/No, a backup before the upgrader, -1 on the fatal paths.

TEST_F(Folder2xTest, V220YesBacksUpThenRunsTheUpgrader) {
    makeFolder("2.1.1");
    installUpgrader(0, backup("2.1.1"));
    EXPECT_EQ(run(UNIT_220, {IDYES}), std::nullopt);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "Zelvapad - Upgrade configuration files?");
    EXPECT_EQ(boxes()[0].type, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(boxes()[0].text, fill(UPGRADE_220_TEXT, dir(), backup("2.1.1")));
    EXPECT_EQ(readFile(mProfile.dir() + "/fake_upgrader_ran.txt"), "args 0\nbackup 1\n");
    EXPECT_TRUE(isOldFolderThere(backup("2.1.1")));
    // The backup is a copy and not a rename: the upgrader needs the old files in the settings
    // folder itself.
    EXPECT_TRUE(isOldFolderThere(dir()));
}

TEST_F(Folder2xTest, V220FailingUpgraderLeavesTheBackupAndANewFolder) {
    // A positive and a negative status have the same effect here and the driver goes on. In 2.3.0
    // and 2.4.x a status of -2 ends it.
    for (int status : {3, -2}) {
        SCOPED_TRACE(status);
        reset();
        makeFolder("2.0.0");
        installUpgrader(status, backup("2.0.0"));
        EXPECT_EQ(run(UNIT_220, {IDYES}), std::nullopt);
        EXPECT_TRUE(upgraderRan());
        EXPECT_EQ(readFile(backup("2.0.0") + "/daemon.ini"), iniWith("2.0.0"));
        EXPECT_TRUE(isFreshFolder(dir()));
    }
}

TEST_F(Folder2xTest, V220NoAndUnknownVersionsRenameTheFolder) {
    // (version, answers, name part of the renamed folder, questions shown)
    const std::tuple<const char *, int, const char *, size_t> cases[] = {
        {"2.1.1", IDNO, "2.1.1", 1},           {"2.0.5", IDOK, "2.0.5", 0},
        {"2.2.0a", IDOK, "2.2.0a", 0},         {"../x", IDOK, "invalid", 0},
        {"2.0.0/../../y", IDOK, "invalid", 0},
    };
    for (auto [version, answer, name, questions] : cases) {
        SCOPED_TRACE(version);
        reset();
        makeFolder(version);
        EXPECT_EQ(run(UNIT_220, {answer}), std::nullopt);
        EXPECT_EQ(boxes().size(), questions);
        EXPECT_TRUE(isOldFolderThere(backup(name)));
        EXPECT_TRUE(isFreshFolder(dir()));
        // Nothing else beside the settings folder, its renamed copy and the installation.
        EXPECT_EQ(zvtest::listDir(mProfile.dir()).size(), 3u);
    }
}

TEST_F(Folder2xTest, V220FatalPathsEndWithMinusOneAndChangeNothing) {
    struct Case {
        const char *mName;
        std::function<void()> mPrepare;
        int mAnswer;
        const char *mTextStart;
        bool mIsCopyFailing = false;
    };
    const Case cases[] = {
        {"no installation", [] {}, IDYES, "The configuration upgrader\n  '"},
        {"backup folder there",
         [&] {
             installUpgrader(0, backup("2.1.1"));
             writeFile(backup("2.1.1") + "/mine.txt", "keep");
         },
         IDYES, "The backup of the configuration files\n  '"},
        {"backup fails", [&] { installUpgrader(0, backup("2.1.1")); }, IDYES,
         "The backup of the configuration files\n  '", true},
        {"renamed folder there", [&] { writeFile(backup("2.1.1") + "/mine.txt", "keep"); }, IDNO,
         "Renaming\n'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        reset();
        // reset() keeps the installation, so an upgrader from the case before would still be there
        // for "no installation".
        fs::remove(mInstallDir + "/cfg_upgrader");
        makeFolder("2.1.1");
        c.mPrepare();
        // Taken after mPrepare, so the file it put in the way belongs to the state that has to
        // survive.
        const auto before = tree();
        // The first answer is for the question, and IDOK closes the error box that follows on each
        // of these paths.
        EXPECT_EQ(runCopyFailing(UNIT_220, {c.mAnswer, IDOK}, c.mIsCopyFailing), -1);
        ASSERT_EQ(boxes().size(), 2u);
        EXPECT_EQ(boxes()[1].caption, "Zelvapad - Driver Start Error");
        EXPECT_EQ(boxes()[1].text.rfind(c.mTextStart, 0), 0u) << boxes()[1].text;
        EXPECT_FALSE(upgraderRan());
        EXPECT_EQ(tree(), before);
    }
}

TEST_F(Folder2xTest, V220RenameFailureNamesTheCause) {
    // No folder at all: daemon.ini does not open, the version is empty.
    EXPECT_EQ(run(UNIT_220, {IDOK}), -1);
    ASSERT_EQ(boxes().size(), 1u);
    // The empty version leaves a bare "_" at the end of the target's name. The cause is the
    // system's own text for a missing file or folder, and no settings folder may appear after the
    // failed rename.
    EXPECT_EQ(boxes()[0].text, "Renaming\n'" + dir() + "'\nto\n'" + backup("") +
                                   "'\nfailed!\nCause: No such file or directory\n\nClose all "
                                   "applications accessing this folder\nor delete an existing "
                                   "one and try again.");
    EXPECT_FALSE(fs::exists(dir()));
}

// 2.3.0 and 2.4.x: Yes/No/Cancel, exit code 0.

TEST_F(Folder2xTest, V230AndV240PromptForKnownVersions) {
    const std::tuple<const Unit *, const char *, const char *> cases[] = {
        {&UNIT_230, "2.2.0", "2.3.0"},
        {&UNIT_240, "2.3.0", "2.4.2"},
        {&UNIT_240, "2.0.0", "2.4.2"},
    };
    for (auto [unit, version, offered] : cases) {
        SCOPED_TRACE(std::string(unit->mName) + " " + version);
        reset();
        makeFolder(version);
        installUpgrader(0, backup(version));
        EXPECT_EQ(run(*unit, {IDYES}), std::nullopt);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].type, static_cast<UINT>(MB_YESNOCANCEL | MB_TOPMOST));
        EXPECT_EQ(boxes()[0].text,
                  fill(UPGRADE_230_TEXT, dir(), backup(version), version, offered));
        EXPECT_EQ(readFile(mProfile.dir() + "/fake_upgrader_ran.txt"), "args 0\nbackup 1\n");
        EXPECT_TRUE(isOldFolderThere(backup(version)));

        // Each answer starts from a rebuilt folder, since the run before may have changed it. The
        // upgrader installed above is still in place.
        reset();
        makeFolder(version);
        const auto before = tree();
        // Cancel ends the driver with 0 and has to do so before anything is copied or renamed.
        EXPECT_EQ(run(*unit, {IDCANCEL}), 0);
        EXPECT_EQ(tree(), before);

        reset();
        makeFolder(version);
        EXPECT_EQ(run(*unit, {IDNO}), std::nullopt);
        EXPECT_TRUE(isOldFolderThere(backup(version)));
        EXPECT_TRUE(isFreshFolder(dir()));
    }
}

TEST_F(Folder2xTest, V230AndV240NegativeUpgraderStatusEndsTheDriver) {
    for (const Unit *unit : {&UNIT_230, &UNIT_240}) {
        SCOPED_TRACE(unit->mName);
        reset();
        makeFolder("2.2.0");
        installUpgrader(-2, backup("2.2.0"));
        // The exit code is 0, as on the other fatal paths of these versions, although the
        // conversion failed. The old files remain in the backup, which was made before the
        // upgrader ran.
        EXPECT_EQ(run(*unit, {IDYES}), 0);
        EXPECT_TRUE(upgraderRan());
        EXPECT_TRUE(isOldFolderThere(backup("2.2.0")));
    }
}

TEST_F(Folder2xTest, V230AndV240OtherVersionsAreRenamedAfterANotice) {
    const std::tuple<const Unit *, const char *, const char *> cases[] = {
        {&UNIT_230, "2.3.0a", "2.3.0a"}, {&UNIT_230, "2.4.1", "2.4.1"},
        {&UNIT_240, "2.5.0", "2.5.0"},   {&UNIT_240, "2.3.9", "2.3.9"},
        {&UNIT_240, "../x", "invalid"},
    };
    for (auto [unit, version, name] : cases) {
        SCOPED_TRACE(std::string(unit->mName) + " " + version);
        reset();
        makeFolder(version);
        // One box comes up here, while 2.2.0 renames such folders without any. It is a notice, and
        // OK only closes it.
        EXPECT_EQ(run(*unit, {IDOK}), std::nullopt);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, "Zelvapad - Another Version Found");
        // The box shows the replaced text and not the found one: for "../x" both the version and
        // the end of the folder name read "invalid".
        EXPECT_EQ(boxes()[0].text, fill(OTHER_230_TEXT, dir(), backup(name), name));
        EXPECT_TRUE(isOldFolderThere(backup(name)));
        EXPECT_TRUE(isFreshFolder(dir()));
        EXPECT_EQ(zvtest::listDir(mProfile.dir()).size(), 3u);
    }
}

TEST_F(Folder2xTest, V230AndV240FatalPathsEndWithZero) {
    for (const Unit *unit : {&UNIT_230, &UNIT_240}) {
        SCOPED_TRACE(unit->mName);
        // No folder: the notice, then the failing rename.
        reset();
        // The two answers close the notice and the error box. The result is 0 where 2.2.0 gives -1
        // for a missing folder.
        EXPECT_EQ(run(*unit, {IDOK, IDOK}), 0);
        ASSERT_EQ(boxes().size(), 2u);
        EXPECT_EQ(boxes()[1].caption, "Zelvapad - Driver Start Error");
        EXPECT_FALSE(fs::exists(dir()));

        // A failing backup converts nothing.
        reset();
        makeFolder("2.2.0");
        installUpgrader(0, backup("2.2.0"));
        const auto before = tree();
        // The copy breaks off at the limit. The upgrader must not run then, and what was copied so
        // far has to be gone again, or the trees below would differ.
        EXPECT_EQ(runCopyFailing(*unit, {IDYES, IDOK}, true), 0);
        EXPECT_FALSE(upgraderRan());
        EXPECT_EQ(tree(), before);
    }
}

// 2.1.1 and 2.0.0: the question whether to put the folder aside.

TEST_F(Folder2xTest, V211AndV200YesRenamesTheFolder) {
    for (const Unit *unit : {&UNIT_211, &UNIT_200}) {
        for (const char *version : {"2.0.0", "2.8.7", "../x"}) {
            // Comparing with a std::string compares the text and not two pointers. It skips 2.0.0
            // found by 2.0.0, which is the unit's own version and brings no question.
            if (version == std::string(unit->mName))
                continue;
            SCOPED_TRACE(std::string(unit->mName) + " " + version);
            reset();
            makeFolder(version);
            const std::string name = version == std::string("../x") ? "invalid" : version;
            EXPECT_EQ(run(*unit, {IDYES}), std::nullopt);
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].caption, "Using new default configurations?");
            EXPECT_EQ(boxes()[0].type, static_cast<UINT>(MB_YESNO));
            EXPECT_EQ(boxes()[0].text, fill(RENAME_200_TEXT, dir(), backup(name)));
            EXPECT_TRUE(isOldFolderThere(backup(name)));
            EXPECT_TRUE(isFreshFolder(dir()));
        }
    }
}

TEST_F(Folder2xTest, V211AndV200RenameFailureEndsWithMinusOne) {
    for (const Unit *unit : {&UNIT_211, &UNIT_200}) {
        SCOPED_TRACE(unit->mName);
        reset();
        makeFolder("1.9.0");
        // A rename cannot replace a folder that has a file in it, so this makes it fail. The
        // snapshot is taken afterwards and holds the file too, which therefore must survive.
        writeFile(backup("1.9.0") + "/mine.txt", "keep");
        const auto before = tree();
        EXPECT_EQ(run(*unit, {IDYES, IDOK}), -1);
        ASSERT_EQ(boxes().size(), 2u);
        EXPECT_EQ(boxes()[1].caption, "Zelvapad Driver Start Error");
        EXPECT_EQ(boxes()[1].text, "Renaming\n'" + dir() + "'\nto\n'" + backup("1.9.0") +
                                       "'\nfailed! ec: -1, errno: File exists\n\nClose all "
                                       "applications accessing this folder and try again. ");
        EXPECT_EQ(tree(), before);
    }
}

TEST_F(Folder2xTest, V211NoStampsItsVersionOnlyOverAnOlderOne) {
    // (found version, whether daemon.ini then says 2.1.1)
    const std::pair<const char *, bool> cases[] = {
        {"2.0.0", true}, {"2.8.7", false}, {"2.2.0", false}, {"beta", false}};
    for (auto [version, isStamped] : cases) {
        SCOPED_TRACE(version);
        reset();
        makeFolder(version);
        const auto before = tree();
        // GoogleTest allows one capture of stdout at a time, so each pass has to end its own. The
        // same line is expected whether or not the file is changed.
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(UNIT_211, {IDNO}), std::nullopt);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "0string(VERSION): 2.1.1\n");
        if (!isStamped) {
            EXPECT_EQ(tree(), before);
            continue;
        }
        // The version line alone changes, keeping its comment.
        auto after = tree();
        const std::vector<std::string> got = zvtest::readLines(mProfile.iniPath());
        // daemon.ini is taken out of both trees, so everything else can be compared as a whole and
        // the ini line by line below.
        after.erase("Zelvapad/daemon.ini");
        auto expected = before;
        expected.erase("Zelvapad/daemon.ini");
        EXPECT_EQ(after, expected);
        // Written after both trees were taken, so it does not disturb their comparison. Reading it
        // back with readLines splits both texts in the same way.
        writeFile(mProfile.dir() + "/want.ini", iniWith(version));
        const std::vector<std::string> want = zvtest::readLines(mProfile.dir() + "/want.ini");
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (want[i].find("\tversion") != 0) {
                EXPECT_EQ(got[i], want[i]);
                continue;
            }
            EXPECT_NE(got[i].find("= 2.1.1"), std::string::npos) << got[i];
            EXPECT_NE(got[i].find("# program's version number"), std::string::npos) << got[i];
        }
    }
}

TEST_F(Folder2xTest, V211NoWithoutDaemonIniChangesNothing) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(UNIT_211, {IDNO}), std::nullopt);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("string(VERSION): 2.1.1\n"), std::string::npos);
    // With a daemon.ini the output begins with "0string"; without one it must not. rfind from
    // position 0 looks at the start only.
    EXPECT_NE(out.rfind("0string", 0), 0u);
    EXPECT_FALSE(fs::exists(dir()));
}

// The look-ups of the units.

SuppAppl appl(int idx, const char *id, const char *name) {
    return SuppAppl(idx, id, name, "plugin.dll");
}

TEST_F(Folder2xTest, V240GetApplInfoPrefersLegacyCom2OverSuppOverErr) {
    V240::Settings s(false);
    // "both" stands twice in this list; the index 3 expected below, and not 4, shows that the
    // first match counts.
    s.mSuppApplsList = {appl(0, "a", "A"), appl(1, "b", "B"), appl(2, "c", "C"),
                        appl(3, "both", "Supp Both"), appl(4, "both", "Second")};
    s.mLegacyCom2ApplsList = {appl(0, "both", "Com2 Both"), appl(1, "all", "Com2 All")};
    s.mLegacyCom2ErrApplsList = {appl(0, "err", "Err"), appl(1, "all", "Err All")};
    // "all" is now in all three lists under three names, so the name returned tells which list it
    // came from.
    s.mSuppApplsList.push_back(appl(5, "all", "Supp All"));
    struct Case {
        const char *mProcess;
        bool mInSupp, mInCom2, mInErr;
        int32_t mIdx;
        const char *mResult;
    };
    // Name and index can come from different lists: "both" takes its name from the Com2 list but
    // its index, 3, from the Supp list. The index is -1 for a process missing in the Supp list, as
    // with "err". A process in no list comes back as its own name, and "B" does not match "b".
    const Case cases[] = {
        {"both", true, true, false, 3, "Com2 Both"},
        {"nothing", false, false, false, -1, "nothing"},
        {"err", false, false, true, -1, "Err"},
        {"all", true, true, true, 5, "Com2 All"},
        {"b", true, false, false, 1, "B"},
        {"B", false, false, false, -1, "B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mProcess);
        // Each output starts as the opposite of what is expected, and idx as 99, so one that
        // getApplInfo leaves unset fails its check.
        bool inSupp = !c.mInSupp, inCom2 = !c.mInCom2, inErr = !c.mInErr;
        int32_t idx = 99;
        EXPECT_EQ(s.getApplInfo(c.mProcess, inSupp, inCom2, inErr, idx), c.mResult);
        EXPECT_EQ(inSupp, c.mInSupp);
        EXPECT_EQ(inCom2, c.mInCom2);
        EXPECT_EQ(inErr, c.mInErr);
        EXPECT_EQ(idx, c.mIdx);
    }
}

TEST_F(Folder2xTest, V240WriteDaemonIniParamChangesOneLine) {
    const std::string ini = "# head\r\n\r\n[PROGRAM]\r\n"
                            "\tsendDelay                       = 5                                "
                            "# the delay\r\n"
                            "\tname                            = ZV-DLL\r\n\r\n[LOGGING]\r\n"
                            "\tmaxSize = 500\r\n";
    struct Case {
        const char *mSection, *mKey, *mValue;
        bool mIsFile;
        int32_t mResult;
    };
    const Case cases[] = {
        {"PROGRAM", "sendDelay", "20", true, 0},
        {"PROGRAM", "noSuchKey", "1", true, -2},
        {"NOSECTION", "sendDelay", "1", true, -2},
        {"PROGRAM", "sendDelay", "20", false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mSection) + "/" + c.mKey + " file " + (c.mIsFile ? "1" : "0"));
        reset();
        fs::create_directories(dir());
        // Built before the ini is written, so the object has not read the 5 that stands in it.
        V240::Settings s(false);
        if (c.mIsFile)
            writeFile(mProfile.iniPath(), ini);
        else
            fs::remove(mProfile.iniPath());
        // The call may change the file alone; the value the object holds has to stay the same even
        // when the write succeeds.
        const int32_t sendDelay = s.mSendDelay;
        EXPECT_EQ(s.writeDaemonIniParam(c.mSection, c.mKey, c.mValue), c.mResult);
        EXPECT_EQ(s.mSendDelay, sendDelay);
        if (!c.mIsFile) {
            EXPECT_FALSE(fs::exists(mProfile.iniPath()));
            continue;
        }
        const std::vector<std::string> lines = zvtest::readLines(mProfile.iniPath());
        if (c.mResult != 0) {
            EXPECT_EQ(readFile(mProfile.iniPath()), ini);
            continue;
        }
        // The text has eight lines, with sendDelay at index 3 and the name at index 4. The "\r"
        // expected at the end of the name line shows that its line break was kept.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_NE(lines[3].find("sendDelay"), std::string::npos);
        EXPECT_NE(lines[3].find("= 20"), std::string::npos) << lines[3];
        EXPECT_NE(lines[3].find("# the delay"), std::string::npos) << lines[3];
        EXPECT_EQ(lines[4], "\tname                            = ZV-DLL\r");
    }
}

TEST_F(Folder2xTest, LookUpsFindTheFirstEntryOrGiveTheNameBack) {
    V220::Settings s220(false);
    V230::Settings s230(false);
    s220.mSuppApplsList = {appl(0, "x", "First"), appl(1, "x", "Second")};
    s230.mSuppApplsList = s220.mSuppApplsList;
    EXPECT_EQ(s220.getSuppApplIdx("x"), 0);
    EXPECT_EQ(s220.getSuppApplName("x"), "First");
    EXPECT_EQ(s220.getSuppApplName("y"), "y");
    EXPECT_EQ(s230.getApplName("x"), "First");
    // Upper and lower case count, so "X" is not found and comes back as it was given, just as "y"
    // does above.
    EXPECT_EQ(s230.getApplName("X"), "X");
    s230.mSuppApplsList.clear();
    EXPECT_EQ(s230.getSuppApplIdx("x"), -1);
    // 2.4.x takes the list as an argument and needs no object; an empty one gives -1 too.
    EXPECT_EQ(V240::Settings::getSuppApplIdx("x", {}), -1);
}

TEST_F(Folder2xTest, KeptStringMembersComeBackAndNothingBeforeAKeep) {
    V230::Settings s(false);
    const std::string name = s.mName;
    s.mName = "changed";
    // A restore with no keep before it must leave the members alone instead of filling them with
    // texts that were never stored.
    s.keepStringMembers(false);  // nothing kept yet
    EXPECT_EQ(s.mName, "changed");
    s.mName = name;
    s.mLogPars.mSectionName = "LOGGING";
    s.keepStringMembers(true);
    s.mName = "other";
    s.mSettingsPath = "elsewhere";
    s.mLogPars.mSectionName = "X";
    s.keepStringMembers(false);
    EXPECT_EQ(s.mName, name);
    // The test did not set this path before the keep. It comes from the construction, so the keep
    // has to cover members nobody changed as well.
    EXPECT_EQ(s.mSettingsPath, mProfile.iniPath());
    EXPECT_EQ(s.mLogPars.mSectionName, "LOGGING");

    V220::Settings s220(false);
    s220.mVersion = "kept";
    s220.mLogPars.mSectionName = "SECTION";
    // Has the same role as keepStringMembers above: true stores the members and false brings them
    // back.
    s220.saveOrRestoreRawMembers(true);
    s220.mVersion = "lost";
    s220.mLogPars.mSectionName = "Y";
    s220.saveOrRestoreRawMembers(false);
    EXPECT_EQ(s220.mVersion, "kept");
    EXPECT_EQ(s220.mLogPars.mSectionName, "SECTION");
}

}  // namespace
