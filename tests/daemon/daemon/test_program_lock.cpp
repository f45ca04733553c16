// The lock of a settings folder on every file system and by every name of
// the folder: the real zv_daemon, cfg_upgrader and one-shot commands on an
// ordinary folder, a tmpfs and a btrfs subvolume (whose stat() device is not
// the one the kernel's table of locks gives), and the folder reached by its
// own path, a link, a bind mount or a path with relative parts. The kernel
// names the lock's holder at once: the reading of the lock, run in this
// process on its injectable clock, never pauses for a record.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_listener.h"
#include "daemon_lock.h"
#include "daemon_profile.h"
#include "file_util.h"
#include "ini_edit.h"
#include "ini_values.h"
#include "private_mounts.h"
#include "program_run.h"
#include "pseudo_terminal.h"
#include "scoped_env.h"
#include "server_process.h"
#include "stood_for_clock.h"
#include "temp_dir.h"
#include "tree_snapshot.h"
#include "wait.h"
#include "zvplat/desktop_control.h"
#include "zvplat/instance_lock.h"

// Named: the test program is built as one unit with its neighbours.
namespace program_lock_test {

namespace fs = std::filesystem;

const std::string STEP_FIXTURES = std::string(ZV_FIXTURES_DIR) + "/cfg_upgrader/upgrader/steps/";
constexpr int REFUSED = 1;   // a second start
constexpr int GIVEN_UP = 3;  // a start that was stopped before it served

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

int lineCount(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The lock's clock held still for the scope: the pauses its reading takes
// move it on and are counted.
class LockClock {
public:
    LockClock() {
        zvtest::holdClockAt(0);
        DaemonLock::setClock(zvtest::heldClock, [this](int ms) {
            mPausedMs += ms;
            zvtest::holdClockAt(zvtest::heldClock() + ms);
        });
    }
    ~LockClock() { DaemonLock::setClock(nullptr, nullptr); }
    int pausedMs() const { return mPausedMs; }

private:
    int mPausedMs = 0;
};

// ---------------------------------------------------------------- places

enum class Place {
    FOLDER,
    TMPFS,
    BTRFS_SUBVOLUME
};

const char *placeName(Place p) {
    const char *names[] = {"Folder", "Tmpfs", "BtrfsSubvolume"};
    return names[static_cast<int>(p)];
}

// The test's profile, on the file system asked for, with the daemon's
// program and upgrader installed in it.
class LockTestBase : public ::testing::Test {
protected:
    LockTestBase() { zvplat::resetDesktop(); }
    ~LockTestBase() override {
        // Every program ends before its folders go.
        mPrograms.clear();
        mProfile.reset();
        mTmpDir.reset();
        zvplat::resetDesktop();
    }

    // False (with why) when the place cannot be had here.
    bool makeProfile(Place place, std::string &why) {
        std::string base;
        if (place != Place::FOLDER) {
            mMounts = std::make_unique<zvtest::PrivateMounts>();
            if (place == Place::TMPFS) {
                if (!mMounts->mountTmpfs(mMountDir.path(), tmpfsKb())) {
                    why = mMounts->why();
                    return false;
                }
                base = mMountDir.path();
            } else if (!mMounts->mountBtrfsSubvolume(mImageDir.path(), mMountDir.path(), base,
                                                     btrfsKb())) {
                why = mMounts->why();
                return false;
            }
            mTmpDir = std::make_unique<zvtest::ScopedEnv>("TMPDIR", base.c_str());
        }
        mProfile = std::make_unique<zvtest::DaemonProfile>("zv_lock");
        return true;
    }

    // The room the two programs installed in the profile take, whatever size
    // a build gives them (full debug information makes them large).
    static long programsKb() {
        return static_cast<long>(
            (fs::file_size(ZV_DAEMON_EXE) + fs::file_size(ZV_CFG_UPGRADER)) / 1024 + 1);
    }
    // Each file system holds the profile beside them; btrfs may keep its
    // data twice on a small file system.
    static int tmpfsKb() { return static_cast<int>(64L * 1024 + programsKb()); }
    static long btrfsKb() { return 160L * 1024 + 2 * programsKb(); }

    std::string settingsDir() const { return mProfile->settingsDir(); }

    std::string installedDaemon() {
        const std::string bin = mProfile->dir() + "/bin";
        if (!fs::exists(bin + "/zv_daemon")) {
            fs::create_directories(bin);
            fs::copy_file(ZV_DAEMON_EXE, bin + "/zv_daemon");
            fs::copy_file(ZV_CFG_UPGRADER, bin + "/cfg_upgrader");
        }
        return bin + "/zv_daemon";
    }
    std::string installedUpgrader() {
        return fs::path(installedDaemon()).parent_path() / "cfg_upgrader";
    }

    void setIniValue(const std::string &key, const std::string &value) {
        const std::string ini = mProfile->iniPath();
        zvtest::writeFile(ini, zvtest::withIniValue(zvtest::readFile(ini), "PROGRAM", key, value));
    }
    // The settings folder replaced by a folder of an older version, on the
    // profile's port.
    void useOldFolder(const std::string &fixture) {
        fs::remove_all(settingsDir());
        fs::copy(STEP_FIXTURES + fixture, settingsDir(), fs::copy_options::recursive);
        setIniValue("port", std::to_string(mProfile->port()));
        setIniValue("ipv4Addr", "localhost");
    }

    zvtest::ProgramProcess &start(const std::string &exe,
                                  const std::string &stdinPath = "/dev/null",
                                  std::vector<std::string> args = {}) {
        mOuts.push_back(std::make_unique<zvtest::TempDir>("zv_lock_out"));
        mPrograms.push_back(std::make_unique<zvtest::ProgramProcess>(
            exe, std::move(args), mOuts.back()->path(), stdinPath));
        return *mPrograms.back();
    }
    static bool waitForOut(zvtest::ProgramProcess &p, const std::string &text, bool isErr = false) {
        const auto seen = [&] { return has(isErr ? p.stderrText() : p.stdoutText(), text); };
        zvtest::waitFor([&] { return seen() || !p.isRunning(); }, std::chrono::seconds(60));
        return seen();
    }
    static bool waitServing(zvtest::ProgramProcess &p) { return waitForOut(p, "clients on"); }
    static bool waitAtPrompt(zvtest::ProgramProcess &p) {
        return waitForOut(p, "[Zelvane - Upgrade configuration files?]", true);
    }

    // The upgrader run by hand, held (SIGSTOP) after its first line while it
    // holds the folder's lock.
    zvtest::ProgramProcess *heldUpgraderByHand() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            useOldFolder("from_261");
            zvtest::ProgramProcess &hand = start(installedUpgrader());
            zvtest::waitFor([&] { return lineCount(hand.stdoutText()) >= 1 || !hand.isRunning(); },
                            std::chrono::seconds(60));
            ::kill(hand.mPid, SIGSTOP);
            std::string record;
            long holder = 0;
            if (hand.isRunning() &&
                zvplat::readHeldLock(DaemonLock::pathOf(settingsDir()), record, &holder) &&
                holder == hand.mPid)
                return &hand;
            ::kill(hand.mPid, SIGCONT);
            hand.waitForExit();
        }
        return nullptr;
    }

