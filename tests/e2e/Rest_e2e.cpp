// The saver at rest while nothing of it can be seen: the X server's own screen saver blanking
// the screen, a window of the test's own covering the saver whole, a locker's window unmapped,
// another workspace under sway, swaylock over one output or two. While it rests the program is not
// woken for frames; after it, the picture goes on from where it stood, without the steps it would
// have made meanwhile; and input ends the saver in every state.
#include "harness/Harness.h"
#include "support/FileText.h"
#include "support/SettingsText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

// After GoogleTest, whose headers the X macros would break.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

constexpr Rgb Green{0, 255, 0};
constexpr Rgb Red{255, 0, 0};
// swaylock's colour, told apart from the saver's black and its picture.
constexpr Rgb LockRgb{0xff, 0x80, 0x00};
constexpr const char* LockColour = "ff8000";
// A step of 2 every 10 ms: over the second that a test keeps the saver unseen, a picture that
// went on moving would travel about 200 pixels along each axis (less its bounces).
constexpr int Step = 2;
constexpr auto Unseen = 1000ms;
// What the picture may have moved across a rest, along both axes together: the steps of the
// time it could be seen, from the screenshot before the rest to its start and from its end to
// the screenshot after, and a few more as it begins and ends; far less than the second's steps.
int restTravel(std::chrono::steady_clock::duration seen) {
    const auto steps = std::chrono::duration_cast<std::chrono::milliseconds>(seen) / 10ms;
    return 2 * Step * (static_cast<int>(steps) + 4);
}
using Clock = std::chrono::steady_clock;
// A partly covered saver moves on: in the second measured, far more than a rest's few steps.
constexpr int Moving = 40 * Step;
// A resting program wakes for input and the system's news only; shown, it wakes about 100
// times a second.
constexpr long RestWakeUps = 15;

int distance(const Geometry& one, const Geometry& other) {
    return std::abs(one.x - other.x) + std::abs(one.y - other.y);
}

class RestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("green.bmp", solidBmp(60, 40, Green));
        dir_.writeIni(settingsText({.sensitivity = 30, .step = Step}));
    }

    Geometry picture(const Geometry& area) {
        return colourArea(server_.screenshot(), Green, area).box;
    }

    Geometry screen() const { return {0, 0, server_.width(), server_.height()}; }

    void startSaver() {
        server_.movePointer(server_.width() / 2, server_.height() / 2);
        process_ = dir_.start(server_);
        ASSERT_TRUE(server_.waitForWindow(SaverCaption).has_value());
        ASSERT_TRUE(waitUntil([&] { return picture(screen()).width > 0; })) << "no picture";
    }

    // Runs unseen for the time a test keeps the saver unseen, between the two; gives the
    // wake-ups meanwhile, counted from a moment after the rest began.
    long wakeUpsWhile(const std::function<void()>& hide) {
        hide();
        std::this_thread::sleep_for(200ms);
        const long before = wakeUps(process_->pid());
        std::this_thread::sleep_for(Unseen);
        return wakeUps(process_->pid()) - before;
    }

    void expectEndsOnAKey() {
        server_.tapKey(XK_space);
        const ExitStatus status = process_->wait();
        EXPECT_TRUE(status.exited && status.code == 0) << status;
    }

    XServer server_{XServer::Options{640, 480, false}};
    ProgramDir dir_;
    std::unique_ptr<Process> process_;
};

TEST_F(RestTest, TheServersBlankingRestsItAndTheKeyThatEndsTheBlankingEndsIt) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    const long shown = wakeUpsWhile([] {});
    const long blanked = wakeUpsWhile([&] {
        XForceScreenSaver(server_.display(), ScreenSaverActive), XSync(server_.display(), 0);
    });
    EXPECT_GT(shown, 5 * RestWakeUps) << "shown, the saver animates";
    EXPECT_LE(blanked, RestWakeUps) << "blanked, nothing wakes the saver for frames";
    // The windows under the blanking still hold the picture where it stood.
    const Geometry still = picture(screen());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(picture(screen()), still) << "no steps while the screen is blank";
    EXPECT_TRUE(process_->running());
    expectEndsOnAKey();
}

