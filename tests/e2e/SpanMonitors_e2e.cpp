// The saver with [Display] Monitors=All on real RandR outputs of Xorg's dummy driver: one window
// over the rectangle that holds every monitor and no covers, the picture whole across the
// seams and bouncing at that rectangle's edges, input from any monitor, a monitor unplugged
// while it runs, the dialog's preview; and every other value keeping the primary monitor.
#include "MonitorTravel.h"
#include "MonitorsFixture.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>

namespace e2e {
namespace {

constexpr int SpanStep = 4;

std::string spanSettings(const std::string& picture, const std::string& monitors,
                         int sensitivity = 30) {
    return settingsText({.picture = picture,
                         .sensitivity = sensitivity,
                         .mouse = 1,
                         .keyboard = 1,
                         .step = SpanStep}) +
           "[Display]\nMonitors=" + monitors + "\n";
}

// Three monitors of different sizes, the primary one in the middle: 3104 x 1024 in all.
const std::vector<Monitor> ThreeSizes{
    {0, 0, 1024, 768, false}, {1024, 0, 1280, 1024, true}, {2304, 0, 800, 600, false}};

struct Layout {
    const char* name;
    std::vector<Monitor> monitors;
    // The rectangle around them, and where one monitor meets the next.
    Geometry bounds;
    std::vector<int> seams;
    // Wider than the first monitor, so that from any start it lies across every seam.
    int pictureWidth;
    bool windowManager;
};

void PrintTo(const Layout& layout, std::ostream* os) {
    *os << layout.name;
}

const Layout TwoSideBySide{"Two", TwoMonitors, {0, 0, 2048, 768}, {1024}, 1800, false};
const Layout ThreeOfDifferentSizes{"Three",      ThreeSizes, {0, 0, 3104, 1024},
                                   {1024, 2304}, 2800,       false};

Layout withWindowManager(Layout layout, const char* name) {
    layout.name = name;
    layout.windowManager = true;
    return layout;
}

class Spanning : public Monitors, public ::testing::WithParamInterface<Layout> {
protected:
    Spanning() : Monitors(GetParam().windowManager) {}

    // wide: the layout's wide picture, else the small green one.
    void startSpanning(const std::string& monitors, Point pointer, bool wide) {
        const Layout& layout = GetParam();
        ASSERT_TRUE(arrangeMonitors(server_, layout.monitors));
        dir_.writeFile("wide.bmp", solidBmp(layout.pictureWidth, PictureHeight, Green));
        start(spanSettings(wide ? "wide.bmp" : "green.bmp", monitors), pointer);
    }

