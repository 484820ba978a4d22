// The installed program: what `cmake --install` lays out under a prefix, and that the program
// started through its link in bin shows the default picture, reads its settings beside its real
// file, and bears the icon that the desktop entry names.
#include "harness/Harness.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

// After GoogleTest, whose headers the X macros would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr Rgb Yellow{255, 255, 0};
// The default picture is 360 x 240; its rounded corners and soft edges are black.
constexpr int DefaultPictureArea = 360 * 240;
constexpr int FullPictureAtLeast = DefaultPictureArea * 95 / 100;
// The error picture is 282 x 40, yellow but for its text.
constexpr int ErrorPictureYellowAtLeast = 282 * 40 / 2;

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string readText(const fs::path& path) {
    return readFileText(path.string()).value_or("");
}

// Runs a shell command; gives its exit code, with its output in log.
int run(const std::string& command, const fs::path& log) {
    const int status = std::system((command + " >" + shellQuoted(log.string()) + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The prefix is the directory a ProgramDir would put the program in; the program goes where the
// install puts it.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        prefix_ = dir_.path();
        const fs::path build = fs::path(KELVARO_BINARY).parent_path();
        const fs::path log = prefix_ + "/../install.log";
        // Naming the one component that every install rule has keeps the build's own
        // install_manifest.txt, which lists the user's real install, as it is.
        ASSERT_EQ(run("cmake --install " + shellQuoted(build.string()) +
                          " --component Unspecified --prefix " + shellQuoted(prefix_),
                      log),
                  0)
            << readText(log);
    }

    // The whole screen's pixels of one colour, or of any colour but black.
    static int pixels(const Screenshot& shot, std::optional<Rgb> colour = std::nullopt) {
        const Geometry screen{0, 0, shot.width(), shot.height()};
        return colour ? shot.count(screen, *colour)
                      : shot.width() * shot.height() - shot.count(screen, Black);
    }

    // Starts the saver through the link and waits until its picture shows as condition wants.
    std::unique_ptr<Process> startThroughLink(const std::function<bool(const Screenshot&)>& shows) {
        auto saver = dir_.start(server_, {.program = "bin/kelvaro"});
        std::optional<Window> window = server_.waitForWindow(SaverCaption);
        EXPECT_TRUE(window) << "stderr: " << saver->standardError();
        if (window) {
            EXPECT_TRUE(waitUntil([&] { return shows(server_.screenshot()); }))
                << "the saver shows " << pixels(server_.screenshot()) << " coloured pixels, "
                << pixels(server_.screenshot(), Yellow) << " of them yellow";
        }
        return saver;
    }

    XServer server_;
    ProgramDir dir_{""};
    std::string prefix_;
};

TEST_F(InstallTest, LaysOutTheProgramItsPictureItsLinkItsIconAndItsDesktopEntry) {
    const fs::path program = prefix_ + "/lib/kelvaro/kelvaro";
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/lib/kelvaro/quarn4.bmp"));
    EXPECT_FALSE(fs::exists(prefix_ + "/lib/kelvaro/kelvaro.ini"))
        << "the settings file comes with the first Apply, so that an install keeps it";

    const fs::path link = prefix_ + "/bin/kelvaro";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/kelvaro/kelvaro"))
        << "a relative link keeps working when the prefix moves";

    // The PNG's header: 32 x 32, 8-bit RGBA.
    const std::string png = readText(prefix_ + "/share/icons/hicolor/32x32/apps/kelvaro.png");
    ASSERT_GE(png.size(), 26u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));

    const std::string entry = readText(prefix_ + "/share/applications/kelvaro.desktop");
    for (const std::string& line : std::vector<std::string>{
             "Name=Kelvaro", "Icon=kelvaro", "Exec=" + link.string() + " /C",
             "Exec=" + link.string(), "TryExec=" + link.string(), "X-Kelvaro-Version=1.2"}) {
        EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << entry;
    }
}

