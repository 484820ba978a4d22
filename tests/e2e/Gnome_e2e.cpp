// The program as a native Wayland client under GNOME Shell, driven by real input through the
// shell: keys through the Xvfb under it, the pointer through mutter's remote desktop interface.
// What every compositor passes (CompositorCases.h), with the top bar and the pointer among what
// the saver covers, and the shell's own: the preview of an edit, two outputs and a scaled one.
#include "CompositorCases.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

namespace e2e {
namespace {

// The aqua panel of the dialog, within its black edges.
constexpr int PanelWidth = 519;
constexpr int PanelHeight = 316;
// The shell's pointer lights about 130 pixels.
constexpr int PointerPixels = 300;
// How soon after the saver shows the pointer must be gone from the screen.
constexpr Duration PointerGoneWithin = 500ms;

class GnomeTest : public CompositorTest<GnomeSession> {
protected:
    explicit GnomeTest(const GnomeSession::Options& options = {})
        : CompositorTest(options), scale_(options.scales.empty() ? 1 : options.scales.front()) {}

    // The picture's pixels on the first output, whose scale multiplies its size.
    int picturePixels() const { return PictureWidth * PictureHeight * scale_ * scale_; }

    void startSaver(const std::string& ini) override { startSaver(ini, 0); }

    // Starts the saver with the pointer standing still in the middle of the first output, or
    // right of it by fromCentre, and waits until it shows (saverShown).
    void startSaver(const std::string& ini, int fromCentre) {
        dir_.writeIni(ini);
        ASSERT_TRUE(session_.centrePointer());
        ASSERT_TRUE(session_.pointer().moveBy(fromCentre, 0));
        std::this_thread::sleep_for(300ms);
        run_ = dir_.start(session_.launch(dir_));
        ASSERT_NO_FATAL_FAILURE(saverShown());
    }

    // Waits until the picture shows with nothing else lit but, for a moment, the pointer: the
    // shell tells a new full-screen window of a pointer that stands still over it only when it
    // looks again under the pointer, and shows the pointer it drew last until then. The program
    // makes it look at once; the shell would by itself only seconds later (2 to 20 seconds
    // after the window showed, in trials), so a pointer gone within half a second is the
    // program's doing, and so is the first motion that counts.
    void saverShown() {
        const Geometry output = session_.outputArea();
        ASSERT_TRUE(waitUntil(
            [&] {
                const Screenshot shot = session_.x().screenshot();
                return shot.count(output, Green) == picturePixels() &&
                       shot.count(output, Black) + picturePixels() >=
                           output.width * output.height - PointerPixels * scale_ * scale_;
            },
            10s))
            << "the saver does not cover the output; stderr: " << run_->standardError();
        ASSERT_TRUE(
            waitUntil([&] { return onlyThePicture(session_.x().screenshot()); }, PointerGoneWithin))
            << "the pointer or something else beside the picture still shows";
    }

    bool movePointerBy(int dx, int dy) override { return session_.pointer().moveBy(dx, dy); }
    bool click() override { return session_.pointer().click(); }

    // startSaver has waited until nothing but the picture and black shows: neither the top bar
    // nor the pointer.
    void expectCovered() override {}

    void expectOnlyThePicture() override {
        EXPECT_TRUE(onlyThePicture(session_.x().screenshot()))
            << "something beside the picture shows";
    }

    // Whether the first output shows the whole picture and black around it, nothing else: no
    // top bar, no pointer, no trails.
    bool onlyThePicture(const Screenshot& shot) const {
        const Geometry output = session_.outputArea();
        const Geometry bounds = greenBounds(shot, output);
        return shot.count(output, Green) == picturePixels() &&
               shot.count(output, Black) + picturePixels() == output.width * output.height &&
               bounds.width == PictureWidth * scale_ && bounds.height == PictureHeight * scale_;
    }

    // Its aqua panel as the screen shows it, within the black edges, at the layout's size.
    void expectDialogPlaced() override {
        const Geometry panel =
            colourArea(session_.x().screenshot(), Aqua, session_.outputArea()).box;
        EXPECT_EQ(panel.width, PanelWidth);
        EXPECT_EQ(panel.height, PanelHeight);
    }

