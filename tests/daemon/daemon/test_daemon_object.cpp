// The service Daemon as an object: what its construction sets and logs, the
// application names of [SUPP_APPLS], and the order of its destruction with
// clients whose threads still use the client list.
#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "daemon_test_support.h"
#include "client_transceiver.h"
#include "wait.h"

namespace {

using daemon_test::ServiceDaemonTest;

using DaemonObjectTest = ServiceDaemonTest;

TEST_F(DaemonObjectTest, ConstructionSetsItsValuesAndLogsThemInOrder) {
    Daemon &daemon = makeDaemon();

    EXPECT_EQ(daemon.mVersion, "2.8.7");
    EXPECT_EQ(daemon.mUnknownApplId, "unknown");
    EXPECT_EQ(daemon.mDaemonDir, mProfile.dir() + "/bin");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(mProfile.dir() + "/bin"));
    EXPECT_EQ(daemon.mCheckDelay, 200);
    EXPECT_EQ(daemon.mDevIdxToRemove.load(), -1);
    EXPECT_EQ(daemon.getFgApplInfo()->mId, "");
    EXPECT_EQ(daemon.getMode(), 0);
    EXPECT_EQ(daemon.getListenPort(), mProfile.port());
    EXPECT_EQ(daemon.getProgPath(), mProfile.programPath());

    std::string log = mProfile.logText();
    const char *inOrder[] = {"Constructing ...",
                             "mArgv[0]: ",
                             "mArgv[1]: -i",
                             "mDaemonDir: ",
                             " daemon version: 2.8.7",
                             "Creating checking thread ...",
                             "Checking thread created.",
                             "Constructed from user '"};
    size_t at = log.find("Daemon::Daemon");
    ASSERT_NE(at, std::string::npos);
    for (const char *text : inOrder) {
        SCOPED_TRACE(text);
        size_t next = log.find(text, at);
        ASSERT_NE(next, std::string::npos);
        at = next;
    }
}

TEST_F(DaemonObjectTest, WorkingFolderThatCannotBeEnteredIsLoggedAndIgnored) {
    std::filesystem::path before = std::filesystem::current_path();
    std::vector<std::string> args = {mProfile.dir() + "/missing/zv_daemon", "-i"};
    mDaemon = std::make_unique<Daemon>(nullptr, args);

    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_TRUE(mProfile.waitForLog("Setting wdir to '" + mProfile.dir() + "/missing' failed!"));
}

TEST_F(DaemonObjectTest, ApplicationNameComesFromTheSupportedApplications) {
    Daemon &daemon = makeQuietDaemon();
    ASSERT_FALSE(daemon.mSettings.mSuppApplsList.empty());

    for (const SuppAppl &appl : daemon.mSettings.mSuppApplsList) {
        SCOPED_TRACE(appl.mId);
        EXPECT_EQ(daemon.getApplName(appl.mId), appl.mName);
    }
    const std::string &someId = daemon.mSettings.mSuppApplsList.front().mId;
    std::string upper = someId;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != someId) {
        EXPECT_EQ(daemon.getApplName(upper), "");
    }
    EXPECT_EQ(daemon.getApplName("no_such_application"), "");
    EXPECT_EQ(daemon.getApplName(""), "");
}

// A client whose own thread, like a reading thread, takes the client list's
// lock while the daemon goes away, and which waits for that thread when it is
// destroyed.
class LockTakingClient : public Transceiver {
public:
    LockTakingClient(Daemon &daemon, int idx)
        : Transceiver(&daemon, idx, COM_TCP, PROT_ZV, "lockTaker"), mDaemon(daemon) {
        mThread = std::thread([this] {
            zvtest::waitFor(
                [this] { return mDaemon.mRemTrnscvMutex.mIsLocked.load() || mIsDeleting.load(); });
            mDaemon.mRemTrnscvMutex.lock();
            mDaemon.mRemTrnscvMutex.unlock();
        });
    }
    ~LockTakingClient() override {
        mIsDeleting = true;
        mThread.join();
        ++sDeleted;
    }

