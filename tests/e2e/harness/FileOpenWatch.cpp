/*
 * Counts openings through a non-blocking inotify descriptor on the directory: the kernel queues
 * the events, and opens() drains the queue when asked, adding the matches to a running total.
 */
#include "FileOpenWatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace e2e {

FileOpenWatch::FileOpenWatch(const std::string& directory, const std::string& name) : name_(name) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && inotify_add_watch(fd_, directory.c_str(), IN_OPEN) < 0) {
        close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        ADD_FAILURE() << "cannot watch " << directory << ": " << std::strerror(errno);
    }
}

FileOpenWatch::~FileOpenWatch() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int FileOpenWatch::opens() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // With the queue empty the read fails at once instead of waiting, which ends the loop; a
        // missing watch ends it the same way.
        ssize_t got = fd_ >= 0 ? read(fd_, buffer, sizeof buffer) : -1;
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_OPEN) != 0 && event->len > 0 &&
                name_ == std::string(event->name)) {
                ++opens_;
            }
            // Events differ in length: len counts the name behind the fixed header, with its
            // padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opens_;
}

} // namespace e2e
