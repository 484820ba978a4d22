/*
 * Checks that one process at a time can hold the instance lock, and where its lock file may be
 * placed. Each test gets its own runtime and home directories through XDG_RUNTIME_DIR and HOME, so
 * it never meets the lock of a running program. Rivals are forked children that report by exit
 * code or through pipes, and a closed pipe serves as the signal that wakes many of them together.
 * TryAcquire() and Held() are read as a pair: true with Held() false means that the program may
 * run but has no lock. The later tests offer unsuitable directories and links, and expect the
 * private cache directory or no lock at all.
 */
#include "platform/InstanceLock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; it is passed to posix_spawn below.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs body in a child process and gives back its pid; the child ends with body's result.
pid_t runInChild(const std::function<int()>& body) {
    // The child is a copy of the whole test process. _exit ends it without running the exit
    // handlers or the fixture's destructors, which belong to the parent. Objects local to body are
    // destroyed before that, when body returns.
    pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    return pid;
}

// Waits for the child, which also reaps it. -1 stands for a failed wait or a death by signal and
// cannot be mistaken for an exit code, which is 0 to 255.
int exitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// 0 when a fresh lock in a new process is refused, 1 when it is granted.
int acquireInOtherProcess() {
    // Held() is needed as well, since TryAcquire() is also true when the program may run unlocked.
    // A granted lock goes away with the child, so the probe can be repeated.
    return exitCodeOf(runInChild([] {
        InstanceLock lock;
        return lock.TryAcquire() && lock.Held() ? 1 : 0;
    }));
}

// Tries again only when a signal interrupted the write; any other error ends the loop unreported,
// and the reader then notices the missing byte.
void writeByte(int fd, char byte) {
    while (write(fd, &byte, 1) != 1 && errno == EINTR) {
    }
}

// Waits at most a few seconds, so that a helper process that died cannot hang the test.
std::optional<char> readByte(int fd) {
    // The timeout is in milliseconds, and a wait broken by a signal starts again with the full
    // time.
    pollfd entry{fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, 10000);
    } while (ready < 0 && errno == EINTR);
    char byte = 0;
    // Once every write end is closed, poll returns at once and read gives 0 bytes, so the result
    // is empty without a wait. The race below uses this as its starting signal.
    if (ready != 1 || read(fd, &byte, 1) != 1) {
        return std::nullopt;
    }
    return byte;
}

// Owns both ends of a pipe. After a fork parent and child each have their own copies, and a reader
// sees the end only when the write ends in all processes are closed, hence the separate close
// methods.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) {
            close(read);
        }
        // Marks the end as closed, so the destructor does not close a number that may since belong
        // to another descriptor.
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) {
            close(write);
        }
        write = -1;
    }
};

// Changes an environment variable and puts the old state back when destroyed. It keeps only the
// pointer to the name, so the name must outlive it; the uses here pass literals.
class EnvironmentVariable {
public:
    explicit EnvironmentVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            // Copied, because a later setenv may invalidate the text that getenv returned.
            saved_ = value;
        }
    }
    ~EnvironmentVariable() {
        // A variable that was set but empty is restored as empty; one that was not set is removed
        // again.
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    void set(const std::string& value) { setenv(name_, value.c_str(), 1); }
    void unset() { unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        cwd_ = fs::current_path();
        runtime_ = root_ / "run";
        home_ = root_ / "home";
        ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
        runtimeVar_.set(runtime_);
        homeVar_.set(home_);
    }
    // Runs before the members are destroyed, so a test that moved into root_ has left it by the
    // time temp_ goes.
    void TearDown() override { fs::current_path(cwd_); }

    // Only composes the path; nothing here creates the directory, so tests can tell whether the
    // lock did.
    fs::path cacheDir() const { return home_ / ".cache" / "kelvaro"; }

    fs::path cwd_;
    // Declared before root_, which is initialised from it.
    TempDir temp_{"kelvaro-lock-"};
    fs::path root_ = temp_.path();
    fs::path runtime_;
    fs::path home_;
    EnvironmentVariable runtimeVar_{"XDG_RUNTIME_DIR"};
    EnvironmentVariable homeVar_{"HOME"};
};

