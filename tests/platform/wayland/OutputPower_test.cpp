// The output-power watch against a compositor of the test's own (libwayland-server on a thread,
// two outputs and the wlroots output-power protocol, nothing else): it tells "dark" only while
// every output is off, hears an output come back, counts an output that another program holds
// as unknown, and never keeps an output's power object across the compositor's reading of one
// message, so that any other program asking for an output gets it.
#include "platform/backend/wayland/OutputPower.h"

#include "support/TempDir.h"

#include "wlr-output-power-management-unstable-v1-server-protocol.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <wayland-server.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Outputs = 2;

// The constructor sets up the display and its globals before the thread starts, and from then
// until the join only that thread calls into libwayland. The test's thread meets it through
// atomics alone: it writes each output's state and reads the counters.
class Compositor {
public:
    Compositor() {
        // libwayland puts the socket in this directory and clients look for it there, so it is set
        // before the socket is added.
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        display_ = wl_display_create();
        const char* socket = wl_display_add_socket_auto(display_);
        // A failed socket leaves the name empty, which SetUp checks for.
        socket_ = socket != nullptr ? socket : "";
        for (int i = 0; i < Outputs; ++i) {
            outputs_[i].owner = this;
            // The Output itself is the global's data. bindOutput passes it on to the resource, and
            // getPower finds the state to report from there.
            wl_global_create(display_, &wl_output_interface, 1, &outputs_[i], bindOutput);
        }
        wl_global_create(display_, &zwlr_output_power_manager_v1_interface, 1, this, bindManager);
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                // Waits 10 ms at most, so that stop_ is noticed even when no client sends
                // anything. One call handles the requests that arrived together: a get and a
                // destroy sent in one go bring live_ to 1 and back to 0 before the check below.
                wl_event_loop_dispatch(loop, 10);
                wl_display_flush_clients(display_);
                // Between two readings, no power object of the watch's may be left.
                if (live_ > 0) {
                    keptAcross_ = true;
                }
            }
        });
    }
    ~Compositor() {
        // The thread must have ended before the display is destroyed under it. The runtime
        // directory, being a member, goes only after this body.
        stop_ = true;
        thread_.join();
        wl_display_destroy(display_);
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    const std::string& socket() const { return socket_; }
    // Only stored; no event goes out, so a client learns of the change with its next request for
    // the output's power.
    void setOn(int output, bool on) { outputs_[output].on = on; }
    // Another program holds the output's power: every request for it is refused.
    void setHeld(int output, bool held) { outputs_[output].held = held; }
    int asked() const { return asked_; }
    bool keptAcross() const { return keptAcross_; }

private:
    struct Output {
        Compositor* owner = nullptr;
        std::atomic<bool> on{true};
        std::atomic<bool> held{false};
    };

    // Version 1 of wl_output has no requests, hence no implementation. No geometry or mode events
    // are sent either.
    static void bindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
        wl_resource* resource = wl_resource_create(client, &wl_output_interface, version, id);
        wl_resource_set_implementation(resource, nullptr, data, nullptr);
    }

    static void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
        // Static because the resource keeps the pointer and not a copy.
        static const struct zwlr_output_power_manager_v1_interface manager = {
            getPower,
            [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
        };
        wl_resource* resource =
            wl_resource_create(client, &zwlr_output_power_manager_v1_interface, version, id);
        wl_resource_set_implementation(resource, &manager, data, nullptr);
    }

    static void getPower(wl_client* client, wl_resource* manager, uint32_t id,
                         wl_resource* outputResource) {
        // Setting a mode is accepted and ignored, so only setOn changes what an output reports.
        static const struct zwlr_output_power_v1_interface power = {
            [](wl_client*, wl_resource*, uint32_t) {},
            [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
        };
        auto* self = static_cast<Compositor*>(wl_resource_get_user_data(manager));
        auto* output = static_cast<Output*>(wl_resource_get_user_data(outputResource));
        wl_resource* resource = wl_resource_create(client, &zwlr_output_power_v1_interface,
                                                   wl_resource_get_version(manager), id);
        ++self->asked_;
        ++self->live_;
        // This handler runs when the client destroys the object and also when the client
        // disconnects, so live_ falls in both cases.
        wl_resource_set_implementation(resource, &power, self, [](wl_resource* gone) {
            --static_cast<Compositor*>(wl_resource_get_user_data(gone))->live_;
        });
        // The answer is queued at once, within the request, and leaves with the next flush.
        if (output->held) {
            zwlr_output_power_v1_send_failed(resource);
        } else {
            zwlr_output_power_v1_send_mode(resource, output->on ? ZWLR_OUTPUT_POWER_V1_MODE_ON
                                                                : ZWLR_OUTPUT_POWER_V1_MODE_OFF);
        }
    }

    TempDir runtime_;
    wl_display* display_ = nullptr;
    std::string socket_;
    std::array<Output, Outputs> outputs_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> asked_{0};
    std::atomic<int> live_{0};
    // Stays true once set, so a single check at the end of a test covers everything before it.
    std::atomic<bool> keptAcross_{false};
};

