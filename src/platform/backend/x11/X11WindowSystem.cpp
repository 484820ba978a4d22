/*
 * Picks the presenter for each widget and, while allMonitors_ exists, answers for the screen's
 * size, origin and full-screen area with the rectangle around every monitor; without it those
 * calls go to the base class. PlaceAcross puts a window over that rectangle and keeps in manager_
 * which kind of window manager it found. WindowShown relies on that answer, so it sends its
 * request only after such a placement.
 */
#include "platform/backend/x11/X11WindowSystem.h"

#include "platform/backend/AllMonitors.h"
#include "platform/backend/QtPresenter.h"
#include "platform/backend/x11/FullScreenMonitors.h"
#include "platform/backend/x11/MonitorChanges.h"
#include "platform/backend/x11/ShmPresenter.h"
#include "platform/backend/x11/X11Sight.h"
#include "platform/backend/x11/Xcb.h"

#include <QTimer>
#include <QWidget>

X11WindowSystem::X11WindowSystem(bool sharedMemory) : sharedMemory_(sharedMemory) {
    if (xcb_connection_t* connection = xcb::QtConnection()) {
        sight_ = std::make_unique<X11Sight>(connection);
    }
}

// Defined here because the header only declares the classes that its unique_ptr members own, and
// deleting them needs the full types.
X11WindowSystem::~X11WindowSystem() = default;

void X11WindowSystem::WatchMonitors(std::function<void()> changed) {
    // The old watch ends before a new one begins; an empty function only ends it.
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

void X11WindowSystem::SpanAllMonitors(bool all) {
    if (!all) {
        allMonitors_.reset();
    } else if (allMonitors_ == nullptr) {
        allMonitors_ = std::make_unique<AllMonitors>();
    }
}

QSize X11WindowSystem::ScreenSize() const {
    return allMonitors_ != nullptr ? allMonitors_->Bounds().size() : WindowSystem::ScreenSize();
}

QPoint X11WindowSystem::ScreenOrigin() const {
    return allMonitors_ != nullptr ? allMonitors_->Bounds().topLeft()
                                   : WindowSystem::ScreenOrigin();
}

QRect X11WindowSystem::FullScreenArea() const {
    return allMonitors_ != nullptr ? allMonitors_->Bounds() : WindowSystem::FullScreenArea();
}

void X11WindowSystem::PlaceMaximised(QWidget* window, bool frameless) {
    // Only a frameless window is spread over all monitors; one with a frame is left to the base
    // class even while the screen spans them.
    if (frameless && allMonitors_ != nullptr) {
        PlaceAcross(window);
    } else {
        WindowSystem::PlaceMaximised(window, frameless);
    }
}

void X11WindowSystem::MoveFullScreen(QWidget* window, QScreen* monitor) {
    if (allMonitors_ != nullptr) {
        PlaceAcross(window);
    } else {
        WindowSystem::MoveFullScreen(window, monitor);
    }
}

void X11WindowSystem::WindowShown(QWidget* window) {
    if (allMonitors_ != nullptr && manager_ == x11::WindowManager::SpansFullScreen &&
        window->isFullScreen()) {
        // Qt maps the window after the show event: a window manager takes the request once it
        // has taken the window.
        QTimer::singleShot(0, window, [window] {
            if (xcb_connection_t* connection = xcb::QtConnection()) {
                x11::SpanFullScreen(connection, static_cast<xcb_window_t>(window->winId()));
            }
        });
    }
}

// Needs allMonitors_, which both callers test first.
void X11WindowSystem::PlaceAcross(QWidget* window) {
    xcb_connection_t* connection = xcb::QtConnection();
    manager_ = connection != nullptr ? x11::AskWindowManager(connection) : x11::WindowManager::None;
    window->setGeometry(allMonitors_->Bounds());
    if (manager_ == x11::WindowManager::OneMonitorFullScreen) {
        // Such a manager would keep a full-screen window on one monitor; a frameless window
        // above the others, of the rectangle's size, stands where it is put.
        window->setWindowState(Qt::WindowNoState);
        return;
    }
    // Without a window manager the geometry puts it there; with one, the state and the
    // monitors it is asked to reach do.
    window->setWindowState(Qt::WindowFullScreen);
    // SpansFullScreen is only found with a connection, so connection is not null here. winId makes
    // the native window if there is none yet.
    if (manager_ == x11::WindowManager::SpansFullScreen) {
        x11::SpanFullScreen(connection, static_cast<xcb_window_t>(window->winId()));
    }
}