TEST_F(RestTest, AWindowCoveringItWholeRestsItAndThePictureGoesOnFromWhereItStood) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    std::optional<ColourWindow> cover;
    Geometry before;
    Clock::duration seen{};
    const long covered = wakeUpsWhile([&] {
        before = picture(screen());
        const Clock::time_point shot = Clock::now();
        cover.emplace(server_, screen(), Red);
        seen = Clock::now() - shot;
    });
    EXPECT_LE(covered, RestWakeUps) << "covered, nothing wakes the saver for frames";
    const Clock::time_point uncovered = Clock::now();
    cover.reset();
    Geometry after;
    ASSERT_TRUE(waitUntil([&] {
        after = picture(screen());
        return after.width > 0;
    })) << "the picture shows again";
    seen += Clock::now() - uncovered;
    EXPECT_LE(distance(after, before), restTravel(seen))
        << "from " << before << " to " << after << ": the steps of the rest were not made up";
    EXPECT_TRUE(waitUntil([&] { return distance(picture(screen()), after) > 0; }))
        << "and it moves on";
    expectEndsOnAKey();
}

TEST_F(RestTest, APartlyCoveredSaverGoesOnAnimating) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    ColourWindow corner(server_, Geometry{0, 0, 100, 100}, Red);
    const Geometry before = picture(screen());
    EXPECT_GT(wakeUpsWhile([] {}), 5 * RestWakeUps);
    EXPECT_GT(distance(picture(screen()), before), Moving);
    expectEndsOnAKey();
}

class HostedRestTest : public RestTest {
protected:
    std::unique_ptr<Process> startIn(const ColourWindow& window) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", window.id());
        LaunchOptions options;
        options.env["XSCREENSAVER_WINDOW"] = id;
        return dir_.start(server_, options);
    }
};

TEST_F(HostedRestTest, ALockersWindowUnmappedRestsItAndMappedAgainItGoesOn) {
    ColourWindow host(server_, Geometry{100, 80, 300, 200}, Red);
    process_ = startIn(host);
    ASSERT_TRUE(waitUntil([&] { return picture(host.geometry()).width > 0; })) << "no picture";
    Geometry before;
    Clock::duration seen{};
    const long unmapped = wakeUpsWhile([&] {
        before = picture(host.geometry());
        const Clock::time_point shot = Clock::now();
        host.unmap();
        seen = Clock::now() - shot;
    });
    EXPECT_LE(unmapped, RestWakeUps) << "unmapped, nothing wakes the saver for frames";
    const Clock::time_point mapped = Clock::now();
    host.map();
    Geometry after;
    ASSERT_TRUE(waitUntil([&] {
        after = picture(host.geometry());
        return after.width > 0;
    })) << "the picture shows again";
    seen += Clock::now() - mapped;
    EXPECT_LE(distance(after, before), restTravel(seen)) << "from " << before << " to " << after;
    EXPECT_TRUE(waitUntil([&] { return distance(picture(host.geometry()), after) > 0; }));
    process_->signal(SIGTERM);
    const ExitStatus status = process_->wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status;
}

class WaylandRestTest : public ::testing::Test {
protected:
    explicit WaylandRestTest(const SwaySession::Options& options = {}) : sway_(options) {}