// What the watch told last, after the program's loop has run for up to ms or until it told
// want.
std::optional<bool> toldWithin(const std::vector<bool>& told, int ms, std::optional<bool> want) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // Returns when no events are left or 50 ms have passed, so the deadline is looked at
        // often. Without a wanted value the loop runs for the whole time; with one it may still
        // end on another value, which callers must compare.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (want && !told.empty() && told.back() == *want) {
            break;
        }
    }
    return told.empty() ? std::nullopt : std::optional<bool>(told.back());
}

// A look a second and a reading one look late: within three seconds whatever holds is told.
constexpr int Told = 3000;

class OutputPowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(compositor_.socket().empty());
        setenv("WAYLAND_DISPLAY", compositor_.socket().c_str(), 1);
        watch_ = OutputPower::Open([this](bool dark) { told_.push_back(dark); });
        ASSERT_NE(watch_, nullptr);
        watch_->Watch(true);
    }
    void TearDown() override {
        // The watch goes while the compositor still runs, and before told_, which its callback
        // writes to and which would otherwise be destroyed first.
        watch_.reset();
        unsetenv("WAYLAND_DISPLAY");
    }

    Compositor compositor_;
    std::unique_ptr<OutputPower> watch_;
    std::vector<bool> told_;
};

TEST_F(OutputPowerTest, DarkOnlyWhileEveryOutputIsOffAndNotWhileOneIsOnOrHeldByAnother) {
    struct Case {
        const char* what;
        std::array<bool, Outputs> on;
        std::array<bool, Outputs> held;
        bool dark;
    };
    const Case cases[] = {
        {"both off", {false, false}, {false, false}, true},
        {"one on again", {true, false}, {false, false}, false},
        {"both off again", {false, false}, {false, false}, true},
        {"both on", {true, true}, {false, false}, false},
        {"both off, one held by another program", {false, false}, {true, false}, false},
    };
    for (const Case& row : cases) {
        // A row is not switched in one step, and a look may fall between two stores. In the last
        // row output 0 is off and held before output 1 goes off, so no moment in between has both
        // off and free.
        for (int i = 0; i < Outputs; ++i) {
            compositor_.setOn(i, row.on[i]);
            compositor_.setHeld(i, row.held[i]);
        }
        // Nothing told yet counts as not dark.
        EXPECT_EQ(toldWithin(told_, Told, row.dark).value_or(false), row.dark) << row.what;
    }
    EXPECT_FALSE(compositor_.keptAcross()) << "a power object outlived the message that made it";
}

TEST_F(OutputPowerTest, NoLookWhileNotWatchingAndWhatWasFoundHolds) {
    compositor_.setOn(0, false);
    compositor_.setOn(1, false);
    ASSERT_EQ(toldWithin(told_, Told, true), std::optional<bool>(true));
    watch_->Watch(false);
    // Lets a look already under way finish, so that its requests are not counted against the time
    // without watching.
    toldWithin(told_, 200, std::nullopt);
    const int asked = compositor_.asked();
    compositor_.setOn(0, true);
    // Ends early if the watch tells false; otherwise it runs through 2.5 seconds, longer than two
    // looks would need at one a second.
    EXPECT_EQ(toldWithin(told_, 2500, false), std::optional<bool>(true)) << "still as found";
    EXPECT_EQ(compositor_.asked(), asked) << "asked while not watching";
    watch_->Forget();
    // The loop does not run in between, so Forget has to tell this within the call.
    EXPECT_EQ(told_.back(), false) << "forgotten, the outputs count as on";
}

} // namespace
