// [Display] Monitors=All under sway with two outputs side by side, driven by real input: one
// full-screen window of the saver on each output and no cover, the picture whole across the
// seam in every frame, the travel counted across the outputs, a key on the second output, an
// output unplugged while it runs, and the dialog's preview.
#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

constexpr Rgb Green{0, 255, 0};
constexpr Rgb Aqua{0, 255, 255};
constexpr int Width = SwaySession::OutputWidth;
constexpr int Height = SwaySession::OutputHeight;
// Wider than one output, so that wherever it starts it lies across the seam.
constexpr int WideWidth = 1800;
constexpr int PictureHeight = 40;

std::string spanSettings(const std::string& monitors, int sensitivity = 30, int step = 1) {
    return settingsText({.picture = "wide.bmp",
                         .sensitivity = sensitivity,
                         .mouse = 1,
                         .keyboard = 1,
                         .step = step}) +
           "[Display]\nMonitors=" + monitors + "\n";
}

class WaylandSpan : public ::testing::Test {
protected:
    explicit WaylandSpan(int room = 0) : sway_({.outputs = 2, .room = room}) {}

    void SetUp() override {
        ASSERT_TRUE(sway_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("wide.bmp", solidBmp(WideWidth, PictureHeight, Green));
    }

    ColourArea green() const {
        const Screenshot shot = sway_.x().screenshot();
        return colourArea(shot, Green, Geometry{0, 0, shot.width(), shot.height()});
    }

    // Whether the picture shows whole as one rectangle: both parts at their places, of the same
    // frame, with no strip of another frame beside them.
    static bool whole(const ColourArea& shown, int width = WideWidth) {
        return shown.count == width * PictureHeight && shown.box.width == width &&
               shown.box.height == PictureHeight;
    }

    void start(const std::string& ini, Point pointer, std::vector<std::string> args = {}) {
        dir_.writeIni(ini);
        sway_.x().movePointer(pointer.x, pointer.y);
        run_ = dir_.start(sway_.launch(dir_, {.args = std::move(args)}));
    }

    void startSaver(const std::string& ini, Point pointer) {
        start(ini, pointer);
        ASSERT_TRUE(sway_.waitForView(SaverCaption)) << run_->standardError();
        ASSERT_TRUE(waitUntil([&] { return green().count > 0; })) << run_->standardError();
    }

    // The outputs the saver's windows stand on, each full screen there, over the output's
    // whole logical size.
    std::vector<std::string> saverOutputs() const {
        std::map<std::string, Geometry> outputs;
        const nlohmann::json list = nlohmann::json::parse(
            sway_.swaymsg({"-t", "get_outputs", "--raw"}).value_or("[]"), nullptr, false);
        for (const nlohmann::json& output : list) {
            const nlohmann::json& rect = output["rect"];
            outputs[output.value("name", "")] = {rect.value("x", 0), rect.value("y", 0),
                                                 rect.value("width", 0), rect.value("height", 0)};
        }
        std::vector<std::string> found;
        for (const SwayView& view : sway_.views()) {
            if (view.title == SaverCaption && view.fullscreen && outputs.count(view.output) != 0 &&
                view.rect == outputs[view.output]) {
                found.push_back(view.output);
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    bool coverShown() const {
        const std::vector<SwayView> views = sway_.views();
        return std::any_of(views.begin(), views.end(),
                           [](const SwayView& view) { return view.title == CoverCaption; });
    }

    bool waitForSaverOn(const std::vector<std::string>& outputs) {
        return waitUntil([&] { return saverOutputs() == outputs; }, DefaultTimeout, 20ms);
    }

    bool stillRunning(Duration settle = 300ms) { return !run_->waitForExit(settle).has_value(); }

    void expectCleanExit() {
        const ExitStatus status = run_->wait();
        EXPECT_TRUE(status.exited) << status;
        EXPECT_EQ(status.code, 0) << status << "; stderr: " << run_->standardError();
        EXPECT_TRUE(sway_.waitForViewGone(SaverCaption));
    }

    SwaySession sway_;
    ProgramDir dir_;
    std::unique_ptr<Process> run_;
};

// Whole across the seam at every look is the grounds' case (WaylandSpanGrounds_e2e.cpp).
TEST_F(WaylandSpan, AWindowOnEachOutputNoCoverAndNothingButThePictureAndBlack) {
    ASSERT_NO_FATAL_FAILURE(startSaver(spanSettings("All"), {500, 400}));
    EXPECT_TRUE(waitForSaverOn({"X11-1", "X11-2"})) << ::testing::PrintToString(saverOutputs());
    EXPECT_FALSE(coverShown());
    // No trail, no desktop, no panel on either output, at a look that finds the picture whole.
    const Geometry both{0, 0, 2 * Width, Height};
    int notBlack = -1;
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = sway_.x().screenshot();
        if (!whole(colourArea(shot, Green, both))) {
            return false;
        }
        notBlack = 2 * Width * Height - shot.count(both, Black);
        return notBlack == WideWidth * PictureHeight;
    })) << notBlack
        << " pixels not black";
    sway_.x().tapKey(XK_space);
    expectCleanExit();
}

struct SpanTravel {
    const char* name;
    Point start;
    // A move along x that goes exactly the tolerated distance, across the seam, then one more.
    int dx;
};

class WaylandSpanTravel : public WaylandSpan, public ::testing::WithParamInterface<SpanTravel> {};

TEST_P(WaylandSpanTravel, ExactlyTheThresholdAcrossTheSeamIsToleratedOneMoreEnds) {
    // 65 per cent tolerates 81 pixels.
    const SpanTravel& travel = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSaver(spanSettings("All", 65), travel.start));
    ASSERT_TRUE(waitForSaverOn({"X11-1", "X11-2"}));
    ASSERT_TRUE(waitUntil([&] { return sway_.cursorHidden(); }));
    sway_.x().movePointer(travel.start.x + travel.dx * 81, travel.start.y);
    sway_.x().movePointer(travel.start.x + travel.dx * 81, travel.start.y + 81);
    sway_.x().movePointer(travel.start.x, travel.start.y - 81);
    EXPECT_TRUE(stillRunning());
    sway_.x().movePointer(travel.start.x + travel.dx * 82, travel.start.y);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(
    AcrossTheSeam, WaylandSpanTravel,
    ::testing::Values(SpanTravel{"FromTheFirstOntoTheSecond", {Width - 20, 400}, 1},
                      SpanTravel{"FromTheSecondOntoTheFirst", {Width + 20, 400}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaylandSpan, AKeyWithThePointerOnTheSecondOutputEndsIt) {
    ASSERT_NO_FATAL_FAILURE(startSaver(spanSettings("All"), {Width + 500, 400}));
    ASSERT_TRUE(waitForSaverOn({"X11-1", "X11-2"}));
    // sway gives the keyboard to the window under a pointer that moves: the one on X11-2.
    sway_.x().movePointerBy(5, 5);
    ASSERT_TRUE(waitUntil([&] {
        for (const SwayView& view : sway_.views()) {
            if (view.title == SaverCaption && view.focused) {
                return view.output == "X11-2";
            }
        }
        return false;
    }));
    EXPECT_TRUE(stillRunning());
    sway_.x().tapKey(XK_a);
    expectCleanExit();
}

TEST_F(WaylandSpan, AnOutputUnpluggedWhileItRunsLeavesTheRectangleOfTheOther) {
    ASSERT_NO_FATAL_FAILURE(startSaver(spanSettings("All"), {500, 400}));
    ASSERT_TRUE(waitForSaverOn({"X11-1", "X11-2"}));
    ASSERT_TRUE(sway_.unplugOutput(2)) << sway_.log();
    EXPECT_TRUE(waitForSaverOn({"X11-1"})) << ::testing::PrintToString(saverOutputs());
    // The picture, wider than what is left, bounces within the output that stays: one clean
    // rectangle there, moving.
    const Geometry first{0, 0, Width, Height};
    auto onFirst = [&] {
        const ColourArea shown = colourArea(sway_.x().screenshot(), Green, first);
        return shown.box.height == PictureHeight && shown.count == shown.box.width * PictureHeight
                   ? shown.box.y
                   : -1;
    };
    int y = -1;
    EXPECT_TRUE(waitUntil([&] { return (y = onFirst()) >= 0; }));
    EXPECT_TRUE(waitUntil([&] {
        const int now = onFirst();
        return now >= 0 && now != y;
    })) << "the picture stands still";
    EXPECT_FALSE(coverShown());
    EXPECT_TRUE(stillRunning());
    sway_.x().tapKey(XK_space);
    expectCleanExit();
}

// Output 2 at scale 2 shows its half of the rectangle's width, 512 x 384, in its 1024 x 768
// pixels: its part of the picture twice as large, in the same frame as the other part.
TEST_F(WaylandSpan, AScaledOutputShowsItsPartAtItsScaleInTheSameFrame) {
    ASSERT_TRUE(sway_.swaymsg({"output", "X11-2", "scale", "2"}));
    ASSERT_NO_FATAL_FAILURE(startSaver(spanSettings("All", 30, 4), {500, 400}));
    ASSERT_TRUE(waitForSaverOn({"X11-1", "X11-2"}));
    const Geometry first = sway_.outputArea(1);
    const Geometry second{Width, 0, Width, Height};
    ColourArea left;
    ColourArea right;
    // The picture bounces through the whole height, but the scaled output is only half as
    // high: a look where it shows on both, and (as each output shows a frame at its own next
    // refresh, which may catch one a step ahead) at the same height on both: one frame.
    ASSERT_TRUE(waitUntil([&] {
        const Screenshot shot = sway_.x().screenshot();
        left = colourArea(shot, Green, first);
        right = colourArea(shot, Green, second);
        return left.count > 0 && right.count > 0 && right.box.y == 2 * left.box.y;
    })) << left.box
        << " and " << right.box << ": never the parts of one frame";
    EXPECT_EQ(left.box.height, PictureHeight);
    EXPECT_EQ(left.count, left.box.width * PictureHeight) << left.box;
    EXPECT_EQ(left.box.x + left.box.width, Width) << "the first part ends before the seam";
    EXPECT_EQ(right.box.x, Width) << "the second part starts after the seam";
    EXPECT_EQ(right.box.height, 2 * PictureHeight) << "not at the output's scale";
    EXPECT_EQ(right.count, right.box.width * right.box.height) << right.box;
    sway_.x().tapKey(XK_space);
    expectCleanExit();
}

TEST_F(WaylandSpan, ThePreviewSpansBothOutputsAndAKeyReturnsToTheDialog) {
    const std::string stored = "[Input]\nMouseSensitivity=30\n[Display]\nMonitors=All\n";
    start(stored, {1000, 700}, {"/C"});
    ASSERT_TRUE(sway_.waitForView(DialogCaption)) << run_->standardError();
    ASSERT_TRUE(sway_.waitForFocus(AboutCaption));
    sway_.x().tapKey(XK_Return);
    ASSERT_TRUE(sway_.waitForFocus(DialogCaption));

    sway_.x().tapKey(XK_p, AltKey);
    EXPECT_TRUE(waitForSaverOn({"X11-1", "X11-2"})) << ::testing::PrintToString(saverOutputs());
    EXPECT_FALSE(coverShown());
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = sway_.x().screenshot();
        return shot.count(Geometry{0, 0, 2 * Width, Height}, Aqua) == 0 &&
               shot.count(sway_.outputArea(2), SwaySession::Background) == 0;
    })) << "the preview covers the dialog and both outputs";
    sway_.x().tapKey(XK_x);
    EXPECT_TRUE(sway_.waitForViewGone(SaverCaption));
    EXPECT_TRUE(sway_.waitForFocus(DialogCaption));
    EXPECT_TRUE(waitUntil([&] {
        return sway_.x().screenshot().count(sway_.outputArea(1), Aqua) > 1000;
    })) << "the dialog shows again";
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);
    sway_.x().tapKey(XK_c, AltKey);
    const ExitStatus status = run_->wait();
    EXPECT_TRUE(status.exited && status.code == 0)
        << status << "; stderr: " << run_->standardError();
}