    // Declared first: gone last, once everything on the mount has gone.
    zvtest::TempDir mOther{"zv_lock_other"};
    zvtest::TempDir mMountDir{"zv_lock_mount"};
    zvtest::TempDir mImageDir{"zv_lock_image"};
    std::unique_ptr<zvtest::PrivateMounts> mMounts;
    std::unique_ptr<zvtest::ScopedEnv> mTmpDir;
    std::unique_ptr<zvtest::DaemonProfile> mProfile;
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    std::vector<std::unique_ptr<zvtest::TempDir>> mOuts;
    std::vector<std::unique_ptr<zvtest::ProgramProcess>> mPrograms;
};

// ---------------------------------------------------------------- lock table

enum class Case {
    SECOND_START,
    STOP_AT_PROMPT,
    RELOAD_AFTER_PORT_CHANGE,
    BESIDE_UPGRADER
};

const char *caseName(Case c) {
    const char *names[] = {"SecondStart", "StopAtPrompt", "ReloadAfterPortChange",
                           "BesideUpgraderByHand"};
    return names[static_cast<int>(c)];
}

struct LockRow {
    Place mPlace;
    Case mCase;
};

std::string lockRowName(const LockRow &r) {
    return std::string(placeName(r.mPlace)) + caseName(r.mCase);
}

void PrintTo(const LockRow &r, std::ostream *out) {
    *out << lockRowName(r);
}

class LockTableTest : public LockTestBase, public ::testing::WithParamInterface<LockRow> {
protected:
    void SetUp() override {
        std::string why;
        if (!makeProfile(GetParam().mPlace, why))
            GTEST_SKIP() << placeName(GetParam().mPlace) << " cannot be had here: " << why;
    }
    // The holder as this process reads it: named by the kernel at once, the
    // lock's clock never paused.
    void expectNamedAtOnce(long pid, bool isUpgrader) {
        LockClock clock;
        DaemonLock::Holder holder;
        ASSERT_TRUE(DaemonLock::readHolder(settingsDir(), holder));
        EXPECT_TRUE(holder.mIsSure);
        EXPECT_EQ(holder.mPid, pid);
        EXPECT_EQ(holder.mKernelPid, pid);
        EXPECT_EQ(holder.mIsUpgrader, isUpgrader);
        EXPECT_EQ(clock.pausedMs(), 0);
    }
};

