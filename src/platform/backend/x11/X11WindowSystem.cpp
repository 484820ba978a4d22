#include "platform/backend/x11/X11WindowSystem.h"

#include "platform/backend/QtPresenter.h"
#include "platform/backend/x11/MonitorChanges.h"
#include "platform/backend/x11/ShmPresenter.h"
#include "platform/backend/x11/X11Sight.h"
#include "platform/backend/x11/Xcb.h"

X11WindowSystem::X11WindowSystem(bool sharedMemory) : sharedMemory_(sharedMemory) {
    if (xcb_connection_t* connection = xcb::QtConnection()) {
        sight_ = std::make_unique<X11Sight>(connection);
    }
}

X11WindowSystem::~X11WindowSystem() = default;

void X11WindowSystem::WatchMonitors(std::function<void()> changed) {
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
    if (sharedMemory_ && ShmPresenter::Available()) {
        return std::make_unique<ShmPresenter>(widget, std::move(paint));
    }
    return std::make_unique<QtPresenter>(widget, std::move(paint));
}
