// The configuration dialog of the built program, driven as a user drives it: the about message
// closed, Default, Apply and Close writing the settings file; Close with unwritten edits; and
// the preview, ended by a key press, back in the dialog.
#include "harness/Harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace e2e {
namespace {

// On a 640 x 480 screen the dialog lies at (56, 76); its panel 4 and 5 pixels further in, and
// the buttons' row at 268 on the panel, 33 pixels high.
constexpr int ButtonRowY = 76 + 5 + 268 + 16;
constexpr Point DefaultButton{56 + 4 + 22 + 37, ButtonRowY};
constexpr Point ApplyButton{56 + 4 + 182 + 37, ButtonRowY};
constexpr Point CloseButton{56 + 4 + 424 + 36, ButtonRowY};

class ConfigDialogE2e : public ::testing::TestWithParam<bool> {
protected:
    ConfigDialogE2e() : server_({.windowManager = GetParam()}) {}

    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(dir_.ok());
    }

    // The fixture's run of the dialog, past its about message.
    void openDialog() { e2e::openDialog(server_, dir_, run_, dialog_); }

    // Moves the pointer onto a button, waits until the button shows that the pointer is over
    // it, and clicks. Under a window manager a click that comes within moments of the dialog
    // getting the focus back is not always seen by the program; a button that shows the
    // pointer is one that takes the click.
    void clickAt(Point point) {
        if (server_.pointer() == point) {
            server_.click();
            return;
        }
        const Geometry face{point.x - 30, point.y - 12, 60, 24};
        const Screenshot before = server_.screenshot();
        server_.movePointer(point.x, point.y);
        waitUntil(
            [&] {
                const Screenshot now = server_.screenshot();
                for (int y = face.y; y < face.y + face.height; ++y) {
                    for (int x = face.x; x < face.x + face.width; ++x) {
                        if (!(now.pixel(x, y) == before.pixel(x, y))) {
                            return true;
                        }
                    }
                }
                return false;
            },
            1000ms);
        server_.click();
    }

    bool fileHolds(const std::string& text) const {
        return waitUntil([&] { return dir_.readFile("kelvaro.ini") == text; });
    }

    XServer server_;
    ProgramDir dir_;
    std::unique_ptr<Process> run_;
    std::optional<Window> dialog_;
};

TEST_P(ConfigDialogE2e, DefaultApplyAndCloseWriteTheEightValues) {
    ASSERT_NO_FATAL_FAILURE(openDialog());
    EXPECT_EQ(server_.geometry(*dialog_), (Geometry{56, 76, 528, 327}));
    EXPECT_FALSE(dir_.exists("kelvaro.ini"));

    // The first action is a key: under a window manager a click that comes within moments of
    // the dialog getting the focus back may be taken by the manager.
    server_.tapKey(XK_d, AltKey);
    clickAt(ApplyButton);
    EXPECT_TRUE(fileHolds(DefaultsWritten)) << dir_.readFile("kelvaro.ini").value_or("(none)");
    // Nothing left unwritten: Close ends the program at once.
    clickAt(CloseButton);
    ExitStatus status = run_->wait();
    EXPECT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 0) << "stderr: " << run_->standardError();
    EXPECT_TRUE(server_.findViewableWindows(WarningCaption).empty());
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), DefaultsWritten);
}

TEST_P(ConfigDialogE2e, CloseAsksAboutUnwrittenEditsAndYesEndsWithoutWriting) {
    dir_.writeIni("[Bitmap]\nBitmapXScaling=40\n");
    ASSERT_NO_FATAL_FAILURE(openDialog());
    // The X scaling field holds the focus with its text selected; a digit replaces it.
    server_.tapKey(XK_7);
    clickAt(CloseButton);
    std::optional<Window> warning = server_.waitForWindow(WarningCaption);
    ASSERT_TRUE(warning) << "no confirmation";
    ASSERT_TRUE(server_.waitForFocus(*warning));
    server_.tapKey(XK_n, AltKey);
    ASSERT_TRUE(server_.waitForWindowGone(WarningCaption));
    EXPECT_TRUE(run_->running());
    ASSERT_TRUE(server_.waitForFocus(*dialog_));

    clickAt(CloseButton);
    warning = server_.waitForWindow(WarningCaption);
    ASSERT_TRUE(warning) << "no confirmation the second time";
    ASSERT_TRUE(server_.waitForFocus(*warning));
    server_.tapKey(XK_y, AltKey);
    ExitStatus status = run_->wait();
    EXPECT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 0) << "stderr: " << run_->standardError();
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), "[Bitmap]\nBitmapXScaling=40\n");
}

TEST_P(ConfigDialogE2e, PreviewShowsASaverThatAKeyEndsAndReturnsToTheDialog) {
    const std::string stored = "[Input]\nMouseSensitivity=30\n";
    dir_.writeIni(stored);
    ASSERT_NO_FATAL_FAILURE(openDialog());

    server_.tapKey(XK_p, AltKey);
    std::optional<Window> saver = server_.waitForWindow(SaverCaption);
    ASSERT_TRUE(saver) << "no preview; stderr: " << run_->standardError();
    EXPECT_TRUE(waitUntil([&] {
        return server_.geometry(*saver) == Geometry{0, 0, server_.width(), server_.height()};
    })) << "the preview covers the screen";
    // Its black covers the dialog's aqua.
    EXPECT_TRUE(waitUntil([&] {
        return server_.screenshot().count(Geometry{60, 81, 521, 318}, Rgb{0, 255, 255}) == 0;
    }));
    ASSERT_TRUE(server_.waitForFocus(*saver));
    server_.tapKey(XK_x);
    ASSERT_TRUE(server_.waitForWindowGone(SaverCaption));

    // Back in the dialog, which shows again and keeps running; the about message stays away.
    ASSERT_TRUE(server_.waitForFocus(*dialog_));
    EXPECT_TRUE(waitUntil([&] {
        return server_.screenshot().count(Geometry{62, 150, 10, 10}, Rgb{0, 255, 255}) == 100;
    }));
    EXPECT_TRUE(run_->running());
    EXPECT_TRUE(server_.findViewableWindows(AboutCaption).empty());
    EXPECT_EQ(dir_.readFile("kelvaro.ini"), stored);

    clickAt(CloseButton);
    ExitStatus status = run_->wait();
    EXPECT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 0) << "stderr: " << run_->standardError();
}

INSTANTIATE_TEST_SUITE_P(Desktops, ConfigDialogE2e, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "WindowManager" : "BareServer");
                         });

} // namespace
} // namespace e2e