// Another workspace on each output hides both windows: the saver rests, as on one output, and
// goes on once they show again. Another workspace on one output only leaves it going.
TEST_F(WaylandSpan, HiddenOnBothOutputsItRestsAndBackItGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startSaver(spanSettings("All"), {500, 400}));
    ASSERT_TRUE(waitForSaverOn({"X11-1", "X11-2"}));
    auto shown = [&] { return green().count > 0; };
    ASSERT_TRUE(sway_.swaymsg({"focus", "output", "X11-1", ",", "workspace", "3"}));
    ColourArea half;
    ASSERT_TRUE(waitUntil([&] { return !whole(half = green()) && half.count > 0; }))
        << "the part on the second output shows no more";
    EXPECT_TRUE(waitUntil([&] {
        const ColourArea now = green();
        return now.count > 0 && now.box.y != half.box.y;
    })) << "the part on the second output stands still";
    ASSERT_TRUE(sway_.swaymsg({"focus", "output", "X11-2", ",", "workspace", "4"}));
    ASSERT_TRUE(waitUntil([&] { return !shown(); })) << "the saver still shows";
    std::this_thread::sleep_for(400ms);
    const long before = wakeUps(run_->pid());
    std::this_thread::sleep_for(1s);
    // Shown, it wakes about 100 times a second.
    EXPECT_LE(wakeUps(run_->pid()) - before, 15) << "woken for frames nobody sees";
    ASSERT_TRUE(
        sway_.swaymsg({"workspace", "2", ",", "focus", "output", "X11-1", ",", "workspace", "1"}));
    ColourArea back;
    ASSERT_TRUE(waitUntil([&] { return whole(back = green()); })) << back.box;
    EXPECT_TRUE(waitUntil([&] { return green().box.y != back.box.y; }))
        << "the picture stands still";
    EXPECT_TRUE(stillRunning());
    sway_.x().tapKey(XK_space);
    expectCleanExit();
}

