// Works around two faults of Qt 6.4's xcb platform when the X server's monitors change.
//
// Qt reads each monitor's new place from the X server into its own record of the screen, but
// tells the screen object (QScreen) of it only when the monitor and its CRTC agree at that
// moment; otherwise QScreen::geometry() keeps the old place for good. An unplug or a move on the
// left of the primary monitor, after which the X server moves the monitors that are left, shows
// it: the primary monitor's QScreen stays where it was, and so does whatever is placed by it.
//
// Qt's screen signals come after the input events that the X server sent behind the change: a
// pointer that the server moves onto what is left of the monitors reaches the windows before
// anything tells that the monitors changed. The X server's own change events come first.
#pragma once

#include <functional>
#include <memory>

namespace x11 {

// Under X11, hands every screen object whose geometry is behind its monitor in Qt's record the
// monitor's current geometry. The screen objects take it from Qt's event queue, and send their
// geometryChanged then. True when any was behind; elsewhere, and in builds without Qt's platform
// headers, it does nothing and gives false.
bool CatchUpScreens();

// Calls changed for each change event of the monitors that the X server sends Qt, before Qt
// hands out the events that came after it, for as long as it lives. Does nothing off X11.
class MonitorChanges {
public:
    explicit MonitorChanges(std::function<void()> changed);
    ~MonitorChanges();
    MonitorChanges(const MonitorChanges&) = delete;
    MonitorChanges& operator=(const MonitorChanges&) = delete;

private:
    struct Filter;
    std::unique_ptr<Filter> filter_;
};

} // namespace x11