TEST_P(LockTableTest, TheKernelNamesTheHolderAndNobodyWaits) {
    switch (GetParam().mCase) {
        case Case::SECOND_START: {
            zvtest::ProgramProcess &daemon = start(ZV_DAEMON_EXE);
            ASSERT_TRUE(waitServing(daemon)) << daemon.stderrText();
            expectNamedAtOnce(daemon.mPid, false);
            {
                // A start in this process: refused at once, naming the daemon.
                LockClock clock;
                DaemonLock::Holder other;
                std::string problem;
                EXPECT_EQ(DaemonLock::take(settingsDir(), DaemonLock::Role::DAEMON, other, problem),
                          DaemonLock::Taken::OTHER)
                    << problem;
                EXPECT_EQ(other.mPid, daemon.mPid);
                EXPECT_EQ(clock.pausedMs(), 0);
                DaemonLock::release();
            }
            const zvtest::RunResult second = zvtest::runProgram(ZV_DAEMON_EXE, {"-sm"});
            EXPECT_EQ(second.exitCode, REFUSED) << second.err;
            EXPECT_TRUE(has(second.err, "Another driver of this user runs already as process " +
                                            std::to_string(daemon.mPid) + "."))
                << second.err;
            EXPECT_TRUE(daemon.isRunning());
            ASSERT_EQ(::kill(daemon.mPid, SIGTERM), 0);
            EXPECT_EQ(daemon.waitForExit(), 0);
            break;
        }
        case Case::STOP_AT_PROMPT: {
            useOldFolder("from_285");
            zvtest::PseudoTerminal terminal;
            ASSERT_TRUE(terminal.isOpen());
            zvtest::ProgramProcess &daemon = start(installedDaemon(), terminal.devicePath());
            ASSERT_TRUE(waitAtPrompt(daemon)) << daemon.stderrText();
            expectNamedAtOnce(daemon.mPid, false);
            const zvtest::RunResult stop = zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"});
            EXPECT_EQ(stop.exitCode, 0) << stop.err;
            EXPECT_EQ(daemon.waitForExit(), GIVEN_UP) << daemon.stderrText();
            break;
        }
        case Case::RELOAD_AFTER_PORT_CHANGE: {
            zvtest::ProgramProcess &daemon = start(ZV_DAEMON_EXE);
            ASSERT_TRUE(waitServing(daemon)) << daemon.stderrText();
            const int newPort = zvtest::freeLoopbackPort();
            setIniValue("port", std::to_string(newPort));
            ASSERT_EQ(::kill(daemon.mPid, SIGHUP), 0);
            ASSERT_TRUE(waitForOut(daemon, "daemon.ini: port " + std::to_string(newPort), true));
            expectNamedAtOnce(daemon.mPid, false);
            const zvtest::RunResult reload = zvtest::runProgram(ZV_DAEMON_EXE, {"-r"});
            EXPECT_EQ(reload.exitCode, 0) << reload.err;
            const zvtest::RunResult stop = zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"});
            EXPECT_EQ(stop.exitCode, 0) << stop.err;
            EXPECT_EQ(daemon.waitForExit(), 0) << daemon.stderrText();
            break;
        }
        case Case::BESIDE_UPGRADER: {
            zvtest::ProgramProcess *hand = heldUpgraderByHand();
            ASSERT_NE(hand, nullptr)
                << "the upgrader by hand was never held while it held the lock";
            expectNamedAtOnce(hand->mPid, true);
            zvtest::ProgramProcess &daemon = start(ZV_DAEMON_EXE);
            ASSERT_TRUE(waitForOut(daemon,
                                   "zv_daemon: the configuration upgrader (process " +
                                       std::to_string(hand->mPid) + ") is converting",
                                   true))
                << daemon.stderrText();
            // The start waits, marked as a waiter the kernel names.
            const std::string lock = DaemonLock::pathOf(settingsDir());
            EXPECT_TRUE(zvtest::waitFor([&] {
                const std::vector<long> waiters = zvplat::readLockWaiters(lock);
                return std::find(waiters.begin(), waiters.end(), daemon.mPid) != waiters.end();
            }));
            EXPECT_TRUE(daemon.isRunning());
            // A stop reaches the waiting start; the upgrader goes on.
            const zvtest::RunResult stop = zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"});
            EXPECT_EQ(stop.exitCode, 0) << stop.err;
            EXPECT_EQ(daemon.waitForExit(), GIVEN_UP) << daemon.stderrText();
            EXPECT_TRUE(has(daemon.stderrText(), "stopped while waiting for the lock"))
                << daemon.stderrText();
            EXPECT_TRUE(hand->isRunning());
            ASSERT_EQ(::kill(hand->mPid, SIGCONT), 0);
            EXPECT_NE(hand->waitForExit(), zvtest::ProgramProcess::NO_EXIT) << hand->stderrText();
            break;
        }
    }
}

std::vector<LockRow> lockRows() {
    std::vector<LockRow> rows;
    for (Place p : {Place::FOLDER, Place::TMPFS, Place::BTRFS_SUBVOLUME})
        for (Case c : {Case::SECOND_START, Case::STOP_AT_PROMPT, Case::RELOAD_AFTER_PORT_CHANGE,
                       Case::BESIDE_UPGRADER})
            rows.push_back({p, c});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Places, LockTableTest, ::testing::ValuesIn(lockRows()),
                         [](const ::testing::TestParamInfo<LockRow> &info) {
                             return lockRowName(info.param);
                         });

// ---------------------------------------------------------------- waiting starts

// Starts that wait for the upgrader run by hand: once it ends (or is
// killed), one of them serves and every other ends with 1, naming the one
// that serves; none is left waiting for a lock that a daemon holds. A stop
// ("-ss") then ends the one that serves and every start that still waits,
// so that none of them takes the lock over.
enum class UpgraderEnd {
    ENDS,
    KILLED
};

struct WaitRow {
    const char *mName;
    int mStarts;
    UpgraderEnd mEnd;
    bool mIsStopAtOnce;  // "-ss" as soon as one serves, not after the others ended
};

void PrintTo(const WaitRow &r, std::ostream *out) {
    *out << r.mName;
}

