// The program as a native Wayland client under GNOME Shell, driven by real input through the
// shell: keys through the Xvfb under it, the pointer through mutter's remote desktop interface.
// The saver over the output and its top bar with the picture moving, the input that ends it,
// the hidden chord, the signals and the shell going away; the dialog, its messages and its
// preview; two outputs and a scaled one.
#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace e2e {
namespace {

constexpr Rgb Green{0, 255, 0};
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Aqua{0, 255, 255};
constexpr int PictureWidth = 60;
constexpr int PictureHeight = 40;
// The aqua panel of the dialog, within its black edges.
constexpr int PanelWidth = 519;
constexpr int PanelHeight = 316;
// The shell's pointer lights about 130 pixels.
constexpr int PointerPixels = 300;

std::string settings(int sensitivity, int keyboard = 1) {
    return settingsText({.sensitivity = sensitivity, .mouse = 1, .keyboard = keyboard});
}

Geometry greenBounds(const Screenshot& shot, const Geometry& area) {
    return colourArea(shot, Green, area).box;
}

class GnomeTest : public ::testing::Test {
protected:
    explicit GnomeTest(GnomeSession::Options options = {})
        : gnome_(options), scale_(options.scales.empty() ? 1 : options.scales.front()) {}

    void SetUp() override {
        if (std::string why = GnomeSession::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(gnome_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("green.bmp", solidBmp(PictureWidth, PictureHeight, Green));
    }

    // The picture's pixels on the first output, whose scale multiplies its size.
    int picturePixels() const { return PictureWidth * PictureHeight * scale_ * scale_; }

    // Starts the saver with the pointer standing in the middle of the first output, or right of
    // it by fromCentre, and waits until the picture shows with nothing else lit but, for a
    // while, the pointer: the shell tells the new full-screen window of the pointer over it
    // only at the pointer's next motion, by an enter where that motion took it, and shows the
    // pointer it drew last until then. One motion that goes nowhere brings the enter, so that
    // the pointer is hidden and every measured move counts from where it stands.
    void startSaver(const std::string& ini, int fromCentre = 0) {
        dir_.writeIni(ini);
        ASSERT_TRUE(gnome_.centrePointer());
        ASSERT_TRUE(gnome_.pointer().moveBy(fromCentre, 0));
        std::this_thread::sleep_for(300ms);
        run_ = dir_.start(gnome_.launch(dir_));
        const Geometry output = gnome_.outputArea();
        ASSERT_TRUE(waitUntil(
            [&] {
                const Screenshot shot = gnome_.x().screenshot();
                return shot.count(output, Green) == picturePixels() &&
                       shot.count(output, Black) + picturePixels() >=
                           output.width * output.height - PointerPixels * scale_ * scale_;
            },
            10s))
            << "the saver does not cover the output; stderr: " << run_->standardError();
        ASSERT_TRUE(gnome_.pointer().moveBy(0, 0));
        ASSERT_TRUE(waitUntil([&] { return onlyThePicture(gnome_.x().screenshot()); }))
            << "something beside the picture shows";
    }

    // Whether the first output shows the whole picture and black around it, nothing else: no
    // top bar, no pointer, no trails.
    bool onlyThePicture(const Screenshot& shot) const {
        const Geometry output = gnome_.outputArea();
        const Geometry bounds = greenBounds(shot, output);
        return shot.count(output, Green) == picturePixels() &&
               shot.count(output, Black) + picturePixels() == output.width * output.height &&
               bounds.width == PictureWidth * scale_ && bounds.height == PictureHeight * scale_;
    }

    // How far the picture's top-left corner gets on the first output over the time given.
    Point pictureTravel(Duration during) {
        const Geometry first = greenBounds(gnome_.x().screenshot(), gnome_.outputArea());
        std::this_thread::sleep_for(during);
        const Geometry last = greenBounds(gnome_.x().screenshot(), gnome_.outputArea());
        return {last.x - first.x, last.y - first.y};
    }

    bool stillRunning(Duration settle = 300ms) { return !run_->waitForExit(settle).has_value(); }

    void expectCleanExit() {
        const ExitStatus status = run_->wait();
        EXPECT_TRUE(status.exited) << status;
        EXPECT_EQ(status.code, 0) << status << "; stderr: " << run_->standardError();
    }

    GnomeSession gnome_;
    int scale_;
    ProgramDir dir_;
    std::unique_ptr<Process> run_;
};

TEST_F(GnomeTest, TheSaverCoversTheOutputAndTheTopBarHidesThePointerAndThePictureMoves) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    const Point travel = pictureTravel(1000ms);
    EXPECT_GE(travel.x, 20) << "the picture stands still";
    EXPECT_EQ(travel.x, travel.y);
    EXPECT_TRUE(onlyThePicture(gnome_.x().screenshot())) << "something beside the picture shows";
    run_->signal(SIGTERM);
    expectCleanExit();
}

struct Threshold {
    int sensitivity;
    int tolerated;
};

class GnomeMouseTravel : public GnomeTest, public ::testing::WithParamInterface<Threshold> {};

TEST_P(GnomeMouseTravel, MeasuredFromThePointersEnterThresholdToleratedOneMoreEnds) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(GetParam().sensitivity)));
    const int tolerated = GetParam().tolerated;
    ASSERT_TRUE(gnome_.pointer().moveBy(tolerated, 0));
    ASSERT_TRUE(gnome_.pointer().moveBy(-tolerated, -tolerated));
    EXPECT_TRUE(stillRunning());
    ASSERT_TRUE(gnome_.pointer().moveBy(tolerated + 1, tolerated));
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Sensitivities, GnomeMouseTravel,
                         ::testing::Values(Threshold{65, 81}, Threshold{45, 126}));

