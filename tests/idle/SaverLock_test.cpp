/*
 * Checks how a running saver is noticed from outside, in two steps. LockTableHolds is given lock
 * tables as text, in the form of /proc/locks, with a device and an inode to look for.
 * SaverLockHeld is then asked about a real lock file while an InstanceLock in the same process
 * plays the saver. The fixture points XDG_RUNTIME_DIR at a temporary directory, so that a saver in
 * the user's own session cannot change the answers.
 */
#include "idle/SaverLock.h"
#include "platform/InstanceLock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

struct Table {
    const char* name;
    std::string text;
    bool holds;
};

// The file looked for: device fe:01 (major 254, minor 1), inode 4242.
const unsigned long long Device = makedev(254, 1);
constexpr unsigned long long Inode = 4242;

TEST(LockTable, OnlyAFlockOnTheSameDeviceAndInodeCounts) {
    // Device numbers are hexadecimal and the inode is decimal, so major 254 must appear as fe.
    // Inode 42420 starts with 4242 and would match if only the beginning were compared. An arrow
    // marks a process that still waits for the lock, which does not make it held.
    const std::vector<Table> tables{
        {"empty", "", false},
        {"held", "1: FLOCK  ADVISORY  WRITE 812 fe:01:4242 0 EOF\n", true},
        {"among others",
         "1: POSIX  ADVISORY  WRITE 700 fe:01:17 0 EOF\n"
         "2: FLOCK  ADVISORY  WRITE 812 fe:01:4242 0 EOF\n"
         "3: OFDLCK ADVISORY  READ  -1 00:1a:99 0 EOF\n",
         true},
        {"a POSIX lock of the inode", "1: POSIX  ADVISORY  WRITE 812 fe:01:4242 0 EOF\n", false},
        {"another inode", "1: FLOCK  ADVISORY  WRITE 812 fe:01:42420 0 EOF\n", false},
        {"another device", "1: FLOCK  ADVISORY  WRITE 812 fe:02:4242 0 EOF\n", false},
        {"the device read as hexadecimal", "1: FLOCK  ADVISORY  WRITE 812 254:01:4242 0 EOF\n",
         false},
        {"only a waiter", "1: -> FLOCK  ADVISORY  WRITE 812 fe:01:4242 0 EOF\n", false},
        {"a holder and its waiter",
         "1: FLOCK  ADVISORY  WRITE 812 fe:01:4242 0 EOF\n"
         "1: -> FLOCK  ADVISORY  WRITE 900 fe:01:4242 0 EOF\n",
         true},
        {"a cut line", "1: FLOCK  ADVISORY  WRITE 812 fe:01", false},
    };
    for (const Table& table : tables) {
        EXPECT_EQ(LockTableHolds(table.text, Device, Inode), table.holds) << table.name;
    }
}

// The saver's own lock, in a runtime directory of the test's, seen from outside as it is taken
// and released; looking at it never takes it.
class SaverLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old != nullptr) {
            // The text is copied because the setenv below may invalidate the pointer that getenv
            // gave.
            oldRuntime_ = old;
        }
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (oldRuntime_) {
            setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            // An empty oldRuntime_ means that the variable was not set at all, which differs from
            // being set to an empty string.
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    TempDir runtime_{"kelvaro-idle-lock-"};
    // Members are initialised in the order of their declaration, so runtime_ must stay above this
    // line.
    const std::string& dir_ = runtime_.path();
    std::optional<std::string> oldRuntime_;
};

TEST_F(SaverLockTest, ARunningSaverIsSeenAndTheLookLeavesTheLockFree) {
    EXPECT_FALSE(SaverLockHeld()) << "no lock file yet";
    {
        // The inner block ends the saver's life, and with it the lock, before the next look.
        InstanceLock saver;
        ASSERT_TRUE(saver.TryAcquire());
        ASSERT_TRUE(saver.Held());
        EXPECT_TRUE(SaverLockHeld());
    }
    EXPECT_FALSE(SaverLockHeld()) << "the file stays, unlocked";
    // Many looks in a row leave the lock for a saver to take.
    for (int i = 0; i < 100; ++i) {
        SaverLockHeld();
    }
    InstanceLock next;
    // Fails if one of the looks above had kept the lock.
    ASSERT_TRUE(next.TryAcquire());
    EXPECT_TRUE(next.Held());
}

TEST_F(SaverLockTest, ALinkInPlaceOfTheLockFileIsNoSaver) {
    const std::string elsewhere = dir_ + "/elsewhere";
    int fd = open(elsewhere.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The link's target is really locked, so a look that followed the link would answer true.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (dir_ + "/kelvaro.lock").c_str()), 0);
    EXPECT_FALSE(SaverLockHeld());
    close(fd);
}

} // namespace
