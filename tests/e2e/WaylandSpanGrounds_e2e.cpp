// [Display] Monitors=All with two outputs side by side under each Wayland compositor (sway,
// KWin, GNOME Shell): a window of the saver on each output showing its part of the same frame,
// so that looks at the screen find the picture whole across the seam; a key ends it.
// What sway alone can show (the travel, an output plugged or unplugged, a scaled output, the
// preview) is WaylandSpanMonitors_e2e.cpp's.
#include "SeamLook.h"
#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>

namespace e2e {
namespace {

constexpr Rgb Green{0, 255, 0};
// Wider than one output, so that wherever it starts it lies across the seam.
constexpr int WideWidth = 1800;
constexpr int PictureHeight = 40;
// Ten steps a second: each output has shown a frame long before the next comes, so that most
// looks find both at the same one.
constexpr int Step = 4;
constexpr int IntervalMs = 100;
constexpr int Looks = 40;

template <class Session> typename Session::Options twoOutputs() {
    typename Session::Options options;
    options.outputs = 2;
    return options;
}

template <class Session> class SpanGround : public ::testing::Test {
protected:
    SpanGround() : session_(twoOutputs<Session>()) {}

    void SetUp() override {
        if (std::string why = Session::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(session_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("wide.bmp", solidBmp(WideWidth, PictureHeight, Green));
    }

    SeamLook look() const {
        return lookAtSeam(session_.x().screenshot(), session_.outputArea(1), session_.outputArea(2),
                          Green, WideWidth, PictureHeight, Step);
    }

    Session session_;
    ProgramDir dir_;
    std::unique_ptr<Process> run_;
};

using Grounds = ::testing::Types<SwaySession, KWinSession, GnomeSession>;

class GroundNames {
public:
    template <class Session> static std::string GetName(int) {
        if constexpr (std::is_same_v<Session, SwaySession>) {
            return "Sway";
        } else if constexpr (std::is_same_v<Session, KWinSession>) {
            return "KWin";
        } else {
            return "Gnome";
        }
    }
};

TYPED_TEST_SUITE(SpanGround, Grounds, GroundNames);

TYPED_TEST(SpanGround, ThePictureShowsWholeAcrossTheSeamAtEveryLookAndAKeyEndsIt) {
    this->dir_.writeIni(settingsText({.picture = "wide.bmp",
                                      .mouse = 1,
                                      .keyboard = 1,
                                      .step = Step,
                                      .interval = IntervalMs}) +
                        "[Display]\nMonitors=All\n");
    this->run_ = this->dir_.start(this->session_.launch(this->dir_));
    SeamLook look;
    ASSERT_TRUE(waitUntil([&] { return (look = this->look()).oneFrame; }, 10s))
        << look << "; stderr: " << this->run_->standardError();
    const int firstY = look.left.box.y;
    int oneFrame = 0;
    for (int i = 0; i < Looks; ++i) {
        look = this->look();
        ASSERT_TRUE(look.oneFrame || look.nextFrames) << "look " << i << ": " << look;
        oneFrame += look.oneFrame ? 1 : 0;
    }
    // An output a frame behind the other at every look would be a frame shown in parts; a slow
    // build (the sanitizers) leaves more looks between two frames.
    EXPECT_GE(oneFrame, Looks / 2) << "looks at one frame";
    EXPECT_TRUE(waitUntil([&] { return this->look().left.box.y != firstY; }))
        << "the picture stands still";
    this->session_.x().tapKey(XK_a);
    const ExitStatus status = this->run_->wait();
    EXPECT_TRUE(status.exited && status.code == 0)
        << status << "; stderr: " << this->run_->standardError();
}

} // namespace
} // namespace e2e