    int scale_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, CompositorCases, GnomeTest);
// The nested shell neither tells where a window lies nor shows its cursor on the X11 back end.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(X11BackendCases);

// The dialog's own pixels: its aqua panel's box on the first output and what shows in it.
struct DialogFace {
    Geometry box;
    std::vector<Rgb> pixels;
    bool operator==(const DialogFace&) const = default;
};

DialogFace dialogFace(const Screenshot& shot, const Geometry& output) {
    DialogFace face{colourArea(shot, GnomeTest::Aqua, output).box, {}};
    for (int y = face.box.y; y < face.box.y + face.box.height; ++y) {
        for (int x = face.box.x; x < face.box.x + face.box.width; ++x) {
            face.pixels.push_back(shot.pixel(x, y));
        }
    }
    return face;
}

using GnomeDialog = GnomeTest;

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
        session_.x().tapKey(key);
    }
    std::vector<DialogFace> faces;
    for (int shot = 0; shot < 2; ++shot) {
        std::this_thread::sleep_for(600ms);
        faces.push_back(dialogFace(session_.x().screenshot(), session_.outputArea()));
    }
    ASSERT_EQ(faces.front().box.width, PanelWidth);

    session_.x().tapKey(XK_p, AltKey);
    ASSERT_TRUE(session_.waitForView(SaverCaption))
        << "no preview; stderr: " << run_->standardError();
    ASSERT_TRUE(session_.waitForFocus(SaverCaption));
    std::optional<GnomeView> preview = session_.view(SaverCaption);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, GnomeSession::OutputWidth);
    EXPECT_EQ(preview->height, GnomeSession::OutputHeight);
    ASSERT_NO_FATAL_FAILURE(saverShown())
        << "the preview does not cover the dialog and the top bar, or not with the edit";
    EXPECT_GE(pictureTravel(10).x, 10) << "the picture stands still";
    session_.x().tapKey(XK_x);
    ASSERT_TRUE(session_.waitForViewGone(SaverCaption));

    ASSERT_TRUE(session_.waitForFocus(DialogCaption));
    EXPECT_TRUE(waitUntil([&] {
        const DialogFace now = dialogFace(session_.x().screenshot(), session_.outputArea());
        return now == faces.front() || now == faces.back();
    })) << "the dialog does not show again as it was";
    EXPECT_EQ(session_.x().screenshot().count(session_.outputArea(), Green), 0)
        << "the preview's picture is left on the output";
    EXPECT_TRUE(run_->running());
    EXPECT_FALSE(session_.view(AboutCaption));
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);

    session_.x().tapKey(XK_c, AltKey);
    ASSERT_NO_FATAL_FAILURE(answerWarning(XK_y));
    expectCleanExit();
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);
}

using GnomePowerSaving = GnomeTest;

// mutter's power saving (GNOME's blank after its idle time, or any program's PowerSaveMode
// through the display configuration on the session bus): mutter nested in an X server goes on
// showing its output and answering frames there, so only the property tells. The saver rests:
// nothing wakes it for frames and the picture stands where it stood on the output that still
// shows; out of power saving, it moves on from there, with no steps made up.
TEST_F(GnomePowerSaving, ItRestsAndAfterItThePictureGoesOnFromWhereItStood) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    auto powerSave = [&](int mode) {
        std::vector<std::string> call = session_.asUser();
        for (const char* word :
             {"gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig",
              "--object-path", "/org/gnome/Mutter/DisplayConfig", "--method",
              "org.freedesktop.DBus.Properties.Set", "org.gnome.Mutter.DisplayConfig",
              "PowerSaveMode"}) {
            call.emplace_back(word);
        }
        call.push_back("<int32 " + std::to_string(mode) + ">");
        const pid_t helper = startHelper(call, session_.sessionEnv());
        int status = 0;
        return helper > 0 && waitpid(helper, &status, 0) == helper && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    };
    const Geometry output = session_.outputArea();
    ASSERT_TRUE(powerSave(3));
    std::this_thread::sleep_for(300ms);
    const Geometry still = greenBounds(session_.x().screenshot(), output);
    const long before = wakeUps(run_->pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LE(wakeUps(run_->pid()) - before, 15) << "in power saving, nothing wakes the saver";
    EXPECT_EQ(greenBounds(session_.x().screenshot(), output), still)
        << "the picture moved in power saving";

    ASSERT_TRUE(powerSave(0));
    Geometry moved;
    ASSERT_TRUE(waitUntil([&] {
        moved = greenBounds(session_.x().screenshot(), output);
        return moved.width > 0 && moved != still;
    })) << "the picture stands still after power saving";
    // The first place it shows after the rest is a few steps on from where it stood (a
    // screenshot takes some of them), not the second's steps of the rest made up.
    EXPECT_LE(std::abs(moved.x - still.x) + std::abs(moved.y - still.y), 120)
        << "from " << still << " to " << moved;
    session_.x().tapKey(XK_x);
    expectCleanExit();
}

class GnomeOutputs : public GnomeTest {
protected:
    GnomeOutputs() : GnomeTest({.outputs = 2, .scales = {}}) {}