    // The saver's window over the whole rectangle, and no cover anywhere.
    void expectOneWindowOver(const Geometry& bounds) {
        EXPECT_TRUE(waitUntil([&] { return server_.geometry(*window_) == bounds; }))
            << server_.geometry(*window_).value_or(Geometry{});
        EXPECT_TRUE(stillRunning());
        EXPECT_TRUE(covers().empty()) << ::testing::PrintToString(covers());
    }
};

TEST_P(Spanning, OneWindowOverEveryMonitorAndThePictureWholeAcrossTheSeams) {
    const Layout& layout = GetParam();
    // The pointer on a monitor other than the primary one, where the key is pressed.
    ASSERT_NO_FATAL_FAILURE(startSpanning("all", Point{500, 400}, true));
    expectOneWindowOver(layout.bounds);
    EXPECT_TRUE(waitUntil([&] { return server_.screenshot().count(layout.bounds, Desktop) == 0; }))
        << "the desktop shows";

    // Every shot holds the picture whole (no trail, no doubled strip) across every seam, each
    // part where the other puts it; and the picture goes as far as the rectangle's right edge
    // before it turns. At a turn less than a step of it may lie beyond an edge, as on one
    // monitor.
    int rightmost = 0;
    int shots = 0;
    const auto until = std::chrono::steady_clock::now() + 2500ms;
    while (std::chrono::steady_clock::now() < until) {
        const GreenArea green = findGreen(server_.screenshot());
        ++shots;
        ASSERT_EQ(green.count, green.box.width * green.box.height) << green.box;
        ASSERT_GT(green.box.width, layout.pictureWidth - SpanStep) << green.box;
        ASSERT_GT(green.box.height, PictureHeight - SpanStep) << green.box;
        for (int seam : layout.seams) {
            ASSERT_LT(green.box.x, seam) << green.box;
            ASSERT_GT(green.box.x + green.box.width, seam) << green.box;
        }
        rightmost = std::max(rightmost, green.box.x + green.box.width);
    }
    EXPECT_GT(rightmost, layout.bounds.width - 100) << "in " << shots << " shots";
    server_.tapKey(XK_a);
    expectCleanExit();
}

// A monitor unplugged while it runs: the leftmost, so that xrandr moves the others to x = 0.
// The saver follows within the time a plug takes on one monitor.
TEST_P(Spanning, AnUnplugShrinksTheWindowAndThePictureGoesOn) {
    const Layout& layout = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSpanning("All", Point{1500, 400}, false));
    expectOneWindowOver(layout.bounds);
    std::vector<Monitor> after = layout.monitors;
    after[0].plugged = false;
    for (std::size_t i = 1; i < after.size(); ++i) {
        after[i].x -= after[0].width;
    }
    const Geometry shrunk{0, 0, layout.bounds.width - after[0].width, layout.bounds.height};
    ASSERT_TRUE(arrangeMonitors(server_, after));
    expectOneWindowOver(shrunk);
    // The picture goes on inside what is left, whole.
    expectPictureMovingWithin(shrunk);
    // The server's moving the pointer with the monitors is no travel of the mouse.
    server_.movePointerBy(0, 5);
    EXPECT_TRUE(stillRunning());
    server_.tapKey(XK_space);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Spanning,
    ::testing::Values(TwoSideBySide, ThreeOfDifferentSizes,
                      withWindowManager(TwoSideBySide, "TwoUnderAWindowManager"),
                      withWindowManager(ThreeOfDifferentSizes, "ThreeUnderAWindowManager")),
    [](const auto& info) { return std::string(info.param.name); });

// The travel counts from where the pointer stood when the saver showed, in the rectangle's
// coordinates, on whichever monitor it goes: the same table as on the primary monitor alone.
class TravelAcrossSpannedMonitors : public Monitors,
                                    public ::testing::WithParamInterface<MonitorTravel> {};

TEST_P(TravelAcrossSpannedMonitors, ExactlyTheThresholdIsToleratedOneMoreEnds) {
    const MonitorTravel& travel = GetParam();
    start(spanSettings("green.bmp", "All", TravelSensitivity), travel.start);
    EXPECT_EQ(server_.geometry(*window_), (Geometry{0, 0, 2048, 768}));
    for (const Point& to : travel.tolerated()) {
        server_.movePointer(to.x, to.y);
    }
    EXPECT_TRUE(stillRunning());
    server_.movePointer(travel.beyond().x, travel.beyond().y);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(FromAnyMonitor, TravelAcrossSpannedMonitors,
                         ::testing::ValuesIn(TravelOnTwoMonitors), [](const auto& info) {
                             return info.param.name("Left", "Right", "Monitor");
                         });

// Every value but All keeps today's screen: the primary monitor, the other one covered.
class OtherValues : public Monitors, public ::testing::WithParamInterface<const char*> {};

TEST_P(OtherValues, KeepThePrimaryMonitor) {
    start(spanSettings("green.bmp", GetParam()), Point{1500, 400});
    EXPECT_EQ(server_.geometry(*window_), Right);
    EXPECT_TRUE(waitForCovers({Left})) << ::testing::PrintToString(covers());
    expectPictureMovingWithin(Right);
    server_.tapKey(XK_space);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Values, OtherValues, ::testing::Values("Primary", "Everything", ""),
                         [](const auto& info) {
                             const std::string value = info.param;
                             return value.empty() ? std::string("Empty") : value;
                         });

TEST_F(Monitors, ThePreviewSpansEveryMonitorTooAndApplyKeepsTheChoice) {
    dir_.writeIni("[Input]\nMouseSensitivity=30\n[Display]\nMonitors=All\n");
    std::optional<Window> dialog;
    ASSERT_NO_FATAL_FAILURE(openDialog(server_, dir_, process_, dialog));

    server_.tapKey(XK_p, AltKey);
    const std::optional<Window> saver = server_.waitForWindow(SaverCaption);
    ASSERT_TRUE(saver);
    EXPECT_TRUE(waitUntil([&] { return server_.geometry(*saver) == Geometry{0, 0, 2048, 768}; }));
    EXPECT_TRUE(covers().empty()) << ::testing::PrintToString(covers());
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = server_.screenshot();
        return shot.count(Left, Desktop) + shot.count(Right, Desktop) == 0;
    })) << "the desktop shows";
    ASSERT_TRUE(server_.waitForFocus(*saver));
    server_.tapKey(XK_x);
    EXPECT_TRUE(server_.waitForWindowGone(SaverCaption));
    EXPECT_TRUE(server_.waitForFocus(*dialog));
    EXPECT_TRUE(process_->running());

    // Default, then Apply: the dialog writes its own keys and keeps the choice as it stands.
    server_.tapKey(XK_d, AltKey);
    server_.tapKey(XK_a, AltKey);
    EXPECT_TRUE(waitUntil([&] {
        return dir_.readFile("kelvaro.ini") == "[Input]\nMouseSensitivity=90\nRespondToMouse=1\n"
                                               "RespondToKeyboard=1\n[Display]\nMonitors=All\n\n"
                                               "[Bitmap]\nBitmapXScaling=100\n"
                                               "BitmapYScaling=100\nBitmapFileName=quarn4.bmp\n\n"
                                               "[Animation]\nAnimationStepSize=1\n"
                                               "TimerInterval=10\n";
    })) << dir_.readFile("kelvaro.ini").value_or("(none)");
    process_->signal(SIGTERM);
    EXPECT_TRUE(process_->wait().exited);
}

} // namespace
} // namespace e2e
