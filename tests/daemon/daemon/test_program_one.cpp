// The real zv_daemon as the one daemon of its settings folder: every stop is
// honoured whatever the daemon waits for (a box on its terminal, its
// upgrade prompt), two starts at once leave exactly one daemon, one-shot
// commands and daemons of other settings folders never count as one, an
// upgrade whose daemon was killed goes on to the folder that an uninterrupted
// one leaves, and a reload after a port change leaves a daemon that "-s"
// still stops. Nothing here starts with "-i": the lock of the settings folder
// is what is tested, and it is the test's own profile's.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "file_util.h"
#include "program_run.h"
#include "pseudo_terminal.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "tree_snapshot.h"
#include "wait.h"
#include "wire_client.h"
#include "zvplat/desktop_control.h"
#include "zvplat/instance_lock.h"

namespace {

namespace fs = std::filesystem;

const std::string STEP_FIXTURES =
    std::string(ZV_FIXTURES_DIR) + "/cfg_upgrader/upgrader/steps/";
constexpr int GIVEN_UP = 3;  // a start that gave up (Cancel at the prompt)

using zvtest::exitByte;

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// A value of daemon.ini's [PROGRAM] set, whatever the version's layout.
void setIniValue(const std::string &ini, const std::string &key, const std::string &value) {
    std::string text = zvtest::readFile(ini);
    const size_t line = text.find("\t" + key + " ");
    ASSERT_NE(line, std::string::npos) << ini << " " << key;
    const size_t from = text.find_first_not_of(" =", text.find('=', line));
    const size_t end = text.find_first_of(" \r\n", from);
    text.replace(from, end - from, value);
    zvtest::writeFile(ini, text);
}

void setIniPort(const std::string &ini, int port) {
    setIniValue(ini, "port", std::to_string(port));
}

class OneDaemonTest : public ::testing::Test {
protected:
    OneDaemonTest() { zvplat::resetDesktop(); }
    ~OneDaemonTest() override { zvplat::resetDesktop(); }

    // The daemon's program and the upgrader beside it, as installed.
    std::string installedDaemon() {
        const std::string bin = mProfile.dir() + "/bin";
        if (!fs::exists(bin + "/zv_daemon")) {
            fs::create_directories(bin);
            fs::copy_file(ZV_DAEMON_EXE, bin + "/zv_daemon");
            fs::copy_file(ZV_CFG_UPGRADER, bin + "/cfg_upgrader");
        }
        return bin + "/zv_daemon";
    }
    // The settings folder replaced by a step fixture of an older version, on
    // the profile's port.
    void useOldFolder(const std::string &fixture) {
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(mProfile.dir()))
            if (entry.path().filename().string().rfind("Zelvapad", 0) == 0)
                fs::remove_all(entry.path(), ec);
        fs::copy(STEP_FIXTURES + fixture, mProfile.settingsDir(), fs::copy_options::recursive);
        setIniPort(mProfile.iniPath(), mProfile.port());
        setIniValue(mProfile.iniPath(), "ipv4Addr", "localhost");
    }
    // The settings folder and its backups (with isAsideToo, what was moved
    // aside too): every entry but the lock file and the log, which differ by
    // run.
    std::map<std::string, std::string> folders(bool isAsideToo = true) const {
        std::map<std::string, std::string> tree;
        for (const auto &entry : fs::directory_iterator(mProfile.dir())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Zelvapad", 0) != 0 || name == "Zelvapad.lock" ||
                (!isAsideToo && has(name, "_removed_")))
                continue;
            tree[name] = "<entry>";
            for (const auto &[path, bytes] : zvtest::treeSnapshot(entry.path().string()))
                if (path.find("zv_daemon_log") == std::string::npos)
                    tree[name + "/" + path] = bytes;
        }
        return tree;
    }
    std::unique_ptr<zvtest::ProgramProcess> start(const std::string &exe,
                                                  const std::string &stdinPath = "/dev/null") {
        mOuts.push_back(std::make_unique<zvtest::TempDir>("zv_one_out"));
        return std::make_unique<zvtest::ProgramProcess>(exe, std::vector<std::string>{},
                                                        mOuts.back()->path(), stdinPath);
    }
    static bool waitForOut(zvtest::ProgramProcess &p, const std::string &text, bool isErr = false) {
        const auto seen = [&] { return has(isErr ? p.stderrText() : p.stdoutText(), text); };
        zvtest::waitFor([&] { return seen() || !p.isRunning(); }, std::chrono::seconds(30));
        return seen();
    }
    static bool waitServing(zvtest::ProgramProcess &p) { return waitForOut(p, "clients on"); }

    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::DaemonProfile mProfile{"zv_one"};
    std::vector<std::unique_ptr<zvtest::TempDir>> mOuts;
};

