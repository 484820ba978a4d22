// What the X server tells of whether anything of the program can be seen: its own screen saver
// has blanked the screen (MIT-SCREEN-SAVER), the monitor is powered down (DPMS, where the
// server has it), or every shown window of the program is covered whole by others (visibility
// events, which the server sends without a compositor). Each is a reason for the program to
// rest. It follows the program's windows as the server maps and unmaps them. Only the layer's
// own X11 sources include it.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdint>
#include <map>

// Whether DPMS, as the server reports it, has the monitor off: a server without DPMS, or with
// it disabled, never turns the monitor off; any power level but On is dark.
bool MonitorOff(bool capable, bool enabled, uint16_t powerLevel);

class X11Sight : public QAbstractNativeEventFilter {
public:
    explicit X11Sight(xcb_connection_t* connection);
    ~X11Sight() override;
    X11Sight(const X11Sight&) = delete;
    X11Sight& operator=(const X11Sight&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    void Mapped(xcb_window_t id);
    void Unmapped(xcb_window_t id);
    void CoveredChanged();
    void AskMonitor();

    xcb_connection_t* connection_;
    // The screen saver extension's first event, or 0 where the server has none.
    uint8_t screenSaverEvent_ = 0;
    bool dpms_ = false;
    // The program's mapped top-level windows, and whether each is covered whole.
    std::map<xcb_window_t, bool> covered_;
    // DPMS reports no events: while windows are shown, it is asked once a second.
    QTimer monitorPoll_;
};
