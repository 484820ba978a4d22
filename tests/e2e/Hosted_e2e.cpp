// The saver hosted in a window that a screen locker gives it (XSCREENSAVER_WINDOW), here a
// window of the test's own: drawn into and nowhere else, several copies at once, small
// windows, resizes, the window's end, the termination signal and values that name no window.
#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <thread>

namespace e2e {
namespace {

constexpr Rgb Green{0, 255, 0};
constexpr Rgb Red{255, 0, 0};

std::string settings(int step) {
    return settingsText({.step = step});
}

std::string hexId(Window window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// Where the green picture shows within area, in screen coordinates; width 0 when nowhere.
Geometry greenIn(const Screenshot& shot, const Geometry& area) {
    return colourArea(shot, Green, area).box;
}

// The viewable windows at the top of the tree.
std::set<Window> viewableTopLevels(const XServer& server) {
    std::set<Window> found;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(server.display(), server.root(), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(server.display(), children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found.insert(children[i]);
            }
        }
        XFree(children);
    }
    return found;
}

class HostedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(dir_.ok());
        writePicture(40, 30);
        dir_.writeIni(settings(1));
    }

    void writePicture(int width, int height) {
        dir_.writeFile("green.bmp", solidBmp(width, height, Green));
    }

    std::unique_ptr<Process> startIn(const ColourWindow& window,
                                     std::vector<std::string> args = {}) {
        LaunchOptions options;
        options.args = std::move(args);
        options.env["XSCREENSAVER_WINDOW"] = hexId(window.id());
        return dir_.start(server_, options);
    }

    // Waits until the picture shows in the window, and gives the first screenshot showing it.
    Screenshot waitForPicture(const ColourWindow& window) {
        Screenshot shot;
        const bool shown = waitUntil([&] {
            shot = server_.screenshot();
            return greenIn(shot, window.geometry()).width > 0;
        });
        if (!shown) {
            shot.savePng(::testing::TempDir() + "kelvaro-hosted-no-picture.png");
        }
        EXPECT_TRUE(shown) << "no picture in the window";
        return shot;
    }

    XServer server_{XServer::Options{640, 480, false}};
    ProgramDir dir_;
};

TEST_F(HostedTest, DrawsIntoTheWindowAloneAndLeavesTheScreenAndTheSettingsAsTheyWere) {
    const ColourWindow host(server_, Geometry{100, 80, 300, 200}, Red);
    const std::set<Window> before = viewableTopLevels(server_);
    const Screenshot empty = server_.screenshot();
    const std::optional<std::string> ini = dir_.readFile("kelvaro.ini");
    // A locker may pass words of its own; anything but "/C" is the saver.
    const std::unique_ptr<Process> saver = startIn(host, {"-root"});
    waitForPicture(host);
    // Past the first frame, which erases the whole window.
    std::this_thread::sleep_for(200ms);
    const Screenshot shot = server_.screenshot();
    const Geometry& inside = host.geometry();
    const Geometry picture = greenIn(shot, inside);
    EXPECT_EQ(picture.width, 40);
    EXPECT_EQ(picture.height, 30);
    EXPECT_EQ(shot.count(inside, Green) + shot.count(inside, Black), 300 * 200)
        << "nothing but black around the picture";
    int changedOutside = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            changedOutside += !inside.contains(x, y) && shot.pixel(x, y) != empty.pixel(x, y);
        }
    }
    EXPECT_EQ(changedOutside, 0) << "nothing drawn outside the window";
    EXPECT_EQ(viewableTopLevels(server_), before) << "no window of the program's own";
    EXPECT_TRUE(server_.findViewableWindows(SaverCaption).empty());
    // It moves on both axes; a start near an edge turns it round before it gets far, so the
    // direction is no sign.
    EXPECT_TRUE(waitUntil([&] {
        const Geometry now = greenIn(server_.screenshot(), inside);
        return now.width > 0 && now.x != picture.x && now.y != picture.y;
    })) << "the picture moves";
    // The locker keeps the input: travel that would end the full-screen saver at once ends
    // nothing here.
    server_.movePointer(inside.x + 10, inside.y + 10);
    server_.movePointer(inside.x + 250, inside.y + 150);
    EXPECT_FALSE(saver->waitForExit(300ms).has_value());
    saver->signal(SIGTERM);
    const ExitStatus status = saver->wait(1000ms);
    EXPECT_TRUE(status.exited && status.code == 0) << status;
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), ini) << "nothing written";
}

