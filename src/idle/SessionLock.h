// Whether the desktop's own lock or blank has the screen, asked when an idle period is over:
// GNOME's shield and Plasma's locker on the session bus, logind's lock hint for this session on
// the system bus. A saver started then would only wait beneath the lock, and greet the user who
// has just unlocked.
#pragma once

class SessionBus;

class SessionLock {
public:
    explicit SessionLock(SessionBus& bus) : bus_(bus) {}

    // Asks each of them now, each for a moment at most; false where nobody answers.
    bool locked() const;

private:
    bool desktopLocked(const char* service, const char* path) const;

    SessionBus& bus_;
};
