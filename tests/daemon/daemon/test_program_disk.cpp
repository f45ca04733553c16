// The real zv_daemon when the disk refuses its writes of the user's settings:
// a full file system, or a file size limit ("ulimit -f") below the file. At a
// stop after a change (SIGTERM, "zv_daemon -s"), when a device is found, and
// for its own backup before an upgrade, the old file stays whole, no
// temporary or partial file is left, the daemon runs on until it is stopped,
// and standard error names the file and the cause. A stop that could not save
// every file ends with its own exit code.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "file_util.h"
#include "ini_edit.h"
#include "ini_values.h"
#include "message_classes.h"
#include "peer_process.h"
#include "private_mounts.h"
#include "process_end.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "tree_snapshot.h"
#include "wait.h"
#include "wire_client.h"
#include "zvplat/desktop_control.h"

namespace fs = std::filesystem;

namespace {

const std::string STEP_FIXTURES = std::string(ZV_FIXTURES_DIR) + "/cfg_upgrader/upgrader/steps/";
const char *const NO_SPACE = "No space left on device";
const char *const TOO_LARGE = "File too large";
// A translation sensitivity of the x axis other than the default (7).
constexpr int CHANGED_SENS = 12;

std::string xSensIn(const std::string &cfgText) {
    return zvtest::iniValue(cfgText, "ADVANCED", "xTransSens").value_or("");
}

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::map<std::string, std::string> filesOf(const std::string &dir) {
    std::map<std::string, std::string> tree = zvtest::treeSnapshot(dir);
    for (auto it = tree.begin(); it != tree.end();)
        it = it->second == "<dir>" ? tree.erase(it) : std::next(it);
    return tree;
}

// What a write of the daemon may leave behind when it is cut off.
void expectNoTemporaryFile(const std::string &dir) {
    for (const auto &[name, bytes] : zvtest::treeSnapshot(dir)) {
        EXPECT_FALSE(has(name, ".zvtmp.")) << name;
        EXPECT_FALSE(has(name, ".incomplete")) << name;
        EXPECT_FALSE(has(name, "_removed_")) << name;
    }
}

enum class Disk {
    FULL,
    SIZE_LIMIT
};

const char *causeOf(Disk disk) {
    return disk == Disk::FULL ? NO_SPACE : TOO_LARGE;
}

// The daemon's program and upgrader in a folder of their own, off the small
// disk (the daemon runs the upgrader from its own folder), and a profile
// whose settings folder, or whole self, is on a tmpfs of the test's own.
class DiskTestBase : public ::testing::Test {
protected:
    DiskTestBase() { zvplat::resetDesktop(); }
    ~DiskTestBase() override {
        mPrograms.clear();
        freeDisk();
        mProfile.reset();
        mTmpDir.reset();
        zvplat::resetDesktop();
    }

    // Made before any profile of a test is put on a small disk.
    static const std::string &installedDaemon() {
        static zvtest::TempDir bin("zv_disk_bin");
        static const std::string exe = [] {
            fs::copy_file(ZV_DAEMON_EXE, bin / "zv_daemon");
            fs::copy_file(ZV_CFG_UPGRADER, bin / "cfg_upgrader");
            return std::string(bin / "zv_daemon");
        }();
        return exe;
    }