// ---------------------------------------------------------------- stop table

enum class Waiting { UPGRADE_PROMPT, CLIENT_BOX, NOTHING };
enum class Stop { SIGTERM_ONCE, SIGINT_ONCE, ONE_SHOT_SS, SIGTERM_TWICE };

struct StopTableRow {
    Waiting mWaiting;
    Stop mStop;
};

std::string stopTableName(const StopTableRow &c) {
    const char *waiting[] = {"UpgradePrompt", "ClientBox", "Nothing"};
    const char *stop[] = {"Sigterm", "Sigint", "OneShotSs", "SigtermTwice"};
    return std::string(waiting[static_cast<int>(c.mWaiting)]) + stop[static_cast<int>(c.mStop)];
}

void PrintTo(const StopTableRow &c, std::ostream *out) {
    *out << stopTableName(c);
}

class StopTableTest : public OneDaemonTest, public ::testing::WithParamInterface<StopTableRow> {};

TEST_P(StopTableTest, EndsWithTheStopsCodeAndTheFolderAsCancelLeavesIt) {
    const StopTableRow &c = GetParam();
    zvtest::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.isOpen());
    std::map<std::string, std::string> before;
    std::unique_ptr<zvtest::ProgramProcess> daemon;
    std::unique_ptr<zvtest::ProgramProcess> boxClient;
    if (c.mWaiting == Waiting::UPGRADE_PROMPT) {
        useOldFolder("from_285");
        before = folders();
        daemon = start(installedDaemon(), terminal.devicePath());
        ASSERT_TRUE(waitForOut(*daemon, "[Zelvane - Upgrade configuration files?]", true))
            << daemon->stderrText();
    } else {
        daemon = start(ZV_DAEMON_EXE, terminal.devicePath());
        ASSERT_TRUE(waitServing(*daemon)) << daemon->stderrText();
        if (c.mWaiting == Waiting::CLIENT_BOX) {
            // An unknown daemon command: its box waits on the daemon's terminal.
            mOuts.push_back(std::make_unique<zvtest::TempDir>("zv_one_box"));
            boxClient = std::make_unique<zvtest::ProgramProcess>(
                ZV_DAEMON_EXE, std::vector<std::string>{"-c9"}, mOuts.back()->path());
            ASSERT_TRUE(waitForOut(*daemon, "[Error Executing Command]", true))
                << daemon->stderrText();
        }
    }
    // The box waits, and waits on: nothing is typed.
    ASSERT_TRUE(daemon->isRunning());

    switch (c.mStop) {
        case Stop::SIGTERM_ONCE: ASSERT_EQ(::kill(daemon->mPid, SIGTERM), 0); break;
        case Stop::SIGINT_ONCE: ASSERT_EQ(::kill(daemon->mPid, SIGINT), 0); break;
        case Stop::ONE_SHOT_SS:
            EXPECT_EQ(zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"}).exitCode, 0);
            break;
        case Stop::SIGTERM_TWICE:
            // The second once the first is taken (two at once would be one).
            ASSERT_EQ(::kill(daemon->mPid, SIGTERM), 0);
            waitForOut(*daemon, "SIGTERM: stopping ...");
            ::kill(daemon->mPid, SIGTERM);
            break;
    }

    const int exitCode = daemon->waitForExit();
    ASSERT_NE(exitCode, zvtest::ProgramProcess::NO_EXIT) << daemon->stderrText();
    const std::string err = daemon->stderrText();
    const int stopsCode = c.mWaiting == Waiting::UPGRADE_PROMPT ? GIVEN_UP : 0;
    if (c.mStop == Stop::SIGTERM_TWICE && exitCode != stopsCode) {
        // The second stop came while the first was under way.
        EXPECT_EQ(exitCode, exitByte(128 + SIGTERM));
        EXPECT_TRUE(has(err, "SIGTERM again: ending at once.")) << err;
    } else {
        EXPECT_EQ(exitCode, stopsCode) << err;
    }
    if (c.mWaiting != Waiting::NOTHING && exitCode == stopsCode) {
        // The box was closed with its most cautious answer.
        const char *answer = c.mWaiting == Waiting::UPGRADE_PROMPT ? "-> IDCANCEL" : "-> IDOK";
        EXPECT_TRUE(has(err, answer)) << err;
    }
    if (c.mWaiting == Waiting::UPGRADE_PROMPT) {
        // Cancel converts nothing and makes no backup.
        EXPECT_EQ(folders(), before);
        if (exitCode == GIVEN_UP) {
            EXPECT_TRUE(has(err, "zv_daemon: not started.")) << err;
        }
    }
    if (boxClient) {
        EXPECT_NE(boxClient->waitForExit(), zvtest::ProgramProcess::NO_EXIT);
    }
}

