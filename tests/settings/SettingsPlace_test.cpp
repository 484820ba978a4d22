/*
 * Checks where the settings file is placed. The first half hands SettingsFilePath the facts
 * directly: a program directory, whether it is writable, and a configuration directory. The second
 * half lets the one-argument form find them out on real directories with real permissions, in
 * child processes that may run as another user. There a step size is written and read back; since
 * a child returns only its exit code, different codes tell which check failed.
 */
#include "platform/IniFile.h"
#include "platform/UserDirs.h"
#include "settings/SettingsSchema.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestName.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- The choice, from given answers ----

struct PlaceCase {
    const char* name;
    std::string programDir;
    bool programDirWritable;
    std::string userConfigDir;
    std::string expected;
};

// GoogleTest finds this through the type's namespace and prints the name in place of the struct's
// raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(SettingsPlace, IsBesideTheProgramWhereTheUserMayWriteElseTheUsersOwn) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(SettingsFilePath(c.programDir, c.programDirWritable, c.userConfigDir), c.expected);
}

// 251 characters, so only kelv of the file name fits: the cases expect a path of at most 255
// characters.
const std::string longDir = "/" + std::string(249, 'd') + "/";

// 252 characters in 502 bytes, as each of the 250 takes two bytes in UTF-8. With kel the path has
// 255 characters, which shows that the limit counts characters and not bytes.
std::string wideDir() {
    std::string dir = "/";
    for (int i = 0; i < 250; ++i) {
        dir += "\xC3\xA9";
    }
    return dir + "/";
}

// The long configuration directory is cut to 242 characters, and /kelvaro/kelv adds 13 to reach
// 255 again. Without a configuration directory the path stays beside the program although that is
// not writable. The case names hold blanks and commas, which GoogleTest does not accept in test
// names, so they go through testName.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsPlace,
    testing::Values(PlaceCase{"writable program directory", "/home/ann/.local/lib/kelvaro/", true,
                              "/home/ann/.config", "/home/ann/.local/lib/kelvaro/kelvaro.ini"},
                    PlaceCase{"system install", "/usr/lib/kelvaro/", false, "/home/ann/.config",
                              "/home/ann/.config/kelvaro/kelvaro.ini"},
                    PlaceCase{"system install, another user", "/usr/lib/kelvaro/", false,
                              "/srv/bob/conf", "/srv/bob/conf/kelvaro/kelvaro.ini"},
                    PlaceCase{"no configuration directory", "/usr/lib/kelvaro/", false, "",
                              "/usr/lib/kelvaro/kelvaro.ini"},
                    PlaceCase{"no directory part", "", true, "/home/ann/.config", "kelvaro.ini"},
                    PlaceCase{"long directory, cut", longDir, true, "", longDir + "kelv"},
                    PlaceCase{"long configuration directory, cut", "/usr/lib/kelvaro/", false,
                              longDir.substr(0, longDir.size() - 9),
                              longDir.substr(0, longDir.size() - 9) + "/kelvaro/kelv"},
                    PlaceCase{"wide characters, never split", wideDir(), true, "",
                              wideDir() + "kel"}),
    [](const auto& info) { return testName(info.param.name); });

// ---- The choice on this system ----