    static std::atomic<int> sDeleted;

private:
    Daemon &mDaemon;
    std::atomic<bool> mIsDeleting{false};
    std::thread mThread;
};
std::atomic<int> LockTakingClient::sDeleted{0};

// A client that is already destroying itself: the daemon leaves it alone.
class SelfDestructingClient : public Transceiver {
public:
    explicit SelfDestructingClient(Daemon &daemon)
        : Transceiver(&daemon, 1, COM_TCP, PROT_ZV, "selfDestructing") {}
    bool isDestructing() override { return true; }
};

TEST_F(DaemonObjectTest, DestructionDeletesClientsOutsideTheListLockAndSkipsDestructingOnes) {
    // Its checking thread stopped: the list is filled here behind the list's
    // lock, which that thread's pass would read (and empty of these clients,
    // which read nothing).
    Daemon &daemon = makeQuietDaemon();
    const std::string windowClass = daemon.mWinMsgHandler.mClassName;
    LockTakingClient::sDeleted = 0;
    auto selfDestructing = std::make_unique<SelfDestructingClient>(daemon);
    // No other thread uses the list; the clients' threads now wait for the
    // lock to be taken.
    daemon.mTrncvPList = {new LockTakingClient(daemon, 0), selfDestructing.get(), nullptr,
                          new LockTakingClient(daemon, 3)};

    // Destroyed on a thread of its own, so that a hang fails the test.
    std::atomic<bool> isDone{false};
    std::thread destroyer([&] {
        mDaemon.reset();
        isDone = true;
    });
    bool isFinished = zvtest::waitFor([&] { return isDone.load(); }, std::chrono::seconds(20));
    if (!isFinished) {
        destroyer.detach();
        FAIL() << "the destruction hangs on a client that waits for the client list's lock";
    }
    destroyer.join();
    // The daemon's window belongs to this thread, which made it: destroyed
    // on another thread, the daemon could neither destroy it nor unregister
    // its class, which the next daemon of this process registers again.
    HWND window = FindWindowA(windowClass.c_str(), nullptr);
    if (window != nullptr) {
        EXPECT_TRUE(DestroyWindow(window));
    }
    UnregisterClassA(windowClass.c_str(), nullptr);

    EXPECT_EQ(LockTakingClient::sDeleted.load(), 2);
    std::string log = mProfile.logText();
    EXPECT_NE(log.find("About to delete transceiver mTrncvPList[0]: "), std::string::npos);
    EXPECT_NE(log.find("About to delete transceiver mTrncvPList[3]: "), std::string::npos);
    EXPECT_NE(log.find("Transceiver mTrncvPList[1] is just destructing itself."),
              std::string::npos);
    EXPECT_EQ(log.find("About to delete transceiver mTrncvPList[1]"), std::string::npos);
    EXPECT_EQ(log.find("About to delete transceiver mTrncvPList[2]"), std::string::npos);
    size_t destructed = log.find("Daemon's TrncvCom destructed.");
    ASSERT_NE(destructed, std::string::npos);
    EXPECT_NE(log.find("Destructed.", destructed), std::string::npos);
}

TEST_F(DaemonObjectTest, DestructionStopsAcceptingBeforeTheCheckingThread) {
    Daemon &daemon = makeDaemon();
    daemon.startAcceptingClients();
    ASSERT_TRUE(mProfile.waitForLog("Accepting TCP/IP clients on socket"));

    mDaemon.reset();

    std::string log = mProfile.logText();
    size_t destructing = log.find("Destructing ...", log.find("Daemon::~Daemon"));
    size_t acceptEnded = log.find("Accept thread ended.", destructing);
    size_t checkingStopped = log.find("Checking thread stopped.", destructing);
    ASSERT_NE(acceptEnded, std::string::npos);
    ASSERT_NE(checkingStopped, std::string::npos);
    EXPECT_LT(acceptEnded, checkingStopped);
}

}  // namespace
