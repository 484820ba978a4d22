// The saver on a desktop of several monitors, real RandR outputs of Xorg's dummy driver: every
// monitor black, the picture on the primary one, input from any monitor, monitors that come
// and go while it runs, and the dialog's preview.
#include "MonitorTravel.h"
#include "MonitorsFixture.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace e2e {
namespace {

// Run with each of these as QT_SCALE_FACTOR (none, then two that scale): the program counts
// device pixels, so covers fit their monitors exactly and the picture keeps its size and
// leaves no trail (a trail would add green pixels).
class ScaleFactors : public Monitors, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScaleFactors, EveryMonitorIsBlackAndThePictureMovesOnThePrimaryOne) {
    const Screenshot desktop = server_.screenshot();
    ASSERT_EQ(desktop.count(Left, Desktop) + desktop.count(Right, Desktop), 2048 * 768);
    LaunchOptions options;
    if (*GetParam() != '\0') {
        options.env["QT_SCALE_FACTOR"] = GetParam();
    }
    start(settings(30, 1), Point{1500, 400}, options);
    EXPECT_EQ(server_.geometry(*window_), Right);
    EXPECT_TRUE(waitForCovers({Left})) << ::testing::PrintToString(covers());
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = server_.screenshot();
        return shot.count(Left, Desktop) + shot.count(Right, Desktop) == 0 &&
               shot.count(Left, Black) == 1024 * 768;
    })) << "the desktop shows";
    expectPictureMovingWithin(Right);
    server_.tapKey(XK_space);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(QtScaleFactor, ScaleFactors, ::testing::Values("", "1.5", "2"),
                         [](const auto& info) {
                             const std::string factor = info.param;
                             return factor.empty() ? std::string("None")
                                                   : "Factor" + factor.substr(0, 1) +
                                                         (factor.size() > 1 ? "_5" : "");
                         });

TEST_F(Monitors, AKeyEndsItAndTheChordWorksWithThePointerOnTheOtherMonitor) {
    start(settings(30, 1), Point{500, 400});
    server_.tapKey(XK_a);
    expectCleanExit();

    start(settings(30, 0), Point{500, 400});
    const Geometry top{1024, 0, 1024, 45};
    server_.tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return server_.screenshot().count(top, Red) > 50; }));
    server_.tapKey(XK_a);
    EXPECT_TRUE(stillRunning());
    server_.movePointerBy(0, 200);
    expectCleanExit();
}

// The saver's monitor is the right one here.
class TravelAcrossMonitors : public Monitors,
                             public ::testing::WithParamInterface<MonitorTravel> {};

