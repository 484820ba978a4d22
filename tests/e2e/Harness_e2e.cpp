// Checks the end-to-end harness on its own, with windows and programs of the test's making, so
// that a failing end-to-end test points at the program and not at the harness.
#include "harness/Harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

// After GoogleTest, whose headers the X macros would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

namespace e2e {
namespace {

// Each colour is held twice, once as the pixel value given to the X server for a window's
// background and once as the Rgb compared with a screenshot. 0xff0000 and {255, 0, 0} agree on a
// screen that stores red in the high byte of 24 bits, so change the two forms together.
constexpr unsigned long RedPixel = 0xff0000;
constexpr unsigned long GreenPixel = 0x00ff00;
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Green{0, 255, 0};

// A window on a connection of its own, the way a program's window would be.
class ClientWindow {
public:
    // A constructor cannot use ASSERT_TRUE, so a failed connection is recorded with ADD_FAILURE
    // and leaves display_ null and window_ None. The destructor allows for that state; unmap and
    // waitForEvent need a live connection.
    ClientWindow(const XServer& server, const std::string& caption, const Geometry& where,
                 unsigned long pixel, bool netNameOnly = false) {
        display_ = XOpenDisplay(server.displayName().c_str());
        if (display_ == nullptr) {
            ADD_FAILURE() << "cannot connect to " << server.displayName();
            return;
        }
        // With a border width of 0 the window covers exactly the rectangle asked for, which the
        // pixel counts rely on. The server paints the background itself, so no drawing code is
        // needed.
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), where.x, where.y,
                                      static_cast<unsigned>(where.width),
                                      static_cast<unsigned>(where.height), 0, 0, pixel);
        // The server sends a client only the event types it selected, so a type missing here would
        // make waitForEvent time out.
        XSelectInput(display_, window_,
                     PointerMotionMask | KeyPressMask | ButtonPressMask | ExposureMask);
        if (netNameOnly) {
            // WM_NAME stays unset on this path, so finding the window proves that the harness
            // reads _NET_WM_NAME. The length is in bytes: "Harness Probe \xc3\xa9" is 15
            // characters but 16 bytes.
            Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
            Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
            XChangeProperty(display_, window_, name, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(caption.data()),
                            static_cast<int>(caption.size()));
        } else {
            XStoreName(display_, window_, caption.c_str());
        }
        // Asks a window manager to keep the place and size given.
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = where.x;
        hints.y = where.y;
        hints.width = where.width;
        hints.height = where.height;
        // Hints go in before the map request, because that is when a window manager reads them to
        // place the window.
        XSetWMNormalHints(display_, window_, &hints);
        XMapWindow(display_, window_);
        // Waits until the server has handled the requests above, since the harness looks from
        // another connection and could otherwise ask before the window exists.
        XSync(display_, False);
    }
    // Closing the connection also destroys the window, so it needs no separate call.
    ~ClientWindow() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    // A copy would close the same connection twice.
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;

    Window id() const { return window_; }
    void unmap() {
        XUnmapWindow(display_, window_);
        XSync(display_, False);
    }
    // The next event of the type, skipping others.
    std::optional<XEvent> waitForEvent(int type) {
        // Skipped events are gone for good, so a test must wait for types in the order it causes
        // them. The result is empty if none arrives before waitUntil gives up.
        std::optional<XEvent> found;
        waitUntil([&] {
            // XPending keeps XNextEvent from blocking past the time limit. The loop stops at the
            // first match and leaves later events queued for the next call.
            while (!found && XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == type) {
                    found = event;
                }
            }
            return found.has_value();
        });
        return found;
    }

private:
    Display* display_ = nullptr;
    Window window_ = None;
};