    void SetUp() override {
        ASSERT_TRUE(sway_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeFile("green.bmp", solidBmp(60, 40, Green));
        dir_.writeIni(settingsText({.sensitivity = 30, .step = Step}));
    }

    Geometry picture() { return colourArea(sway_.x().screenshot(), Green, sway_.outputArea()).box; }

    void startSaver() {
        sway_.x().movePointer(SwaySession::OutputWidth / 2, SwaySession::OutputHeight / 2);
        run_ = dir_.start(sway_.launch(dir_));
        ASSERT_TRUE(sway_.waitForView(SaverCaption)) << "stderr: " << run_->standardError();
        ASSERT_TRUE(waitUntil([&] { return picture().width > 0; })) << "no picture";
        ASSERT_TRUE(sway_.waitForFocus(SaverCaption));
    }

    // Waits until hidden holds, noting the last place the picture showed before it went from
    // view (before_) and from when it counts as unseen (seen_ so far).
    bool waitUntilHidden(const std::function<bool()>& hidden) {
        before_ = picture();
        Clock::time_point lastSeen = Clock::now();
        const bool gone = waitUntil([&] {
            if (const Geometry now = picture(); now.width > 0) {
                before_ = now;
                lastSeen = Clock::now();
            }
            return hidden();
        });
        seen_ = Clock::now() - lastSeen;
        return gone;
    }

    // The compositor answers no frame of a surface it does not show; a twentieth of a second on,
    // the saver rests. Gives the wake-ups over the time a test keeps it unseen, from then.
    long wakeUpsAway() {
        std::this_thread::sleep_for(400ms);
        const long start = wakeUps(run_->pid());
        std::this_thread::sleep_for(Unseen);
        return wakeUps(run_->pid()) - start;
    }

    // From `shown` on the picture can be seen again: it shows where it stood, and moves on.
    void expectGoesOnFromWhereItStood(Clock::time_point shown) {
        Geometry after;
        ASSERT_TRUE(waitUntil([&] {
            after = picture();
            return after.width > 0;
        })) << "the picture shows again";
        seen_ += Clock::now() - shown;
        // The saver learns that it cannot be seen once the compositor has left a frame of its
        // unanswered for 50 ms, and steps until then; the compositor's output, which the
        // screenshots read, trails the program by some frames, so that part of that time
        // already counts as seen, and the screenshots themselves take a frame or two. Waiting
        // for Qt's client to take the window for unexposed instead costs 15 to 30 steps more.
        EXPECT_LE(distance(after, before_), restTravel(seen_ + 60ms))
            << "from " << before_ << " to " << after;
        // At its pace again, not a last frame or two that the compositor shows late.
        std::this_thread::sleep_for(Unseen);
        EXPECT_GT(distance(picture(), after), Moving) << "and moves on from " << after;
    }

    void expectEndsOnAKey() {
        sway_.x().tapKey(XK_space);
        const ExitStatus status = run_->wait();
        EXPECT_TRUE(status.exited && status.code == 0) << status << "; " << run_->standardError();
    }

    // Starts swaylock of the session, in a mount namespace of its own in which its PAM service
    // takes any password (the user nobody has none to type): what it then does on Return is
    // what it does for a right one. Waits until it shows on every output of the session.
    void lock(int outputs) {
        if (access("/usr/bin/swaylock", X_OK) != 0) {
            GTEST_SKIP() << "swaylock is not installed (scripts/setup.sh installs it)";
        }
        const std::string service = pam_.file("swaylock");
        {
            std::ofstream file(service);
            file << "auth sufficient pam_permit.so\naccount sufficient pam_permit.so\n";
        }
        std::string asUser;
        for (const std::string& word : sway_.asUser()) {
            asUser += word + " ";
        }
        const std::string lock = "mount --bind " + service + " /etc/pam.d/swaylock && exec " +
                                 asUser + "swaylock --color " + LockColour;
        locker_ = startHelper({"unshare", "--mount", "--propagation", "private", "sh", "-c", lock},
                              sway_.sessionEnv(), sway_.shareDir() + "/swaylock.out",
                              sway_.shareDir() + "/swaylock.err");
        ASSERT_GT(locker_, 0);
        ASSERT_TRUE(waitUntilHidden([&] {
            const Screenshot shot = sway_.x().screenshot();
            for (int output = 1; output <= outputs; ++output) {
                const Geometry area = sway_.outputArea(output);
                if (shot.count(area, LockRgb) <= area.width * area.height / 2) {
                    return false;
                }
            }
            return true;
        })) << "swaylock does not show: "
            << readFileText(sway_.shareDir() + "/swaylock.err").value_or("");
    }

    // A password and Return, to swaylock: the saver, under it, must not see them. Gives when
    // swaylock unlocked.
    Clock::time_point unlock() {
        for (unsigned long key : {XK_a, XK_b, XK_c, XK_Return}) {
            sway_.x().tapKey(key);
        }
        const Clock::time_point unlocked = Clock::now();
        int lockStatus = 0;
        EXPECT_TRUE(waitUntil([&] { return waitpid(locker_, &lockStatus, WNOHANG) == locker_; }))
            << "swaylock did not unlock";
        EXPECT_TRUE(WIFEXITED(lockStatus) && WEXITSTATUS(lockStatus) == 0);
        return unlocked;
    }

    SwaySession sway_;
    ProgramDir dir_;
    std::unique_ptr<Process> run_;
    Geometry before_;
    Clock::duration seen_{};
    TempDir pam_;
    pid_t locker_ = -1;
};

TEST_F(WaylandRestTest, AnotherWorkspaceRestsItAndBackThePictureGoesOnFromWhereItStood) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    ASSERT_TRUE(sway_.swaymsg({"workspace", "2"}));
    ASSERT_TRUE(waitUntilHidden([&] { return picture().width == 0; })) << "workspace 2 shows";
    EXPECT_LE(wakeUpsAway(), RestWakeUps)
        << "on another workspace, nothing wakes the saver for frames";

