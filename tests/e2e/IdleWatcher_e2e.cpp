// kelvaro-idle on X11, as a user runs it: an Xvfb of its own, a private session bus, the real
// saver beside it. It starts the saver when the X server's idle counter says so, leaves it
// alone while a program on the bus keeps the screen on, and ends as docs/idle.md says.
#include "IdleWatcherTest.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <thread>

namespace e2e {
namespace {

TEST_F(IdleWatcherTest, StartsTheSaverWhenIdleAndAgainAfterAKeyEndsIt) {
    server_.movePointer(320, 240);
    Clock::time_point idleSince = Clock::now();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    EXPECT_TRUE(stderrHas("idle time from the X server's IDLETIME counter"));
    EXPECT_TRUE(waitUntil([&] { return stderrHas("serving org.freedesktop.ScreenSaver"); }))
        << watcher_->standardError();

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(waitForSaverAfterIdle(idleSince)) << "round " << round;
        EXPECT_EQ(savers().size(), 1u);
        endSaver();
        idleSince = Clock::now();
    }
    EXPECT_TRUE(watcher_->running()) << watcher_->standardError();
}

TEST_F(IdleWatcherTest, AHeldInhibitionKeepsTheSaverAwayUntilItsOwnerEndsIt) {
    BusCaller player(bus_->address());
    server_.movePointer(320, 240);
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    const std::optional<uint32_t> cookie = player.inhibit();
    ASSERT_TRUE(cookie);
    expectNoSaverFor(IdleTime + 3000ms, "the saver came during the film");
    EXPECT_TRUE(stderrHas("a program keeps the screen on"));

    // A cookie is a small number; another program guessing it ends nothing.
    BusCaller stranger(bus_->address());
    EXPECT_FALSE(stranger.unInhibit(*cookie));
    expectNoSaverFor(1000ms, "another program ended the film's inhibition");

    // The film ends while the user is idle: a full idle period from then, then the saver.
    ASSERT_TRUE(player.unInhibit(*cookie));
    ASSERT_TRUE(waitForSaverAfterIdle(Clock::now()));
}

TEST_F(IdleWatcherTest, ACallerThatLeavesTheBusTakesItsInhibitionAlong) {
    server_.movePointer(320, 240);
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    auto player = std::make_unique<BusCaller>(bus_->address());
    // Players call either path.
    ASSERT_TRUE(player->inhibit("/ScreenSaver"));
    ASSERT_TRUE(player->inhibit());
    expectNoSaverFor(IdleTime + 1000ms, "the saver came during the film");
    player->leave();
    ASSERT_TRUE(waitForSaverAfterIdle(Clock::now()));
    endSaver();

    // gdbus ends right after its call, and its inhibition with it.
    Clock::time_point idleSince = Clock::now();
    ASSERT_TRUE(
        server_.run({"gdbus", "call", "--address", bus_->address(), "--dest",
                     "org.freedesktop.ScreenSaver", "--object-path", "/org/freedesktop/ScreenSaver",
                     "--method", "org.freedesktop.ScreenSaver.Inhibit", "gdbus", "a short film"}));
    ASSERT_TRUE(waitForSaverAfterIdle(idleSince));
}

TEST_F(IdleWatcherTest, ASaverRunningAlreadyIsLeftAloneAndNoSecondOneStarts) {
    std::unique_ptr<Process> byHand = dir_.start(server_);
    ASSERT_TRUE(server_.waitForWindow(SaverCaption));
    ASSERT_NO_FATAL_FAILURE(startWatcher({"--after", "1", "--verbose"}));
    ASSERT_TRUE(waitUntil([&] { return stderrHas("the saver runs already"); }, 6000ms))
        << watcher_->standardError();
    EXPECT_EQ(server_.findViewableWindows(SaverCaption).size(), 1u);
    EXPECT_EQ(savers().size(), 1u);
    EXPECT_FALSE(stderrHas("starting")) << watcher_->standardError();
    EXPECT_TRUE(byHand->running());

    endSaver();
    const Clock::time_point idleSince = Clock::now();
    EXPECT_EQ(byHand->wait().code, 0);
    ASSERT_TRUE(waitForSaverAfterIdle(idleSince, 1000ms));
}

struct SaverFault {
    const char* name;
    std::string script; // the saver given with --saver
    bool executable;
    const char* logged;
};

void PrintTo(const SaverFault& fault, std::ostream* out) {
    *out << fault.name;
}

class IdleWatcherFaults : public IdleWatcherTest,
                          public ::testing::WithParamInterface<SaverFault> {};

// A saver that does not run is said once per idle period, not tried again and again.
TEST_P(IdleWatcherFaults, ASaverThatFailsIsLoggedOnceAndTriedAtTheNextIdlePeriod) {
    const SaverFault& fault = GetParam();
    dir_.writeFile("saver.sh", fault.script, fault.executable);
    ASSERT_NO_FATAL_FAILURE(
        startWatcher({"--after", "1", "--verbose", "--saver", dir_.filePath("saver.sh")}));
    ASSERT_TRUE(waitUntil([&] { return stderrHas(fault.logged); }, 5000ms))
        << watcher_->standardError();
    // Several idle times more without input: still one line.
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(stderrCount(fault.logged), 1) << watcher_->standardError();
    // Input, then a new idle period: tried again.
    server_.movePointerBy(5, 5);
    ASSERT_TRUE(waitUntil([&] { return stderrCount(fault.logged) == 2; }, 5000ms))
        << watcher_->standardError();
    EXPECT_TRUE(watcher_->running());
}

INSTANTIATE_TEST_SUITE_P(
    Savers, IdleWatcherFaults,
    ::testing::Values(SaverFault{"NotExecutable", "#!/bin/sh\nexit 0\n", false, "cannot start"},
                      SaverFault{"Failing", "#!/bin/sh\nexit 3\n", true, "ended with exit code 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// The package removed under a running watcher: the saver is gone for good, so the watcher says
// so once and ends, instead of a line at every idle period from then on.
TEST_F(IdleWatcherTest, ASaverThatIsGoneIsSaidOnceAndEndsTheWatcher) {
    dir_.writeFile("saver.sh", "#!/bin/sh\nexit 0\n", true);
    ASSERT_NO_FATAL_FAILURE(
        startWatcher({"--after", "1", "--verbose", "--saver", dir_.filePath("saver.sh")}));
    ASSERT_TRUE(waitUntil([&] { return stderrHas("starting"); }, 5000ms))
        << watcher_->standardError();
    fs::remove(dir_.filePath("saver.sh"));
    server_.movePointerBy(5, 5);
    const std::optional<ExitStatus> status = watcher_->waitForExit(5000ms);
    ASSERT_TRUE(status) << "the watcher goes on without a saver: " << watcher_->standardError();
    EXPECT_EQ(status->code, 1) << *status;
    EXPECT_EQ(stderrCount("cannot start"), 1) << watcher_->standardError();
    EXPECT_TRUE(stderrHas("No such file or directory; with no saver left to start, kelvaro-idle "
                          "ends\n"))
        << watcher_->standardError();
}

// The systemd unit and the autostart entry, or a copy started by hand beside either: the second
// says so in one line and ends with 0, and the first keeps the film's inhibition.
TEST_F(IdleWatcherTest, ASecondWatcherOnTheSessionBusSaysSoAndEndsWhileTheFirstHoldsTheFilm) {
    BusCaller player(bus_->address());
    server_.movePointer(320, 240);
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    ASSERT_TRUE(waitUntil([&] { return stderrHas("serving org.freedesktop.ScreenSaver"); }));
    ASSERT_TRUE(player.inhibit());

    LaunchOptions options{.args = {"--after", "1", "--verbose"}, .program = IdleProgram};
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    std::unique_ptr<Process> second = dir_.start(server_, options);
    const ExitStatus status = second->wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status << " " << second->standardError();
    const std::string said = second->standardError();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("another kelvaro-idle (pid " + std::to_string(watcher_->pid()) +
                        ") watches this session already"),
              std::string::npos)
        << said;

    expectNoSaverFor(IdleTime + 3000ms, "the saver came during the film");
    EXPECT_TRUE(savers().empty());
    EXPECT_TRUE(watcher_->running()) << watcher_->standardError();
}

// The autostart entry starts kelvaro-idle --autostart, which stands aside once the user has
// enabled the systemd unit (and runs where it is masked again), so that never both run.
TEST_F(IdleWatcherTest, TheAutostartEntrysCopyStandsAsideWhereTheUserUnitIsEnabled) {
    const fs::path config = fs::path(dir_.path()) / "config";
    const fs::path wants = config / "systemd/user/graphical-session.target.wants";
    fs::create_directories(wants);
    fs::create_symlink("/usr/lib/systemd/user/kelvaro-idle.service",
                       wants / "kelvaro-idle.service");
    LaunchOptions options{.args = {"--after", "60", "--verbose", "--autostart"},
                          .program = IdleProgram};
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    options.env["XDG_CONFIG_HOME"] = config.string();
    watcher_ = dir_.start(server_, options);
    const ExitStatus status = watcher_->wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status;
    EXPECT_EQ(watcher_->standardError(),
              "kelvaro-idle: the systemd user unit kelvaro-idle.service is enabled and runs the "
              "watcher; the autostart entry stands aside\n");

    fs::create_symlink("/dev/null", config / "systemd/user/kelvaro-idle.service");
    watcher_ = dir_.start(server_, options);
    ASSERT_TRUE(waitUntil([&] { return stderrHas("idle time from"); }))
        << "the masked unit's entry did not run: " << watcher_->standardError();
}

class IdleWatcherSignals : public IdleWatcherTest, public ::testing::WithParamInterface<int> {};

TEST_P(IdleWatcherSignals, EndTheWatcherAtOnceAndLeaveARunningSaverAlone) {
    server_.movePointer(320, 240);
    const Clock::time_point idleSince = Clock::now();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    ASSERT_TRUE(waitForSaverAfterIdle(idleSince));
    watcher_->signal(GetParam());
    const ExitStatus status = watcher_->wait(1000ms);
    EXPECT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(server_.findViewableWindows(SaverCaption).size(), 1u) << "the saver went along";
    ASSERT_EQ(savers().size(), 1u);
    endSaver();
}

INSTANTIATE_TEST_SUITE_P(Signals, IdleWatcherSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(IdleWatcherTest, EndsWithExitCode1WhenTheXServerGoes) {
    BareXServer doomed;
    ASSERT_TRUE(doomed.ok());
    ASSERT_NO_FATAL_FAILURE(startWatcher({"--after", "60", "--verbose"}, doomed.name()));
    doomed.stop(SIGKILL);
    const ExitStatus status = watcher_->wait();
    EXPECT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 1);
    EXPECT_TRUE(stderrHas("the display has gone")) << watcher_->standardError();
}

// The line names the variables it went by, so that a unit started without the session's
// environment shows what it lacked.
TEST_F(IdleWatcherTest, WithoutAnyIdleSourceSaysSoNamingTheDisplaysAndEndsWithExitCode1) {
    struct Case {
        std::optional<std::string> wayland;
        const char* named;
    };
    for (const Case& row :
         {Case{std::nullopt, "(WAYLAND_DISPLAY unset), no X server with an IDLETIME counter "
                             "(DISPLAY unset)\n"},
          Case{"no-such-compositor", "(WAYLAND_DISPLAY=no-such-compositor), no X server with an "
                                     "IDLETIME counter (DISPLAY unset)\n"}}) {
        LaunchOptions options{.args = {"--after", "2"}, .program = IdleProgram};
        options.env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
        options.env["DISPLAY"] = std::nullopt;
        options.env["WAYLAND_DISPLAY"] = row.wayland;
        watcher_ = dir_.start(options);
        const ExitStatus status = watcher_->wait();
        EXPECT_EQ(status.code, 1) << status;
        const std::string said = watcher_->standardError();
        EXPECT_NE(said.find("kelvaro-idle: no idle time to watch: "), std::string::npos) << said;
        EXPECT_NE(said.find(row.named), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// Without its signalfd it could neither end on SIGTERM nor reap the saver: it does not start.
// The descriptors are few enough that the session bus takes the last one.
TEST_F(IdleWatcherTest, WithoutItsSignalsItSaysSoAndEndsWithExitCode1) {
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "prlimit is not installed (Debian: util-linux)";
    }
    LaunchOptions options{.args = {"--after", "2"},
                          .program = IdleProgram,
                          .wrapper = {"prlimit", "--nofile=4:4", "--"}};
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    watcher_ = dir_.start(server_, options);
    const ExitStatus status = watcher_->wait();
    EXPECT_EQ(status.code, 1) << status;
    EXPECT_EQ(watcher_->standardError(),
              "kelvaro-idle: cannot watch its signals (signalfd: Too many open files)\n");
}

TEST_F(IdleWatcherTest, BadArgumentsAreOneLineOnStderrAndExitCode2) {
    const std::vector<std::vector<std::string>> lines{
        {"--after", "0"}, {"--after", "soon"}, {"--after"}, {"--idle", "5"}, {"--saver", ""}};
    for (const std::vector<std::string>& args : lines) {
        watcher_ = dir_.start(server_, {.args = args, .program = IdleProgram});
        const ExitStatus status = watcher_->wait();
        EXPECT_EQ(status.code, 2) << ::testing::PrintToString(args) << " " << status;
        const std::string said = watcher_->standardError();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE(watcher_->standardOutput().empty());
    }
    watcher_ = dir_.start(server_, {.args = {"--help"}, .program = IdleProgram});
    EXPECT_EQ(watcher_->wait().code, 0);
    EXPECT_NE(watcher_->standardOutput().find("default 300"), std::string::npos);
}

TEST_F(IdleWatcherTest, WithoutASessionBusSaysInhibitorsAreNotSeenAndStillStartsTheSaver) {
    LaunchOptions options{.args = {"--after", "1", "--verbose"}, .program = IdleProgram};
    options.env["DBUS_SESSION_BUS_ADDRESS"] = NoSessionBus;
    server_.movePointer(320, 240);
    const Clock::time_point idleSince = Clock::now();
    watcher_ = dir_.start(server_, options);
    ASSERT_TRUE(waitUntil([&] { return stderrHas("not seen"); })) << watcher_->standardError();
    ASSERT_TRUE(waitForSaverAfterIdle(idleSince, 1000ms));
}

// GNOME's session manager on the bus, where programs register what they inhibit, as on a
// desktop on X11 whose session manager is GNOME's: the X server's idle counter knows nothing of
// those inhibitions, so the watcher's own question to the manager is what keeps the saver away.
class IdleWatcherGnomeSessionManager : public IdleWatcherTest {
protected:
    void SetUp() override {
        IdleWatcherTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (std::string why = GnomeSessionManager::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        manager_.emplace(GnomeSessionManager::Options{
            .env = {"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
                    "HOME=" + dir_.runtimeDir(), "XDG_RUNTIME_DIR=" + dir_.runtimeDir()}});
        ASSERT_TRUE(manager_->ok());
    }

    void startWatcherBesideTheManager() {
        server_.movePointer(320, 240);
        ASSERT_NO_FATAL_FAILURE(startWatcher());
        ASSERT_TRUE(waitUntil([&] { return stderrHas("asking GNOME's session manager"); }))
            << watcher_->standardError();
    }

    std::optional<GnomeSessionManager> manager_;
};

TEST_F(IdleWatcherGnomeSessionManager, AnIdleInhibitionKeepsTheSaverAwayUntilItIsReleased) {
    GnomeSessionManager::Inhibition film(*manager_, "idle", GnomeSessionManager::IdleFlag);
    ASSERT_TRUE(film.ok());
    ASSERT_NO_FATAL_FAILURE(startWatcherBesideTheManager());
    expectNoSaverFor(IdleTime + 3000ms, "the saver came during the film");
    EXPECT_TRUE(stderrHas("a program keeps the screen on")) << watcher_->standardError();

    // The film ends while the user is idle: a full idle period from then, then the saver.
    const Clock::time_point released = Clock::now();
    film.release();
    ASSERT_TRUE(waitForSaverAfterIdle(released));
    EXPECT_EQ(savers().size(), 1u);
}

TEST_F(IdleWatcherGnomeSessionManager, AnInhibitionOfSuspendDoesNotKeepTheSaverAway) {
    GnomeSessionManager::Inhibition download(*manager_, "suspend",
                                             GnomeSessionManager::SuspendFlag);
    ASSERT_TRUE(download.ok());
    const Clock::time_point idleSince = Clock::now();
    ASSERT_NO_FATAL_FAILURE(startWatcherBesideTheManager());
    ASSERT_TRUE(waitForSaverAfterIdle(idleSince));
    EXPECT_FALSE(stderrHas("a program keeps the screen on")) << watcher_->standardError();
}

} // namespace
} // namespace e2e