// No window manager runs here, so windows sit exactly where they were requested and screenshots
// can be checked to the pixel.
TEST(HarnessTest, FindsWindowsByEitherNameAndReadsTheirPlaceAndPixels) {
    XServer server({.width = 800, .height = 600});
    ASSERT_TRUE(server.ok());
    EXPECT_FALSE(server.hasWindowManager());
    ClientWindow red(server, "Harness Probe", {100, 50, 200, 100}, RedPixel);
    // This caption begins with the whole of the red window's, so a prefix match would confuse the
    // two.
    ClientWindow green(server, "Harness Probe \xc3\xa9", {400, 300, 100, 80}, GreenPixel, true);

    std::optional<Window> redWindow = server.waitForWindow("Harness Probe");
    ASSERT_TRUE(redWindow);
    EXPECT_EQ(*redWindow, red.id());
    std::optional<Window> greenWindow = server.waitForWindow("Harness Probe \xc3\xa9");
    ASSERT_TRUE(greenWindow);
    EXPECT_EQ(*greenWindow, green.id());
    EXPECT_TRUE(server.findWindows("Harness").empty()) << "a caption must match in full";
    EXPECT_EQ(server.geometry(red.id()), (Geometry{100, 50, 200, 100}));
    EXPECT_EQ(server.geometry(green.id()), (Geometry{400, 300, 100, 80}));
    EXPECT_TRUE(server.isMapped(red.id()));

    // Mapped is not yet drawn: wait for the server to paint the background.
    ASSERT_TRUE(waitUntil([&] { return server.screenshot().pixel(150, 80) == Red; }));
    Screenshot shot = server.screenshot();
    EXPECT_EQ(shot.width(), 800);
    EXPECT_EQ(shot.height(), 600);
    EXPECT_EQ(shot.count({100, 50, 200, 100}, Red), 200 * 100);
    // The same count over the whole screen as inside the window shows that no red lies outside it.
    EXPECT_EQ(shot.count({0, 0, 800, 600}, Red), 200 * 100);
    EXPECT_EQ(shot.count({400, 300, 100, 80}, Green), 100 * 80);
    // The red window spans x 100 to 299 and y 50 to 149, so these points lie just left of it and
    // just past its far corner.
    EXPECT_NE(shot.pixel(99, 50), Red);
    EXPECT_NE(shot.pixel(300, 150), Red);

    std::string png = testing::TempDir() + "harness-shot.png";
    ASSERT_TRUE(shot.savePng(png));
    std::ifstream file(png, std::ios::binary);
    char magic[4] = {};
    file.read(magic, 4);
    // The first byte of a PNG file is not a letter, so bytes 1 to 3 are compared. A failed read
    // leaves zeros, which do not match.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::remove(png.c_str());

    red.unmap();
    // Gone means no longer shown: the wait succeeds although findWindows still lists the window.
    EXPECT_TRUE(server.waitForWindowGone("Harness Probe"));
    EXPECT_FALSE(server.isMapped(red.id()));
    EXPECT_EQ(server.findWindows("Harness Probe").size(), 1u) << "an unmapped window still exists";
    // The green window is still mapped, so this wait has to run out; the short limit keeps the
    // test quick.
    EXPECT_FALSE(server.waitForWindowGone(green.id(), 100ms));
}

// The steps build on each other: the pointer position left by the last move decides where the
// click at the end lands.
TEST(HarnessTest, SendsPointerKeysAndButtonsThatAWindowReceives) {
    XServer server;
    ASSERT_TRUE(server.ok());
    ClientWindow client(server, "Input Probe", {100, 50, 200, 100}, RedPixel);
    ASSERT_TRUE(server.waitForWindow("Input Probe"));

    server.movePointer(150, 80);
    EXPECT_EQ(server.pointer(), (Point{150, 80}));
    std::optional<XEvent> motion = client.waitForEvent(MotionNotify);
    ASSERT_TRUE(motion);
    // Event coordinates are relative to the window at (100, 50), so (150, 80) on the screen
    // arrives as (50, 30).
    EXPECT_EQ(motion->xmotion.x, 50);
    EXPECT_EQ(motion->xmotion.y, 30);
    server.movePointerBy(3, -2);
    EXPECT_EQ(server.pointer(), (Point{153, 78}));
    server.movePointerBy(-40, 15);
    EXPECT_EQ(server.pointer(), (Point{113, 93}));

    // Key events go to the window with the focus, so keys sent earlier could miss this one.
    ASSERT_TRUE(server.waitForFocus(client.id()));
    // The first two fields are what tapKey is given. The last two are what must arrive: the keysym
    // the key has without Shift, and the modifiers held when it was pressed.
    struct KeyCase {
        unsigned long sent;
        unsigned modifiers;
        unsigned long unshifted;
        unsigned state;
    };
    // XK_A and XK_exclam are sent with NoModifier yet expect ShiftMask, so tapKey has to add Shift
    // itself. XK_exclam is expected from the 1 key, which ties the table to a layout with that
    // pairing.
    const KeyCase keys[] = {
        {XK_a, NoModifier, XK_a, 0},
        {XK_a, ShiftKey, XK_a, ShiftMask},
        {XK_A, NoModifier, XK_a, ShiftMask},
        {XK_exclam, NoModifier, XK_1, ShiftMask},
        {XK_k, ControlKey | ShiftKey, XK_k, ControlMask | ShiftMask},
        {XK_q, AltKey, XK_q, Mod1Mask},
        {XK_Escape, NoModifier, XK_Escape, 0},
    };
    for (const KeyCase& key : keys) {
        server.tapKey(key.sent, key.modifiers);
        std::optional<XEvent> press = client.waitForEvent(KeyPress);
        ASSERT_TRUE(press) << "keysym 0x" << std::hex << key.sent;
        // The modifier presses come first.
        while (XLookupKeysym(&press->xkey, 0) != key.unshifted &&
               IsModifierKey(XLookupKeysym(&press->xkey, 0))) {
            // For Control+Shift+k this passes over the two modifier presses and stops at k.
            press = client.waitForEvent(KeyPress);
            ASSERT_TRUE(press);
        }
        EXPECT_EQ(XLookupKeysym(&press->xkey, 0), key.unshifted) << std::hex << key.sent;
        // The mask drops other state bits, such as locks and pointer buttons, that the cases say
        // nothing about.
        EXPECT_EQ(press->xkey.state & (ShiftMask | ControlMask | Mod1Mask), key.state)
            << std::hex << key.sent;
    }

    server.click(1);
    std::optional<XEvent> button = client.waitForEvent(ButtonPress);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->xbutton.button, 1u);
    // The moves ended at (113, 93), which is (13, 43) inside the window.
    EXPECT_EQ(button->xbutton.x, 13);
    EXPECT_EQ(button->xbutton.y, 43);
}

