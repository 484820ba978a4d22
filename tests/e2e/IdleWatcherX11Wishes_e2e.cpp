// kelvaro-idle under openbox with a private session bus, where a film keeps the screen on
// without a word on the bus: the player suspends the X server's own screen saver and resets its
// timer (as mpv and SDL do), or xdg-screensaver, on a desktop it does not know, switches the
// server's screen saver off and on again. The user's own xset s off from before is no such wish.
#include "IdleWatcherTest.h"

#include <X11/Xlib.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

// A client of the X server's own screen saver, as a player or a game is: it suspends the saver
// and resumes it, resets its timer, and ends. Each request is carried out before it returns.
class ScreenSaverClient {
public:
    explicit ScreenSaverClient(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        // Suspend is of the extension's version 1.1, which a client asks for first.
        std::free(xcb_screensaver_query_version_reply(
            connection_, xcb_screensaver_query_version(connection_, 1, 1), nullptr));
    }
    ~ScreenSaverClient() { disconnect(); }
    ScreenSaverClient(const ScreenSaverClient&) = delete;
    ScreenSaverClient& operator=(const ScreenSaverClient&) = delete;

    bool ok() const { return connection_ != nullptr && !xcb_connection_has_error(connection_); }
    void suspend(bool on) {
        xcb_screensaver_suspend(connection_, on ? 1 : 0);
        sync();
    }
    void reset() {
        xcb_force_screen_saver(connection_, XCB_SCREEN_SAVER_RESET);
        sync();
    }
    void disconnect() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
    }

private:
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
};

class IdleWatcherX11Wishes : public IdleWatcherTest {
protected:
    IdleWatcherX11Wishes() : IdleWatcherTest({.windowManager = true}) {}

    // The user is active from before the watcher's start until it watches the X clients, so
    // that no idle period passes during a start, slower than the shortest idle time on a loaded
    // machine.
    void startWatcherAndBeActive(std::vector<std::string> args = {"--after", "2", "--verbose"}) {
        LaunchOptions options{.args = std::move(args), .program = IdleProgram};
        options.env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
        watcher_ = dir_.start(server_, options);
        ASSERT_TRUE(waitUntil(
            [&] {
                server_.movePointerBy(1, 1);
                return stderrHas("watching X clients");
            },
            DefaultTimeout, 100ms))
            << watcher_->standardError();
    }

    // What a program does to keep the screen on, and to let it go again.
    struct Wish {
        std::function<void()> hold;
        std::function<void()> release;
    };

    // With the watcher running and the user just active, the film holds the screen on over
    // several idle times, then ends while the user is idle: a full idle period from then, then
    // the saver.
    void expectHeldThenReleased(const Wish& wish) {
        wish.hold();
        expectNoSaverFor(IdleTime + 3000ms, "the saver came during the film");
        EXPECT_TRUE(stderrHas("a program keeps the screen on")) << watcher_->standardError();
        const Clock::time_point released = Clock::now();
        wish.release();
        ASSERT_TRUE(waitForSaverAfterIdle(released));
        EXPECT_EQ(savers().size(), 1u);
    }

    bool xset(const std::string& words) {
        std::vector<std::string> argv{"xset"};
        std::istringstream in(words);
        for (std::string word; in >> word;) {
            argv.push_back(word);
        }
        return server_.run(argv);
    }
};

TEST_F(IdleWatcherX11Wishes, ASuspensionKeepsTheSaverAwayUntilItsClientResumes) {
    ScreenSaverClient player(server_.displayName());
    ASSERT_TRUE(player.ok());
    ASSERT_NO_FATAL_FAILURE(startWatcherAndBeActive());
    expectHeldThenReleased({[&] { player.suspend(true); }, [&] { player.suspend(false); }});
}

TEST_F(IdleWatcherX11Wishes, ASuspensionEndsWithItsClient) {
    ScreenSaverClient player(server_.displayName());
    ASSERT_TRUE(player.ok());
    ASSERT_NO_FATAL_FAILURE(startWatcherAndBeActive());
    expectHeldThenReleased({[&] { player.suspend(true); }, [&] { player.disconnect(); }});
}

// Suspensions add up per client, as in the server: two suspends need two resumes, and another
// client's end takes none away.
TEST_F(IdleWatcherX11Wishes, SuspensionsAreCountedPerClient) {
    ScreenSaverClient player(server_.displayName());
    ScreenSaverClient other(server_.displayName());
    ASSERT_TRUE(player.ok() && other.ok());
    ASSERT_NO_FATAL_FAILURE(startWatcherAndBeActive());
    expectHeldThenReleased({[&] {
                                player.suspend(true);
                                player.suspend(true);
                                other.suspend(true);
                                other.disconnect();
                                player.suspend(false);
                            },
                            [&] { player.suspend(false); }});
}

TEST_F(IdleWatcherX11Wishes, TheServersScreenSaverSwitchedOffAfterTheStartKeepsTheSaverAway) {
    ASSERT_NO_FATAL_FAILURE(startWatcherAndBeActive());
    expectHeldThenReleased(
        {[&] { ASSERT_TRUE(xset("s off")); }, [&] { ASSERT_TRUE(xset("s on")); }});
}