class WaitingStartsTest : public LockTestBase, public ::testing::WithParamInterface<WaitRow> {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(makeProfile(Place::FOLDER, why)) << why;
    }
    // What each start has told, for a failure's message.
    static std::string toldBy(const std::vector<zvtest::ProgramProcess *> &starts) {
        std::string told;
        for (zvtest::ProgramProcess *s : starts)
            told += "start " + std::to_string(s->mPid) +
                    (s->isRunning() ? " (running)" : " (ended)") + ":\n" + s->stdoutText() +
                    s->stderrText();
        return told;
    }
    static bool isWaiter(const std::string &lock, pid_t pid) {
        const std::vector<long> waiters = zvplat::readLockWaiters(lock);
        return std::find(waiters.begin(), waiters.end(), pid) != waiters.end();
    }
};

TEST_P(WaitingStartsTest, OneServesAndEveryOtherEndsNamingIt) {
    const WaitRow &row = GetParam();
    // The upgrader by hand converts; a refused start's box is answered too.
    zvtest::ScopedEnv yes("ZV_MSGBOX_ANSWERS", "IDYES");
    zvtest::ProgramProcess *hand = heldUpgraderByHand();
    ASSERT_NE(hand, nullptr) << "the upgrader by hand was never held while it held the lock";
    const std::string lock = DaemonLock::pathOf(settingsDir());
    std::vector<zvtest::ProgramProcess *> starts;
    for (int i = 0; i < row.mStarts; ++i)
        starts.push_back(&start(installedDaemon()));
    for (zvtest::ProgramProcess *s : starts) {
        ASSERT_TRUE(waitForOut(*s,
                               "zv_daemon: the configuration upgrader (process " +
                                   std::to_string(hand->mPid) + ") is converting",
                               true))
            << s->stderrText();
        ASSERT_TRUE(zvtest::waitFor([&] { return isWaiter(lock, s->mPid); }));
    }

    if (row.mEnd == UpgraderEnd::KILLED) {
        ASSERT_EQ(::kill(hand->mPid, SIGKILL), 0);
    } else {
        ASSERT_EQ(::kill(hand->mPid, SIGCONT), 0);
        EXPECT_EQ(hand->waitForExit(), 0) << hand->stderrText();
    }
    // One serves; the others end (or, stopped at once, may still wait).
    zvtest::ProgramProcess *serving = nullptr;
    const auto settled = [&](zvtest::ProgramProcess &s) {
        if (has(s.stdoutText(), "clients on")) {
            serving = &s;
            return true;
        }
        return !s.isRunning();
    };
    ASSERT_TRUE(zvtest::waitFor(
        [&] {
            size_t ended = 0;
            for (zvtest::ProgramProcess *s : starts)
                ended += settled(*s) ? 1 : 0;
            return row.mIsStopAtOnce ? serving != nullptr : ended == starts.size();
        },
        std::chrono::seconds(120)))
        << toldBy(starts);
    ASSERT_NE(serving, nullptr) << toldBy(starts);
    if (row.mIsStopAtOnce) {
        const zvtest::RunResult stop = zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"});
        EXPECT_EQ(stop.exitCode, 0) << stop.err;
    } else {
        ASSERT_EQ(::kill(serving->mPid, SIGTERM), 0);
    }
    EXPECT_EQ(serving->waitForExit(), 0) << serving->stderrText();

    const std::string named = "Another driver of this user runs already as process " +
                              std::to_string(serving->mPid) + ".";
    int refused = 0;
    for (zvtest::ProgramProcess *s : starts) {
        if (s == serving)
            continue;
        SCOPED_TRACE("start " + std::to_string(s->mPid));
        const int exitCode = s->waitForExit();
        EXPECT_FALSE(has(s->stdoutText(), "clients on")) << s->stdoutText();
        if (exitCode == REFUSED) {
            ++refused;
            EXPECT_TRUE(has(s->stderrText(), named)) << s->stderrText();
        } else {
            // Only a stop that came while it still waited ends it otherwise.
            EXPECT_TRUE(row.mIsStopAtOnce) << exitCode << s->stderrText();
            EXPECT_EQ(exitCode, GIVEN_UP) << s->stderrText();
            EXPECT_TRUE(has(s->stderrText(), "stopped while waiting for the lock"))
                << s->stderrText();
        }
    }
    if (!row.mIsStopAtOnce) {
        EXPECT_EQ(refused, row.mStarts - 1);
    }
    // Nothing holds the folder or waits for it any more.
    std::string record;
    EXPECT_FALSE(zvplat::readHeldLock(lock, record)) << record;
    EXPECT_EQ(zvplat::readLockWaiters(lock), std::vector<long>{});
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitingStartsTest,
    ::testing::Values(WaitRow{"TwoWaitTheUpgraderEnds", 2, UpgraderEnd::ENDS, false},
                      WaitRow{"TenWaitTheUpgraderEnds", 10, UpgraderEnd::ENDS, false},
                      WaitRow{"TwoWaitTheUpgraderIsKilled", 2, UpgraderEnd::KILLED, false},
                      WaitRow{"ThreeWaitStoppedAsOneServes", 3, UpgraderEnd::ENDS, true}),
    [](const ::testing::TestParamInfo<WaitRow> &info) { return std::string(info.param.mName); });

// ---------------------------------------------------------------- names table

enum class Name {
    OWN_PATH,
    LINK,
    BIND_MOUNT,
    RELATIVE_PARTS,
    BEYOND_LINK  // ".." after a link to the profile, then the profile's name
};

