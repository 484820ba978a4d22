#include "platform/backend/x11/MonitorChanges.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "platform/backend/x11/Xcb.h"
#include <cstdint>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

#include <cstdlib>
#include <cstring>

namespace x11 {

namespace {

[[maybe_unused]] bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

bool CatchUpScreens() {
    if (!onX11()) {
        return false;
    }
    bool behind = false;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QPlatformScreen* monitor = screen->handle();
        // Only a geometry that differs counts: a change of the available geometry alone sends
        // no geometryChanged.
        if (monitor == nullptr || screen->geometry() == monitor->geometry()) {
            continue;
        }
        // Queued, not delivered here: delivery now would also hand out the input events that
        // wait in the queue, in the middle of the caller's work.
        QWindowSystemInterface::handleScreenGeometryChange(screen, monitor->geometry(),
                                                           monitor->availableGeometry());
        behind = true;
    }
    return behind;
}

struct MonitorChanges::Filter : QAbstractNativeEventFilter {
    std::function<void()> changed;
    // The first of the RandR extension's events: the screen's change, then the notify events
    // of CRTCs, outputs and the rest. 0 when the server has no RandR.
    uint8_t firstEvent = 0;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || firstEvent == 0) {
            return false;
        }
        // An xcb event's first byte is its kind, with the top bit set on events another client
        // sent.
        const int kind = *static_cast<const uint8_t*>(message) & 0x7F;
        if (kind == firstEvent || kind == firstEvent + 1) {
            changed();
        }
        // Qt handles them as well.
        return false;
    }
};

MonitorChanges::MonitorChanges(std::function<void()> changed) {
    xcb_connection_t* connection = onX11() ? xcb::QtConnection() : nullptr;
    if (connection == nullptr) {
        return;
    }
    // Qt asked for the extension at its start, so the answer comes from xcb's cache of it.
    constexpr const char* Name = "RANDR";
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(Name)), Name),
        nullptr);
    if (reply == nullptr) {
        return;
    }
    const uint8_t firstEvent = reply->present != 0 ? reply->first_event : 0;
    std::free(reply);
    if (firstEvent == 0) {
        return;
    }
    filter_ = std::make_unique<Filter>();
    filter_->changed = std::move(changed);
    filter_->firstEvent = firstEvent;
    QCoreApplication::instance()->installNativeEventFilter(filter_.get());
}

MonitorChanges::~MonitorChanges() {
    if (filter_ != nullptr && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
    }
}

} // namespace x11