std::optional<uid_t> nobodyUid() {
    if (const passwd* entry = getpwnam("nobody")) {
        return entry->pw_uid;
    }
    return std::nullopt;
}

TEST_F(InstanceLockTest, TakesAPrivateFileInTheRuntimeDirectory) {
    InstanceLock lock;
    ASSERT_TRUE(lock.TryAcquire());
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(lock.Path(), (runtime_ / "kelvaro.lock").string());
    // lstat looks at the entry itself, so a link in place of the file would fail the S_ISREG
    // check.
    struct stat info {};
    ASSERT_EQ(lstat(lock.Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(cacheDir()));
}

TEST_F(InstanceLockTest, AnotherProcessIsRefusedWhileTheLockIsHeldAndGrantedAfter) {
    auto lock = std::make_unique<InstanceLock>();
    ASSERT_TRUE(lock->TryAcquire());
    ASSERT_TRUE(lock->Held());
    // Asked twice, since a refused attempt must not loosen the holder's lock.
    EXPECT_EQ(acquireInOtherProcess(), 0);
    EXPECT_EQ(acquireInOtherProcess(), 0);
    lock.reset();
    EXPECT_EQ(acquireInOtherProcess(), 1);
}

TEST_F(InstanceLockTest, AKilledHolderNeverBlocksTheNextStart) {
    Pipe ready;
    pid_t holder = runInChild([&] {
        InstanceLock lock;
        bool held = lock.TryAcquire() && lock.Held();
        writeByte(ready.write, held ? 'y' : 'n');
        // The child never leaves this loop, so the lock's destructor cannot run; only the end of
        // the process can free the lock.
        for (;;) {
            pause();
        }
        return 0;
    });
    // With the parent's copy closed, a child that dies early ends the read below at once instead
    // of letting it time out.
    ready.closeWrite();
    ASSERT_EQ(readByte(ready.read), 'y');
    EXPECT_EQ(acquireInOtherProcess(), 0);

    ASSERT_EQ(kill(holder, SIGKILL), 0);
    int status = 0;
    // kill returns before the process is necessarily gone. Waiting for its end makes sure that its
    // descriptors are closed before the next attempt.
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status));

    InstanceLock next;
    EXPECT_TRUE(next.TryAcquire());
    EXPECT_TRUE(next.Held());
}

// Copies started at the same instant: each round releases twenty processes at once, and all of
// them keep what they got until every one has tried.
TEST_F(InstanceLockTest, OfTwentyProcessesStartingTogetherExactlyOneWins) {
    constexpr int Racers = 20;
    for (int round = 0; round < 5; ++round) {
        Pipe start;
        Pipe results;
        Pipe release;
        std::vector<pid_t> racers;
        for (int i = 0; i < Racers; ++i) {
            racers.push_back(runInChild([&] {
                // A racer that kept its own copy of this write end would hold the pipe open, and
                // the start signal would never reach it.
                start.closeWrite();
                results.closeRead();
                release.closeWrite();
                // Blocks until the parent closes the last write end, which wakes all the racers
                // together.
                readByte(start.read);
                InstanceLock lock;
                bool won = lock.TryAcquire() && lock.Held();
                writeByte(results.write, won ? '1' : '0');
                // The winner has to keep its lock until all have reported. If it left early, a
                // slower racer could win rightly too, and the count would be 2.
                readByte(release.read);
                return 0;
            }));
        }
        // The parent only reads results; with its copy closed, the end of the pipe shows when no
        // racer is left to report.
        results.closeWrite();
        // This starts the race: no write end of start remains open.
        start.closeWrite();
        int winners = 0;
        for (int i = 0; i < Racers; ++i) {
            std::optional<char> result = readByte(results.read);
            ASSERT_TRUE(result.has_value()) << "a racer ended without reporting";
            winners += *result == '1';
        }
        // Lets the racers finish, now that each has reported.
        release.closeWrite();
        for (pid_t pid : racers) {
            EXPECT_EQ(exitCodeOf(pid), 0);
        }
        EXPECT_EQ(winners, 1) << "round " << round;
    }
}