const char *nameName(Name n) {
    const char *names[] = {"OwnPath", "Link", "BindMount", "RelativeParts", "BeyondALink"};
    return names[static_cast<int>(n)];
}

enum class Scene {
    TWO_STARTS_AT_ONCE,
    START_WHILE_ONE_SERVES_ELSEWHERE,
    STOP_A_WAITING_START
};

const char *sceneName(Scene s) {
    const char *names[] = {"TwoStartsAtOnce", "StartWhileOneServesOnAnotherPort",
                           "StopAStartAtItsPrompt"};
    return names[static_cast<int>(s)];
}

struct NameRow {
    Name mName;
    Scene mScene;
};

std::string nameRowName(const NameRow &r) {
    return std::string(nameName(r.mName)) + sceneName(r.mScene);
}

void PrintTo(const NameRow &r, std::ostream *out) {
    *out << nameRowName(r);
}

class NamesTableTest : public LockTestBase, public ::testing::WithParamInterface<NameRow> {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(makeProfile(Place::FOLDER, why)) << why;
        if (GetParam().mName == Name::BIND_MOUNT) {
            mMounts = std::make_unique<zvtest::PrivateMounts>();
            if (!mMounts->isReady())
                GTEST_SKIP() << "no bind mount can be made here: " << mMounts->why();
        }
    }
    // The profile folder through which the other name reaches the settings
    // folder (made once the settings folder is what the test wants).
    std::string otherProfile() {
        switch (GetParam().mName) {
            case Name::OWN_PATH: return mProfile->dir();
            case Name::RELATIVE_PARTS:
                installedDaemon();  // its folder "bin"
                return mProfile->dir() + "/bin/./..";
            case Name::LINK:
                fs::create_symlink(settingsDir(), mOther.path() + "/Zelvapad");
                return mOther.path();
            case Name::BIND_MOUNT:
                fs::create_directory(mOther.path() + "/Zelvapad");
                EXPECT_TRUE(mMounts->bind(settingsDir(), mOther.path() + "/Zelvapad"))
                    << mMounts->why();
                return mOther.path();
            case Name::BEYOND_LINK:
                // The kernel leads ".." to the parent of the link's target;
                // cut as text, the name would be a folder in mOther.
                fs::create_directory_symlink(mProfile->dir(), mOther.path() + "/lnk");
                return mOther.path() + "/lnk/../" + fs::path(mProfile->dir()).filename().string();
        }
        return std::string();
    }
};

TEST_P(NamesTableTest, OneServesOneUpgradesAndTheRightOneStops) {
    switch (GetParam().mScene) {
        case Scene::TWO_STARTS_AT_ONCE: {
            useOldFolder("from_261");
            installedDaemon();
            const std::string other = otherProfile();
            zvtest::ScopedEnv yes("ZV_MSGBOX_ANSWERS", "IDYES");
            zvtest::ProgramProcess &a = start(installedDaemon());
            zvtest::ProgramProcess *b = nullptr;
            {
                zvtest::ScopedEnv otherName("USERPROFILE", other.c_str());
                b = &start(installedDaemon());
            }
            const auto settled = [](zvtest::ProgramProcess &p) {
                return has(p.stdoutText(), "clients on") || !p.isRunning();
            };
            ASSERT_TRUE(zvtest::waitFor([&] { return settled(a) && settled(*b); },
                                        std::chrono::seconds(120)));
            ASSERT_NE(a.isRunning(), b->isRunning()) << a.stderrText() << b->stderrText();
            zvtest::ProgramProcess &serving = a.isRunning() ? a : *b;
            zvtest::ProgramProcess &refused = a.isRunning() ? *b : a;
            EXPECT_EQ(refused.waitForExit(), REFUSED) << refused.stderrText();
            EXPECT_TRUE(
                has(refused.stderrText(), "Another driver of this user runs already as process " +
                                              std::to_string(serving.mPid) + "."))
                << refused.stderrText();
            // One upgrade, by the one that serves.
            EXPECT_TRUE(has(serving.stdoutText(), "Converting configuration files"));
            EXPECT_FALSE(has(refused.stdoutText(), "Converting configuration files"));
            ASSERT_EQ(::kill(serving.mPid, SIGTERM), 0);
            EXPECT_EQ(serving.waitForExit(), 0);
            EXPECT_EQ(zvtest::iniValue(zvtest::readFile(mProfile->iniPath()), "PROGRAM", "version")
                          .value_or(""),
                      "2.8.7");
            break;
        }
        case Scene::START_WHILE_ONE_SERVES_ELSEWHERE: {
            const std::string other = otherProfile();
            zvtest::ProgramProcess &daemon = start(ZV_DAEMON_EXE);
            ASSERT_TRUE(waitServing(daemon)) << daemon.stderrText();
            // Another port in daemon.ini, not read again by the daemon.
            setIniValue("port", std::to_string(zvtest::freeLoopbackPort()));
            zvtest::ScopedEnv otherName("USERPROFILE", other.c_str());
            const zvtest::RunResult second = zvtest::runProgram(ZV_DAEMON_EXE, {"-sm"});
            EXPECT_EQ(second.exitCode, REFUSED) << second.err << second.out;
            EXPECT_TRUE(has(second.err, "as process " + std::to_string(daemon.mPid) + "."))
                << second.err;
            EXPECT_TRUE(daemon.isRunning());
            // The stop by the other name reaches it where it listens.
            const zvtest::RunResult stop = zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"});
            EXPECT_EQ(stop.exitCode, 0) << stop.err;
            EXPECT_EQ(daemon.waitForExit(), 0) << daemon.stderrText();
            break;
        }
        case Scene::STOP_A_WAITING_START: {
            useOldFolder("from_285");
            const std::string other = otherProfile();
            zvtest::PseudoTerminal terminal;
            ASSERT_TRUE(terminal.isOpen());
            zvtest::ProgramProcess &daemon = start(installedDaemon(), terminal.devicePath());
            ASSERT_TRUE(waitAtPrompt(daemon)) << daemon.stderrText();
            zvtest::ScopedEnv otherName("USERPROFILE", other.c_str());
            const zvtest::RunResult stop = zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"});
            EXPECT_EQ(stop.exitCode, 0) << stop.err;
            EXPECT_EQ(daemon.waitForExit(), GIVEN_UP) << daemon.stderrText();
            break;
        }
    }
}