std::vector<StopTableRow> stopCases() {
    std::vector<StopTableRow> cases;
    for (Waiting w : {Waiting::UPGRADE_PROMPT, Waiting::CLIENT_BOX, Waiting::NOTHING})
        for (Stop s : {Stop::SIGTERM_ONCE, Stop::SIGINT_ONCE, Stop::ONE_SHOT_SS, Stop::SIGTERM_TWICE})
            cases.push_back({w, s});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    States, StopTableTest, ::testing::ValuesIn(stopCases()),
    [](const ::testing::TestParamInfo<StopTableRow> &info) { return stopTableName(info.param); });

// ---------------------------------------------------------------- one daemon

TEST_F(OneDaemonTest, TwoStartsAtOnceLeaveExactlyOneThatTheOtherNames) {
    constexpr int ROUNDS = 5;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::unique_ptr<zvtest::ProgramProcess> a = start(ZV_DAEMON_EXE);
        std::unique_ptr<zvtest::ProgramProcess> b = start(ZV_DAEMON_EXE);
        const auto settled = [](zvtest::ProgramProcess &p) {
            return has(p.stdoutText(), "clients on") || !p.isRunning();
        };
        ASSERT_TRUE(zvtest::waitFor([&] { return settled(*a) && settled(*b); },
                                    std::chrono::seconds(30)));
        ASSERT_NE(a->isRunning(), b->isRunning()) << a->stderrText() << b->stderrText();
        zvtest::ProgramProcess &serving = a->isRunning() ? *a : *b;
        zvtest::ProgramProcess &refused = a->isRunning() ? *b : *a;
        EXPECT_EQ(refused.waitForExit(), 1);
        const std::string err = refused.stderrText();
        EXPECT_TRUE(has(err, "Another driver of this user runs already as process " +
                                 std::to_string(serving.mPid) + "."))
            << err;
        EXPECT_TRUE(has(err, "A driver is running already.\nStop that driver first")) << err;
        ASSERT_EQ(::kill(serving.mPid, SIGTERM), 0);
        EXPECT_EQ(serving.waitForExit(), 0);
    }
}

// ---------------------------------------------------------------- start table

enum class Before {
    NOTHING,
    OTHER_FOLDER,  // a daemon of another settings folder on the same desktop
    SAME_FOLDER,   // a daemon of this settings folder, serving
};

struct StartRow {
    const char *mName;
    Before mBefore;
    int mStarts;            // of this settings folder, at once
    bool mIsLockBlocked;    // no lock file can be made beside the folder
    bool mIsTerminal;       // the starts read a terminal
    bool mIsFifoAtLock;     // a FIFO stands at the lock file's name
};

void PrintTo(const StartRow &r, std::ostream *out) {
    *out << r.mName;
}

class StartTableTest : public OneDaemonTest, public ::testing::WithParamInterface<StartRow> {
protected:
    // A lock file that cannot be opened for writing, whoever the user is (a
    // running program's image): as a read-only home leaves it.
    void blockLock() {
        const std::string lock = mProfile.settingsDir() + ".lock";
        fs::copy_file("/bin/sleep", lock);
        fs::permissions(lock, fs::perms::owner_all);
        mOuts.push_back(std::make_unique<zvtest::TempDir>("zv_one_blocker"));
        mBlocker = std::make_unique<zvtest::ProgramProcess>(
            lock, std::vector<std::string>{"1000"}, mOuts.back()->path());
        // Running once the kernel refuses the file for writing.
        ASSERT_TRUE(zvtest::waitFor([&] {
            const int fd = ::open(lock.c_str(), O_RDWR);
            if (fd >= 0)
                ::close(fd);
            return fd < 0 && errno == ETXTBSY;
        }));
    }
    std::unique_ptr<zvtest::ProgramProcess> mBlocker;
};