// The lockers run the saver through links of their own; each must reach the real file, whose
// directory holds the picture. The manual pages and the metainfo go where man and the software
// centres look.
TEST_F(InstallTest, TheLockersLinksTheManualPageAndTheMetainfoAreInPlace) {
    const fs::path program = fs::canonical(prefix_ + "/lib/kelvaro/kelvaro");
    for (const char* link : {"libexec/xscreensaver/kelvaro", "lib/xscreensaver/kelvaro",
                             "libexec/xsecurelock/saver_kelvaro"}) {
        const fs::path path = prefix_ + "/" + link;
        ASSERT_TRUE(fs::is_symlink(path)) << link;
        EXPECT_TRUE(fs::read_symlink(path).is_relative()) << link;
        EXPECT_EQ(fs::canonical(path), program) << link;
    }
    const std::string description = readText(prefix_ + "/share/xscreensaver/config/kelvaro.xml");
    EXPECT_NE(description.find("<screensaver name=\"kelvaro\" _label=\"Kelvaro\">"),
              std::string::npos)
        << description;
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/share/man/man6/kelvaro.6"));
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/share/metainfo/org.example.kelvaro.metainfo.xml"));
}

// The large icon is the small one's drawing, each pixel a square of 4 x 4.
TEST_F(InstallTest, TheLargeIconIsTheSmallOnesDrawingEnlarged) {
    const std::string icons = prefix_ + "/share/icons/hicolor/";
    const std::string large = readText(icons + "128x128/apps/kelvaro.png");
    ASSERT_GE(large.size(), 26u);
    EXPECT_EQ(large.substr(16, 8), std::string("\0\0\0\x80\0\0\0\x80", 8));
    const fs::path log = prefix_ + "/../compare.log";
    EXPECT_EQ(run("/usr/bin/convert " + shellQuoted(icons + "128x128/apps/kelvaro.png") +
                      " -sample 32x32 png:- | /usr/bin/compare -metric AE " +
                      shellQuoted(icons + "32x32/apps/kelvaro.png") + " png:- null:",
                  log),
              0)
        << readText(log);
    EXPECT_EQ(readText(log), "0");
}

// MATE's and XFCE's screen savers list the entries under applications/screensavers, and run
// only programs in the directories of xscreensaver's savers.
TEST_F(InstallTest, TheEntryForTheDesktopsListsOfScreenSaversNamesTheLockersLink) {
    const std::string entry =
        readText(prefix_ + "/share/applications/screensavers/kelvaro.desktop");
    const std::string hook = prefix_ + "/libexec/xscreensaver/kelvaro";
    for (const std::string& line :
         std::vector<std::string>{"Type=Application", "Name=Kelvaro", "Exec=" + hook,
                                  "TryExec=" + hook, "StartupNotify=false", "Terminal=false",
                                  "Categories=Screensaver;", "OnlyShowIn=MATE;XFCE;"}) {
        EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << entry;
    }
    EXPECT_NE(entry.find("\nComment="), std::string::npos) << entry;
}

TEST_F(InstallTest, TheDesktopEntriesValidate) {
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "desktop-file-validate is not installed (Debian: desktop-file-utils)";
    }
    const fs::path log = prefix_ + "/../validate.log";
    EXPECT_EQ(
        run("desktop-file-validate " + shellQuoted(prefix_ + "/share/applications/kelvaro.desktop"),
            log),
        0)
        << readText(log);
    EXPECT_EQ(readText(log), "");
    // Screensaver is a category of its own, which desktop-file-validate hints is no main one.
    const std::string saverList = prefix_ + "/share/applications/screensavers/kelvaro.desktop";
    EXPECT_EQ(run("desktop-file-validate " + shellQuoted(saverList), log), 0) << readText(log);
    std::istringstream lines(readText(log));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.find(": hint: "), std::string::npos) << line;
    }
}