// A program that the holder starts must not carry the lock on after the holder has gone.
TEST_F(InstanceLockTest, AStartedProgramDoesNotInheritTheLock) {
    auto lock = std::make_unique<InstanceLock>();
    ASSERT_TRUE(lock->TryAcquire());
    pid_t sleeper = 0;
    // Arrays rather than literals, because argv takes pointers to non-const characters.
    char sleepPath[] = "/bin/sleep";
    char duration[] = "30";
    char* argv[] = {sleepPath, duration, nullptr};
    // No file actions are passed, so the program inherits any descriptor not marked close-on-exec.
    // It sleeps for 30 seconds, well past the check below, and an inherited lock would still be
    // held then.
    ASSERT_EQ(posix_spawn(&sleeper, sleepPath, nullptr, nullptr, argv, environ), 0);
    lock.reset();
    EXPECT_EQ(acquireInOtherProcess(), 1);
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

// One kind of directory that must not be used for the lock, with the steps that set it up.
struct UnsafeRuntimeDir {
    const char* name;
    // Makes the unsafe directory below root and gives back the value for XDG_RUNTIME_DIR.
    std::function<std::string(const fs::path& root)> make;
    // The place where a lock file must not appear, when it differs from the value.
    std::function<fs::path(const fs::path& root)> watched;
};

fs::path makeDir(const fs::path& path, mode_t mode) {
    mkdir(path.c_str(), 0700);
    // mkdir's mode is reduced by the umask: with 022, a wanted 0777 would become 0755 and the case
    // would test nothing. chmod sets the exact bits.
    chmod(path.c_str(), mode);
    return path;
}

const UnsafeRuntimeDir unsafeRuntimeDirs[] = {
    {"SymbolicLink",
     [](const fs::path& root) {
         // The target is itself private, so the link is the only ground for refusal.
         makeDir(root / "real", 0700);
         fs::create_directory_symlink(root / "real", root / "link");
         return (root / "link").string();
     },
     [](const fs::path& root) { return root / "real"; }},
    {"OwnedByAnotherUser",
     [](const fs::path& root) {
         fs::path dir = makeDir(root / "foreign", 0700);
         if (std::optional<uid_t> nobody = nobodyUid()) {
             // A group of -1 leaves the group unchanged; giving the directory to another user
             // needs root, hence the skip in the test.
             EXPECT_EQ(chown(dir.c_str(), *nobody, static_cast<gid_t>(-1)), 0);
         }
         return dir.string();
     },
     nullptr},
    {"WorldWritable", [](const fs::path& root) { return makeDir(root / "open", 0777).string(); },
     nullptr},
    {"SharedTempStyle", [](const fs::path& root) { return makeDir(root / "tmp", 01777).string(); },
     nullptr},
    {"GroupWritable", [](const fs::path& root) { return makeDir(root / "group", 0770).string(); },
     nullptr},
    {"RegularFile",
     [](const fs::path& root) {
         close(open((root / "file").c_str(), O_CREAT | O_WRONLY, 0600));
         return (root / "file").string();
     },
     nullptr},
    {"Relative",
     [](const fs::path& root) {
         // The directory exists and is private, and the test makes root the current directory. The
         // value is thus refused for being relative, not for being missing.
         makeDir(root / "relative", 0700);
         return std::string("relative");
     },
     [](const fs::path& root) { return root / "relative"; }},
    {"Missing", [](const fs::path& root) { return (root / "missing").string(); }, nullptr},
};

class UnsafeRuntimeDirTest : public InstanceLockTest,
                             public ::testing::WithParamInterface<UnsafeRuntimeDir> {};

TEST_P(UnsafeRuntimeDirTest, IsPassedOverForThePrivateCacheDirectory) {
    const UnsafeRuntimeDir& dir = GetParam();
    if (std::string(dir.name) == "OwnedByAnotherUser" && (geteuid() != 0 || !nobodyUid())) {
        GTEST_SKIP() << "needs root and a user named nobody";
    }
    std::string value = dir.make(root_);
    // Without a function of its own, a case watches the very path given as the value.
    fs::path watched = dir.watched ? dir.watched(root_) : fs::path(value);
    fs::current_path(root_);
    runtimeVar_.set(value);

    // The choice of directory is checked by itself first, then through a lock that really uses it.
    EXPECT_EQ(InstanceLockDirectory(), cacheDir().string());
    InstanceLock lock;
    ASSERT_TRUE(lock.TryAcquire());
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(lock.Path(), (cacheDir() / "kelvaro.lock").string());
    EXPECT_FALSE(fs::exists(watched / "kelvaro.lock"));
    struct stat info {};
    // Nothing in the fixture made this directory, so its mode is the one the lock gave it.
    ASSERT_EQ(lstat(cacheDir().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeRuntimeDirTest, ::testing::ValuesIn(unsafeRuntimeDirs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstanceLockTest, WithoutARuntimeDirectoryTheCacheDirectoryIsUsed) {
    runtimeVar_.unset();
    InstanceLock lock;
    ASSERT_TRUE(lock.TryAcquire());
    EXPECT_EQ(lock.Path(), (cacheDir() / "kelvaro.lock").string());
    // The fallback must shut out a second process just as the runtime directory does.
    EXPECT_EQ(acquireInOtherProcess(), 0);
}

// A cache directory that is a link, or that others may write to, is no safe place either;
// the program then runs without a lock rather than not at all.
TEST_F(InstanceLockTest, WithNoSafePlaceTheProgramMayRunUnlocked) {
    runtimeVar_.unset();
    makeDir(home_ / ".cache", 0700);
    makeDir(root_ / "elsewhere", 0700);
    // The link takes the place of the program's own directory, below a .cache that is private.
    fs::create_directory_symlink(root_ / "elsewhere", cacheDir());
    EXPECT_EQ(InstanceLockDirectory(), "");
    InstanceLock viaLink;
    EXPECT_TRUE(viaLink.TryAcquire());
    EXPECT_FALSE(viaLink.Held());
    EXPECT_EQ(viaLink.Path(), "");
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "kelvaro.lock"));

    // Removes the link and not its target, making room for a real directory that others may write
    // to.
    fs::remove(cacheDir());
    makeDir(cacheDir(), 0777);
    InstanceLock open;
    EXPECT_TRUE(open.TryAcquire());
    EXPECT_FALSE(open.Held());
    EXPECT_FALSE(fs::exists(cacheDir() / "kelvaro.lock"));
}

TEST_F(InstanceLockTest, APlantedLinkInPlaceOfTheLockFileIsNotFollowed) {
    fs::path target = root_ / "victim";
    // The target does not exist yet, so opening the link with creation allowed would make it
    // appear.
    fs::create_symlink(target, runtime_ / "kelvaro.lock");
    {
        InstanceLock lock;
        EXPECT_TRUE(lock.TryAcquire());
        EXPECT_FALSE(lock.Held());
        EXPECT_FALSE(fs::exists(target)) << "the link was followed and its target created";
    }

    // A link to an existing file: the file is neither changed nor locked.
    int victim = open(target.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(victim, 0);
    close(victim);
    InstanceLock lock;
    EXPECT_TRUE(lock.TryAcquire());
    EXPECT_FALSE(lock.Held());
    // Tried from another process while lock still lives here. LOCK_NB makes flock fail at once if
    // someone holds the file, so 1 means that the target is free.
    int code = exitCodeOf(runInChild([&] {
        int fd = open(target.c_str(), O_RDONLY);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
    }));
    EXPECT_EQ(code, 1) << "the link's target was locked";
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_TRUE(fs::is_symlink(runtime_ / "kelvaro.lock"));
}

} // namespace
