// The program under sway with two outputs, driven by real input: both outputs black with the
// picture on the first one only, keys and mouse travel from either output, an output plugged in
// while it runs, and the dialog's preview.
#include "MonitorTravel.h"
#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace e2e {
namespace {

constexpr Rgb Green{0, 255, 0};
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Aqua{0, 255, 255};
constexpr int PictureWidth = 60;
constexpr int PictureHeight = 40;
constexpr int OutputPixels = SwaySession::OutputWidth * SwaySession::OutputHeight;

std::string settings(int sensitivity, int keyboard) {
    return settingsText({.sensitivity = sensitivity, .mouse = 1, .keyboard = keyboard});
}

// The smallest rectangle holding every green pixel of the whole screenshot, and their number.
using GreenArea = ColourArea;

GreenArea findGreen(const Screenshot& shot) {
    return colourArea(shot, Green, Geometry{0, 0, shot.width(), shot.height()});
}

class WaylandOutputs : public ::testing::Test {
protected:
    explicit WaylandOutputs(int room = 0) : sway_({.outputs = 2, .room = room}) {}

    void SetUp() override {
        ASSERT_TRUE(sway_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("green.bmp", solidBmp(PictureWidth, PictureHeight, Green));
    }

    // Starts the saver with the pointer at pointer and waits until the picture shows.
    void start(const std::string& ini, Point pointer) {
        dir_.writeIni(ini);
        sway_.x().movePointer(pointer.x, pointer.y);
        run_ = dir_.start(sway_.launch(dir_));
        ASSERT_TRUE(sway_.waitForView(SaverCaption)) << run_->standardError();
        ASSERT_TRUE(waitUntil([&] { return findGreen(sway_.x().screenshot()).count > 0; }))
            << run_->standardError();
    }

    // The covers as sway has them: the outputs they lie on, each full screen there.
    std::vector<std::string> covers() const {
        std::vector<std::string> found;
        for (const SwayView& view : sway_.views()) {
            if (view.title == CoverCaption && view.fullscreen &&
                view.rect == sway_.outputArea(std::stoi(view.output.substr(4)))) {
                found.push_back(view.output);
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    bool waitForCovers(const std::vector<std::string>& expected,
                       Duration timeout = DefaultTimeout) {
        return waitUntil([&] { return covers() == expected; }, timeout, 20ms);
    }

    // The saver full screen on the first output.
    bool saverOnFirstOutput() const {
        std::optional<SwayView> saver = sway_.view(SaverCaption);
        return saver && saver->fullscreen && saver->output == "X11-1" &&
               saver->rect == sway_.outputArea(1);
    }

    // Whether the output shows nothing but black.
    bool black(int output) const {
        return sway_.x().screenshot().count(sway_.outputArea(output), Black) == OutputPixels;
    }

    bool stillRunning(Duration settle = 300ms) { return !run_->waitForExit(settle).has_value(); }

    void expectCleanExit() {
        const ExitStatus status = run_->wait();
        EXPECT_TRUE(status.exited) << status;
        EXPECT_EQ(status.code, 0) << status << "; stderr: " << run_->standardError();
        EXPECT_TRUE(sway_.waitForViewGone(SaverCaption));
        EXPECT_TRUE(sway_.waitForViewGone(CoverCaption));
    }

    // The picture, whole, on the first output and nowhere else, and moving there.
    void expectPictureMovingOnFirstOutput() {
        const Geometry area = sway_.outputArea(1);
        auto within = [&](const GreenArea& green) {
            return green.count == PictureWidth * PictureHeight && area.contains(green.box);
        };
        GreenArea first;
        EXPECT_TRUE(waitUntil([&] { return within(first = findGreen(sway_.x().screenshot())); }))
            << first.count << " green pixels in " << first.box;
        GreenArea now;
        EXPECT_TRUE(waitUntil([&] {
            now = findGreen(sway_.x().screenshot());
            return within(now) && now.box.x != first.box.x && now.box.y != first.box.y;
        })) << "from "
            << first.box << " to " << now.box;
        // Nothing but black around it: no trail of where it was.
        const Screenshot shot = sway_.x().screenshot();
        EXPECT_EQ(shot.count(area, Black) + PictureWidth * PictureHeight, area.width * area.height);
    }

    SwaySession sway_;
    ProgramDir dir_;
    std::unique_ptr<Process> run_;
};

TEST_F(WaylandOutputs, BothOutputsBlackThePictureMovingOnTheFirstOnly) {
    start(settings(30, 1), {500, 400});
    EXPECT_TRUE(saverOnFirstOutput());
    EXPECT_TRUE(waitForCovers({"X11-2"})) << ::testing::PrintToString(covers());
    EXPECT_TRUE(sway_.waitForFocus(SaverCaption)) << "the cover took the keyboard";
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = sway_.x().screenshot();
        for (int output : {1, 2}) {
            if (shot.count(sway_.outputArea(output), SwaySession::Background) +
                    shot.count(sway_.outputArea(output), SwaySession::BarColour) !=
                0) {
                return false;
            }
        }
        return black(2);
    })) << "the desktop shows";
    expectPictureMovingOnFirstOutput();
    sway_.x().tapKey(XK_space);
    expectCleanExit();
}

TEST_F(WaylandOutputs, KeysAndTheChordWorkWithThePointerOnTheOtherOutput) {
    start(settings(30, 1), {1500, 400});
    ASSERT_TRUE(waitForCovers({"X11-2"}));
    // sway gives the keyboard to the surface under a pointer that moves: the cover.
    sway_.x().movePointerBy(5, 5);
    ASSERT_TRUE(sway_.waitForFocus(CoverCaption));
    EXPECT_TRUE(waitUntil([&] { return sway_.cursorHidden(); }));
    EXPECT_TRUE(stillRunning());
    sway_.x().tapKey(XK_a);
    expectCleanExit();

    start(settings(30, 0), {1500, 400});
    ASSERT_TRUE(waitForCovers({"X11-2"}));
    sway_.x().movePointerBy(5, 5);
    ASSERT_TRUE(sway_.waitForFocus(CoverCaption));
    const Geometry top{0, 0, SwaySession::OutputWidth, 45};
    sway_.x().tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return sway_.x().screenshot().count(top, Red) > 50; }));
    sway_.x().tapKey(XK_a);
    EXPECT_TRUE(stillRunning());
    sway_.x().movePointerBy(0, 200);
    expectCleanExit();
}

