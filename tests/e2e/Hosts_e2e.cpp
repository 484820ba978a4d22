// The saver shown by the real screen lockers from Debian, xscreensaver and xsecurelock, each run
// as an unprivileged user with a home of its own on the test's X server.
#include "harness/Harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

// Runs the program under two real screen lockers as user 65534 and judges it from outside, by
// screenshots and by the process table. The fixture needs root: it prepares a home, a runtime
// directory and settings for that user, then writes a script that drops to it before running a
// locker. Each test starts its locker through that script, looks for a green picture that moves,
// counts the program's processes, ends the saver and expects picture and processes gone within a
// second.
constexpr Rgb Green{0, 255, 0};
// The script written in SetUp has the same number as text for setpriv, so the two must change
// together.
constexpr uid_t Nobody = 65534;

// The top-left corner of the green picture on the screen, or (-1, -1).
Point findGreen(const Screenshot& shot) {
    return findColour(shot, Green);
}

// How many live processes run the program file.
int runningCopies(const std::string& program) {
    int copies = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        // Minus one equals neither count the tests expect, 0 or 1, so an unreadable /proc can't
        // pass for "none left".
        return -1;
    }
    while (const dirent* entry = readdir(proc)) {
        char exe[4096];
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        const ssize_t length = readlink(link.c_str(), exe, sizeof exe - 1);
        // readlink adds no terminating zero, hence the explicit length. Entries that are no
        // process, such as /proc/meminfo, have no exe link: readlink gives -1 and they are passed
        // over.
        if (length > 0 && std::string(exe, static_cast<std::size_t>(length)) == program) {
            ++copies;
        }
    }
    closedir(proc);
    return copies;
}

bool installed(const char* program) {
    return access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
}

class HostsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to run the lockers as another user";
        }
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("green.bmp", solidBmp(40, 30, Green));
        // The user reaches the program through the test's directory, and has a home and a
        // runtime directory of its own there.
        const std::filesystem::path root = std::filesystem::path(dir_.path()).parent_path();
        // Mode 0711 lets other users pass through the directory to a path they know without
        // listing it.
        chmod(root.c_str(), 0711);
        home_ = (root / "nobody-home").string();
        const std::string runtime = (root / "nobody-run").string();
        mkdir(home_.c_str(), 0700);
        mkdir(runtime.c_str(), 0700);
        // Root made the directories with mode 0700, so until they change owner the locker's user
        // can't enter them. A failed mkdir shows here too, as chown then fails.
        ASSERT_EQ(chown(home_.c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(chown(runtime.c_str(), Nobody, Nobody), 0);
        // The program's directory is root's, as in a system install, so the user's settings
        // lie in its own configuration directory; the bare picture name still counts from the
        // program's directory.
        const std::string config = home_ + "/.config";
        const std::string settings = config + "/kelvaro";
        mkdir(config.c_str(), 0700);
        mkdir(settings.c_str(), 0700);
        FILE* ini = std::fopen((settings + "/kelvaro.ini").c_str(), "w");
        ASSERT_NE(ini, nullptr);
        std::fputs("[Bitmap]\nBitmapFileName=green.bmp\n[Animation]\nAnimationStepSize=2\n", ini);
        std::fclose(ini);
        for (const std::string& path : {config, settings, settings + "/kelvaro.ini"}) {
            ASSERT_EQ(chown(path.c_str(), Nobody, Nobody), 0);
        }
        // exec replaces the shell, and setpriv in turn replaces itself with the command, so the
        // process the test started becomes the locker itself and a signal sent to it reaches the
        // locker. The environment passes through as well.
        dir_.writeFile("as-nobody.sh",
                       "#!/bin/sh\nexport HOME=" + home_ + " XDG_RUNTIME_DIR=" + runtime +
                           "\nexec setpriv --reuid=65534 --regid=65534 --clear-groups -- \"$@\"\n",
                       true);
    }

    std::unique_ptr<Process> asNobody(std::vector<std::string> args,
                                      std::map<std::string, std::optional<std::string>> env = {}) {
        LaunchOptions options;
        options.args = std::move(args);
        options.env = std::move(env);
        options.program = "as-nobody.sh";
        return dir_.start(server_, options);
    }

    // Waits for the command to end, so it suits only commands that return by themselves, not a
    // daemon.
    bool runAsNobody(std::vector<std::string> args) {
        const ExitStatus status = asNobody(std::move(args))->wait();
        return status.exited && status.code == 0;
    }

    void expectPictureMoving() {
        Point first{-1, -1};
        const bool shown =
            waitUntil([&] { return (first = findGreen(server_.screenshot())).x >= 0; });
        if (!shown) {
            server_.screenshot().savePng(::testing::TempDir() + "kelvaro-host-no-picture.png");
        }
        ASSERT_TRUE(shown) << "no picture on the locker's screen";
        EXPECT_TRUE(waitUntil([&] {
            const Point now = findGreen(server_.screenshot());
            // Without the check on x, a screenshot with no picture would give (-1, -1), differ
            // from the first position and count as movement.
            return now.x >= 0 && now != first;
        })) << "the picture stands still";
    }

    void expectGoneWithinASecond() {
        EXPECT_TRUE(waitUntil(
            [&] {
                // Both must hold in the same poll: a process may be gone while its last frame
                // still shows, or the reverse.
                return runningCopies(dir_.programPath()) == 0 &&
                       findGreen(server_.screenshot()).x < 0;
            },
            1000ms))
            << runningCopies(dir_.programPath()) << " copies left";
    }

    XServer server_{XServer::Options{640, 480, false}};
    ProgramDir dir_;
    std::string home_;
};