    const Clock::time_point back = Clock::now();
    ASSERT_TRUE(sway_.swaymsg({"workspace", "1"}));
    ASSERT_NO_FATAL_FAILURE(expectGoesOnFromWhereItStood(back));
    expectEndsOnAKey();
}

TEST_F(WaylandRestTest, ACompositorThatAnswersLateHoldsThePictureOnlyUntilItAnswers) {
    ASSERT_NO_FATAL_FAILURE(startSaver());

    // A compositor held up (as on a loaded machine) leaves the saver's frames unanswered long
    // enough for it to rest, whenever it stops while an answer is awaited; its late answer
    // must set the saver going again at its pace. A few holds, so that some begin while an
    // answer is awaited.
    for (int hold = 0; hold < 3; ++hold) {
        ASSERT_EQ(kill(sway_.pid(), SIGSTOP), 0);
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(kill(sway_.pid(), SIGCONT), 0);
        std::this_thread::sleep_for(200ms);
        const Geometry before = picture();
        std::this_thread::sleep_for(Unseen);
        EXPECT_GT(distance(picture(), before), Moving)
            << "after hold " << hold << " from " << before;
    }
    expectEndsOnAKey();
}

// swaylock of the session on top, then unlocked with a password typed to it: while it shows, the
// saver rests, and the keys typed to it never reach the saver; unlocked, the picture goes on from
// where it stood.
TEST_F(WaylandRestTest, SwaylockOnTopRestsItAndUnlockedThePictureGoesOnFromWhereItStood) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    ASSERT_NO_FATAL_FAILURE(lock(1));
    EXPECT_LE(wakeUpsAway(), RestWakeUps)
        << "under the lock screen, nothing wakes the saver for frames";
    const Clock::time_point unlocked = unlock();
    ASSERT_NO_FATAL_FAILURE(expectGoesOnFromWhereItStood(unlocked));
    EXPECT_TRUE(run_->running()) << "the keys typed to swaylock reached the saver";
    expectEndsOnAKey();
}

// With two outputs the second shows the saver's black cover, painted once: it asks for no frames,
// so that the compositor's silence under the lock screen cannot tell of it; it must not keep the
// saver from its rest.
class WaylandTwoOutputsRestTest : public WaylandRestTest {
protected:
    WaylandTwoOutputsRestTest() : WaylandRestTest({.outputs = 2}) {}
};