TEST_F(HostedTest, TwoCopiesDrawInTwoWindowsAtOnce) {
    const ColourWindow left(server_, Geometry{10, 10, 300, 200}, Red);
    const ColourWindow right(server_, Geometry{330, 10, 300, 200}, Red);
    const std::unique_ptr<Process> first = startIn(left);
    const std::unique_ptr<Process> second = startIn(right);
    waitForPicture(left);
    waitForPicture(right);
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(second->running());
}

TEST_F(HostedTest, ASmallWindowShowsTheWholePictureFromTheFirstFrame) {
    // Framed at step 1 the picture is 45 x 35: in 160 x 120 it fits from 116 x 86 starts, not
    // from the 200 x 200 of a screen.
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        const ColourWindow host(server_, Geometry{50, 50, 160, 120}, Red);
        const std::unique_ptr<Process> saver = startIn(host);
        const Geometry picture = greenIn(waitForPicture(host), host.geometry());
        EXPECT_EQ(picture.width, 40);
        EXPECT_EQ(picture.height, 30);
        saver->signal(SIGTERM);
        saver->wait();
    }
}

TEST_F(HostedTest, AWindowOf32BitsTakesThePictureWithoutSharedMemory) {
    // Shared memory goes only to windows of 24 bits: here the pixels travel in the requests.
    const ColourWindow host(server_, Geometry{50, 50, 160, 120}, Red, 32);
    ASSERT_EQ(host.depth(), 32) << "the server has no 32-bit visual";
    const std::unique_ptr<Process> saver = startIn(host);
    const Screenshot shot = waitForPicture(host);
    const Geometry picture = greenIn(shot, host.geometry());
    EXPECT_EQ(picture.width, 40);
    EXPECT_EQ(picture.height, 30);
    EXPECT_EQ(greenIn(shot, Geometry{0, 0, 640, 480}).width, 40) << "green outside the window";
    EXPECT_TRUE(saver->running());
    saver->signal(SIGTERM);
    saver->wait();
}

TEST_F(HostedTest, APictureLargerThanTheWindowStartsAtItsCorner) {
    writePicture(200, 150);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const ColourWindow host(server_, Geometry{50, 50, 160, 120}, Red);
        const std::unique_ptr<Process> saver = startIn(host);
        const Geometry picture = greenIn(waitForPicture(host), host.geometry());
        // The image lies 2 pixels into its frame; it starts at 0 and wavers by a pixel or two.
        EXPECT_LE(picture.x - host.geometry().x, 3);
        EXPECT_LE(picture.y - host.geometry().y, 3);
        saver->signal(SIGTERM);
        saver->wait();
    }
}

TEST_F(HostedTest, TheBounceFollowsTheWindowWhenItIsResized) {
    dir_.writeIni(settings(5));
    ColourWindow host(server_, Geometry{0, 0, 200, 150}, Red);
    const std::unique_ptr<Process> saver = startIn(host);
    waitForPicture(host);
    host.resize(600, 450);
    EXPECT_TRUE(waitUntil(
        [&] {
            const Geometry now = greenIn(server_.screenshot(), host.geometry());
            return now.x + now.width > 400 && now.y + now.height > 300;
        },
        10000ms))
        << "the picture goes into the grown part";
    EXPECT_TRUE(waitUntil([&] { return server_.screenshot().count(host.geometry(), Red) == 0; }))
        << "the grown part is black";
    host.resize(160, 120);
    EXPECT_TRUE(waitUntil(
        [&] {
            const Screenshot shot = server_.screenshot();
            const Geometry now = greenIn(shot, host.geometry());
            return now.width == 40 && now.height == 30;
        },
        10000ms))
        << "the picture comes back whole into the shrunk window";
    EXPECT_TRUE(saver->running());
}

