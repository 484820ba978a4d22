// The saver shown by the real screen lockers from Debian, xscreensaver, xsecurelock and MATE's
// screen saver, each run as an unprivileged user with a home of its own on the test's X server.
#include "harness/Harness.h"

#include <gtest/gtest.h>

// After GoogleTest, whose headers the X macros would break.
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The live processes that run the program file, by id.
std::vector<pid_t> runningPids(const std::string& program) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (const dirent* entry = readdir(proc)) {
        char exe[4096];
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        const ssize_t length = readlink(link.c_str(), exe, sizeof exe - 1);
        if (length > 0 && std::string(exe, static_cast<std::size_t>(length)) == program) {
            pids.push_back(std::atoi(entry->d_name));
        }
    }
    closedir(proc);
    return pids;
}

int runningCopies(const std::string& program) {
    return static_cast<int>(runningPids(program).size());
}

// The value of one variable in a process's environment, or nullopt.
std::optional<std::string> environmentValue(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
    std::string entry;
    while (std::getline(in, entry, '\0')) {
        if (entry.rfind(name + "=", 0) == 0) {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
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

    void expectGoneWithinASecond() { expectGoneWithinASecond(dir_.programPath()); }
    void expectGoneWithinASecond(const std::string& program) {
        EXPECT_TRUE(waitUntil(
            [&] { return runningCopies(program) == 0 && findGreen(server_.screenshot()).x < 0; },
            1000ms))
            << runningCopies(program) << " copies left";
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

// MATE's screen saver lists the entries of applications/screensavers under its data
// directories, and runs only programs in the directories of xscreensaver's savers. The install
// rules lay out the saver for /usr in a staging directory, which the screen saver reads as a data
// directory; in a mount namespace of its own, the saver's directory holds the staged link.
TEST_F(HostsTest, MateScreensaverListsTheInstalledEntryAndShowsThePictureInItsWindow) {
    for (const char* program :
         {"mate-screensaver", "mate-screensaver-command", "gsettings", "dbus-daemon", "unshare"}) {
        if (!installed(program)) {
            GTEST_SKIP() << program << " is not installed (Debian: mate-screensaver)";
        }
    }
    const std::filesystem::path root = std::filesystem::path(dir_.path()).parent_path();
    const std::string stage = (root / "stage").string();
    const std::string build = std::filesystem::path(KELVARO_BINARY).parent_path().string();
    const std::string install = "DESTDIR='" + stage + "' cmake --install '" + build +
                                "' --component Unspecified --prefix /usr >'" + root.string() +
                                "/install.log' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    const std::string program = stage + "/usr/lib/kelvaro/kelvaro";
    ASSERT_TRUE(
        std::filesystem::exists(stage + "/usr/share/applications/screensavers/kelvaro.desktop"))
        << "the install lays out no entry for the lists of screen savers";
    // The staged program's directory is root's, so the user's own settings count.
    FILE* ini = std::fopen((home_ + "/.config/kelvaro/kelvaro.ini").c_str(), "w");
    ASSERT_NE(ini, nullptr);
    std::fputs(("[Bitmap]\nBitmapFileName=" + dir_.filePath("green.bmp") + "\n").c_str(), ini);
    std::fclose(ini);

    const std::string bus = "unix:path=" + home_ + "/bus";
    const std::map<std::string, std::optional<std::string>> session{
        {"DBUS_SESSION_BUS_ADDRESS", bus}, {"XDG_CURRENT_DESKTOP", "MATE"}};
    const std::unique_ptr<Process> daemon =
        asNobody({"dbus-daemon", "--session", "--nofork", "--address=" + bus});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(home_ + "/bus"); }))
        << daemon->standardError();
    const auto setting = [&](const std::string& key, const std::string& value) {
        const ExitStatus status =
            asNobody({"gsettings", "set", "org.mate.screensaver", key, value}, session)->wait();
        return status.exited && status.code == 0;
    };
    ASSERT_TRUE(setting("mode", "single"));
    ASSERT_TRUE(setting("themes", "['screensavers-kelvaro']"));
    // Unlocking would ask nobody's password.
    ASSERT_TRUE(setting("lock-enabled", "false"));

    const std::string hooks = "/usr/libexec/xscreensaver";
    dir_.writeFile("mate-screensaver.sh",
                   "#!/bin/sh\nset -e\nmount -t tmpfs -o mode=0755 none " + hooks + "\nln -s " +
                       program + " " + hooks +
                       "/kelvaro\nexec \"$(dirname \"$0\")/as-nobody.sh\" " +
                       "mate-screensaver --no-daemon\n",
                   true);
    LaunchOptions options{.program = "mate-screensaver.sh"};
    options.env = session;
    options.env["XDG_DATA_DIRS"] = stage + "/usr/share:/usr/share";
    options.wrapper = {"unshare", "-m", "--propagation", "private"};
    const std::unique_ptr<Process> saver = dir_.start(server_, options);
    ASSERT_TRUE(waitUntil(
        [&] {
            return asNobody({"mate-screensaver-command", "--query"}, session)->wait().code == 0;
        },
        10000ms, 100ms))
        << saver->standardError();
    ASSERT_TRUE(asNobody({"mate-screensaver-command", "--activate"}, session)->wait().code == 0);
    expectPictureMoving();
    const std::vector<pid_t> copies = runningPids(program);
    ASSERT_EQ(copies.size(), 1u) << saver->standardError();
    const std::optional<std::string> window = environmentValue(copies[0], "XSCREENSAVER_WINDOW");
    ASSERT_TRUE(window.has_value()) << "the saver runs without a window of the screen saver's";
    // The screen saver's window covers the screen, so the picture seen is the saver's in it.
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(server_.display(), std::strtoul(window->c_str(), nullptr, 0),
                                   &attributes),
              0)
        << "no window " << *window;
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);
    ASSERT_TRUE(asNobody({"mate-screensaver-command", "--deactivate"}, session)->wait().code == 0);
    expectGoneWithinASecond(program);
}

} // namespace
} // namespace e2e