TEST(HarnessTest, FindsAReparentedWindowUnderAWindowManager) {
    XServer server({.windowManager = true});
    ASSERT_TRUE(server.ok());
    EXPECT_TRUE(server.hasWindowManager());
    ClientWindow client(server, "Managed Probe", {120, 90, 200, 100}, GreenPixel);
    std::optional<Window> window = server.waitForWindow("Managed Probe");
    ASSERT_TRUE(window);
    EXPECT_EQ(*window, client.id());

    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    // Only the parent matters here, but Xlib also allocates the list of children, which the caller
    // must free when there is one.
    ASSERT_TRUE(XQueryTree(server.display(), client.id(), &rootReturn, &parent, &children, &count));
    if (children != nullptr) {
        XFree(children);
    }
    EXPECT_NE(parent, server.root()) << "the window manager did not frame the window";

    std::optional<Geometry> where = server.geometry(client.id());
    ASSERT_TRUE(where);
    // Only the size is checked, because the frame may shift the window from the place it asked
    // for.
    EXPECT_EQ(where->width, 200);
    EXPECT_EQ(where->height, 100);
    // This also checks the reported place: the count reaches 200 * 100 only if the geometry is in
    // screen coordinates and the whole area is drawn.
    ASSERT_TRUE(waitUntil(
        [&] { return server.screenshot().count(*where, Green) == where->width * where->height; }));
    EXPECT_TRUE(server.waitForFocus(client.id()));
    server.tapKey(XK_z);
    std::optional<XEvent> press = client.waitForEvent(KeyPress);
    ASSERT_TRUE(press);
    EXPECT_EQ(XLookupKeysym(&press->xkey, 0), static_cast<KeySym>(XK_z));
}

// Each test gets its own server and directory. The directory is declared last and so is destroyed
// first, while the server still exists.
class HarnessProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests need not repeat
        // these checks.
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(dir_.ok());
    }
    XServer server_;
    ProgramDir dir_{""};
};