    // A tmpfs of pages at dir (its contents kept); false (with mWhy) when
    // none can be mounted here.
    bool mountAt(const std::string &dir, long pages) {
        if (!mMounts.isReady()) {
            mWhy = mMounts.why();
            return false;
        }
        zvtest::TempDir keep("zv_disk_keep");
        fs::copy(dir, keep / "x", fs::copy_options::recursive);
        if (!mMounts.mountTmpfs(dir, static_cast<int>(pages * zvtest::TMPFS_PAGE / 1024))) {
            mWhy = mMounts.why();
            return false;
        }
        mMountedAt = dir;
        for (const auto &entry : fs::directory_iterator(keep / "x"))
            fs::copy(entry.path(), fs::path(dir) / entry.path().filename(),
                     fs::copy_options::recursive);
        return true;
    }
    // The profile on a tmpfs of its own of pages, for what lies beside the
    // settings folder (its backup).
    bool makeProfileOnTmpfs(long pages) {
        if (!mMounts.isReady() ||
            !mMounts.mountTmpfs(mMountDir.path(),
                                static_cast<int>(pages * zvtest::TMPFS_PAGE / 1024))) {
            mWhy = mMounts.why();
            return false;
        }
        mMountedAt = mMountDir.path();
        mTmpDir = std::make_unique<zvtest::ScopedEnv>("TMPDIR", mMountDir.path().c_str());
        mProfile = std::make_unique<zvtest::DaemonProfile>("zv_disk");
        return true;
    }
    void makeProfile() { mProfile = std::make_unique<zvtest::DaemonProfile>("zv_disk"); }

    std::string settingsDir() const { return mProfile->settingsDir(); }
    // The log off, as a user has it: the lines asserted are the ones on the
    // daemon's standard error.
    void logOff() {
        const std::string ini = mProfile->iniPath();
        zvtest::writeFile(
            ini, zvtest::withIniValue(zvtest::readFile(ini), "LOGGING", "logToFile", "off"));
    }
    void useOldFolder(const std::string &fixture) {
        const int port = mProfile->port();
        fs::remove_all(settingsDir());
        fs::copy(STEP_FIXTURES + fixture, settingsDir(), fs::copy_options::recursive);
        const std::string ini = mProfile->iniPath();
        std::string text = zvtest::readFile(ini);
        text = zvtest::withIniValue(text, "PROGRAM", "port", std::to_string(port));
        zvtest::writeFile(ini, text);
    }

    // Leaves exactly pages free on the tmpfs.
    void leaveFree(long pages) {
        mFiller = mMountedAt + "/filler";
        ASSERT_EQ(zvtest::leaveFreePages(mFiller, pages), "");
    }
    void freeDisk() {
        std::error_code ec;
        if (!mFiller.empty())
            fs::remove(mFiller, ec);
    }
    // The settings files as the user has them (the folders that hold them
    // are no settings, nor the filler).
    std::map<std::string, std::string> settingsTree() const {
        std::map<std::string, std::string> tree = zvtest::treeSnapshot(settingsDir());
        tree.erase("filler");
        for (auto it = tree.begin(); it != tree.end();)
            it = it->second == "<dir>" ? tree.erase(it) : std::next(it);
        return tree;
    }
    // The names whose bytes differ between two trees (to keep a failure's
    // report short).
    static std::set<std::string> changed(const std::map<std::string, std::string> &a,
                                         const std::map<std::string, std::string> &b) {
        std::set<std::string> names;
        for (const auto &[name, bytes] : a)
            if (b.count(name) == 0 || b.at(name) != bytes)
                names.insert(name);
        for (const auto &[name, bytes] : b)
            if (a.count(name) == 0)
                names.insert(name);
        return names;
    }