// Who serves, how the others end, and that nobody is killed: no question to
// kill another driver, and every daemon that served still serves.
TEST_P(StartTableTest, TheLockAloneDecidesAndNobodyIsKilled) {
    const StartRow &r = GetParam();
    if (r.mIsLockBlocked)
        blockLock();
    if (r.mIsFifoAtLock) {
        ASSERT_EQ(::mkfifo((mProfile.settingsDir() + ".lock").c_str(), 0600), 0);
    }
    std::unique_ptr<zvtest::ProgramProcess> before;
    std::optional<zvtest::DaemonProfile> otherProfile;
    if (r.mBefore == Before::OTHER_FOLDER) {
        // Another profile (the demo's, say) whose windows share this desktop.
        const std::string desktop = mProfile.desktopDir();
        otherProfile.emplace("zv_one_other");
        zvtest::ScopedEnv sameDesktop("ZV_DESKTOP_DIR", desktop.c_str());
        before = start(ZV_DAEMON_EXE);
        ASSERT_TRUE(waitServing(*before)) << before->stderrText();
    } else if (r.mBefore == Before::SAME_FOLDER) {
        before = start(ZV_DAEMON_EXE);
        ASSERT_TRUE(waitServing(*before)) << before->stderrText();
    }
    // The other profile's variables are this test's again.
    std::vector<std::unique_ptr<zvtest::ScopedEnv>> mine;
    if (otherProfile) {
        const std::pair<const char *, std::string> values[] = {
            {"USERPROFILE", mProfile.dir()},
            {"ZV_REGISTRY_DIR", mProfile.registryDir()},
            {"ZV_FTDI_BUS", mProfile.busDir()},
            {"ZV_DESKTOP_DIR", mProfile.desktopDir()}};
        for (const auto &[name, value] : values)
            mine.push_back(std::make_unique<zvtest::ScopedEnv>(name, value.c_str()));
    }

    std::unique_ptr<zvtest::PseudoTerminal> terminal;
    if (r.mIsTerminal) {
        terminal = std::make_unique<zvtest::PseudoTerminal>();
        ASSERT_TRUE(terminal->isOpen());
    }
    std::vector<std::unique_ptr<zvtest::ProgramProcess>> starts;
    for (int i = 0; i < r.mStarts; ++i)
        starts.push_back(
            start(ZV_DAEMON_EXE, terminal ? terminal->devicePath() : std::string("/dev/null")));
    if (terminal) {
        // The refusal's box waits on the terminal: the user reads it and
        // answers OK.
        ASSERT_TRUE(waitForOut(*starts[0], "[Zelvane - Driver Start Error]", true))
            << starts[0]->stderrText();
        ASSERT_TRUE(terminal->type("o"));
    }
    const auto settled = [](zvtest::ProgramProcess &p) {
        return has(p.stdoutText(), "clients on") || !p.isRunning();
    };
    ASSERT_TRUE(zvtest::waitFor(
        [&] {
            for (auto &p : starts)
                if (!settled(*p))
                    return false;
            return true;
        },
        std::chrono::seconds(30)));

    std::vector<zvtest::ProgramProcess *> serving;
    if (before) {
        EXPECT_TRUE(before->isRunning()) << "killed: " << before->stderrText();
        if (before->isRunning())
            serving.push_back(before.get());
    }
    for (auto &p : starts) {
        const std::string err = p->stderrText();
        EXPECT_FALSE(has(err, "Do you want me to kill that driver?")) << err;
        if (p->isRunning()) {
            serving.push_back(p.get());
            continue;
        }
        EXPECT_EQ(p->waitForExit(), 1) << err;
        if (r.mIsLockBlocked) {
            // Refused by the port, which the first start holds from before
            // it reads its folder: named by its user once it listens, else
            // as a socket that does not listen yet; one line either way.
            EXPECT_TRUE(has(err, "cannot be made")) << err;
            EXPECT_NE(has(err, "is held by a listening socket of user"),
                      has(err, "is held by a socket that does not listen yet"))
                << err;
        } else {
            EXPECT_TRUE(has(err, "Another driver of this user runs already as process")) << err;
        }
    }
    const size_t wanted = r.mBefore == Before::OTHER_FOLDER ? 2u : 1u;
    EXPECT_EQ(serving.size(), wanted);
    if (r.mIsFifoAtLock) {
        // Only the FIFO was moved aside; the lock at the name is the
        // serving daemon's.
        EXPECT_TRUE(fs::is_fifo(mProfile.settingsDir() + ".lock_removed_1"));
        EXPECT_FALSE(fs::exists(mProfile.settingsDir() + ".lock_removed_2"));
        std::string record;
        long holder = 0;
        EXPECT_TRUE(zvplat::readHeldLock(mProfile.settingsDir() + ".lock", record, &holder));
        ASSERT_EQ(serving.size(), 1u);
        EXPECT_EQ(holder, serving[0]->mPid);
    }
    for (zvtest::ProgramProcess *p : serving) {
        ASSERT_EQ(::kill(p->mPid, SIGTERM), 0);
        EXPECT_EQ(p->waitForExit(), 0) << p->stderrText();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartTableTest,
    ::testing::Values(
        StartRow{"AnotherFolderOnTheSameDesktop", Before::OTHER_FOLDER, 1, false, false, false},
        StartRow{"NoLockSecondStart", Before::SAME_FOLDER, 1, true, false, false},
        StartRow{"NoLockSecondStartInATerminal", Before::SAME_FOLDER, 1, true, true, false},
        StartRow{"NoLockThreeAtOnce", Before::NOTHING, 3, true, false, false},
        StartRow{"ThreeAtOnce", Before::NOTHING, 3, false, false, false},
        StartRow{"ThreeAtOnceWithAFifoAtTheLock", Before::NOTHING, 3, false, false, true}),
    [](const ::testing::TestParamInfo<StartRow> &info) { return std::string(info.param.mName); });

// ---------------------------------------------------------------- one-shot stop

struct OneShotStopRow {
    const char *mName;
    bool mIsHeld;  // the lock is held, its record not yet the holder's
    const char *mCommand;
};

void PrintTo(const OneShotStopRow &r, std::ostream *out) {
    *out << r.mName;
}

class OneShotStopTest : public OneDaemonTest,
                        public ::testing::WithParamInterface<OneShotStopRow> {};

// The record names a live process of the user that is not the holder: a
// start that holds the lock and has not written its own record yet, or a
// record that a daemon which has ended left. That process gets no signal.
TEST_P(OneShotStopTest, RecordThatIsNotTheHoldersSignalsNobody) {
    const OneShotStopRow &r = GetParam();
    mOuts.push_back(std::make_unique<zvtest::TempDir>("zv_one_sleeper"));
    zvtest::ProgramProcess sleeper("/bin/sleep", {"1000"}, mOuts.back()->path());
    ASSERT_TRUE(sleeper.isRunning());
    const std::string lockPath = mProfile.settingsDir() + ".lock";
    const std::string record = std::to_string(sleeper.mPid) + " 0 -\n";
    zvplat::InstanceLock lock;
    if (r.mIsHeld) {
        // This process stands in for the start between its lock and its record.
        ASSERT_EQ(lock.take(lockPath), zvplat::InstanceLock::Result::TAKEN);
        ASSERT_TRUE(lock.write(record));
    } else {
        zvtest::writeFile(lockPath, record);
    }

    const zvtest::RunResult run = zvtest::runProgram(ZV_DAEMON_EXE, {r.mCommand});

    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(sleeper.isRunning());
    if (r.mIsHeld) {
        EXPECT_TRUE(has(run.err, "its record names process " + std::to_string(sleeper.mPid)))
            << run.err;
        EXPECT_TRUE(has(run.err, "no stop signal was sent")) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, OneShotStopTest,
    ::testing::Values(OneShotStopRow{"HeldBeforeItsRecordSs", true, "-ss"},
                      OneShotStopRow{"HeldBeforeItsRecordS", true, "-s"},
                      OneShotStopRow{"StaleRecordSs", false, "-ss"},
                      OneShotStopRow{"StaleRecordS", false, "-s"}),
    [](const ::testing::TestParamInfo<OneShotStopRow> &info) {
        return std::string(info.param.mName);
    });

TEST_F(OneDaemonTest, StartBesideOneShotCommandsServes) {
    std::unique_ptr<zvtest::ProgramProcess> daemon = start(ZV_DAEMON_EXE);
    // One-shot commands while it starts: they reach it or say that they did
    // not, and count as no other daemon.
    std::vector<std::unique_ptr<zvtest::ProgramProcess>> oneShots;
    for (const char *cmd : {"-r", "-d0", "-r", "-c1"}) {
        mOuts.push_back(std::make_unique<zvtest::TempDir>("zv_one_shot"));
        oneShots.push_back(std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{cmd}, mOuts.back()->path()));
    }
    ASSERT_TRUE(waitServing(*daemon)) << daemon->stderrText();
    for (auto &oneShot : oneShots)
        EXPECT_NE(oneShot->waitForExit(), zvtest::ProgramProcess::NO_EXIT);
    EXPECT_FALSE(has(daemon->stderrText(), "Another driver"));
    ASSERT_EQ(::kill(daemon->mPid, SIGTERM), 0);
    EXPECT_EQ(daemon->waitForExit(), 0);
}

TEST_F(OneDaemonTest, DaemonOfAnotherSettingsFolderIsNoOtherDriver) {
    std::unique_ptr<zvtest::ProgramProcess> mine;
    std::unique_ptr<zvtest::ProgramProcess> other;
    {
        // Another profile (the demo's, say) with a daemon of its own.
        zvtest::DaemonProfile otherProfile("zv_one_other");
        other = start(ZV_DAEMON_EXE);
        ASSERT_TRUE(waitServing(*other)) << other->stderrText();
    }
    mine = start(ZV_DAEMON_EXE);
    EXPECT_TRUE(waitServing(*mine)) << mine->stderrText();
    EXPECT_FALSE(has(mine->stderrText(), "Another driver"));
    ASSERT_EQ(::kill(mine->mPid, SIGTERM), 0);
    ASSERT_EQ(::kill(other->mPid, SIGTERM), 0);
    EXPECT_EQ(mine->waitForExit(), 0);
    EXPECT_EQ(other->waitForExit(), 0);
}

// ---------------------------------------------------------------- upgrade

// What differs between two folder snapshots, one entry a line.
std::string differences(const std::map<std::string, std::string> &got,
                        const std::map<std::string, std::string> &wanted) {
    std::string text;
    for (const auto &[path, bytes] : got) {
        auto at = wanted.find(path);
        if (at == wanted.end())
            text += "  extra: " + path + "\n";
        else if (at->second != bytes)
            text += "  differs: " + path + "\n";
    }
    for (const auto &[path, bytes] : wanted)
        if (got.count(path) == 0)
            text += "  missing: " + path + "\n";
    return text;
}

int lineCount(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The lines the upgrader wrote before the daemon's own first line after the
// upgrade (-1: the daemon never got that far).
int upgraderLineCount(const std::string &out) {
    const size_t end = out.find("zv_daemon: settings in");
    return end == std::string::npos ? -1 : lineCount(out.substr(0, end));
}

class KilledUpgradeTest : public OneDaemonTest, public ::testing::WithParamInterface<const char *> {
protected:
    // A start answered Yes, served, then stopped; its standard output.
    std::string upgradeAndStop() {
        zvtest::ScopedEnv yes("ZV_MSGBOX_ANSWERS", "IDYES");
        std::unique_ptr<zvtest::ProgramProcess> daemon = start(installedDaemon());
        EXPECT_TRUE(waitServing(*daemon)) << daemon->stderrText();
        ::kill(daemon->mPid, SIGTERM);
        EXPECT_EQ(daemon->waitForExit(), 0) << daemon->stderrText();
        return daemon->stdoutText();
    }
};

// The upgrader writes a line before each file it converts: the daemon killed
// once k lines are out ends its upgrader with it, and the next start, told
// Yes, goes on to what one uninterrupted upgrade leaves.
TEST_P(KilledUpgradeTest, RestartAfterAKillAtAnyStepEndsAsAnUninterruptedUpgrade) {
    useOldFolder(GetParam());
    const std::string out = upgradeAndStop();
    const std::map<std::string, std::string> clean = folders(false);
    const int lines = upgraderLineCount(out);
    ASSERT_GT(lines, 0) << out;
    for (int k = 1; k <= lines; ++k) {
        SCOPED_TRACE("killed after line " + std::to_string(k));
        useOldFolder(GetParam());
        {
            zvtest::ScopedEnv yes("ZV_MSGBOX_ANSWERS", "IDYES");
            std::unique_ptr<zvtest::ProgramProcess> daemon = start(installedDaemon());
            zvtest::waitFor(
                [&] { return lineCount(daemon->stdoutText()) >= k || !daemon->isRunning(); },
                std::chrono::seconds(30));
            ::kill(daemon->mPid, SIGKILL);
            daemon->waitForExit();
        }
        const std::string again = upgradeAndStop();
        // A backup that the killed start had begun before the upgrader
        // marked it is moved aside whole, never lost.
        const std::map<std::string, std::string> now = folders(false);
        EXPECT_TRUE(now == clean) << differences(now, clean) << again;
    }
}

// The upgrader run by hand holds the folder: a second one says so and ends,
// a daemon started meanwhile says so and waits, and one run by hand while a
// daemon upgrades says so and ends. Whether the one by hand ends or is
// killed, the folder ends as one uninterrupted upgrade leaves it (a killed
// one's upgrade finished by the daemon's start, answered Yes).
TEST_P(KilledUpgradeTest, UpgraderByHandBesideAStartIsTheOnlyOne) {
    useOldFolder(GetParam());
    const std::string out = upgradeAndStop();
    const std::map<std::string, std::string> clean = folders(false);
    const int lines = upgraderLineCount(out);
    ASSERT_GT(lines, 1) << out;
    const std::string upgrader = fs::path(installedDaemon()).parent_path() / "cfg_upgrader";
    zvtest::ScopedEnv yes("ZV_MSGBOX_ANSWERS", "IDYES");

    {
        SCOPED_TRACE("by hand while a daemon upgrades");
        useOldFolder(GetParam());
        std::unique_ptr<zvtest::ProgramProcess> daemon = start(installedDaemon());
        ASSERT_TRUE(waitForOut(*daemon, "Converting configuration files")) << daemon->stderrText();
        const zvtest::RunResult hand = zvtest::runProgram(upgrader, {});
        EXPECT_EQ(exitByte(hand.exitCode), -1) << hand.err;
        EXPECT_TRUE(has(hand.err, "is in use by the daemon of this folder (process " +
                                      std::to_string(daemon->mPid) + "); nothing was converted."))
            << hand.err;
        ASSERT_TRUE(waitServing(*daemon)) << daemon->stderrText();
        ::kill(daemon->mPid, SIGTERM);
        EXPECT_EQ(daemon->waitForExit(), 0);
        const std::map<std::string, std::string> now = folders(false);
        EXPECT_TRUE(now == clean) << differences(now, clean);
    }

    // Whether the upgrader by hand still holds the folder (it lets go as it
    // ends, after its last line).
    const auto isHolding = [&](const zvtest::ProgramProcess &hand) {
        std::string record;
        long holder = 0;
        return zvplat::readHeldLock(mProfile.settingsDir() + ".lock", record, &holder) &&
               holder == hand.mPid;
    };
    for (int k : {1, lines / 2}) {
        for (bool isKilled : {false, true}) {
            SCOPED_TRACE("by hand, held after line " + std::to_string(k) +
                         (isKilled ? ", then killed" : ", then let go on"));
            std::unique_ptr<zvtest::ProgramProcess> hand;
            // Held where it still holds the folder: a run that got past its
            // end before it was held is let go and made again.
            for (int attempt = 0; attempt < 5 && !hand; ++attempt) {
                useOldFolder(GetParam());
                hand = start(upgrader);
                zvtest::waitFor(
                    [&] { return lineCount(hand->stdoutText()) >= k || !hand->isRunning(); },
                    std::chrono::seconds(30));
                ASSERT_EQ(::kill(hand->mPid, SIGSTOP), 0);
                if (!hand->isRunning() || !isHolding(*hand)) {
                    ::kill(hand->mPid, SIGCONT);
                    hand->waitForExit();
                    hand.reset();
                }
            }
            ASSERT_TRUE(hand) << "the upgrader by hand was never held while it held the folder";

            const zvtest::RunResult second = zvtest::runProgram(upgrader, {});
            EXPECT_EQ(exitByte(second.exitCode), -1) << second.err;
            EXPECT_TRUE(has(second.err, "is in use by another configuration upgrader (process " +
                                            std::to_string(hand->mPid) + ")"))
                << second.err;
            std::unique_ptr<zvtest::ProgramProcess> daemon = start(installedDaemon());
            ASSERT_TRUE(waitForOut(*daemon,
                                   "zv_daemon: the configuration upgrader (process " +
                                       std::to_string(hand->mPid) + ") is converting",
                                   true))
                << daemon->stderrText();
            EXPECT_TRUE(daemon->isRunning());
            ASSERT_EQ(::kill(hand->mPid, isKilled ? SIGKILL : SIGCONT), 0);
            if (!isKilled) {
                EXPECT_NE(hand->waitForExit(), zvtest::ProgramProcess::NO_EXIT);
            }

            ASSERT_TRUE(waitServing(*daemon)) << daemon->stderrText();
            // The daemon's start runs an upgrader of its own only to finish
            // one that was killed (and not where the kill came after its
            // last write).
            if (!isKilled) {
                EXPECT_FALSE(has(daemon->stdoutText(), "Converting configuration files"))
                    << daemon->stdoutText();
            }
            ::kill(daemon->mPid, SIGTERM);
            EXPECT_EQ(daemon->waitForExit(), 0);
            const std::map<std::string, std::string> now = folders(false);
            EXPECT_TRUE(now == clean) << differences(now, clean);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, KilledUpgradeTest, ::testing::Values("from_285", "from_261"));

// ---------------------------------------------------------------- reload

struct ReloadCase {
    const char *mName;
    bool mIsHangup;  // SIGHUP, else the one-shot "-r"
};

class ReloadTest : public OneDaemonTest, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(ReloadTest, PortChangeWaitsForTheNextStartAndTheStopStillReachesTheDaemon) {
    std::unique_ptr<zvtest::ProgramProcess> daemon = start(ZV_DAEMON_EXE);
    ASSERT_TRUE(waitServing(*daemon)) << daemon->stderrText();
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    const int newPort = zvtest::freeLoopbackPort();
    setIniPort(mProfile.iniPath(), newPort);

    if (GetParam().mIsHangup)
        ASSERT_EQ(::kill(daemon->mPid, SIGHUP), 0);
    else
        EXPECT_EQ(zvtest::runProgram(ZV_DAEMON_EXE, {"-r"}).exitCode, 0);

    ASSERT_TRUE(waitForOut(*daemon, "daemon.ini: port " + std::to_string(newPort), true));
    EXPECT_TRUE(has(daemon->stderrText(), "takes effect at the next start; until then clients "
                                          "are taken on localhost port " +
                                              std::to_string(mProfile.port()) + "."))
        << daemon->stderrText();
    // Connected clients stay served where they are.
    EXPECT_TRUE(client.sync());

    const zvtest::RunResult stop = zvtest::runProgram(ZV_DAEMON_EXE, {"-s"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(daemon->waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReloadTest,
                         ::testing::Values(ReloadCase{"Hangup", true},
                                           ReloadCase{"OneShotReload", false}),
                         [](const ::testing::TestParamInfo<ReloadCase> &info) {
                             return std::string(info.param.mName);
                         });

// ---------------------------------------------------------------- one-shot

TEST_F(OneDaemonTest, OneShotCommandsWithoutADaemonMakeNoSettingsFile) {
    fs::remove_all(mProfile.settingsDir());
    fs::create_directories(mProfile.settingsDir());
    for (const char *cmd : {"-s", "-ss", "-r", "-d0", "-c1"}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(zvtest::runProgram(ZV_DAEMON_EXE, {cmd}).exitCode, 1);
        EXPECT_TRUE(fs::is_empty(mProfile.settingsDir()));
        EXPECT_FALSE(fs::exists(mProfile.settingsDir() + ".lock"));
    }
}

}  // namespace