// The saver's output is the left one here.
class WaylandTravelAcrossOutputs : public WaylandOutputs,
                                   public ::testing::WithParamInterface<MonitorTravel> {};

TEST_P(WaylandTravelAcrossOutputs, ExactlyTheThresholdIsToleratedOneMoreEnds) {
    const MonitorTravel& travel = GetParam();
    start(settings(TravelSensitivity, 1), travel.start);
    ASSERT_TRUE(waitForCovers({"X11-2"}));
    // The pointer is hidden once the surface under it has learnt where it is.
    ASSERT_TRUE(waitUntil([&] { return sway_.cursorHidden(); }));
    for (const Point& point : travel.tolerated()) {
        sway_.x().movePointer(point.x, point.y);
    }
    EXPECT_TRUE(stillRunning());
    sway_.x().movePointer(travel.beyond().x, travel.beyond().y);
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(FromEitherOutput, WaylandTravelAcrossOutputs,
                         ::testing::ValuesIn(TravelOnTwoMonitors), [](const auto& info) {
                             return info.param.name("First", "Other", "Output");
                         });

class WaylandOutputsPlugged : public WaylandOutputs {
protected:
    WaylandOutputsPlugged() : WaylandOutputs(1) {}
};

// Only plugging in here; an unplug (SwaySession::unplugOutput) is tested across outputs in
// WaylandSpanMonitors_e2e.cpp.
TEST_F(WaylandOutputsPlugged, AnOutputPluggedInWhileItRunsGetsItsCover) {
    // The pointer stays clear of where the new output's window opens. When the output comes,
    // sway moves its cursor onto it, to the nearest point; the saver may learn where the cursor
    // was before that or only after, so the pointer stands at the edge next to the new output,
    // a few pixels from where sway will put it, well within the travel tolerated.
    start(settings(30, 1), {2040, 400});
    ASSERT_TRUE(waitForCovers({"X11-2"}));
    ASSERT_EQ(sway_.createOutput(), 3) << sway_.log();
    EXPECT_TRUE(waitForCovers({"X11-2", "X11-3"})) << ::testing::PrintToString(covers());
    EXPECT_TRUE(waitUntil([&] { return black(3); }));
    EXPECT_TRUE(saverOnFirstOutput());
    expectPictureMovingOnFirstOutput();
    // No mouse travel after it: sway puts its cursor on the new output, where the pointer of
    // the Xvfb is not, so the next move of that pointer would be a jump in sway's layout.
    EXPECT_TRUE(stillRunning());
    sway_.x().tapKey(XK_space);
    expectCleanExit();
}

TEST_F(WaylandOutputs, ThePreviewCoversTheOtherOutputAndAKeyThereReturnsToTheDialog) {
    const std::string stored = "[Input]\nMouseSensitivity=30\n";
    dir_.writeIni(stored);
    sway_.x().movePointer(1000, 700);
    run_ = dir_.start(sway_.launch(dir_, {.args = {"/C"}}));
    ASSERT_TRUE(sway_.waitForView(DialogCaption)) << run_->standardError();
    ASSERT_TRUE(sway_.waitForFocus(AboutCaption));
    sway_.x().tapKey(XK_Return);
    ASSERT_TRUE(sway_.waitForFocus(DialogCaption));

    sway_.x().tapKey(XK_p, AltKey);
    ASSERT_TRUE(sway_.waitForView(SaverCaption)) << run_->standardError();
    EXPECT_TRUE(waitUntil([&] { return saverOnFirstOutput(); }));
    EXPECT_TRUE(waitForCovers({"X11-2"})) << ::testing::PrintToString(covers());
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = sway_.x().screenshot();
        return shot.count(sway_.outputArea(1), Aqua) == 0 &&
               shot.count(sway_.outputArea(1), SwaySession::BarColour) == 0 && black(2);
    })) << "the preview covers the dialog, the panels and the other output";
    // Onto the other output, well within the travel tolerated; the keyboard follows it there.
    sway_.x().movePointer(1030, 700);
    ASSERT_TRUE(sway_.waitForFocus(CoverCaption));
    sway_.x().tapKey(XK_x);
    EXPECT_TRUE(sway_.waitForViewGone(SaverCaption));
    EXPECT_TRUE(sway_.waitForViewGone(CoverCaption));

    EXPECT_TRUE(sway_.waitForFocus(DialogCaption));
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = sway_.x().screenshot();
        return shot.count(sway_.outputArea(1), Aqua) > 1000 &&
               shot.count(sway_.outputArea(2), SwaySession::Background) > 0;
    })) << "the dialog and the desktop show again";
    EXPECT_TRUE(run_->running());
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);
    sway_.x().tapKey(XK_c, AltKey);
    const ExitStatus status = run_->wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status;
}

} // namespace
} // namespace e2e