TEST_F(GnomeTest, AKeyEndsTheSaverAltAndClicksDoNot) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    gnome_.x().tapKey(XK_Alt_L);
    ASSERT_TRUE(gnome_.pointer().click());
    EXPECT_TRUE(stillRunning(500ms));
    gnome_.x().tapKey(XK_a);
    expectCleanExit();
}

TEST_F(GnomeTest, TheHiddenChordShowsTheMonogramAndLeavesTheMouse) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30, 0)));
    const Geometry top{0, 0, GnomeSession::OutputWidth, 45};
    EXPECT_EQ(gnome_.x().screenshot().count(top, Red), 0);
    gnome_.x().tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return gnome_.x().screenshot().count(top, Red) > 50; }));
    // The label is Qt's own paint beside the frames of the program's own: the picture shows
    // once, where it stands now, and goes on moving from there.
    std::this_thread::sleep_for(200ms);
    const Geometry shown = greenBounds(gnome_.x().screenshot(), gnome_.outputArea());
    EXPECT_LE(shown.width, PictureWidth) << "a trail beside the picture";
    EXPECT_LE(shown.height, PictureHeight) << "a trail above or below the picture";
    EXPECT_GE(pictureTravel(300ms).x, 5) << "the picture stands still after the label";
    gnome_.x().tapKey(XK_a);
    EXPECT_TRUE(stillRunning());
    gnome_.x().tapKey(XK_k, ControlKey | ShiftKey);
    EXPECT_TRUE(waitUntil([&] { return gnome_.x().screenshot().count(top, Red) == 0; }));
    ASSERT_TRUE(gnome_.pointer().moveBy(0, 200));
    expectCleanExit();
}

class GnomeSignals : public GnomeTest, public ::testing::WithParamInterface<int> {};

TEST_P(GnomeSignals, EndTheSaverCleanly) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    run_->signal(GetParam());
    expectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, GnomeSignals,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