std::vector<NameRow> nameRows() {
    std::vector<NameRow> rows;
    for (Name n :
         {Name::OWN_PATH, Name::LINK, Name::BIND_MOUNT, Name::RELATIVE_PARTS, Name::BEYOND_LINK})
        for (Scene s : {Scene::TWO_STARTS_AT_ONCE, Scene::START_WHILE_ONE_SERVES_ELSEWHERE,
                        Scene::STOP_A_WAITING_START})
            rows.push_back({n, s});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Names, NamesTableTest, ::testing::ValuesIn(nameRows()),
                         [](const ::testing::TestParamInfo<NameRow> &info) {
                             return nameRowName(info.param);
                         });

// ---------------------------------------------------------------- a view the lock does not reach

// A second start through another view of the settings folder whose lock the
// kernel does not tie to the folder's own (a FUSE view without lock
// forwarding): stood for by a copy of the folder in another profile, whose
// lock is another file to the kernel as well, with the same port in its
// daemon.ini. The port, which a start takes before it looks at its folder,
// keeps such a start out while the first one asks, upgrades or serves: it
// ends with the port's box and line, and its folder is as it was.
enum class First {
    AT_ITS_PROMPT,
    UPGRADING,
    SERVING
};

const char *firstName(First f) {
    const char *names[] = {"FirstAtItsPrompt", "FirstUpgrading", "FirstServing"};
    return names[static_cast<int>(f)];
}

void PrintTo(First f, std::ostream *out) {
    *out << firstName(f);
}

class ViewWithoutLockTest : public LockTestBase, public ::testing::WithParamInterface<First> {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(makeProfile(Place::FOLDER, why)) << why;
    }
    // The process that pid started last, 0 when none.
    static long childOf(long pid) {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                               "/children");
        long child = 0;
        long last = 0;
        while (children >> child)
            last = child;
        return last;
    }
};

TEST_P(ViewWithoutLockTest, SecondStartIsKeptOutByThePortBeforeItTouchesItsFolder) {
    useOldFolder("from_261");
    installedDaemon();
    const std::string otherFolder = mOther.path() + "/Zelvapad";
    fs::copy(settingsDir(), otherFolder, fs::copy_options::recursive);

    zvtest::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.isOpen());
    zvtest::ProgramProcess *first = nullptr;
    long upgrader = 0;
    switch (GetParam()) {
        case First::AT_ITS_PROMPT:
            first = &start(installedDaemon(), terminal.devicePath());
            ASSERT_TRUE(waitAtPrompt(*first)) << first->stderrText();
            break;
        case First::UPGRADING: {
            zvtest::ScopedEnv yes("ZV_MSGBOX_ANSWERS", "IDYES");
            first = &start(installedDaemon());
            ASSERT_TRUE(waitForOut(*first, "Converting configuration files"))
                << first->stderrText();
            upgrader = childOf(first->mPid);
            ASSERT_GT(upgrader, 0);
            ASSERT_EQ(::kill(upgrader, SIGSTOP), 0);
            break;
        }
        case First::SERVING: {
            zvtest::ScopedEnv yes("ZV_MSGBOX_ANSWERS", "IDYES");
            first = &start(installedDaemon());
            ASSERT_TRUE(waitServing(*first)) << first->stderrText();
            break;
        }
    }

    const auto before = zvtest::treeStamps(mOther.path());
    zvtest::ProgramProcess *second = nullptr;
    {
        zvtest::ScopedEnv yes("ZV_MSGBOX_ANSWERS", "IDYES");
        zvtest::ScopedEnv view("USERPROFILE", mOther.path().c_str());
        second = &start(installedDaemon());
    }
    // One that was let in serves, or ends once it meets the port taken.
    ASSERT_TRUE(zvtest::waitFor(
        [&] { return has(second->stdoutText(), "clients on") || !second->isRunning(); },
        std::chrono::seconds(60)));
    if (second->isRunning())
        ::kill(second->mPid, SIGTERM);
    const std::string err = second->stderrText();
    EXPECT_EQ(second->waitForExit(), REFUSED) << err << second->stdoutText();
    EXPECT_TRUE(has(err, "Error binding listening socket")) << err;
    EXPECT_TRUE(has(err, "to port " + std::to_string(mProfile->port()) + "!")) << err;
    EXPECT_FALSE(has(second->stdoutText(), "Converting configuration files"))
        << second->stdoutText();
    EXPECT_FALSE(has(err, "Upgrade configuration files?")) << err;
    // Its folder untouched, no backup and no mark beside it; only its lock
    // file was made.
    auto after = zvtest::treeStamps(mOther.path());
    after.erase("Zelvapad.lock");
    EXPECT_EQ(after, before);

    if (upgrader > 0)
        ::kill(upgrader, SIGCONT);
    if (GetParam() == First::AT_ITS_PROMPT) {
        ASSERT_EQ(::kill(first->mPid, SIGTERM), 0);
        EXPECT_EQ(first->waitForExit(), GIVEN_UP) << first->stderrText();
    } else {
        ASSERT_TRUE(waitServing(*first)) << first->stderrText();
        ASSERT_EQ(::kill(first->mPid, SIGTERM), 0);
        EXPECT_EQ(first->waitForExit(), 0) << first->stderrText();
        EXPECT_EQ(zvtest::iniValue(zvtest::readFile(mProfile->iniPath()), "PROGRAM", "version")
                      .value_or(""),
                  "2.8.7");
    }
}

