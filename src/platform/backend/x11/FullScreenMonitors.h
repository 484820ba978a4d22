// A full-screen window across every monitor under an X11 window manager. A manager puts a
// full-screen window on one monitor unless it is asked for others by the EWMH's
// _NET_WM_FULLSCREEN_MONITORS, which names the monitors at the window's four edges by their
// Xinerama indices. Only the layer's own X11 sources include it.
#pragma once

#include <xcb/xcb.h>

namespace x11 {

// What runs on the X server to place top-level windows.
enum class WindowManager {
    None,
    // One that stretches a full-screen window over the monitors it is asked for.
    SpansFullScreen,
    // One that knows no such request, and keeps a full-screen window on one monitor.
    OneMonitorFullScreen
};

// Asks the root window's properties: one round trip.
WindowManager AskWindowManager(xcb_connection_t* connection);

// Asks the window manager for window's full-screen state to reach over every monitor: the
// property for a manager that has not taken the window yet, the message for one that has.
// Does nothing where the server has no Xinerama.
void SpanFullScreen(xcb_connection_t* connection, xcb_window_t window);

} // namespace x11
