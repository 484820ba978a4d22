// The table of the layer's back ends: every window system with the presenters it can give its
// forms, each row with its build condition and the value of KELVARO_PRESENTER that asks for it.
// This is the one place that chooses, and the one place that reads the variable.
//
//   KELVARO_PRESENTER  Qt platform  built with     window system        presenter
//   x11-shm (default)  xcb          KELVARO_X11     X11WindowSystem      ShmPresenter (MIT-SHM)
//   qt                 xcb          KELVARO_X11     X11WindowSystem      QtPresenter
//   wayland (default)  wayland      KELVARO_WAYLAND WaylandWindowSystem  OwnWindowPresenter for
//                                                                        the full-screen form,
//                                                                        QtPresenter for the rest
//   qt                 wayland      KELVARO_WAYLAND WaylandWindowSystem  QtPresenter
//   qt (default)       any other    always          QtRulesWindowSystem  QtPresenter
//   (XSCREENSAVER_WINDOW set)  xcb  KELVARO_X11     LockerWindowSystem   LockerPresenter
//
// A presenter that cannot run where it is asked for (no MIT-SHM, no connection of the layer's
// own) leaves its forms to QtPresenter. Without KELVARO_X11 or KELVARO_WAYLAND, that platform
// takes the last row.
#include "platform/backend/QtPresenter.h"
#include "platform/backend/WindowSystem.h"
#if defined(KELVARO_X11)
#include "platform/backend/x11/LockerWindowSystem.h"
#include "platform/backend/x11/X11WindowSystem.h"
#else
#include "platform/Exceptions.h"
#endif
#if defined(KELVARO_WAYLAND)
#include "platform/backend/wayland/WaylandWindowSystem.h"
#endif

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Backend {
    // The value of KELVARO_PRESENTER that asks for this row.
    const char* presenter;
    // The Qt platform whose window system it is, or null for any.
    const char* platform;
    std::unique_ptr<WindowSystem> (*make)();
};

// For each platform, the first of its rows is the default.
const Backend backends[] = {
#if defined(KELVARO_X11)
    {"x11-shm", "xcb", [] { return std::unique_ptr<WindowSystem>(new X11WindowSystem(true)); }},
    {"qt", "xcb", [] { return std::unique_ptr<WindowSystem>(new X11WindowSystem(false)); }},
#endif
#if defined(KELVARO_WAYLAND)
    {"wayland", "wayland",
     [] { return std::unique_ptr<WindowSystem>(new WaylandWindowSystem(true)); }},
    {"qt", "wayland", [] { return std::unique_ptr<WindowSystem>(new WaylandWindowSystem(false)); }},
#endif
    {"qt", nullptr, [] { return std::unique_ptr<WindowSystem>(new QtRulesWindowSystem); }},
};

bool runsOn(const Backend& backend, const QString& platform) {
    // Qt names its Wayland platforms "wayland", "wayland-egl" and so on.
    return backend.platform == nullptr || platform == QLatin1String(backend.platform) ||
           platform.startsWith(QLatin1String(backend.platform) + QLatin1Char('-'));
}

const Backend& choose(const QString& platform) {
    const Backend* fallback = nullptr;
    std::string values;
    for (const Backend& backend : backends) {
        if (!runsOn(backend, platform)) {
            continue;
        }
        if (fallback == nullptr) {
            fallback = &backend;
        }
        values += values.empty() ? "" : ", ";
        values += backend.presenter;
    }
    const char* asked = std::getenv("KELVARO_PRESENTER");
    if (asked == nullptr || *asked == '\0') {
        return *fallback;
    }
    for (const Backend& backend : backends) {
        if (runsOn(backend, platform) && std::string(asked) == backend.presenter) {
            return backend;
        }
    }
    std::fprintf(stderr,
                 "KELVARO_PRESENTER \"%s\" is not one of this platform's presenters (%s): the "
                 "default %s is used\n",
                 asked, values.c_str(), fallback->presenter);
    return *fallback;
}

std::unique_ptr<WindowSystem> current;

// Until Qt's application exists nothing tells the platform, and nothing is chosen for good.
WindowSystem& beforeQt() {
    static QtRulesWindowSystem rules;
    return rules;
}

} // namespace

WindowSystem& WindowSystem::Current() {
    if (current == nullptr) {
        if (qGuiApp == nullptr) {
            return beforeQt();
        }
        current = choose(QGuiApplication::platformName()).make();
    }
    return *current;
}

bool WindowSystem::TakeLockerWindow(std::function<void()> gone) {
#if defined(KELVARO_X11)
    std::unique_ptr<WindowSystem> locker = LockerWindowSystem::Take(std::move(gone));
    if (locker == nullptr) {
        return false;
    }
    current = std::move(locker);
    return true;
#else
    (void)gone;
    if (std::getenv("XSCREENSAVER_WINDOW") == nullptr) {
        return false;
    }
    throw ELockerWindow("XSCREENSAVER_WINDOW is set, but this build draws into no X11 window");
#endif
}

void WindowSystem::Release() {
    current.reset();
}

std::unique_ptr<Presenter> QtRulesWindowSystem::MakePresenter(QWidget* widget,
                                                              std::function<void()> paint) {
    return std::make_unique<QtPresenter>(widget, std::move(paint));
}
