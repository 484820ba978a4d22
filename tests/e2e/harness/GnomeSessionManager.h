// GNOME's session manager, gnome-session, for the end-to-end tests: only its service on a session
// bus that the test names (org.gnome.SessionManager, where programs register what they inhibit),
// with a session of no components and no autostart, so that it starts nothing of its own. The
// inhibitions come from gnome-session-inhibit, GNOME's own client, as a player's would.
#pragma once

#include "Wait.h"
#include "support/TempDir.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

class GnomeSessionManager {
public:
    // The flags of org.gnome.SessionManager's Inhibit and IsInhibited.
    static constexpr unsigned SuspendFlag = 4;
    static constexpr unsigned IdleFlag = 8;

    struct Options {
        // The bus's user, whom the manager and its clients run as: words in front of them
        // (setpriv) and the owner of their files; empty and 0 for the test's own user.
        std::vector<std::string> asUser{};
        uid_t uid = 0;
        gid_t gid = 0;
        // Names the session bus (DBUS_SESSION_BUS_ADDRESS) and the user's runtime directory.
        std::vector<std::string> env{};
    };

    // Why the manager cannot run on this machine, or empty.
    static std::string missing();

    explicit GnomeSessionManager(Options options);
    ~GnomeSessionManager();
    GnomeSessionManager(const GnomeSessionManager&) = delete;
    GnomeSessionManager& operator=(const GnomeSessionManager&) = delete;

    // False when it did not come up on the bus (the test has failed then).
    bool ok() const { return pid_ > 0; }

    // A program on the bus that inhibits what the flag names ("idle", "suspend") until it
    // ends; waits until the manager counts it.
    class Inhibition {
    public:
        Inhibition(GnomeSessionManager& manager, const std::string& what, unsigned flag);
        ~Inhibition() { release(); }
        Inhibition(const Inhibition&) = delete;
        Inhibition& operator=(const Inhibition&) = delete;
        bool ok() const { return pid_ > 0; }
        // Ends the program, as a player that quits; its inhibition goes with it.
        void release();

    private:
        pid_t pid_ = -1;
    };

    // What the manager answers to IsInhibited(flags), or nullopt when it does not answer.
    std::optional<bool> isInhibited(unsigned flags) const;
    std::string log() const;

private:
    std::vector<std::string> wrapped(std::vector<std::string> argv) const;

    Options options_;
    std::optional<TempDir> temp_;
    std::string root_;
    pid_t pid_ = -1;
};

} // namespace e2e