TEST_F(GnomeTest, TheShellGoingAwayEndsTheSaverAtOnceWritingNothing) {
    const std::string ini = settings(30);
    ASSERT_NO_FATAL_FAILURE(startSaver(ini));
    gnome_.killCompositor();
    const std::optional<ExitStatus> status = run_->waitForExit(1500ms);
    ASSERT_TRUE(status) << "still running without its compositor";
    EXPECT_EQ(status->signal, 0) << *status;
    EXPECT_FALSE(status->coreDumped);
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), ini);
}

// The dialog's own pixels: its aqua panel's box on the first output and what shows in it.
struct DialogFace {
    Geometry box;
    std::vector<Rgb> pixels;
    bool operator==(const DialogFace&) const = default;
};

DialogFace dialogFace(const Screenshot& shot, const Geometry& output) {
    DialogFace face{colourArea(shot, Aqua, output).box, {}};
    for (int y = face.box.y; y < face.box.y + face.box.height; ++y) {
        for (int x = face.box.x; x < face.box.x + face.box.width; ++x) {
            face.pixels.push_back(shot.pixel(x, y));
        }
    }
    return face;
}

class GnomeDialog : public GnomeTest {
protected:
    // Starts the dialog and closes its about message with Enter once the message has the
    // keyboard; waits until the dialog has it again.
    void openDialog() {
        run_ = dir_.start(gnome_.launch(dir_, {.args = {"/C"}}));
        dialog_ = gnome_.waitForView(DialogCaption);
        ASSERT_TRUE(dialog_) << "no dialog; stderr: " << run_->standardError();
        ASSERT_TRUE(gnome_.waitForView(AboutCaption)) << "no about message";
        ASSERT_TRUE(gnome_.waitForFocus(AboutCaption));
        gnome_.x().tapKey(XK_Return);
        ASSERT_TRUE(gnome_.waitForViewGone(AboutCaption));
        ASSERT_TRUE(gnome_.waitForFocus(DialogCaption));
        // Seen once it is shown: the shell lists it from before it has its size.
        dialog_ = gnome_.view(DialogCaption);
        ASSERT_TRUE(dialog_);
    }

    bool fileHolds(const std::string& text) const {
        return waitUntil([&] { return dir_.readFile("kelvaro.ini") == text; });
    }

    // Answers the question that Close asks about unwritten edits, once it has the keyboard.
    void answerWarning(unsigned long answer) {
        ASSERT_TRUE(gnome_.waitForView(WarningCaption)) << "no question";
        ASSERT_TRUE(gnome_.waitForFocus(WarningCaption));
        // Qt 6.4 makes a Wayland window its active one a moment after the compositor has given
        // it the keyboard, and a key taken in between reaches the window but none of its
        // buttons' accelerators; a user's answer comes later than that.
        std::this_thread::sleep_for(300ms);
        gnome_.x().tapKey(answer, AltKey);
        ASSERT_TRUE(gnome_.waitForViewGone(WarningCaption));
    }

    std::optional<GnomeView> dialog_;
};

TEST_F(GnomeDialog, KeepsItsOwnSizeAndDefaultApplyCloseWriteTheFile) {
    ASSERT_NO_FATAL_FAILURE(openDialog());
    EXPECT_EQ(dialog_->width, 528);
    EXPECT_EQ(dialog_->height, 327);
    // Its aqua panel as the screen shows it, within the black edges, at the layout's size.
    const Geometry panel = colourArea(gnome_.x().screenshot(), Aqua, gnome_.outputArea()).box;
    EXPECT_EQ(panel.width, PanelWidth);
    EXPECT_EQ(panel.height, PanelHeight);
    EXPECT_FALSE(dir_.exists("kelvaro.ini"));

    gnome_.x().tapKey(XK_d, AltKey);
    gnome_.x().tapKey(XK_a, AltKey);
    EXPECT_TRUE(fileHolds(DefaultsWritten)) << dir_.readFile("kelvaro.ini").value_or("(none)");
    gnome_.x().tapKey(XK_c, AltKey);
    expectCleanExit();
    EXPECT_FALSE(gnome_.view(WarningCaption));
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), DefaultsWritten);
}