TEST_F(HostedTest, TheWindowDestroyedEndsTheProgramWithinASecond) {
    ColourWindow host(server_, Geometry{100, 80, 300, 200}, Red);
    const std::unique_ptr<Process> saver = startIn(host);
    waitForPicture(host);
    host.destroy();
    const std::optional<ExitStatus> status = saver->waitForExit(1000ms);
    ASSERT_TRUE(status.has_value()) << "still running a second after the window went";
    EXPECT_TRUE(status->exited && status->code == 0) << *status;
    EXPECT_EQ(saver->standardError(), "");
}

TEST_F(HostedTest, TheConfigurationDialogIgnoresTheWindow) {
    const ColourWindow host(server_, Geometry{100, 80, 300, 200}, Red);
    const std::unique_ptr<Process> dialog = startIn(host, {"/C"});
    EXPECT_TRUE(server_.waitForWindow(DialogCaption).has_value());
    EXPECT_EQ(server_.screenshot().count(Geometry{100, 80, 300, 200}, Green), 0);
    dialog->signal(SIGTERM);
    dialog->wait();
}

struct HostValueCase {
    const char* name;
    std::string value; // "gone" is a window destroyed before the start
    // The whole line, where the value alone decides it.
    std::string line = "";
};

// A value that is no number, such as the token a Wayland session gives, is refused as it is:
// read as far as its digits go, it could name some other client's window.
std::string notAnXWindowId(const std::string& value) {
    return "kelvaro: XSCREENSAVER_WINDOW \"" + value +
           "\" is not an X window id (decimal or 0x-hexadecimal)\n";
}

void PrintTo(const HostValueCase& row, std::ostream* out) {
    *out << row.name;
}

class BadHostValue : public HostedTest, public ::testing::WithParamInterface<HostValueCase> {};

TEST_P(BadHostValue, IsOneLineOnStandardErrorAndExitCodeOneWithoutAWindow) {
    std::string value = GetParam().value;
    if (value == "gone") {
        ColourWindow gone(server_, Geometry{0, 0, 100, 100}, Red);
        value = hexId(gone.id());
    }
    const std::set<Window> before = viewableTopLevels(server_);
    LaunchOptions options;
    options.env["XSCREENSAVER_WINDOW"] = value;
    const std::unique_ptr<Process> saver = dir_.start(server_, options);
    const ExitStatus status = saver->wait();
    EXPECT_TRUE(status.exited && status.code == 1) << status;
    const std::string error = saver->standardError();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_NE(error.find("XSCREENSAVER_WINDOW"), std::string::npos) << error;
    if (!GetParam().line.empty()) {
        EXPECT_EQ(error, GetParam().line);
    }
    EXPECT_EQ(viewableTopLevels(server_), before);
    EXPECT_FALSE(dir_.exists("kelvaro.ini.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadHostValue,
    ::testing::Values(
        HostValueCase{"Empty", ""}, HostValueCase{"Letters", "abc", notAnXWindowId("abc")},
        HostValueCase{"DigitsThenLetters", "12abc", notAnXWindowId("12abc")},
        HostValueCase{"WaylandToken", "wayland-token-abc", notAnXWindowId("wayland-token-abc")},
        HostValueCase{"Negative", "-5", notAnXWindowId("-5")},
        HostValueCase{"Blank", " 12", notAnXWindowId(" 12")},
        HostValueCase{"HexThenLetters", "0x1fg", notAnXWindowId("0x1fg")},
        HostValueCase{"Zero", "0"}, HostValueCase{"HexZero", "0x0"},
        HostValueCase{"HexWithoutDigits", "0x"}, HostValueCase{"Above32Bits", "4294967296"},
        HostValueCase{"AboveWindowIds", "0x20000000"}, HostValueCase{"NoSuchWindow", "0x1ffffff0"},
        HostValueCase{"GoneBeforeTheStart", "gone"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
