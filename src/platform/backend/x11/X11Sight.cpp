/*
 * Turns what the X server says into the reasons that Rest keeps: Blanked from screen saver events,
 * MonitorOff from a poll of DPMS, Covered from the visibility events of the program's windows. The
 * constructor reads the screen saver's state once, and events keep it current from then on. Map
 * and unmap events maintain covered_, which decides Covered and also how long the DPMS poll runs.
 */
#include "platform/backend/x11/X11Sight.h"

#include "platform/loop/Rest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/dpms.h>
#include <xcb/screensaver.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int MonitorPollMs = 1000;

xcb_window_t rootOf(xcb_connection_t* connection) {
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data->root : 0;
}

} // namespace

bool MonitorOff(bool capable, bool enabled, uint16_t powerLevel) {
    return capable && enabled && powerLevel != XCB_DPMS_DPMS_MODE_ON;
}

X11Sight::X11Sight(xcb_connection_t* connection) : connection_(connection) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    const xcb_window_t root = rootOf(connection_);
    const xcb_query_extension_reply_t* saver =
        xcb_get_extension_data(connection_, &xcb_screensaver_id);
    if (saver != nullptr && saver->present && root != 0) {
        // The server hands out the event codes of extensions when it runs, so the base is kept to
        // recognise the notify event later. It stays 0 without the extension, which the filter
        // reads as no such events.
        screenSaverEvent_ = saver->first_event;
        xcb_screensaver_select_input(connection_, root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
        // The screen may be blanked already when the program starts.
        xcb_screensaver_query_info_reply_t* info = xcb_screensaver_query_info_reply(
            connection_, xcb_screensaver_query_info(connection_, root), nullptr);
        if (info != nullptr) {
            Rest::Set(Rest::Reason::Blanked, info->state == XCB_SCREENSAVER_STATE_ON);
            std::free(info);
        }
    }
    const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(connection_, &xcb_dpms_id);
    if (dpms != nullptr && dpms->present) {
        xcb_dpms_capable_reply_t* capable =
            xcb_dpms_capable_reply(connection_, xcb_dpms_capable(connection_), nullptr);
        // Without the extension, a reply or a capable server this stays false, and Mapped then
        // never starts the poll.
        dpms_ = capable != nullptr && capable->capable;
        std::free(capable);
    }
    monitorPoll_.setInterval(MonitorPollMs);
    monitorPoll_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&monitorPoll_, &QTimer::timeout, [this] { AskMonitor(); });
}

X11Sight::~X11Sight() {
    // The application may be destroyed before this object, and then there is no filter list to
    // leave.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    // With the filter gone nothing here would lift a reason still held, and the program would go
    // on resting.
    Rest::Clear();
}

void X11Sight::Mapped(xcb_window_t id) {
    // Qt may make a window's native window anew (a change of screen does), and the widget
    // then still names the old one: what counts is the window that the server maps, as Qt's
    // window knows it.
    const QList<QWindow*> windows = QGuiApplication::topLevelWindows();
    if (std::none_of(windows.begin(), windows.end(), [id](const QWindow* window) {
            return window->handle() != nullptr && window->winId() == id;
        })) {
        return;
    }
    // The event mask is the program's own for the window, shared with Qt's: added to, not
    // replaced. The window has just been mapped above the others, so it is not covered yet.
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, id), nullptr);
    if (attributes == nullptr) {
        return;
    }
    const uint32_t events = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(connection_, id, XCB_CW_EVENT_MASK, &events);
    covered_[id] = false;
    CoveredChanged();
    if (dpms_ && !monitorPoll_.isActive()) {
        monitorPoll_.start();
    }
}

void X11Sight::Unmapped(xcb_window_t id) {
    // Windows that were never entered end here, and so does the destroy event of a window that its
    // unmap event already took out.
    if (covered_.erase(id) == 0) {
        return;
    }
    CoveredChanged();
    if (covered_.empty()) {
        // Once the poll stops, no later answer would lift MonitorOff, so it is lifted here.
        monitorPoll_.stop();
        Rest::Set(Rest::Reason::MonitorOff, false);
    }
}

void X11Sight::CoveredChanged() {
    // all_of is true for an empty map, so without the first test a program with no window shown
    // would count as covered. With two windows, one covered and one not, the reason does not hold.
    Rest::Set(Rest::Reason::Covered,
              !covered_.empty() && std::all_of(covered_.begin(), covered_.end(),
                                               [](const auto& entry) { return entry.second; }));
}

void X11Sight::AskMonitor() {
    xcb_dpms_info_reply_t* info =
        xcb_dpms_info_reply(connection_, xcb_dpms_info(connection_), nullptr);
    // No reply leaves the reason as the last answer set it.
    if (info != nullptr) {
        Rest::Set(Rest::Reason::MonitorOff, MonitorOff(dpms_, info->state, info->power_level));
        std::free(info);
    }
}

bool X11Sight::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events that a client sent with SendEvent. It is masked off, so that 0x92
    // is read as 0x12, an unmap, like the server's own.
    const uint8_t kind = event->response_type & 0x7F;
    if (kind == XCB_MAP_NOTIFY) {
        Mapped(static_cast<const xcb_map_notify_event_t*>(message)->window);
    } else if (kind == XCB_UNMAP_NOTIFY) {
        Unmapped(static_cast<const xcb_unmap_notify_event_t*>(message)->window);
    } else if (kind == XCB_DESTROY_NOTIFY) {
        Unmapped(static_cast<const xcb_destroy_notify_event_t*>(message)->window);
    } else if (kind == XCB_VISIBILITY_NOTIFY) {
        const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
        const auto found = covered_.find(visibility->window);
        if (found != covered_.end()) {
            found->second = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
            CoveredChanged();
        }
    } else if (screenSaverEvent_ != 0 && kind == screenSaverEvent_ + XCB_SCREENSAVER_NOTIFY) {
        const auto* notify = static_cast<const xcb_screensaver_notify_event_t*>(message);
        // The event can also report Cycle, the saver moving on while still active, so everything
        // but Off counts as blanked.
        Rest::Set(Rest::Reason::Blanked, notify->state != XCB_SCREENSAVER_STATE_OFF);
    }
    // Qt has its own use for these events; none of them is used up here.
    return false;
}