TEST_F(GnomeDialog, CloseAsksAboutUnwrittenEditsNoStaysYesEndsWithoutWriting) {
    const std::string stored = "[Bitmap]\nBitmapXScaling=40\n";
    dir_.writeIni(stored);
    ASSERT_NO_FATAL_FAILURE(openDialog());
    // The X scaling field holds the focus with its text selected; a digit replaces it.
    gnome_.x().tapKey(XK_7);
    gnome_.x().tapKey(XK_c, AltKey);
    ASSERT_NO_FATAL_FAILURE(answerWarning(XK_n));
    EXPECT_TRUE(run_->running());
    ASSERT_TRUE(gnome_.waitForFocus(DialogCaption));

    gnome_.x().tapKey(XK_c, AltKey);
    ASSERT_NO_FATAL_FAILURE(answerWarning(XK_y));
    expectCleanExit();
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);
}

TEST_F(GnomeDialog, ThePreviewShowsTheEditsAndAKeyReturnsToTheDialogAsItWas) {
    std::string stored = settings(30);
    stored.insert(stored.find("[Input]"), "BitmapXScaling=50\n");
    dir_.writeIni(stored);
    ASSERT_NO_FATAL_FAILURE(openDialog());
    // An edit that is not written: the preview shows the picture at full width, and the dialog
    // shows the edit again after it. The X scaling field holds the focus with its text
    // selected, so that digits replace it; Tab then takes the focus to the next field, which
    // selects its text as it does again when the dialog comes back. The caret blinks there,
    // so the dialog shows one of two faces.
    for (unsigned long key : {XK_1, XK_0, XK_0, XK_Tab}) {
        gnome_.x().tapKey(key);
    }
    std::vector<DialogFace> faces;
    for (int shot = 0; shot < 2; ++shot) {
        std::this_thread::sleep_for(600ms);
        faces.push_back(dialogFace(gnome_.x().screenshot(), gnome_.outputArea()));
    }
    ASSERT_EQ(faces.front().box.width, PanelWidth);

    gnome_.x().tapKey(XK_p, AltKey);
    ASSERT_TRUE(gnome_.waitForView(SaverCaption))
        << "no preview; stderr: " << run_->standardError();
    ASSERT_TRUE(gnome_.waitForFocus(SaverCaption));
    std::optional<GnomeView> preview = gnome_.view(SaverCaption);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, GnomeSession::OutputWidth);
    EXPECT_EQ(preview->height, GnomeSession::OutputHeight);
    ASSERT_TRUE(gnome_.pointer().moveBy(0, 0));
    EXPECT_TRUE(waitUntil([&] { return onlyThePicture(gnome_.x().screenshot()); }))
        << "the preview does not cover the dialog and the top bar, or not with the edit";
    EXPECT_GE(pictureTravel(500ms).x, 10) << "the picture stands still";
    gnome_.x().tapKey(XK_x);
    ASSERT_TRUE(gnome_.waitForViewGone(SaverCaption));

    ASSERT_TRUE(gnome_.waitForFocus(DialogCaption));
    EXPECT_TRUE(waitUntil([&] {
        const DialogFace now = dialogFace(gnome_.x().screenshot(), gnome_.outputArea());
        return now == faces.front() || now == faces.back();
    })) << "the dialog does not show again as it was";
    EXPECT_EQ(gnome_.x().screenshot().count(gnome_.outputArea(), Green), 0)
        << "the preview's picture is left on the output";
    EXPECT_TRUE(run_->running());
    EXPECT_FALSE(gnome_.view(AboutCaption));
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);

    gnome_.x().tapKey(XK_c, AltKey);
    ASSERT_NO_FATAL_FAILURE(answerWarning(XK_y));
    expectCleanExit();
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);
}

