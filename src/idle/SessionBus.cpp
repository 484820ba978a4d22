/*
 * Drives an sd-bus connection from the event loop: the loop's watch calls process(), which handles
 * what has come in and drops the connection once it fails or closes. From then on bus_ is null,
 * which the methods here test before they use it. hasOwner() and claim() wait for the bus's answer
 * and hold up the loop meanwhile.
 */
#include "idle/SessionBus.h"

#include "idle/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <systemd/sd-bus.h>

SessionBus::SessionBus() {
    if (sd_bus_open_user(&bus_) < 0) {
        bus_ = nullptr;
    }
}

SessionBus::~SessionBus() {
    // close() sets watch_ to 0, so a watch it has already removed is not removed again here.
    if (loop_ != nullptr && watch_ != 0) {
        loop_->remove(watch_);
    }
    if (bus_ != nullptr) {
        sd_bus_flush_close_unref(bus_);
    }
}

void SessionBus::attach(EventLoop& loop) {
    if (bus_ == nullptr) {
        return;
    }
    loop_ = &loop;
    watch_ = loop.add({sd_bus_get_fd(bus_),
                       [this] {
                           // Messages that sd-bus read while a call waited for its reply sit in
                           // its own queue, where polling the socket does not show them. They are
                           // handled before the wait, and since that can close the bus, bus_ is
                           // tested again after it.
                           process();
                           EventLoop::Wait wait;
                           if (bus_ == nullptr) {
                               return wait;
                           }
                           wait.events = static_cast<short>(sd_bus_get_events(bus_));
                           wait.timeoutMs = timeoutMs();
                           return wait;
                       },
                       [this](short) { process(); }});
}

// sd-bus has a deadline of its own only while a call of its own waits for its reply; otherwise
// it waits for its socket alone. The deadline is a time of the monotonic clock.
int SessionBus::timeoutMs() const {
    uint64_t deadline = UINT64_MAX;
    if (sd_bus_get_timeout(bus_, &deadline) < 0 || deadline == UINT64_MAX) {
        return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUs =
        static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
    if (deadline <= nowUs) {
        return 0;
    }
    // Rounded up to whole milliseconds: 1500 µs left gives 2. Rounded down, the last part of a
    // millisecond would give 0 and the loop would spin until the deadline.
    return static_cast<int>(std::min<uint64_t>((deadline - nowUs + 999) / 1000, INT32_MAX));
}

void SessionBus::process() {
    if (bus_ == nullptr) {
        return;
    }
    int r = 0;
    // One call handles one step at most, and a result above 0 means there may be more, so it is
    // repeated until nothing is left.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0 || sd_bus_is_open(bus_) <= 0) {
        close();
    }
}

void SessionBus::close() {
    // loop_ is set here, since process() runs only from the watch that attach() added.
    loop_->remove(watch_);
    watch_ = 0;
    sd_bus_unref(bus_);
    // Cleared before the callbacks run, so that they find connected() false and do not use the
    // ended bus.
    bus_ = nullptr;
    for (const std::function<void()>& gone : gone_) {
        gone();
    }
}

bool SessionBus::hasOwner(const std::string& name) const {
    if (bus_ == nullptr) {
        return false;
    }
    // sd-bus writes a "b" as an int; a bool would be too small for it.
    int has = 0;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                           name.c_str()) >= 0) {
        sd_bus_message_read(reply, "b", &has);
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return has != 0;
}

// Any failure other than the name's being taken counts as success: a bus that refuses names
// must not keep the program from running.
bool SessionBus::claim(const std::string& name, pid_t& ownerPid) {
    ownerPid = 0;
    if (bus_ == nullptr || sd_bus_request_name(bus_, name.c_str(), 0) != -EEXIST) {
        return true;
    }
    sd_bus_creds* creds = nullptr;
    if (sd_bus_get_name_creds(bus_, name.c_str(), SD_BUS_CREDS_PID, &creds) >= 0) {
        sd_bus_creds_get_pid(creds, &ownerPid);
    }
    sd_bus_creds_unref(creds);
    return false;
}

sd_bus_message* CallAndWait(sd_bus* bus, sd_bus_message* call, int timeoutMs) {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus takes microseconds, so 1000 ms becomes 1000000. A timeout of 0 would mean its default
    // one, not no wait. The call message stays the caller's to free.
    const int r = sd_bus_call(bus, call, static_cast<uint64_t>(timeoutMs) * 1000, &error, &reply);
    sd_bus_error_free(&error);
    return r < 0 ? nullptr : reply;
}