TEST_P(TravelAcrossMonitors, ExactlyTheThresholdIsToleratedOneMoreEnds) {
    const MonitorTravel& travel = GetParam();
    start(settings(TravelSensitivity, 1), travel.start);
    for (const Point& point : travel.tolerated()) {
        server_.movePointer(point.x, point.y);
    }
    EXPECT_TRUE(stillRunning());
    server_.movePointer(travel.beyond().x, travel.beyond().y);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(FromAnyMonitor, TravelAcrossMonitors,
                         ::testing::ValuesIn(TravelOnTwoMonitors), [](const auto& info) {
                             return info.param.name("Other", "Primary", "Monitor");
                         });

constexpr Geometry Third{2048, 0, 800, 600};
const std::vector<Monitor> ThreeMonitors{
    TwoMonitors[0], TwoMonitors[1], {Third.x, Third.y, Third.width, Third.height, false}};

TEST_F(Monitors, MonitorsPluggedInUnpluggedAndMadePrimaryWhileItRuns) {
    start(settings(30, 1), Point{1500, 400});
    ASSERT_TRUE(waitForCovers({Left})) << ::testing::PrintToString(covers());

    // Plugged in: it gets its cover.
    ASSERT_TRUE(arrangeMonitors(server_, ThreeMonitors));
    EXPECT_TRUE(waitForCovers({Left, Third})) << ::testing::PrintToString(covers());
    EXPECT_TRUE(waitUntil([&] { return server_.screenshot().count(Third, Black) == 800 * 600; }));

    // Made primary: the saver moves there and bounces within its size; the screen coordinates
    // now count from there, which is no travel of the mouse.
    ASSERT_TRUE(makePrimary(server_, 2));
    EXPECT_TRUE(waitForCovers({Left, Right})) << ::testing::PrintToString(covers());
    EXPECT_TRUE(waitUntil([&] { return server_.geometry(*window_) == Third; }));
    expectPictureMovingWithin(Third);
    server_.movePointerBy(-5, 0);
    EXPECT_TRUE(stillRunning());

    // The primary one unplugged: the saver goes on, on the monitor that is primary now.
    ASSERT_TRUE(arrangeMonitors(server_, TwoMonitors));
    EXPECT_TRUE(waitForCovers({Left}, 1000ms)) << ::testing::PrintToString(covers());
    EXPECT_TRUE(waitUntil([&] { return server_.geometry(*window_) == Right; }));
    expectPictureMovingWithin(Right);
    server_.movePointerBy(0, 5);
    EXPECT_TRUE(stillRunning());
    server_.tapKey(XK_space);
    expectCleanExit();
}

// Changes on the left of the primary monitor: xrandr moves every monitor so that the leftmost
// starts at 0, so the primary one moves too. Each step is one run of xrandr.
struct LeftChange {
    const char* name;
    std::vector<std::vector<std::string>> steps;
    // Where the X server has the monitors afterwards.
    Geometry primary;
    std::vector<Geometry> covers;
};

void PrintTo(const LeftChange& change, std::ostream* os) {
    *os << change.name;
}

class LeftChanges : public Monitors, public ::testing::WithParamInterface<LeftChange> {};

TEST_P(LeftChanges, TheSaverAndTheCoversStandOnTheMonitorsWhereTheyAreNow) {
    const LeftChange& change = GetParam();
    start(settings(30, 1), Point{1500, 400});
    ASSERT_TRUE(waitForCovers({Left})) << ::testing::PrintToString(covers());
    for (const std::vector<std::string>& step : change.steps) {
        ASSERT_TRUE(server_.run(step));
    }
    EXPECT_TRUE(waitForCovers(change.covers)) << ::testing::PrintToString(covers());
    EXPECT_TRUE(waitUntil([&] { return server_.geometry(*window_) == change.primary; }))
        << server_.geometry(*window_).value_or(Geometry{});
    // Nothing of the desktop shows on any monitor, and the picture moves on the primary one.
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = server_.screenshot();
        int desktop = shot.count(change.primary, Desktop);
        int black = 0;
        for (const Geometry& cover : change.covers) {
            desktop += shot.count(cover, Desktop);
            black += shot.count(cover, Black);
        }
        return desktop == 0 && black == 1024 * 768 * static_cast<int>(change.covers.size());
    })) << "the desktop shows";
    expectPictureMovingWithin(change.primary);
    server_.movePointerBy(0, 5);
    EXPECT_TRUE(stillRunning());
    server_.tapKey(XK_space);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(
    OnTheLeft, LeftChanges,
    ::testing::Values(LeftChange{"TheMonitorLeftOfThePrimaryUnplugged",
                                 {{"xrandr", "--fb", "2048x768", "--output", "DUMMY0", "--off"}},
                                 Left,
                                 {}},
                      // The other monitor moved to the right moves the primary one to 0 at once;
                      // the primary then asked to stand where it already is changes nothing more.
                      LeftChange{"ThePrimaryMovedToTheLeft",
                                 {{"xrandr", "--output", "DUMMY0", "--pos", "2048x0"},
                                  {"xrandr", "--output", "DUMMY1", "--pos", "0x0"}},
                                 Left,
                                 {Right}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Monitors, ABurstOfChangesLeavesOneCoverForEachOtherMonitor) {
    start(settings(30, 1), Point{1500, 400});
    const auto begin = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < 50; ++cycle) {
        ASSERT_TRUE(arrangeMonitors(server_, ThreeMonitors));
        ASSERT_TRUE(arrangeMonitors(server_, TwoMonitors));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_TRUE(waitForCovers({Left})) << ::testing::PrintToString(covers());
    EXPECT_EQ(server_.geometry(*window_), Right);
    EXPECT_TRUE(stillRunning());
    expectPictureMovingWithin(Right);
    server_.tapKey(XK_space);
    expectCleanExit();
}

TEST_F(Monitors, ThePreviewCoversTheOtherMonitorUntilItEnds) {
    dir_.writeIni("[Input]\nMouseSensitivity=30\n");
    std::optional<Window> dialog;
    ASSERT_NO_FATAL_FAILURE(openDialog(server_, dir_, process_, dialog));

    server_.tapKey(XK_p, AltKey);
    const std::optional<Window> saver = server_.waitForWindow(SaverCaption);
    ASSERT_TRUE(saver);
    EXPECT_TRUE(waitUntil([&] { return server_.geometry(*saver) == Right; }));
    EXPECT_TRUE(waitForCovers({Left})) << ::testing::PrintToString(covers());
    EXPECT_TRUE(waitUntil([&] { return server_.screenshot().count(Left, Black) == 1024 * 768; }));
    ASSERT_TRUE(server_.waitForFocus(*saver));
    server_.tapKey(XK_x);
    EXPECT_TRUE(server_.waitForWindowGone(SaverCaption));
    EXPECT_TRUE(server_.waitForWindowGone(CoverCaption));
    EXPECT_TRUE(server_.waitForFocus(*dialog));
    EXPECT_TRUE(waitUntil([&] { return server_.screenshot().count(Left, Desktop) == 1024 * 768; }));
    EXPECT_TRUE(process_->running());
    process_->signal(SIGTERM);
    EXPECT_TRUE(process_->wait().exited);
}

TEST_F(Monitors, ThePreviewEndsOnTravelOverTheOtherMonitor) {
    // 30 per cent: 161 pixels of travel are tolerated.
    dir_.writeIni("[Input]\nMouseSensitivity=30\n");
    std::optional<Window> dialog;
    ASSERT_NO_FATAL_FAILURE(openDialog(server_, dir_, process_, dialog));

    server_.movePointer(Right.x + 100, 384);
    server_.tapKey(XK_p, AltKey);
    ASSERT_TRUE(server_.waitForWindow(SaverCaption));
    ASSERT_TRUE(waitForCovers({Left}));
    // Onto the other monitor, within the tolerance, then past it: only the cover sees these.
    server_.movePointer(Right.x - 50, 384);
    EXPECT_TRUE(server_.waitForWindow(SaverCaption, 300ms)) << "ended within the tolerance";
    server_.movePointer(Right.x - 70, 384);
    EXPECT_TRUE(server_.waitForWindowGone(SaverCaption));
    EXPECT_TRUE(server_.waitForWindowGone(CoverCaption));
    EXPECT_TRUE(server_.waitForFocus(*dialog));
    process_->signal(SIGTERM);
    EXPECT_TRUE(process_->wait().exited);
}

} // namespace
} // namespace e2e