INSTANTIATE_TEST_SUITE_P(Firsts, ViewWithoutLockTest,
                         ::testing::Values(First::AT_ITS_PROMPT, First::UPGRADING, First::SERVING),
                         [](const ::testing::TestParamInfo<First> &info) {
                             return std::string(firstName(info.param));
                         });

// ---------------------------------------------------------------- lock file gone

enum class Gone {
    DELETED,
    RESTORED_COPY,
    FOLDER_IN_ITS_PLACE
};

const char *goneName(Gone g) {
    const char *names[] = {"Deleted", "RestoredCopy", "FolderInItsPlace"};
    return names[static_cast<int>(g)];
}

class LockFileGoneTest : public LockTestBase, public ::testing::WithParamInterface<Gone> {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(makeProfile(Place::FOLDER, why)) << why;
    }
};

class MovedFolderTest : public LockTestBase {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(makeProfile(Place::FOLDER, why)) << why;
    }
};

// The lock file deleted or replaced while a daemon holds it: a second start
// is refused all the same, and the daemon makes its lock file again, where
// a stop finds it.
TEST_P(LockFileGoneTest, SecondStartIsRefusedAndTheLockIsMadeAgain) {
    zvtest::ProgramProcess &daemon = start(ZV_DAEMON_EXE);
    ASSERT_TRUE(waitServing(daemon)) << daemon.stderrText();
    const std::string lock = DaemonLock::pathOf(settingsDir());
    const std::string copy = mOther.path() + "/lock_copy";
    fs::copy_file(lock, copy);
    fs::remove(lock);
    if (GetParam() == Gone::RESTORED_COPY)
        fs::copy_file(copy, lock);
    if (GetParam() == Gone::FOLDER_IN_ITS_PLACE)
        fs::create_directory(lock);

    // Refused by the lock of the folder itself, which names its holder too.
    const zvtest::RunResult second = zvtest::runProgram(ZV_DAEMON_EXE, {"-sm"});
    EXPECT_EQ(second.exitCode, REFUSED) << second.err << second.out;
    EXPECT_TRUE(has(second.err, "Another driver of this user runs already as process " +
                                    std::to_string(daemon.mPid) + "."))
        << second.err;
    EXPECT_TRUE(daemon.isRunning());

    // Held again by the daemon within its checking passes.
    EXPECT_TRUE(zvtest::waitFor([&] {
        std::string record;
        long holder = 0;
        return zvplat::readHeldLock(lock, record, &holder) && holder == daemon.mPid &&
               has(record, std::to_string(daemon.mPid) + " " + std::to_string(mProfile->port()));
    })) << daemon.stderrText();
    // The daemon says so once it has written its record again.
    EXPECT_TRUE(zvtest::waitFor([&] {
        return has(daemon.stderrText(), "was deleted or replaced while this daemon held it");
    })) << daemon.stderrText();
    if (GetParam() == Gone::FOLDER_IN_ITS_PLACE) {
        EXPECT_TRUE(fs::is_directory(lock + "_removed_1"));
    }
    const zvtest::RunResult stop = zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(daemon.waitForExit(), 0) << daemon.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Ways, LockFileGoneTest,
                         ::testing::Values(Gone::DELETED, Gone::RESTORED_COPY,
                                           Gone::FOLDER_IN_ITS_PLACE),
                         [](const ::testing::TestParamInfo<Gone> &info) {
                             return std::string(goneName(info.param));
                         });

// The served folder moved into another profile: a start there finds no lock
// file held, but the folder's own lock, and names the daemon that holds it.
TEST_F(MovedFolderTest, StartInTheProfileItWasMovedToNamesTheDaemon) {
    zvtest::ProgramProcess &daemon = start(ZV_DAEMON_EXE);
    ASSERT_TRUE(waitServing(daemon)) << daemon.stderrText();
    fs::rename(settingsDir(), mOther.path() + "/Zelvapad");
    {
        zvtest::ScopedEnv movedTo("USERPROFILE", mOther.path().c_str());
        const zvtest::RunResult second = zvtest::runProgram(ZV_DAEMON_EXE, {"-sm"});
        EXPECT_EQ(second.exitCode, REFUSED) << second.err << second.out;
        EXPECT_TRUE(has(second.err, "Another driver of this user runs already as process " +
                                        std::to_string(daemon.mPid) + "."))
            << second.err;
    }
    EXPECT_TRUE(daemon.isRunning());
    fs::rename(mOther.path() + "/Zelvapad", settingsDir());
    ASSERT_EQ(::kill(daemon.mPid, SIGTERM), 0);
    EXPECT_EQ(daemon.waitForExit(), 0) << daemon.stderrText();
}