    bool black(int output) const {
        const Geometry area = session_.outputArea(output);
        return session_.x().screenshot().count(area, Black) == area.width * area.height;
    }
};

TEST_F(GnomeOutputs, BothBlackThePictureOnTheFirstAndTravelCountsAcrossThem) {
    // The pointer stands 40 pixels short of the second output; at 65 % 81 pixels of travel are
    // tolerated, so the move that crosses over is measured on both outputs.
    constexpr int Tolerated = 81;
    constexpr int ShortOfTheEdge = 40;
    ASSERT_NO_FATAL_FAILURE(
        startSaver(settings(65), GnomeSession::OutputWidth / 2 - ShortOfTheEdge));
    // The shell lists a window a little after it shows it.
    std::optional<GnomeView> saver = session_.waitForView(SaverCaption);
    std::optional<GnomeView> cover = session_.waitForView(CoverCaption);
    ASSERT_TRUE(saver);
    ASSERT_TRUE(cover) << "no cover on the second output";
    EXPECT_EQ(saver->width, GnomeSession::OutputWidth);
    EXPECT_EQ(cover->width, GnomeSession::OutputWidth);
    EXPECT_EQ(cover->height, GnomeSession::OutputHeight);
    EXPECT_TRUE(waitUntil([&] { return black(2); })) << "the second output is not black";
    EXPECT_GE(pictureTravel(10).x, 10) << "the picture stands still";
    const Screenshot shot = session_.x().screenshot();
    EXPECT_TRUE(onlyThePicture(shot));
    EXPECT_EQ(shot.count(session_.outputArea(2), Green), 0);

    ASSERT_TRUE(session_.pointer().moveBy(Tolerated, 0));
    EXPECT_TRUE(stillRunning()) << "ended on a tolerated move onto the second output";
    ASSERT_TRUE(session_.pointer().moveBy(1, 0));
    expectCleanExit();
    EXPECT_TRUE(session_.waitForViewGone(CoverCaption));
}

TEST_F(GnomeOutputs, AKeyEndsTheSaverWithTheKeyboardOnEitherWindow) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    EXPECT_TRUE(waitUntil([&] { return black(2); })) << "the second output is not black";
    session_.x().tapKey(XK_a);
    expectCleanExit();
    EXPECT_TRUE(session_.waitForViewGone(SaverCaption));
    EXPECT_TRUE(session_.waitForViewGone(CoverCaption));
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
    Geometry last = greenBounds(session_.x().screenshot(), session_.outputArea());
    for (int sample = 0; sample < 25; ++sample) {
        std::this_thread::sleep_for(200ms);
        const Screenshot shot = session_.x().screenshot();
        const Geometry now = greenBounds(shot, session_.outputArea());
        ASSERT_TRUE(onlyThePicture(shot))
            << "the picture at " << now << " is not whole, or something beside it shows";
        // A turn between two looks can bring it back to where it was along one axis.
        EXPECT_TRUE(now.x != last.x || now.y != last.y) << "the picture stands still";
        last = now;
    }
    run_->signal(SIGTERM);
    expectCleanExit();
}

// The shell's own lock over the saver: the saver ends as the shield comes, rather than go on
// beneath it and greet the user who has just unlocked.
class GnomeOwnLock : public GnomeTest {
protected:
    GnomeOwnLock() : GnomeTest({.outputs = 1, .scales = {}, .ownLock = true}) {}
};

// FIXME: a nested shell that is to lock drops the remote desktop session of its first starts
// (it leaves the bus as CreateSession comes), so the ground comes up only on a later start, if
// at all on a loaded machine; until that is understood the case runs by hand only:
// kelvaro_e2e_gnome_tests --gtest_also_run_disabled_tests --gtest_filter='GnomeOwnLock.*'
TEST_F(GnomeOwnLock, DISABLED_TheLockEndsTheSaverAndTheUnlockShowsTheDesktop) {
    ASSERT_NO_FATAL_FAILURE(startSaver(settings(30)));
    ASSERT_TRUE(session_.lock()) << session_.log();
    expectCleanExit();
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), settings(30));

    ASSERT_TRUE(session_.unlock()) << session_.log();
    EXPECT_TRUE(session_.waitForViewGone(SaverCaption));
    // The shell's desktop shows again: its top bar and background, none of the saver's black.
    const Geometry output = session_.outputArea();
    EXPECT_TRUE(waitUntil([&] {
        const Screenshot shot = session_.x().screenshot();
        return shot.count(output, Green) == 0 &&
               shot.count(output, Black) < output.width * output.height / 2;
    })) << "the desktop does not show after the unlock";
}

} // namespace
} // namespace e2e
