#include "idle/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

int EventLoop::add(Watch watch) {
    entries_.push_back({++lastHandle_, std::move(watch)});
    return lastHandle_;
}

void EventLoop::remove(int handle) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.handle == handle; });
}

void EventLoop::exit(int code) {
    if (!exitCode_) {
        exitCode_ = code;
    }
}

// Each turn works on a copy of the watches: a handler may add or remove watches while the turn
// runs, and a removed one is then no longer called.
int EventLoop::run() {
    while (!exitCode_) {
        const std::vector<Entry> turn = entries_;
        std::vector<pollfd> fds;
        int timeoutMs = -1;
        for (std::size_t i = 0; i < turn.size() && !exitCode_; ++i) {
            const Wait wait = turn[i].watch.prepare ? turn[i].watch.prepare() : Wait{POLLIN};
            fds.push_back({turn[i].watch.fd, wait.events, 0});
            if (wait.timeoutMs >= 0 && (timeoutMs < 0 || wait.timeoutMs < timeoutMs)) {
                timeoutMs = wait.timeoutMs;
            }
        }
        if (exitCode_) {
            break;
        }
        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) {
            return 1;
        }
        // When the time has run out, every watch is called: the library whose deadline it was
        // finds out, the others find nothing to do.
        for (std::size_t i = 0; i < fds.size() && !exitCode_; ++i) {
            const bool present = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
                return e.handle == turn[i].handle;
            });
            if (present && (fds[i].revents != 0 || ready == 0)) {
                turn[i].watch.ready(fds[i].revents);
            }
        }
    }
    return *exitCode_;
}
