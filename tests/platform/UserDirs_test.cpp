/*
 * Checks which per-user configuration directory is chosen, when a directory counts as writable,
 * and how missing directories are made. The choice tests steer UserConfigDir only through
 * XDG_CONFIG_HOME and HOME, which EnvVar holds for the length of a test. The permission tests
 * change modes on temporary directories and ask the question inside asOrdinaryUser, because root
 * passes over permission bits. The answer comes back as an int, with CannotSetUp turning the test
 * into a skip.
 */
#include "platform/UserDirs.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestName.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied before set() runs, since setenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~EnvVar() { set(old_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    // Empty when the variable did not exist, so the destructor unsets it again instead of leaving
    // it as an empty string.
    std::optional<std::string> old_;
};

// The mask drops the file type and keeps the permission bits. A path that cannot be read gives 0,
// so a missing directory fails a comparison with 0700.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

struct ConfigDirCase {
    const char* name;
    std::optional<std::string> xdgConfigHome;
    std::optional<std::string> home;
    std::string expected;
};

// GoogleTest finds this through the argument's namespace and prints the case's name instead of its
// bytes.
void PrintTo(const ConfigDirCase& c, std::ostream* os) {
    *os << c.name;
}

class UserConfigDirChoice : public testing::TestWithParam<ConfigDirCase> {};

TEST_P(UserConfigDirChoice, FollowsTheBaseDirectoryRules) {
    const ConfigDirCase& c = GetParam();
    EnvVar config("XDG_CONFIG_HOME", c.xdgConfigHome);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(UserConfigDir(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    UserDirs, UserConfigDirChoice,
    testing::Values(ConfigDirCase{"set", "/srv/conf", "/home/ann", "/srv/conf"},
                    ConfigDirCase{"set to a missing directory", "/home/ann/no/such/dir",
                                  "/home/ann", "/home/ann/no/such/dir"},
                    ConfigDirCase{"unset", std::nullopt, "/home/ann", "/home/ann/.config"},
                    ConfigDirCase{"empty", "", "/home/ann", "/home/ann/.config"},
                    ConfigDirCase{"relative, which counts as unset", "conf", "/home/ann",
                                  "/home/ann/.config"},
                    ConfigDirCase{"home with a closing separator", std::nullopt, "/home/ann/",
                                  "/home/ann/.config"}),
    [](const auto& info) { return testName(info.param.name); });

TEST(UserDirs, WithoutHomeVariableTheHomeComesFromThePasswordDatabase) {
    EnvVar config("XDG_CONFIG_HOME", std::nullopt);
    EnvVar home("HOME", std::nullopt);
    const std::string dir = UserConfigDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    // The suffix has 8 characters. A shorter path would wrap the unsigned subtraction and make
    // substr throw.
    EXPECT_EQ(dir.substr(dir.size() - 8), "/.config");
}

TEST(UserDirs, AWritableDirectoryIsOneTheUserMayWriteIn) {
    TempDir mine;
    EXPECT_TRUE(DirectoryWritable(mine.path()));
    EXPECT_TRUE(DirectoryWritable(mine.path() + "/"));
    EXPECT_FALSE(DirectoryWritable(mine.file("missing")));

    // One made read-only, and one of root's, as a system install's program directory is.
    TempDir readOnly;
    chmod(readOnly.path().c_str(), 0555);
    TempDir roots;
    chmod(roots.path().c_str(), 0755);
    // Only under root does the 0755 directory belong to someone else; otherwise the user owns it
    // and may write there.
    const bool rootsIsAnothers = geteuid() == 0;
    // Each directory wrongly found writable sets its own bit: 1 for the read-only one, 2 for
    // root's, 3 for both.
    const int result = asOrdinaryUser([&] {
        return (DirectoryWritable(readOnly.path()) ? 1 : 0) |
               (rootsIsAnothers && DirectoryWritable(roots.path()) ? 2 : 0);
    });
    // Comes before the skip, which returns from the test at once.
    chmod(readOnly.path().c_str(), 0700);
    if (result == CannotSetUp) {
        GTEST_SKIP() << "cannot give up root for the nobody user";
    }
    EXPECT_EQ(result, 0);
}

TEST(UserDirs, ForceDirectoriesMakesEveryMissingPartForTheUserAlone) {
    TempDir base;
    const std::string deep = base.file("a/b/kelvaro");
    ForceDirectories(deep + "/");
    EXPECT_EQ(modeOf(base.file("a")), 0700u);
    EXPECT_EQ(modeOf(base.file("a/b")), 0700u);
    EXPECT_EQ(modeOf(deep), 0700u);

    // One that exists keeps its mode.
    chmod(base.file("a/b").c_str(), 0751);
    ForceDirectories(deep);
    EXPECT_EQ(modeOf(base.file("a/b")), 0751u);
}

TEST(UserDirs, ForceDirectoriesLeavesADirectoryItMayNotWriteIn) {
    TempDir base;
    chmod(base.path().c_str(), 0555);
    const std::string inside = base.file("kelvaro");
    const int result = asOrdinaryUser([&] {
        ForceDirectories(inside);
        // Mode 0555 still allows searching the directory, so access can tell whether the entry was
        // made.
        return access(inside.c_str(), F_OK) == 0 ? 1 : 0;
    });
    chmod(base.path().c_str(), 0700);
    if (result == CannotSetUp) {
        GTEST_SKIP() << "cannot give up root for the nobody user";
    }
    EXPECT_EQ(result, 0);
}

} // namespace