TEST_F(HarnessProcessTest, RunsAProgramWithItsOwnEnvironmentAndCapturesItsOutput) {
    // The script prints each argument in brackets on its own line, so lost leading blanks or a
    // split at the space would show. Exit code 3 cannot be mistaken for success or for a program
    // that was not found.
    dir_.writeFile("probe",
                   "#!/bin/sh\n"
                   "echo \"display=$DISPLAY\"\n"
                   "echo \"runtime=$XDG_RUNTIME_DIR\"\n"
                   "echo \"home=$HOME\"\n"
                   "echo \"platform=$QT_QPA_PLATFORM\"\n"
                   "echo \"cwd=$(pwd)\"\n"
                   "for word in \"$@\"; do echo \"arg=[$word]\"; done\n"
                   "echo oops >&2\n"
                   "exit 3\n",
                   true);
    auto run = dir_.start(server_, {.args = {"/C", " \ttwo words"}, .program = "probe"});
    ExitStatus status = run->wait();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 3);
    std::string out = run->standardOutput();
    EXPECT_NE(out.find("display=" + server_.displayName() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("runtime=" + dir_.runtimeDir() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("platform=xcb\n"), std::string::npos) << out;
    EXPECT_NE(out.find("arg=[/C]\narg=[ \ttwo words]\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("cwd=" + dir_.path() + "\n"), std::string::npos)
        << "the run must not start in the program's directory";
    // The home directory's value is left open; it only must not be empty.
    EXPECT_EQ(out.find("home=\n"), std::string::npos) << out;
    EXPECT_EQ(run->standardError(), "oops\n");

    struct stat info {};
    ASSERT_EQ(stat(dir_.runtimeDir().c_str(), &info), 0);
    // The XDG specification wants the runtime directory open to its owner alone. The mask removes
    // the file type bits from the mode.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    std::string other = dir_.makeRuntimeDir();
    EXPECT_NE(other, dir_.runtimeDir());
    // Started without a server, the run must see no display, and nullopt takes away the platform
    // value that the first run got by default. The shell prints an unset variable as empty.
    auto bare = dir_.start(
        {.env = {{"QT_QPA_PLATFORM", std::nullopt}}, .runtimeDir = other, .program = "probe"});
    EXPECT_EQ(bare->wait().code, 3);
    out = bare->standardOutput();
    EXPECT_NE(out.find("display=\n"), std::string::npos) << out;
    EXPECT_NE(out.find("platform=\n"), std::string::npos) << out;
    EXPECT_NE(out.find("runtime=" + other + "\n"), std::string::npos) << out;
}

TEST_F(HarnessProcessTest, SignalsAndKillsARunThatDoesNotEnd) {
    // exec replaces the shell with sleep, so a signal reaches the sleeping process itself and no
    // child is left behind.
    dir_.writeFile("sleeper", "#!/bin/sh\nexec sleep 30\n", true);
    auto signalled = dir_.start(server_, {.program = "sleeper"});
    EXPECT_FALSE(signalled->waitForExit(100ms));
    EXPECT_TRUE(signalled->running());
    signalled->signal(SIGTERM);
    ExitStatus status = signalled->wait();
    // A process ended by a signal has no exit code, so exited is false and the signal is reported
    // instead.
    EXPECT_FALSE(status.exited);
    EXPECT_EQ(status.signal, SIGTERM);
    EXPECT_FALSE(signalled->running());

    auto stuck = dir_.start(server_, {.program = "sleeper"});
    // The timeout is itself reported as a test failure. This macro catches it and fails only if
    // that report is absent or worded differently.
    EXPECT_NONFATAL_FAILURE(stuck->wait(200ms), "did not end within 200 ms");
    ASSERT_TRUE(stuck->status());
    EXPECT_TRUE(stuck->status()->timedOut);
    EXPECT_EQ(stuck->status()->signal, SIGKILL);

    auto missing = dir_.start(server_, {.program = "no-such-program"});
    // A program that cannot be found shows up as exit code 127, the shell's convention, and not as
    // a failure of start.
    EXPECT_EQ(missing->wait().code, 127);
}

// cat suits this test because it opens the file it is given once and prints it unchanged.
TEST(HarnessDirTest, CopiesAProgramAndSeesWhoOpensAFile) {
    ProgramDir dir("/bin/cat");
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir.programPath(), dir.path() + "/cat");
    struct stat info {};
    ASSERT_EQ(stat(dir.programPath().c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);

    dir.writeIni("[Animation]\nTimerInterval=10\n");
    EXPECT_EQ(dir.readFile("kelvaro.ini"), "[Animation]\nTimerInterval=10\n");
    EXPECT_TRUE(dir.exists("kelvaro.ini"));
    EXPECT_FALSE(dir.exists("quarn4.bmp"));
    // The watch begins after the file was written and read back, so those opens are not counted.
    FileOpenWatch watch(dir.path(), "kelvaro.ini");
    ASSERT_TRUE(watch.ok());
    // Creating another file in the watched directory must leave the count at 0.
    dir.copyFile("/bin/true", "other");
    EXPECT_EQ(watch.opens(), 0);

    auto run = dir.start({.args = {dir.filePath("kelvaro.ini")}});
    EXPECT_EQ(run->wait().code, 0);
    EXPECT_EQ(run->standardOutput(), "[Animation]\nTimerInterval=10\n");
    // The count is read after the run has ended, so the program's open has already happened.
    EXPECT_EQ(watch.opens(), 1);
}

} // namespace
} // namespace e2e