class GnomeOutputs : public GnomeTest {
protected:
    GnomeOutputs() : GnomeTest({.outputs = 2, .scales = {}}) {}

    bool black(int output) const {
        const Geometry area = gnome_.outputArea(output);
        return gnome_.x().screenshot().count(area, Black) == area.width * area.height;
    }
};

TEST_F(GnomeOutputs, BothBlackThePictureOnTheFirstAndTravelCountsAcrossThem) {
    // The pointer stands 40 pixels short of the second output; at 65 % 81 pixels of travel are
    // tolerated, so the move that crosses over is measured on both outputs.
    constexpr int Tolerated = 81;
    constexpr int ShortOfTheEdge = 40;
    ASSERT_NO_FATAL_FAILURE(
        startSaver(settings(65), GnomeSession::OutputWidth / 2 - ShortOfTheEdge));
    std::optional<GnomeView> saver = gnome_.view(SaverCaption);
    std::optional<GnomeView> cover = gnome_.view(CoverCaption);
    ASSERT_TRUE(saver);
    ASSERT_TRUE(cover) << "no cover on the second output";
    EXPECT_EQ(saver->width, GnomeSession::OutputWidth);
    EXPECT_EQ(cover->width, GnomeSession::OutputWidth);
    EXPECT_EQ(cover->height, GnomeSession::OutputHeight);
    EXPECT_TRUE(waitUntil([&] { return black(2); })) << "the second output is not black";
    EXPECT_GE(pictureTravel(500ms).x, 10) << "the picture stands still";
    const Screenshot shot = gnome_.x().screenshot();
    EXPECT_TRUE(onlyThePicture(shot));
    EXPECT_EQ(shot.count(gnome_.outputArea(2), Green), 0);

    ASSERT_TRUE(gnome_.pointer().moveBy(Tolerated, 0));
    EXPECT_TRUE(stillRunning()) << "ended on a tolerated move onto the second output";
    ASSERT_TRUE(gnome_.pointer().moveBy(1, 0));
    expectCleanExit();
    EXPECT_TRUE(gnome_.waitForViewGone(CoverCaption));
}

TEST_F(GnomeOutputs, AKeyEndsTheSaverWithTheKeyboardOnEitherWindow) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    EXPECT_TRUE(waitUntil([&] { return black(2); })) << "the second output is not black";
    gnome_.x().tapKey(XK_a);
    expectCleanExit();
    EXPECT_TRUE(gnome_.waitForViewGone(SaverCaption));
    EXPECT_TRUE(gnome_.waitForViewGone(CoverCaption));
}

class GnomeScaled : public GnomeTest {
protected:
    GnomeScaled() : GnomeTest({.outputs = 1, .scales = {2}}) {}
};

TEST_F(GnomeScaled, ThePictureShowsWholeInTheOutputsPixelsAndMovesWithoutTrails) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    // One step a paint in the window's own units, two of the output's pixels. In five seconds
    // it goes 500 steps each way, more than the output holds: it meets an edge on each axis,
    // and stays whole only if it turns there.
    Geometry last = greenBounds(gnome_.x().screenshot(), gnome_.outputArea());
    for (int sample = 0; sample < 25; ++sample) {
        std::this_thread::sleep_for(200ms);
        const Screenshot shot = gnome_.x().screenshot();
        const Geometry now = greenBounds(shot, gnome_.outputArea());
        ASSERT_TRUE(onlyThePicture(shot))
            << "the picture at " << now << " is not whole, or something beside it shows";
        // A turn between two looks can bring it back to where it was along one axis.
        EXPECT_TRUE(now.x != last.x || now.y != last.y) << "the picture stands still";
        last = now;
    }
    run_->signal(SIGTERM);
    expectCleanExit();
}

} // namespace
} // namespace e2e
