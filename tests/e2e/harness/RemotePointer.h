// The pointer of a GNOME Shell session, moved through mutter's remote desktop interface by a
// helper of the harness that runs as the session's user (only that user may use its bus). Motion
// made with XTest on the Xvfb under a nested shell reaches no client; this does.
#pragma once

#include "Wait.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

class RemotePointer {
public:
    // Starts the helper with env (which names the session's bus), wrapped in asUser; dir is a
    // directory of the session's user for the pipe between the two. Waits for the remote
    // desktop session up to timeout; report says whether its absence fails the test.
    RemotePointer(const std::vector<std::string>& asUser, const std::vector<std::string>& env,
                  const std::string& dir, Duration timeout, bool report = true);
    ~RemotePointer();
    RemotePointer(const RemotePointer&) = delete;
    RemotePointer& operator=(const RemotePointer&) = delete;

    // False when the remote desktop session did not start (the test has failed then).
    bool ok() const { return commands_ >= 0; }
    // Moves the pointer by the distance and waits until the shell has taken the motion.
    bool moveBy(int dx, int dy);
    // Presses and releases a button by its Linux input code (BTN_LEFT is 272).
    bool click(int button = 272);
    std::string log() const;

private:
    bool send(const std::string& line);
    bool waitForReply(const std::string& line, Duration timeout = DefaultTimeout) const;

    std::string dir_;
    pid_t pid_ = -1;
    int commands_ = -1;
    int sent_ = 0;
};

} // namespace e2e