TEST_F(WaylandTwoOutputsRestTest, SwaylockOverBothOutputsRestsItAndUnlockedItGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    ASSERT_TRUE(waitUntil([&] {
        return sway_.x().screenshot().count(sway_.outputArea(2), Rgb{0, 0, 0}) ==
               SwaySession::OutputWidth * SwaySession::OutputHeight;
    })) << "the cover does not show on the second output";
    ASSERT_NO_FATAL_FAILURE(lock(2));
    EXPECT_LE(wakeUpsAway(), RestWakeUps)
        << "under the lock screen, nothing wakes the saver for frames";
    const Clock::time_point unlocked = unlock();
    ASSERT_NO_FATAL_FAILURE(expectGoesOnFromWhereItStood(unlocked));
    EXPECT_TRUE(run_->running()) << "the keys typed to swaylock reached the saver";
    expectEndsOnAKey();
}

// Every output powered off by sway's own command (what swayidle's usual power-off runs): where
// sway carries it out, the saver rests until an output is on again and then goes on from where
// it stood; sway 1.7's X11 back end cannot power an output off ("Failed to commit output" in
// its log), so there the outputs go on showing the picture, sway's outputs say so, and the saver
// goes on. Either way the saver keeps no output's power from other programs: a client that asks
// for every output's power again and again meanwhile, as a program that sets it does, is never
// refused.
TEST_F(WaylandTwoOutputsRestTest, EveryOutputOffRestsItWhereSwayCanAndNoOutputsPowerIsKept) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    dir_.copyFile(KELVARO_OUTPUT_POWER, "output_power");
    std::vector<std::string> ask = sway_.asUser();
    ask.insert(ask.end(), {dir_.path() + "/output_power", "3"});
    const std::string asked = sway_.shareDir() + "/output_power.out";
    const std::string said = sway_.shareDir() + "/output_power.err";
    const pid_t asker = startHelper(ask, sway_.sessionEnv(), asked, said);
    ASSERT_GT(asker, 0);
    std::this_thread::sleep_for(300ms);

    ASSERT_TRUE(sway_.swaymsg({"output", "*", "dpms", "off"}));
    const std::optional<std::string> outputs = sway_.swaymsg({"-t", "get_outputs", "--raw"});
    ASSERT_TRUE(outputs);
    const bool dark = outputs->find("\"dpms\": true") == std::string::npos &&
                      outputs->find("\"dpms\":true") == std::string::npos;
    if (dark) {
        ASSERT_TRUE(waitUntilHidden([&] { return true; }));
        EXPECT_LE(wakeUpsAway(), RestWakeUps) << "with every output off, nothing wakes the saver";
    } else {
        const Geometry before = picture();
        std::this_thread::sleep_for(Unseen);
        EXPECT_GT(distance(picture(), before), Moving)
            << "the outputs sway could not power off show the picture, which stood still";
    }
    int status = 0;
    ASSERT_EQ(waitpid(asker, &status, 0), asker);
    const std::string counts = readFileText(asked).value_or("");
    int times = 0;
    int refused = -1;
    ASSERT_EQ(std::sscanf(counts.c_str(), "asked %d refused %d", &times, &refused), 2)
        << counts << readFileText(said).value_or("") << " (status " << status << ")";
    EXPECT_GT(times, 100);
    EXPECT_EQ(refused, 0) << "the saver kept an output's power from the other client";

    const Clock::time_point on = Clock::now();
    ASSERT_TRUE(sway_.swaymsg({"output", "*", "dpms", "on"}));
    if (dark) {
        ASSERT_NO_FATAL_FAILURE(expectGoesOnFromWhereItStood(on));
    }
    expectEndsOnAKey();
}

} // namespace
} // namespace e2e