TEST_F(HostsTest, XscreensaverShowsThePictureAndEndsItOnDeactivation) {
    if (!installed("xscreensaver") || !installed("xscreensaver-command")) {
        GTEST_SKIP() << "xscreensaver is not installed";
    }
    // Mode one with selected 0 runs the first entry of programs, the only one here. With lock off,
    // deactivation asks for no password, and the half-hour timeout leaves activation to the
    // command below. The doubled backslash puts a literal \n in the file, which ends a program
    // entry there.
    const std::string settings = "mode: one\nselected: 0\nlock: False\nsplash: False\n"
                                 "fade: False\nunfade: False\ntimeout: 0:30:00\n"
                                 "dpmsEnabled: False\nprograms: " +
                                 dir_.programPath() + " \\n\n";
    const std::string file = home_ + "/.xscreensaver";
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(settings.c_str(), out);
    std::fclose(out);
    ASSERT_EQ(chown(file.c_str(), Nobody, Nobody), 0);

    const std::unique_ptr<Process> daemon = asNobody({"xscreensaver", "-no-splash"});
    // The daemon needs time to come up, and -time succeeds only once it answers; an -activate sent
    // sooner would fail.
    ASSERT_TRUE(waitUntil(
        [&] {
            return runAsNobody({"xscreensaver-command", "-time"});
        },
        10000ms, 100ms))
        << daemon->standardError();
    ASSERT_TRUE(runAsNobody({"xscreensaver-command", "-activate"}));
    expectPictureMoving();
    EXPECT_EQ(runningCopies(dir_.programPath()), 1);
    ASSERT_TRUE(runAsNobody({"xscreensaver-command", "-deactivate"}));
    expectGoneWithinASecond();
    // Deactivation ends just the saver; the daemon runs on until told to exit, and the wait below
    // depends on that.
    runAsNobody({"xscreensaver-command", "-exit"});
    daemon->wait();
}

TEST_F(HostsTest, XsecurelockShowsThePicture) {
    if (!installed("xsecurelock")) {
        GTEST_SKIP() << "xsecurelock is not installed";
    }
    const std::unique_ptr<Process> locker =
        asNobody({"xsecurelock"},
                 {{"XSECURELOCK_SAVER", dir_.programPath()}, {"XSECURELOCK_NO_COMPOSITE", "1"}});
    expectPictureMoving();
    EXPECT_EQ(runningCopies(dir_.programPath()), 1);
    locker->signal(SIGTERM);
    expectGoneWithinASecond();
    locker->wait();
}

} // namespace
} // namespace e2e