std::string contentsOf(const std::string& path) {
    // Binary mode keeps line ends as they are, for the byte-for-byte checks. A file that cannot be
    // opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    // The stream is a temporary, so the file is closed and complete when this statement ends.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Runs work as another user with a home of its own and no XDG_CONFIG_HOME, in a child process,
// and gives back its exit code. Root passes every permission check, so a directory the user
// may not write in is only real for another user; a run that is not root's stays its own user.
int asUser(uid_t uid, const std::string& home, const std::function<int()>& work) {
    return inChild([&] {
        // The home is handed over first, because the right to chown is gone once root is given up.
        // Without root both steps are skipped and uid has no effect.
        if (geteuid() == 0 && (chown(home.c_str(), uid, uid) != 0 || !becomeUser(uid))) {
            return CannotSetUp;
        }
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        return work();
    });
}

class SettingsPlaceOnDisk : public testing::Test {
protected:
    void SetUp() override {
        // The slash belongs to the argument: the file name is joined on without adding one.
        programDir_ = program_.path() + "/";
        // A program directory the test's users may read but not write: root's, or read-only.
        chmod(program_.path().c_str(), geteuid() == 0 ? 0755 : 0555);
    }
    // Removing files from a directory needs write permission on it, so that is given back before
    // TempDir cleans up.
    void TearDown() override { chmod(program_.path().c_str(), 0700); }

    // As the dialog and the saver do: where the file lies, and the value read there.
    static int writeStep(const std::string& programDir, int32_t step) {
        const std::string path = SettingsFilePath(programDir);
        // Cuts the path after its last slash: /h/.config/kelvaro/kelvaro.ini gives
        // /h/.config/kelvaro/. The directory has to exist before the first write.
        ForceDirectories(path.substr(0, path.rfind('/') + 1));
        TIniFile file(path);
        WriteNumber(file, Setting::AnimationStepSize, step);
        return 0;
    }
    static int readStep(const std::string& programDir) {
        const TIniFile file(SettingsFilePath(programDir));
        return ReadNumber(file, Setting::AnimationStepSize, Reader::Saver);
    }

    // Two ids that differ from each other and from root; asUser also uses them as group ids.
    static constexpr uid_t Ann = 65534;
    static constexpr uid_t Bob = 65533;
    TempDir program_;
    std::string programDir_;
};

TEST_F(SettingsPlaceOnDisk, AWritableProgramDirectoryKeepsTheFileBesideItByteForByte) {
    // Lifts the protection from SetUp, so that the test's own user may write beside the program.
    chmod(program_.path().c_str(), 0700);
    const std::string beside = program_.file("kelvaro.ini");
    const std::string original =
        "; mine\r\n[Animation]\r\nAnimationStepSize = 4\r\n[Other]\r\nx=1\r\n";
    writeFile(beside, original);
    TempDir home;
    const int result = asUser(geteuid(), home.path(), [&] {
        if (SettingsFilePath(programDir_) != beside || readStep(programDir_) != 4) {
            return 1;
        }
        return writeStep(programDir_, 9);
    });
    ASSERT_EQ(result, 0);
    // Only the digit changes; the comment, the line ends, the blanks around the equals sign and
    // the other section stay.
    EXPECT_EQ(contentsOf(beside),
              "; mine\r\n[Animation]\r\nAnimationStepSize = 9\r\n[Other]\r\nx=1\r\n");
    EXPECT_FALSE(access(home.file(".config").c_str(), F_OK) == 0);
}

TEST_F(SettingsPlaceOnDisk, AReadOnlyProgramDirectoryGivesEachUserAFileOfTheirOwn) {
    for (const bool fileBeside : {false, true}) {
        SCOPED_TRACE(fileBeside ? "a file beside the program" : "no file beside the program");
        const std::string beside = program_.file("kelvaro.ini");
        const std::string original = "[Animation]\nAnimationStepSize=4\n";
        if (fileBeside) {
            // The directory is opened just long enough to put the file in, then closed again as
            // SetUp left it.
            chmod(program_.path().c_str(), 0700);
            writeFile(beside, original);
            chmod(program_.path().c_str(), geteuid() == 0 ? 0755 : 0555);
        }
        // A new home for each round, or the second would find the first round's file and fail the
        // check for its absence.
        TempDir home;
        const std::string own = home.path() + "/.config/kelvaro/kelvaro.ini";
        const int result = asUser(Ann, home.path(), [&] {
            if (SettingsFilePath(programDir_) != own) {
                return 1;
            }
            // The saver reads its own default until the first Apply makes the file.
            if (readStep(programDir_) != 1 || access(own.c_str(), F_OK) == 0) {
                return 2;
            }
            writeStep(programDir_, 7);
            return readStep(programDir_) == 7 ? 0 : 3;
        });
        if (result == CannotSetUp) {
            GTEST_SKIP() << "cannot give up root for another user";
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(contentsOf(own), "[Animation]\nAnimationStepSize=7\n");
        struct stat info {};
        ASSERT_EQ(stat((home.path() + "/.config/kelvaro").c_str(), &info), 0);
        // The mask leaves the permission bits: the new directory is open to its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        if (fileBeside) {
            EXPECT_EQ(contentsOf(beside), original);
        } else {
            EXPECT_NE(access(beside.c_str(), F_OK), 0);
        }
    }
}

TEST_F(SettingsPlaceOnDisk, TwoUsersOfOneSystemInstallKeepApart) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "two users need root to become them";
    }
    TempDir annHome;
    TempDir bobHome;
    ASSERT_EQ(asUser(Ann, annHome.path(), [&] { return writeStep(programDir_, 5); }), 0);
    ASSERT_EQ(asUser(Bob, bobHome.path(), [&] { return writeStep(programDir_, 6); }), 0);
    // Both values were written before either is read, so one shared file would give 6 twice. The
    // step travels back as the exit code.
    EXPECT_EQ(asUser(Ann, annHome.path(), [&] { return readStep(programDir_); }), 5);
    EXPECT_EQ(asUser(Bob, bobHome.path(), [&] { return readStep(programDir_); }), 6);
    struct stat info {};
    ASSERT_EQ(stat((bobHome.path() + "/.config/kelvaro/kelvaro.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, Bob);
}

TEST_F(SettingsPlaceOnDisk, XdgConfigHomeNamesTheDirectoryEvenBeforeItExists) {
    TempDir home;
    const std::string config = home.path() + "/elsewhere/conf";
    const int result = asUser(Ann, home.path(), [&] {
        // Set inside the child's work, because asUser has just removed the variable.
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        if (SettingsFilePath(programDir_) != config + "/kelvaro/kelvaro.ini") {
            return 1;
        }
        writeStep(programDir_, 3);
        return readStep(programDir_) == 3 ? 0 : 2;
    });
    if (result == CannotSetUp) {
        GTEST_SKIP() << "cannot give up root for another user";
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(contentsOf(config + "/kelvaro/kelvaro.ini"), "[Animation]\nAnimationStepSize=3\n");
    EXPECT_NE(access((home.path() + "/.config").c_str(), F_OK), 0);
}

} // namespace