// The idle watcher's unit and autostart entry start the installed program, which finds the
// saver beside its real file when started through its link.
TEST_F(InstallTest, TheIdleWatcherStartsFromItsUnitItsEntryAndItsLink) {
    const std::string program = prefix_ + "/lib/kelvaro/kelvaro-idle";
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(fs::read_symlink(prefix_ + "/bin/kelvaro-idle"),
              fs::path("../lib/kelvaro/kelvaro-idle"));
    const std::string unit = readText(prefix_ + "/lib/systemd/user/kelvaro-idle.service");
    EXPECT_NE(unit.find("\nExecStart=" + program + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nPartOf=graphical-session.target\n"), std::string::npos) << unit;
    const fs::path entry = prefix_ + "/etc/xdg/autostart/kelvaro-idle.desktop";
    EXPECT_NE(readText(entry).find("\nExec=" + program + " --autostart\n"), std::string::npos)
        << readText(entry);
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
        const fs::path log = prefix_ + "/../validate-idle.log";
        EXPECT_EQ(run("desktop-file-validate " + shellQuoted(entry.string()), log), 0)
            << readText(log);
    }

    ASSERT_TRUE(server_.ok());
    LaunchOptions options{.args = {"--after", "1", "--verbose"}, .program = "bin/kelvaro-idle"};
    // No session bus, and none that libdbus would start for the display.
    options.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
    auto watcher = dir_.start(server_, options);
    EXPECT_TRUE(server_.waitForWindow(SaverCaption)) << watcher->standardError();
    EXPECT_NE(watcher->standardError().find("starting " + prefix_ + "/lib/kelvaro/kelvaro\n"),
              std::string::npos)
        << watcher->standardError();
    server_.tapKey(XK_space);
    EXPECT_TRUE(server_.waitForWindowGone(SaverCaption));
    watcher->signal(SIGTERM);
    EXPECT_EQ(watcher->wait().code, 0);
}

TEST_F(InstallTest, TheLinkStartsTheSaverWithTheDefaultPicture) {
    ASSERT_TRUE(server_.ok());
    auto saver = startThroughLink([](const Screenshot& shot) {
        return pixels(shot) >= FullPictureAtLeast && pixels(shot) <= DefaultPictureArea;
    });
    EXPECT_EQ(pixels(server_.screenshot(), Yellow), 0) << "the error picture shows";
}

TEST_F(InstallTest, TheProgramReadsTheSettingsBesideItsRealFileNotBesideTheLink) {
    ASSERT_TRUE(server_.ok());
    dir_.writeFile("lib/kelvaro/kelvaro.ini", "[Bitmap]\nBitmapFileName=missing.bmp\n");
    dir_.writeFile("bin/kelvaro.ini",
                   "[Bitmap]\nBitmapFileName=" + prefix_ + "/lib/kelvaro/quarn4.bmp\n");
    auto saver = startThroughLink(
        [](const Screenshot& shot) { return pixels(shot, Yellow) >= ErrorPictureYellowAtLeast; });
}

// The icon the window bears, from its _NET_WM_ICON property: width, height, then ARGB pixels.
std::vector<unsigned long> windowIcon(const XServer& server, Window window) {
    Display* display = server.display();
    Atom property = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> icon;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        format == 32 && data != nullptr) {
        // Xlib hands 32-bit items over as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        icon.assign(items, items + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return icon;
}

TEST_F(InstallTest, TheWindowBearsTheInstalledIcon) {
    ASSERT_TRUE(server_.ok());
    auto saver = dir_.start(server_, {.program = "bin/kelvaro"});
    std::optional<Window> window = server_.waitForWindow(SaverCaption);
    ASSERT_TRUE(window) << "stderr: " << saver->standardError();

    const std::vector<unsigned long> icon = windowIcon(server_, *window);
    ASSERT_GE(icon.size(), 2u);
    ASSERT_EQ(icon[0], 32u);
    ASSERT_EQ(icon[1], 32u);
    ASSERT_GE(icon.size(), 2u + 32 * 32);

    const fs::path rgba = prefix_ + "/../icon.rgba";
    const fs::path log = prefix_ + "/../convert.log";
    ASSERT_EQ(run("/usr/bin/convert " +
                      shellQuoted(prefix_ + "/share/icons/hicolor/32x32/apps/kelvaro.png") +
                      " -depth 8 rgba:" + shellQuoted(rgba.string()),
                  log),
              0)
        << readText(log);
    const std::string installed = readText(rgba);
    ASSERT_EQ(installed.size(), 32u * 32 * 4);

    std::set<uint32_t> colours;
    int differences = 0;
    for (std::size_t i = 0; i < 32 * 32; ++i) {
        const auto byte = [&](std::size_t k) {
            return static_cast<uint32_t>(static_cast<uint8_t>(installed[i * 4 + k]));
        };
        const uint32_t alpha = byte(3);
        EXPECT_TRUE(alpha == 0 || alpha == 255) << "pixel " << i << " is half transparent";
        const uint32_t expected =
            alpha == 0 ? 0 : 0xFF000000u | byte(0) << 16 | byte(1) << 8 | byte(2);
        const uint32_t shown = static_cast<uint32_t>(icon[2 + i]);
        differences += (alpha == 0 ? shown >> 24 != 0 : shown != expected) ? 1 : 0;
        if (alpha != 0) {
            colours.insert(expected);
        }
    }
    EXPECT_EQ(differences, 0) << "the window's icon differs from the installed one";
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GE(colours.size(), 8u) << "a 16-colour icon that uses few of them";
}

} // namespace
} // namespace e2e
