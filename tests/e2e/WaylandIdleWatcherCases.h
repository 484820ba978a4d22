// kelvaro-idle under a Wayland compositor that offers an idle protocol and Wayland idle
// inhibitors (sway, KWin), written once: the saver starts after the idle time and again after a
// key ends it, a client's Wayland idle inhibitor keeps it away, and the compositor's end is the
// watcher's end. Each compositor's test file instantiates the cases on its own fixture, which says
// how the watcher runs there and what it tells of its sources.
#pragma once

#include "harness/Harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace e2e {

template <class Session> class WaylandIdleWatcherTest : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    static constexpr const char* InhibitorCaption = "Kelvaro idle inhibitor";
    static constexpr const char* IdleProgram = "kelvaro-idle";
    static constexpr const char* InhibitorProgram = "idle-inhibitor";
    static constexpr Duration IdleTime = 2000ms;
    // The compositor's idle timer runs on its own clock and loop; it is allowed a little slack.
    static constexpr Duration EarliestStart = IdleTime - 200ms;
    static constexpr Duration StartTimeout = IdleTime + 10000ms;

    explicit WaylandIdleWatcherTest(const typename Session::Options& options = {})
        : session_(options) {}

    static Duration since(Clock::time_point start) {
        return std::chrono::duration_cast<Duration>(Clock::now() - start);
    }

    void SetUp() override {
        if (std::string why = Session::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(session_.ok()) << session_.log();
        ASSERT_TRUE(dir_.ok());
        const std::filesystem::path programs = std::filesystem::path(KELVARO_BINARY).parent_path();
        dir_.copyFile((programs / "quarn4.bmp").string(), "quarn4.bmp");
        dir_.copyFile(KELVARO_IDLE_BINARY, IdleProgram);
        dir_.copyFile(KELVARO_IDLE_INHIBITOR, InhibitorProgram);
    }

    void TearDown() override {
        if (watcher_ && watcher_->running()) {
            watcher_->signal(SIGTERM);
            watcher_->wait();
        }
        if (inhibitor_ && inhibitor_->running()) {
            inhibitor_->kill();
        }
    }

    // How the watcher runs inside the session.
    virtual LaunchOptions watcherOptions() = 0;
    // What the watcher says of its idle source as it starts, and of the session bus soon after.
    virtual std::string idleSource() const = 0;
    virtual std::string busAnswer() const = 0;

    void startWatcher() {
        watcher_ = dir_.start(watcherOptions());
        ASSERT_TRUE(waitUntil([&] { return said("idle time from"); }))
            << "the watcher did not start: " << watcher_->standardError();
    }

    bool said(const std::string& text) const {
        return watcher_->standardError().find(text) != std::string::npos;
    }

    void waitForSaverAfterIdle(Clock::time_point idleSince) {
        const std::optional<typename Session::ViewType> listed =
            session_.waitForView(SaverCaption, StartTimeout);
        ASSERT_TRUE(listed) << "no saver after " << since(idleSince).count()
                            << " ms idle; stderr: " << watcher_->standardError();
        EXPECT_GE(since(idleSince), EarliestStart) << "the saver came before the idle time";
        if (Session::FullScreenWhenListed) {
            EXPECT_TRUE(listed->fullscreen);
        }
        ASSERT_TRUE(session_.waitForFocus(SaverCaption));
        const std::optional<typename Session::ViewType> saver = session_.view(SaverCaption);
        ASSERT_TRUE(saver);
        EXPECT_TRUE(saver->fullscreen);
    }

    void endSaver() {
        session_.x().tapKey(XK_a);
        ASSERT_TRUE(session_.waitForViewGone(SaverCaption)) << "a key did not end the saver";
    }

    Session session_;
    ProgramDir dir_;
    std::unique_ptr<Process> watcher_;
    std::unique_ptr<Process> inhibitor_;
};

template <class Ground> class WaylandIdleWatcherCases : public Ground {};

TYPED_TEST_SUITE_P(WaylandIdleWatcherCases);

TYPED_TEST_P(WaylandIdleWatcherCases, StartsTheSaverWhenIdleAndAgainAfterAKeyEndsIt) {
    auto idleSince = TypeParam::Clock::now();
    ASSERT_NO_FATAL_FAILURE(this->startWatcher());
    EXPECT_TRUE(this->said(this->idleSource())) << this->watcher_->standardError();
    EXPECT_TRUE(waitUntil([&] { return this->said(this->busAnswer()); }))
        << this->watcher_->standardError();
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(this->waitForSaverAfterIdle(idleSince)) << "round " << round;
        ASSERT_NO_FATAL_FAILURE(this->endSaver()) << "round " << round;
        idleSince = TypeParam::Clock::now();
    }
    EXPECT_TRUE(this->watcher_->running()) << this->watcher_->standardError();
}

TYPED_TEST_P(WaylandIdleWatcherCases, AWaylandIdleInhibitorKeepsTheSaverAwayWhileItIsShown) {
    auto& session = this->session_;
    this->inhibitor_ =
        this->dir_.start(session.launch(this->dir_, {.program = TypeParam::InhibitorProgram}));
    ASSERT_TRUE(session.waitForView(TypeParam::InhibitorCaption))
        << this->inhibitor_->standardError();
    ASSERT_TRUE(waitUntil([&] { return this->inhibitor_->standardOutput() == "inhibiting\n"; }))
        << this->inhibitor_->standardError();
    ASSERT_NO_FATAL_FAILURE(this->startWatcher());
    EXPECT_FALSE(session.waitForView(SaverCaption, TypeParam::IdleTime + 3000ms))
        << "the saver came while a client inhibited idle; stderr: "
        << this->watcher_->standardError();

    // The film ends: the compositor counts the idle time from then.
    const auto idleSince = TypeParam::Clock::now();
    this->inhibitor_->kill();
    ASSERT_TRUE(session.waitForViewGone(TypeParam::InhibitorCaption));
    ASSERT_NO_FATAL_FAILURE(this->waitForSaverAfterIdle(idleSince));
    ASSERT_NO_FATAL_FAILURE(this->endSaver());
}

TYPED_TEST_P(WaylandIdleWatcherCases, EndsWithExitCode1WhenTheCompositorGoes) {
    ASSERT_NO_FATAL_FAILURE(this->startWatcher());
    this->session_.killCompositor();
    const ExitStatus status = this->watcher_->wait();
    EXPECT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 1);
    EXPECT_TRUE(this->said("the display has gone")) << this->watcher_->standardError();
}

REGISTER_TYPED_TEST_SUITE_P(WaylandIdleWatcherCases, StartsTheSaverWhenIdleAndAgainAfterAKeyEndsIt,
                            AWaylandIdleInhibitorKeepsTheSaverAwayWhileItIsShown,
                            EndsWithExitCode1WhenTheCompositorGoes);

} // namespace e2e
