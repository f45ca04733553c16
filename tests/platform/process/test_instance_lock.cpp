// The kernel lock of one holder at a time: which process the kernel names as
// its holder, a program that its starter hands the lock on to, and moving
// aside exactly the object that was found not to be a lock file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "zvplat/instance_lock.h"

namespace {

namespace fs = std::filesystem;

struct Identity {
    dev_t mDev = 0;
    ino_t mIno = 0;
    bool operator==(const Identity &o) const { return mDev == o.mDev && mIno == o.mIno; }
};

Identity identityOf(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

TEST(InstanceLock, KernelNamesTheHolderWhileItHoldsTheLock) {
    zvtest::TempDir dir("zv_instance_lock");
    const std::string path = dir.path() + "/folder.lock";
    std::string record;
    long holder = -1;
    EXPECT_FALSE(zvplat::readHeldLock(path, record, &holder));
    EXPECT_EQ(holder, 0);
    {
        zvplat::InstanceLock lock;
        ASSERT_EQ(lock.take(path), zvplat::InstanceLock::Result::TAKEN);
        ASSERT_TRUE(lock.write("record\n"));
        EXPECT_TRUE(zvplat::readHeldLock(path, record, &holder));
        EXPECT_EQ(record, "record\n");
        EXPECT_EQ(holder, static_cast<long>(::getpid()));
    }
    EXPECT_FALSE(zvplat::readHeldLock(path, record, &holder));
    EXPECT_EQ(holder, 0);
}

// A started program takes over the lock its starter holds through the
// descriptor it was given; without one it cannot.
TEST(InstanceLock, StartedProgramTakesOverTheLockItWasGiven) {
    zvtest::TempDir dir("zv_instance_lock");
    const std::string path = dir.path() + "/folder.lock";
    for (const bool isHandedOn : {true, false}) {
        SCOPED_TRACE(isHandedOn ? "descriptor handed on" : "no descriptor");
        zvplat::InstanceLock lock;
        ASSERT_EQ(lock.take(path), zvplat::InstanceLock::Result::TAKEN);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!isHandedOn)
                ::close(lock.fd());
            zvplat::InstanceLock taken;
            ::_exit(taken.adopt(path) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), isHandedOn ? 0 : 1);
    }
}

// What stands at the name when it is moved aside decides: only the very
// object found is moved.
TEST(InstanceLock, OnlyTheObjectFoundIsMovedAside) {
    using Moved = zvplat::InstanceLock::Moved;
    struct Case {
        const char *mName;
        std::function<void(const std::string &path, const std::string &to)> mMeanwhile;
        Moved mResult;
    };
    const Case cases[] = {
        {"still the one found", [](const std::string &, const std::string &) {}, Moved::MOVED},
        {"another start moved it and made its lock file",
         [](const std::string &path, const std::string &) {
             fs::rename(path, path + "_removed_9");
             zvplat::InstanceLock fresh;
             ASSERT_EQ(fresh.take(path), zvplat::InstanceLock::Result::TAKEN);
         },
         Moved::GONE},
        {"another object in its place",
         [](const std::string &path, const std::string &) {
             fs::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         Moved::GONE},
        {"the new name taken",
         [](const std::string &, const std::string &to) { fs::create_directory(to); },
         Moved::TAKEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        zvtest::TempDir dir("zv_instance_lock");
        const std::string path = dir.path() + "/folder.lock";
        const std::string to = path + "_removed_1";
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        zvplat::InstanceLock lock;
        ASSERT_EQ(lock.take(path), zvplat::InstanceLock::Result::NOT_A_FILE);
        const Identity found = identityOf(path);
        c.mMeanwhile(path, to);
        const Identity atName = identityOf(path);

        EXPECT_EQ(lock.moveAside(path, to), c.mResult);

        if (c.mResult == Moved::MOVED) {
            EXPECT_TRUE(identityOf(to) == found);
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        } else {
            EXPECT_TRUE(identityOf(path) == atName);
        }
    }
}

}  // namespace