// The user's own xset s off, which stops the X server's blanking, comes before kelvaro-idle and
// is not a wish; a program's later xset s off still is, though the server's saver was off.
TEST_F(IdleWatcherX11Wishes, TheUsersOwnXsetSOffBeforeTheStartIsNoWish) {
    ASSERT_TRUE(xset("s off"));
    server_.movePointer(320, 240);
    const Clock::time_point idleSince = Clock::now();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    ASSERT_TRUE(waitForSaverAfterIdle(idleSince));
    endSaver();

    expectHeldThenReleased(
        {[&] { ASSERT_TRUE(xset("s off")); }, [&] { ASSERT_TRUE(xset("s 600")); }});
}

// A player's heartbeat (ForceScreenSaver Reset) counts as activity: the idle time starts again
// at each one.
TEST_F(IdleWatcherX11Wishes, ResetsOfTheServersTimerCountTheIdleTimeFromEachOne) {
    ScreenSaverClient player(server_.displayName());
    ASSERT_TRUE(player.ok());
    ASSERT_NO_FATAL_FAILURE(startWatcherAndBeActive());
    for (int beat = 0; beat < 5; ++beat) {
        expectNoSaverFor(IdleTime / 2, "the saver came between two resets");
        player.reset();
    }
    ASSERT_TRUE(waitForSaverAfterIdle(Clock::now()));
}

// xdg-screensaver on a desktop it does not know: xset s off for the window's life, then the
// timeout it saw; the window's end is seen by its xprop.
TEST_F(IdleWatcherX11Wishes, XdgScreensaverSuspendHoldsTheSaverForItsWindowsLife) {
    if (std::system("command -v xdg-screensaver xprop >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xdg-screensaver or xprop is not installed (Debian: xdg-utils, x11-utils)";
    }
    Display* display = server_.display();
    Window film = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, 0, 0);
    XMapWindow(display, film);
    XSync(display, False);
    std::ostringstream id;
    id << "0x" << std::hex << film;
    ASSERT_NO_FATAL_FAILURE(startWatcherAndBeActive());
    expectHeldThenReleased({[&] {
                                ASSERT_TRUE(server_.run({"xdg-screensaver", "suspend", id.str()}));
                            },
                            [&] {
                                XDestroyWindow(display, film);
                                XSync(display, False);
                            }});
}

// The real player on the real ground: mpv on X11 with no configuration and no D-Bus of its own
// does what ScreenSaverClient does. The film is some idle times long; after it the saver starts.
TEST_F(IdleWatcherX11Wishes, AFilmInMpvKeepsTheSaverAwayUntilItEnds) {
    if (std::system("command -v mpv ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "mpv or ffmpeg is not installed (Debian: mpv, ffmpeg)";
    }
    constexpr Duration FilmLength = 10000ms;
    const std::string film = dir_.filePath("film.mp4");
    ASSERT_EQ(
        std::system(("ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t " +
                     std::to_string(FilmLength.count() / 1000) + " -pix_fmt yuv420p -y " + film)
                        .c_str()),
        0);
    ASSERT_NO_FATAL_FAILURE(startWatcherAndBeActive({"--after", "1", "--verbose"}));
    constexpr const char* FilmCaption = "kelvaro e2e film";
    LaunchOptions options{.args = {"--no-config", "--vo=x11", "--ao=null", "--really-quiet",
                                   std::string("--title=") + FilmCaption, film},
                          .program = "mpv"};
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    dir_.writeFile("mpv", "#!/bin/sh\nexec mpv \"$@\"\n", true);
    const Clock::time_point started = Clock::now();
    std::unique_ptr<Process> player = dir_.start(server_, options);
    // The user stays active while mpv starts, and a moment more once its window shows: mpv
    // suspends the server's saver as it begins to play.
    ASSERT_TRUE(waitUntil(
        [&] {
            server_.movePointerBy(1, 1);
            return !server_.findViewableWindows(FilmCaption).empty();
        },
        15000ms, 100ms))
        << player->standardError();
    for (int moves = 0; moves < 3; ++moves) {
        std::this_thread::sleep_for(200ms);
        server_.movePointerBy(1, 1);
    }
    ASSERT_TRUE(waitUntil([&] { return stderrHas("a program keeps the screen on"); }, 5000ms))
        << watcher_->standardError() << player->standardError();
    EXPECT_TRUE(server_.findViewableWindows(SaverCaption).empty())
        << "the saver came during the film";
    const ExitStatus played = player->wait(30000ms);
    EXPECT_EQ(played.code, 0) << played << player->standardError();
    EXPECT_GE(since(started), FilmLength) << "the film did not play through";
    EXPECT_EQ(stderrCount("starting"), 0)
        << "the saver came during the film: " << watcher_->standardError();
    ASSERT_TRUE(waitForSaverAfterIdle(Clock::now(), 1000ms));
}

} // namespace
} // namespace e2e
