// The desktop's own lock screen and blank, as the saver learns of them on the buses: GNOME's
// shield (org.gnome.ScreenSaver), Plasma's locker (org.freedesktop.ScreenSaver and
// org.kde.screensaver) and logind's lock hint. The saver ends when one takes the screen, so that
// the user who comes back unlocks once and then sees the desktop, not a saver left beneath.
#pragma once

#include <functional>
#include <memory>

class DesktopLock {
public:
    // From now on taken runs from the loop, at most once, when the desktop's lock or blank takes
    // the screen, or soon after start when one has it already. Without the buses, never.
    explicit DesktopLock(std::function<void()> taken);
    ~DesktopLock();
    DesktopLock(const DesktopLock&) = delete;
    DesktopLock& operator=(const DesktopLock&) = delete;

private:
    struct Private;
    std::unique_ptr<Private> impl_;
};
