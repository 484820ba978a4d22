// The one place that chooses the window system, and with it the presenters of the forms.
#include "platform/backend/WindowSystem.h"

#include "platform/backend/QtPresenter.h"
#include "platform/backend/hosted/LockerWindowSystem.h"
#include "platform/backend/wayland/WaylandWindowSystem.h"
#include "platform/backend/x11/X11WindowSystem.h"

#include <QGuiApplication>

namespace {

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
        const QString platform = QGuiApplication::platformName();
        if (platform.startsWith(QLatin1String("wayland"))) {
            current = std::make_unique<WaylandWindowSystem>();
        } else if (platform == QLatin1String("xcb")) {
            current = std::make_unique<X11WindowSystem>();
        } else {
            current = std::make_unique<QtRulesWindowSystem>();
        }
    }
    return *current;
}

bool WindowSystem::TakeLockerWindow(std::function<void()> gone) {
    std::unique_ptr<WindowSystem> locker = LockerWindowSystem::Take(std::move(gone));
    if (locker == nullptr) {
        return false;
    }
    current = std::move(locker);
    return true;
}

void WindowSystem::Release() {
    current.reset();
}

std::unique_ptr<Presenter> QtRulesWindowSystem::MakePresenter(QWidget* widget,
                                                              std::function<void()> paint) {
    return std::make_unique<QtPresenter>(widget, std::move(paint));
}
