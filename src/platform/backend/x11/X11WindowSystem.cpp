/*
 * Decides at run time which X11 parts are used: the sight needs a connection from Qt, monitor
 * changes are watched only while a callback is set, and the presenter depends on the environment
 * and the display.
 */
#include "platform/backend/x11/X11WindowSystem.h"

#include "platform/backend/QtPresenter.h"
#include "platform/backend/x11/MonitorChanges.h"
#include "platform/backend/x11/ShmPresenter.h"

#if defined(KELVARO_XCB)
#include "platform/backend/x11/X11Sight.h"
#include "platform/backend/x11/Xcb.h"
#else
// Without xcb sight_ stays null, but its unique_ptr still needs a complete type to destroy.
class X11Sight {};
#endif

#include <QtGlobal>

X11WindowSystem::X11WindowSystem() {
#if defined(KELVARO_XCB)
    if (xcb_connection_t* connection = xcb::QtConnection()) {
        sight_ = std::make_unique<X11Sight>(connection);
    }
#endif
}

X11WindowSystem::~X11WindowSystem() = default;

void X11WindowSystem::WatchMonitors(std::function<void()> changed) {
    // The old watcher is destroyed before the new one is made; an empty function just ends the
    // watching.
    monitorChanges_.reset();
    if (changed) {
        monitorChanges_ = std::make_unique<x11::MonitorChanges>(std::move(changed));
    }
}

bool X11WindowSystem::CatchUpMonitors() {
    return x11::CatchUpScreens();
}

std::unique_ptr<Presenter> X11WindowSystem::MakePresenter(QWidget* widget,
                                                          std::function<void()> paint) {
    if (qEnvironmentVariable("KELVARO_PRESENTER") != QLatin1String("qt") &&
        ShmPresenter::Available()) {
        return std::make_unique<ShmPresenter>(widget, std::move(paint));
    }
    return std::make_unique<QtPresenter>(widget, std::move(paint));
}