    zvtest::ProgramProcess &start(std::vector<std::string> args, size_t fileSizeLimit = 0) {
        mOuts.push_back(std::make_unique<zvtest::TempDir>("zv_disk_out"));
        mPrograms.push_back(std::make_unique<zvtest::ProgramProcess>(
            installedDaemon(), std::move(args), mOuts.back()->path(), "/dev/null", fileSizeLimit));
        return *mPrograms.back();
    }
    static bool waitForOut(zvtest::ProgramProcess &p, const std::string &text) {
        const auto seen = [&] { return has(p.stdoutText(), text); };
        zvtest::waitFor([&] { return seen() || !p.isRunning(); }, std::chrono::seconds(60));
        return seen();
    }
    // "zv_daemon -s" from another process, delivered.
    void stopByCommand() {
        zvtest::ProgramProcess &stop = start({"-s"});
        EXPECT_EQ(stop.waitForExit(), 0) << stop.stderrText();
    }
    // The next start, with room on the disk, upgrades the folder once: it
    // serves at the current version, one backup holds the folder as it was
    // at first (start0), and nothing is moved aside.
    void expectNextStartUpgradesOnce(const std::string &backup,
                                     const std::map<std::string, std::string> &start0) {
        zvtest::ProgramProcess &next = start({"-i"});
        ASSERT_TRUE(waitForOut(next, "clients on")) << next.stderrText();
        EXPECT_EQ(zvtest::iniValue(zvtest::readFile(mProfile->iniPath()), "PROGRAM", "version"),
                  "2.8.7");
        EXPECT_EQ(changed(filesOf(backup), start0), std::set<std::string>());
        EXPECT_FALSE(has(next.stderrText(), "was moved to")) << next.stderrText();
        expectNoTemporaryFile(mProfile->dir());
        stopByCommand();
        EXPECT_EQ(next.waitForExit(), 0) << next.stderrText();
    }

    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    // Declared first: gone last, once everything on the mount has gone.
    zvtest::TempDir mMountDir{"zv_disk_mount"};
    zvtest::PrivateMounts mMounts;
    std::unique_ptr<zvtest::ScopedEnv> mTmpDir;
    std::unique_ptr<zvtest::DaemonProfile> mProfile;
    std::vector<std::unique_ptr<zvtest::TempDir>> mOuts;
    std::vector<std::unique_ptr<zvtest::ProgramProcess>> mPrograms;
    std::string mMountedAt;
    std::string mFiller;
    std::string mWhy;
};

// ---- the device's set: at a stop after a change, and when found ----

enum class When {
    SIGTERM_AFTER_CHANGE,
    STOP_COMMAND_AFTER_CHANGE,
    DEVICE_FOUND
};

struct SaveRow {
    const char *mName;
    When mWhen;
    Disk mDisk;
};

void PrintTo(const SaveRow &r, std::ostream *out) {
    *out << r.mName;
}

// A device of the simulator on the bus, and a client that changes its set.
class DeviceDiskTest : public DiskTestBase {
protected:
    std::unique_ptr<zvtest::PeerProcess> plugDevice() {
        return std::make_unique<zvtest::PeerProcess>(
            ZV_DEVSIM_EXE,
            std::vector<std::string>{"--serial", "ZV800009", "--line-speed", "0", "--script", "-"});
    }
    static bool isDeviceFound(zvtest::ProgramProcess &daemon) {
        return waitForOut(daemon, "zv_daemon: device ZV800009 found.");
    }
    // The translation sensitivity of device 0 set to value, as the device
    // confirms it; asked again while the device is not published yet.
    static bool setSensitivity(zvtest::WireClient &client, int value) {
        int errCode = -1;
        const auto setOnce = [&] {
            if (!client.sync() || !client.send(MsgSetXTraSens(0, NO_TRN_IDX, 0, value)))
                return true;
            for (int i = 0; i < 500; ++i) {
                std::optional<zvtest::SeenMsg> msg = client.next(5000);
                if (!msg)
                    return true;
                if (msg->mType == MsgDtaXTraSens::TYPE && msg->mDevIdx == 0) {
                    errCode = msg->as<MsgDtaXTraSens>()->mErrCode;
                    return errCode != WRONG_DEVICE_IDX;
                }
            }
            return true;
        };
        zvtest::waitFor(setOnce, std::chrono::seconds(60));
        return errCode == OK;
    }
    // Sends a request naming a file of the set's folder and waits for its
    // reply of replyType; none when it does not come.
    template <class Request>
    static std::optional<zvtest::SeenMsg> askFile(zvtest::WireClient &client,
                                                  const std::string &path, int replyType) {
        Request request;
        request.mDevIdx = 0;
        request.setBuf(path);
        if (!client.send(request))
            return std::nullopt;
        for (int i = 0; i < 500; ++i) {
            std::optional<zvtest::SeenMsg> msg = client.next(5000);
            if (!msg || msg->mType == replyType)
                return msg;
        }
        return std::nullopt;
    }
    static std::optional<int> sensitivity(zvtest::WireClient &client) {
        if (!client.sync() || !client.send(MsgGetXTraSens(0)))
            return std::nullopt;
        for (int i = 0; i < 500; ++i) {
            std::optional<zvtest::SeenMsg> msg = client.next(5000);
            if (!msg)
                return std::nullopt;
            if (msg->mType == MsgDtaXTraSens::TYPE && msg->mDevIdx == 0)
                return msg->as<MsgDtaXTraSens>()->mVal;
        }
        return std::nullopt;
    }
};

class DaemonSaveDiskTest : public DeviceDiskTest, public ::testing::WithParamInterface<SaveRow> {};

// A set of 29 kB, a limit of 24 kB; the disk full to its last page.
constexpr size_t SIZE_LIMIT = 24 * 1024;

TEST_P(DaemonSaveDiskTest, RefusedWriteKeepsTheOldFileAndIsNamedWithItsCause) {
    const SaveRow &row = GetParam();
    makeProfile();
    logOff();
    installedDaemon();
    if (row.mDisk == Disk::FULL && !mountAt(settingsDir(), 512))
        GTEST_SKIP() << "no tmpfs of the test's own can be mounted here: " << mWhy;
    if (row.mWhen != When::DEVICE_FOUND) {
        // A first run with room makes the device's set; the change comes in
        // the second.
        zvtest::ProgramProcess &first = start({"-i"});
        ASSERT_TRUE(waitForOut(first, "clients on")) << first.stderrText();
        auto device = plugDevice();
        ASSERT_TRUE(isDeviceFound(first)) << first.stderrText();
        stopByCommand();
        ASSERT_EQ(first.waitForExit(), 0) << first.stderrText();
    }
    const auto before = settingsTree();
    if (row.mDisk == Disk::FULL)
        leaveFree(0);

    zvtest::ProgramProcess &daemon = start({"-i"}, row.mDisk == Disk::SIZE_LIMIT ? SIZE_LIMIT : 0);
    ASSERT_TRUE(waitForOut(daemon, "clients on")) << daemon.stderrText();
    auto device = plugDevice();
    ASSERT_TRUE(isDeviceFound(daemon)) << daemon.stderrText();
    std::string named;
    if (row.mWhen == When::DEVICE_FOUND) {
        // The set the daemon makes for a new device does not fit.
        ASSERT_TRUE(zvtest::waitFor([&] { return has(daemon.stderrText(), "could not be made"); },
                                    std::chrono::seconds(60)))
            << daemon.stderrText();
        named = "could not be made: " + std::string(causeOf(row.mDisk)) +
                "; the daemon keeps the set in memory and makes the file at its next save.";
    } else {
        zvtest::WireClient client(mProfile->port());
        ASSERT_TRUE(setSensitivity(client, CHANGED_SENS)) << daemon.stderrText();
        named = "could not be written at the stop: " + std::string(causeOf(row.mDisk)) +
                "; it keeps what it held before";
    }
    // It serves on, whatever its writes met.
    zvtest::WireClient probe(mProfile->port());
    EXPECT_TRUE(probe.sync()) << daemon.stderrText();
    EXPECT_TRUE(daemon.isRunning());

    if (row.mWhen == When::SIGTERM_AFTER_CHANGE)
        ::kill(daemon.mPid, SIGTERM);
    else
        stopByCommand();
    EXPECT_EQ(daemon.waitForExit(), SETTINGS_UNSAVED_EXIT_CODE) << daemon.stderrText();

    const std::string err = daemon.stderrText();
    const size_t at = err.find(named);
    ASSERT_NE(at, std::string::npos) << err;
    // The file named is a settings file of the folder.
    const size_t open = err.rfind("the settings file '", at);
    ASSERT_NE(open, std::string::npos) << err;
    const std::string path = err.substr(open + 19, at - open - 21);
    EXPECT_EQ(path.rfind(settingsDir() + "/", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".cfg") << path;
    // The old file whole (or, for a new device, none), nothing of the write left.
    EXPECT_EQ(changed(settingsTree(), before), std::set<std::string>());
    expectNoTemporaryFile(settingsDir());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DaemonSaveDiskTest,
    ::testing::Values(
        SaveRow{"SigtermAfterChangeFullDisk", When::SIGTERM_AFTER_CHANGE, Disk::FULL},
        SaveRow{"SigtermAfterChangeSizeLimit", When::SIGTERM_AFTER_CHANGE, Disk::SIZE_LIMIT},
        SaveRow{"StopCommandAfterChangeFullDisk", When::STOP_COMMAND_AFTER_CHANGE, Disk::FULL},
        SaveRow{"StopCommandAfterChangeSizeLimit", When::STOP_COMMAND_AFTER_CHANGE,
                Disk::SIZE_LIMIT},
        SaveRow{"DeviceFoundFullDisk", When::DEVICE_FOUND, Disk::FULL},
        SaveRow{"DeviceFoundSizeLimit", When::DEVICE_FOUND, Disk::SIZE_LIMIT}),
    [](const ::testing::TestParamInfo<SaveRow> &info) { return std::string(info.param.mName); });

// A change whose write failed while the daemon runs stays in memory, and the
// daemon's next save once the disk has room writes it; the stop is then a
// clean one. The failed writes: a client's save of the set, the set in use
// going back to its file as a client loads another set (the set is taken up
// again, the change with it), and the set made for a device found on a full
// disk.
enum class Refused {
    CLIENT_SAVE,
    LOAD_OF_ANOTHER_SET,
    DEVICE_FOUND
};

struct KeptRow {
    const char *mName;
    Refused mRefused;
};

void PrintTo(const KeptRow &r, std::ostream *out) {
    *out << r.mName;
}

class DaemonKeepsChangeTest : public DeviceDiskTest,
                              public ::testing::WithParamInterface<KeptRow> {};

TEST_P(DaemonKeepsChangeTest, AChangeThatCouldNotBeWrittenIsWrittenAtTheNextSave) {
    const Refused refused = GetParam().mRefused;
    makeProfile();
    logOff();
    installedDaemon();
    if (!mountAt(settingsDir(), 512))
        GTEST_SKIP() << "no tmpfs of the test's own can be mounted here: " << mWhy;
    if (refused == Refused::DEVICE_FOUND)
        leaveFree(0);
    zvtest::ProgramProcess &daemon = start({"-i"});
    ASSERT_TRUE(waitForOut(daemon, "clients on")) << daemon.stderrText();
    auto device = plugDevice();
    ASSERT_TRUE(isDeviceFound(daemon)) << daemon.stderrText();
    zvtest::WireClient client(mProfile->port());
    ASSERT_TRUE(setSensitivity(client, CHANGED_SENS)) << daemon.stderrText();
    const std::string setDir = settingsDir() + "/Devices/ZV800009";
    const std::string setPath = setDir + "/common.cfg";

    if (refused == Refused::DEVICE_FOUND) {
        EXPECT_FALSE(fs::exists(setPath));
        EXPECT_TRUE(has(daemon.stderrText(),
                        "the settings file '" + setPath + "' could not be made: " + NO_SPACE))
            << daemon.stderrText();
    } else {
        const std::string old = zvtest::readFile(setPath);
        ASSERT_NE(xSensIn(old), std::to_string(CHANGED_SENS));
        // Another set of the device's folder, for the load.
        zvtest::writeFile(setDir + "/other.cfg", old);
        leaveFree(0);
        if (refused == Refused::CLIENT_SAVE) {
            // Saved again and again, the refused file is told once.
            for (int i = 0; i < 3; ++i) {
                const auto reply = askFile<MsgSaveDevPars>(client, setPath, MsgDtaError::TYPE);
                ASSERT_TRUE(reply);
                EXPECT_EQ(reply->as<MsgDtaError>()->mErrCode, FILE_IO_ERROR);
            }
            const std::string err = daemon.stderrText();
            const std::string told = "the settings file '" + setPath + "' could not be written";
            const size_t first = err.find(told);
            EXPECT_NE(first, std::string::npos) << err;
            EXPECT_EQ(err.find(told, first + 1), std::string::npos) << err;
            // A file of the client's own choice: its reply tells the
            // failure, and nothing of it is kept, told or left unsaved.
            const std::string chosen = setDir + "/chosen.cfg";
            const auto reply = askFile<MsgSaveDevPars>(client, chosen, MsgDtaError::TYPE);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->as<MsgDtaError>()->mErrCode, FILE_IO_ERROR);
            EXPECT_FALSE(has(daemon.stderrText(), chosen)) << daemon.stderrText();
        } else {
            ASSERT_TRUE(
                askFile<MsgLoadDevPars>(client, setDir + "/other.cfg", MsgDtaDevPars::TYPE));
            EXPECT_NE(sensitivity(client), CHANGED_SENS);
        }
        EXPECT_TRUE(has(daemon.stderrText(), "the settings file '" + setPath +
                                                 "' could not be written: " + NO_SPACE +
                                                 "; it keeps what it held before, and the "
                                                 "daemon keeps the set in memory"))
            << daemon.stderrText();
        EXPECT_EQ(zvtest::readFile(setPath), old);
        expectNoTemporaryFile(settingsDir());
        freeDisk();
        if (refused == Refused::LOAD_OF_ANOTHER_SET) {
            // The set taken up again holds the change that its file missed.
            ASSERT_TRUE(askFile<MsgLoadDevPars>(client, setPath, MsgDtaDevPars::TYPE));
            EXPECT_EQ(sensitivity(client), CHANGED_SENS);
        }
    }
    freeDisk();
    stopByCommand();
    EXPECT_EQ(daemon.waitForExit(), 0) << daemon.stderrText();
    EXPECT_EQ(xSensIn(zvtest::readFile(setPath)), std::to_string(CHANGED_SENS))
        << daemon.stderrText();
    expectNoTemporaryFile(settingsDir());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DaemonKeepsChangeTest,
    ::testing::Values(KeptRow{"ClientSave", Refused::CLIENT_SAVE},
                      KeptRow{"LoadOfAnotherSet", Refused::LOAD_OF_ANOTHER_SET},
                      KeptRow{"DeviceFound", Refused::DEVICE_FOUND}),
    [](const ::testing::TestParamInfo<KeptRow> &info) { return std::string(info.param.mName); });

// ---- the daemon's backup before an upgrade, and the upgrade's mark ----

// The daemon's start over a 2.0.0 folder, every box answered Yes, on a disk
// with every number of free pages from too few for the backup up to room for
// a step's first writes: the backup that does not fit names its cause and leaves no
// partial copy; the mark that does not fit after it says that the folder was
// kept and that its backup, holding the same files, was removed; each time
// the next start, once there is room, upgrades once with one backup and
// moves nothing aside.
TEST_F(DiskTestBase, BoxesSayWhatBecameOfTheBackupAndTheNextStartUpgradesOnce) {
    const long folderPages = zvtest::tmpfsPagesOf(STEP_FIXTURES + "from_200");
    // Off the small disk.
    installedDaemon();
    if (!makeProfileOnTmpfs(8 * folderPages + 256))
        GTEST_SKIP() << "no tmpfs of the test's own can be mounted here: " << mWhy;
    zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDYES,IDYES,IDYES,IDYES");
    useOldFolder("from_200");
    const auto start0 = settingsTree();
    const std::string backup = settingsDir() + "_2.0.0";

    std::set<std::string> seen;
    bool isDone = false;
    // Up to the first level where a step's write is refused (past the mark)
    // or the upgrade ends.
    for (long pages = std::max(0L, folderPages - 3);
         !isDone && seen.count("a step") == 0 && pages <= 8 * folderPages; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages free");
        fs::remove_all(backup);
        fs::remove_all(settingsDir());
        useOldFolder("from_200");
        leaveFree(pages);
        zvtest::ProgramProcess &first = start({"-i"});
        const int code = first.waitForExit(120000);
        const std::string err = first.stderrText();
        if (has(first.stdoutText(), "clients on")) {
            isDone = true;
            continue;
        }
        EXPECT_EQ(code, START_GIVEN_UP_EXIT_CODE) << err;
        EXPECT_EQ(changed(settingsTree(), start0), std::set<std::string>());
        expectNoTemporaryFile(mProfile->dir());
        EXPECT_TRUE(has(err, std::string("Cause: '") + NO_SPACE + "'.")) << err;
        EXPECT_FALSE(has(err, "Convert Error")) << err;
        if (has(err, "The backup of the configuration files")) {
            // Nothing of the copy is left, and there is no mark to go on with.
            EXPECT_FALSE(fs::exists(backup)) << err;
            EXPECT_FALSE(fs::exists(settingsDir() + ".upgrade")) << err;
            seen.insert("the backup");
        } else if (!fs::exists(settingsDir() + ".upgrade")) {
            // No step ran: the box says so, and the backup that held the
            // same files is gone, as the box says.
            EXPECT_TRUE(has(err, "No file was converted, so its backup\n  '" + backup +
                                     "'\nheld the same files and was removed."))
                << err;
            EXPECT_FALSE(has(err, "goes on with")) << err;
            EXPECT_FALSE(has(err, "goes on from there")) << err;
            EXPECT_FALSE(fs::exists(backup)) << err;
            seen.insert("the mark");
        } else {
            // A step's write refused: the marked backup is what the next
            // upgrade goes on with, as the box says.
            EXPECT_TRUE(has(err, "which the next upgrade goes on with.")) << err;
            EXPECT_TRUE(has(err, "goes on from there.")) << err;
            EXPECT_EQ(changed(filesOf(backup), start0), std::set<std::string>());
            seen.insert("a step");
        }

        freeDisk();
        expectNextStartUpgradesOnce(backup, start0);
    }
    EXPECT_EQ(seen.count("the backup"), 1u);
    EXPECT_EQ(seen.count("the mark"), 1u);
}

// A file size limit below the folder's largest file: the daemon's own backup
// copy fails as a refused write, names the cause, leaves no partial backup,
// and the next start without the limit upgrades once with one backup.
TEST_F(DiskTestBase, BackupOverTheSizeLimitNamesTheCauseAndLeavesNoPartialCopy) {
    makeProfile();
    installedDaemon();
    zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDYES,IDYES,IDYES,IDYES");
    useOldFolder("from_200");
    const auto start0 = settingsTree();
    const std::string backup = settingsDir() + "_2.0.0";

    zvtest::ProgramProcess &first = start({"-i"}, 16 * 1024);
    EXPECT_EQ(first.waitForExit(120000), START_GIVEN_UP_EXIT_CODE) << first.stderrText();
    const std::string err = first.stderrText();
    EXPECT_TRUE(has(err, "The backup of the configuration files")) << err;
    EXPECT_TRUE(has(err, std::string("Cause: '") + TOO_LARGE + "'.")) << err;
    EXPECT_EQ(changed(settingsTree(), start0), std::set<std::string>());
    EXPECT_FALSE(fs::exists(backup));
    expectNoTemporaryFile(mProfile->dir());

    expectNextStartUpgradesOnce(backup, start0);
}

}  // namespace