// ---------------------------------------------------------------- a holder not named

class UnnamedHolderTest : public LockTestBase {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(makeProfile(Place::FOLDER, why)) << why;
    }
};

// A lock held by a process that the kernel does not name (it took the lock
// file's lock alone, as a holder this process cannot see leaves it), whose
// line names a running process: taken as plainly held at once, with no pause
// for a record; a second start ends with 1, and a stop goes to the port the
// line names (here a listener of this test's) and signals nobody.
TEST_F(UnnamedHolderTest, PlainlyHeldLockIsTakenAsItsLineSaysAtOnce) {
    const char *const flockExe = "/usr/bin/flock";
    if (::access(flockExe, X_OK) != 0)
        GTEST_SKIP() << "no " << flockExe << " (util-linux) to hold a lock without naming itself";
    zvtest::ByteListener listener;
    const std::string lock = DaemonLock::pathOf(settingsDir());
    zvtest::ProgramProcess &holder =
        start(flockExe, "/dev/null", {"--exclusive", lock, "/bin/sleep", "1000"});
    ASSERT_TRUE(zvtest::waitFor([&] {
        std::string record;
        return zvplat::readHeldLock(lock, record);
    }));
    zvtest::writeFile(lock,
                      std::to_string(holder.mPid) + " " + std::to_string(listener.port()) + " -\n");
    {
        LockClock clock;
        DaemonLock::Holder other;
        std::string problem;
        EXPECT_EQ(DaemonLock::take(settingsDir(), DaemonLock::Role::DAEMON, other, problem),
                  DaemonLock::Taken::OTHER)
            << problem;
        EXPECT_EQ(other.mPid, holder.mPid);
        EXPECT_FALSE(other.mIsSure);
        EXPECT_TRUE(other.mIsStanding);
        EXPECT_EQ(clock.pausedMs(), 0);
        DaemonLock::release();
    }
    const zvtest::RunResult second = zvtest::runProgram(ZV_DAEMON_EXE, {"-sm"});
    EXPECT_EQ(second.exitCode, REFUSED) << second.err;
    EXPECT_TRUE(has(second.err, "as process " + std::to_string(holder.mPid) + ".")) << second.err;

    const zvtest::RunResult stop = zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    ASSERT_TRUE(listener.waitForClosed(1));
    const std::vector<std::string> sent = listener.closedConnections();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 28u);
    EXPECT_EQ(static_cast<unsigned char>(sent[0][0]), 173);  // STOP_DAEMON, little-endian
    EXPECT_EQ(sent[0].substr(1, 3), std::string(3, '\0'));
    EXPECT_TRUE(holder.isRunning());
}

// ---------------------------------------------------------------- stop during an upgrade

class StopDuringUpgradeTest : public LockTestBase, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(makeProfile(Place::FOLDER, why)) << why;
    }
    // The working copies the profile holds.
    std::vector<std::string> workingCopies() const {
        std::vector<std::string> found;
        for (const auto &entry : fs::recursive_directory_iterator(mProfile->dir()))
            if (entry.path().string().size() > 10 &&
                entry.path().string().compare(entry.path().string().size() - 10, 10,
                                              ".upgrading") == 0)
                found.push_back(entry.path().string());
        return found;
    }
};

// A stop (SIGTERM, or "-ss") after each line the upgrader writes: the start
// ends as a stop ends it, and leaves no working copy of the upgrader's.
TEST_P(StopDuringUpgradeTest, LeavesNoWorkingCopy) {
    const bool isOneShot = GetParam();
    zvtest::ScopedEnv yes("ZV_MSGBOX_ANSWERS", "IDYES");
    useOldFolder("from_261");
    int lines = 0;
    {
        zvtest::ProgramProcess &whole = start(installedDaemon());
        ASSERT_TRUE(waitServing(whole)) << whole.stderrText();
        lines = lineCount(whole.stdoutText().substr(0, whole.stdoutText().find("zv_daemon:")));
        ::kill(whole.mPid, SIGTERM);
        EXPECT_EQ(whole.waitForExit(), 0);
    }
    ASSERT_GT(lines, 1);
    for (int k = 1; k < lines; ++k) {
        SCOPED_TRACE("stopped after line " + std::to_string(k));
        useOldFolder("from_261");
        zvtest::ProgramProcess &daemon = start(installedDaemon());
        zvtest::waitFor([&] { return lineCount(daemon.stdoutText()) >= k || !daemon.isRunning(); },
                        std::chrono::seconds(60));
        if (isOneShot)
            zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"});
        else
            ::kill(daemon.mPid, SIGTERM);
        const int exitCode = daemon.waitForExit();
        EXPECT_TRUE(exitCode == GIVEN_UP || exitCode == 0) << exitCode << daemon.stderrText();
        EXPECT_EQ(workingCopies(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, StopDuringUpgradeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "OneShotSs" : "Sigterm");
                         });

}  // namespace program_lock_test