class WaylandSpanPlugged : public WaylandSpan {
protected:
    WaylandSpanPlugged() : WaylandSpan(1) {}
};

TEST_F(WaylandSpanPlugged, AnOutputPluggedInWhileItRunsWidensTheRectangle) {
    // Clear of where the new output's window opens, at the edge next to it (as for the covers).
    ASSERT_NO_FATAL_FAILURE(startSaver(spanSettings("All"), {2 * Width - 8, 400}));
    ASSERT_TRUE(waitForSaverOn({"X11-1", "X11-2"}));
    ASSERT_EQ(sway_.createOutput(), 3) << sway_.log();
    EXPECT_TRUE(waitForSaverOn({"X11-1", "X11-2", "X11-3"}))
        << ::testing::PrintToString(saverOutputs());
    EXPECT_FALSE(coverShown());
    // The rectangle is three outputs wide now: the picture moves on whole within it, and the
    // new output shows black wherever the picture is not.
    ColourArea shown;
    EXPECT_TRUE(waitUntil([&] { return whole(shown = green()); })) << shown.box;
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = sway_.x().screenshot();
        return shot.count(sway_.outputArea(3), SwaySession::Background) == 0 &&
               shot.count(sway_.outputArea(3), Black) > 0;
    }));
    EXPECT_TRUE(stillRunning());
    sway_.x().tapKey(XK_space);
    expectCleanExit();
}

