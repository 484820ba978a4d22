// The fixture of the tests under a Wayland desktop session (sway, KWin, GNOME Shell): a session,
// a program directory with a green picture, and the program's run in it. What differs between
// the compositors (how the pointer moves, how the saver is seen to have come up, what the desktop
// shows that the saver must hide) is each one's fixture's business; CompositorCases.h holds the
// tests that they all pass.
#pragma once

#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

template <class Session> class CompositorTest : public ::testing::Test {
public:
    using SessionType = Session;
    using ViewType = typename Session::ViewType;

    static constexpr Rgb Green{0, 255, 0};
    static constexpr Rgb Red{255, 0, 0};
    static constexpr Rgb Aqua{0, 255, 255};
    static constexpr int PictureWidth = 60;
    static constexpr int PictureHeight = 40;
    static constexpr int OutputWidth = Session::OutputWidth;
    static constexpr int OutputHeight = Session::OutputHeight;

protected:
    explicit CompositorTest(const typename Session::Options& options = {}) : session_(options) {}

    void SetUp() override {
        if (std::string why = Session::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(session_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("green.bmp", solidBmp(PictureWidth, PictureHeight, Green));
    }

    static std::string settings(int sensitivity, int keyboard = 1) {
        return settingsText({.sensitivity = sensitivity, .mouse = 1, .keyboard = keyboard});
    }

    // Where the green picture shows in the area, as the smallest rectangle holding every green
    // pixel; empty when none shows.
    static Geometry greenBounds(const Screenshot& shot, const Geometry& area) {
        return colourArea(shot, Green, area).box;
    }

    // Starts the saver with the pointer in the middle of the first output and waits until its
    // picture shows and it has the keyboard.
    virtual void startSaver(const std::string& ini) = 0;
    // Moves the pointer as the session's clients see it; false when that failed.
    virtual bool movePointerBy(int dx, int dy) = 0;
    // Clicks the first button; false when that failed.
    virtual bool click() = 0;
    // What the session shows before the saver starts and that it hides, for the saver that has
    // just come up.
    virtual void expectBeforeSaver() {}
    virtual void expectCovered() = 0;
    // The picture whole and nothing else but black on the first output: no trail of where it
    // was.
    virtual void expectOnlyThePicture() = 0;
    // Where the compositor places the dialog, which keeps its own size.
    virtual void expectDialogPlaced() = 0;

    bool stillRunning(Duration settle = 300ms) { return !run_->waitForExit(settle).has_value(); }

    void expectCleanExit() {
        const ExitStatus status = run_->wait();
        EXPECT_TRUE(status.exited) << status;
        EXPECT_EQ(status.code, 0) << status << "; stderr: " << run_->standardError();
    }

    // How far the picture's top-left corner got on the first output from where it first
    // showed, along each axis, at the first look that finds it at least atLeast pixels to the
    // right (or at the last look, once the wait is over). A frame rate is no business of these
    // tests: a software-rendered shell on a loaded machine may paint far fewer than the
    // program's 100 steps a second, and still shows the picture moving.
    Point pictureTravel(int atLeast) {
        const Geometry first = greenBounds(session_.x().screenshot(), session_.outputArea());
        Point travel{0, 0};
        waitUntil(
            [&] {
                const Geometry now = greenBounds(session_.x().screenshot(), session_.outputArea());
                travel = {now.x - first.x, now.y - first.y};
                return travel.x >= atLeast;
            },
            DefaultTimeout, 20ms);
        return travel;
    }

    // For a failed wait: the views that the compositor lists now, the one with the keyboard
    // marked, and what the program has said.
    std::string listedViews() const {
        std::string text = "views:";
        for (const ViewType& view : session_.views()) {
            text += (view.focused ? " [*" : " [") + view.title + "]";
        }
        return text + "; stderr: " + run_->standardError();
    }

    // Starts the dialog and closes its about message with Enter once the message has the
    // keyboard; waits until the dialog has it again.
    void openDialog() {
        run_ = dir_.start(session_.launch(dir_, {.args = {"/C"}}));
        dialog_ = session_.waitForView(DialogCaption);
        ASSERT_TRUE(dialog_) << "no dialog; stderr: " << run_->standardError();
        ASSERT_TRUE(session_.waitForView(AboutCaption)) << "no about message";
        ASSERT_TRUE(session_.waitForFocus(AboutCaption)) << listedViews();
        session_.x().tapKey(XK_Return);
        ASSERT_TRUE(session_.waitForViewGone(AboutCaption)) << listedViews();
        ASSERT_TRUE(session_.waitForFocus(DialogCaption)) << listedViews();
        // Seen once it is shown: a compositor may list it from before it has its size.
        dialog_ = session_.view(DialogCaption);
        ASSERT_TRUE(dialog_);
    }

    // Answers the question that Close asks about unwritten edits, once it has the keyboard.
    void answerWarning(unsigned long answer) {
        ASSERT_TRUE(session_.waitForView(WarningCaption)) << "no question; " << listedViews();
        ASSERT_TRUE(session_.waitForFocus(WarningCaption)) << listedViews();
        // Qt 6.4 makes a Wayland window its active one a moment after the compositor has given
        // it the keyboard, and a key taken in between reaches the window but none of its
        // buttons' accelerators; a user's answer comes later than that.
        std::this_thread::sleep_for(300ms);
        session_.x().tapKey(answer, AltKey);
        ASSERT_TRUE(session_.waitForViewGone(WarningCaption)) << listedViews();
    }

    bool fileHolds(const std::string& text) const {
        return waitUntil([&] { return dir_.readFile("kelvaro.ini") == text; });
    }

    Session session_;
    ProgramDir dir_;
    std::unique_ptr<Process> run_;
    std::optional<ViewType> saver_;
    std::optional<ViewType> dialog_;
};

// A session on a compositor's X11 back end (sway, KWin): XTest on the Xvfb is the pointer as
// the clients see it, the session's cursor is the X cursor, and the compositor tells where each
// window lies and whether it is full screen.
template <class Session> class X11BackendTest : public CompositorTest<Session> {
protected:
    using CompositorTest<Session>::CompositorTest;
    using ViewType = typename Session::ViewType;

    // The colours of what the desktop shows on the output beside the program's windows.
    virtual std::vector<Rgb> desktopColours() const = 0;

    // Waits until the saver has the keyboard.
    virtual bool saverHasKeyboard() { return this->session_.waitForFocus(SaverCaption); }

    void startSaver(const std::string& ini) override {
        this->dir_.writeIni(ini);
        const Geometry area = this->session_.outputArea();
        this->session_.x().movePointer(area.x + area.width / 2, area.y + area.height / 2);
        this->run_ = this->dir_.start(this->session_.launch(this->dir_));
        this->saver_ = this->session_.waitForView(SaverCaption);
        ASSERT_TRUE(this->saver_) << "no saver window; stderr: " << this->run_->standardError();
        const bool shown = waitUntil([&] {
            return this->greenBounds(this->session_.x().screenshot(), this->session_.outputArea())
                       .width > 0;
        });
        if (!shown) {
            this->session_.x().screenshot().savePng(::testing::TempDir() +
                                                    "kelvaro-wayland-no-picture.png");
        }
        ASSERT_TRUE(shown) << "no picture; stderr: " << this->run_->standardError();
        ASSERT_TRUE(saverHasKeyboard());
        if (!Session::FullScreenWhenListed) {
            // Seen again once it has the keyboard, by when it is full screen.
            this->saver_ = this->session_.view(SaverCaption);
            ASSERT_TRUE(this->saver_);
        }
    }

    // From where the pointer stands on the Xvfb, in a single absolute motion.
    bool movePointerBy(int dx, int dy) override {
        const Point at = this->session_.x().pointer();
        this->session_.x().movePointer(at.x + dx, at.y + dy);
        return true;
    }

    bool click() override {
        this->session_.x().click(1);
        return true;
    }

    void expectBeforeSaver() override {
        const Geometry area = this->session_.outputArea();
        this->session_.x().movePointer(area.x + area.width / 2, area.y + area.height / 2);
        ASSERT_TRUE(waitUntil([&] { return !this->session_.cursorHidden(); }))
            << "no cursor to begin with";
    }

    void expectCovered() override {
        // The compositor tells the saver's window of the pointer over it as it maps it.
        EXPECT_TRUE(waitUntil([&] { return this->session_.cursorHidden(); }, 500ms));
        EXPECT_TRUE(this->saver_->fullscreen);
        EXPECT_EQ(this->saver_->rect, this->session_.outputArea());
        const Screenshot shot = this->session_.x().screenshot();
        for (Rgb colour : desktopColours()) {
            EXPECT_EQ(shot.count(this->session_.outputArea(), colour), 0);
        }
    }
};

} // namespace e2e