struct KeptPrimary {
    const char* name;
    const char* monitors;
    // The presenter asked for: Qt's own keeps the form on Qt's connection, which puts it on one
    // output only.
    std::optional<std::string> presenter;
};

class WaylandSpanKeptPrimary : public WaylandSpan,
                               public ::testing::WithParamInterface<KeptPrimary> {};

// The saver on the first output and a cover on the other, as without the setting.
TEST_P(WaylandSpanKeptPrimary, TheSaverOnTheFirstOutputAndACoverOnTheOther) {
    dir_.writeIni(spanSettings(GetParam().monitors));
    sway_.x().movePointer(500, 400);
    LaunchOptions options;
    options.env["KELVARO_PRESENTER"] = GetParam().presenter;
    run_ = dir_.start(sway_.launch(dir_, options));
    ASSERT_TRUE(sway_.waitForView(SaverCaption)) << run_->standardError();
    EXPECT_TRUE(waitForSaverOn({"X11-1"})) << ::testing::PrintToString(saverOutputs());
    EXPECT_TRUE(waitUntil([&] { return coverShown(); }));
    ColourArea shown;
    EXPECT_TRUE(waitUntil([&] { return (shown = green()).count > 0; }));
    EXPECT_LE(shown.box.x + shown.box.width, Width) << "the picture reaches the other output";
    sway_.x().tapKey(XK_space);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Values, WaylandSpanKeptPrimary,
                         ::testing::Values(KeptPrimary{"Primary", "Primary", std::nullopt},
                                           KeptPrimary{"AnotherValue", "Everywhere", std::nullopt},
                                           KeptPrimary{"AllOnQtsConnection", "All", "qt"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
