/*
 * Converts between Qt's global coordinates and screen coordinates, which differ by the window
 * system's ScreenOrigin: subtracted on the way to screen coordinates, added on the way back. With
 * the origin at (1920, 0), global (2000, 50) is screen (80, 50).
 */
#include "platform/backend/Presenter.h"

#include "platform/backend/WindowSystem.h"

#include <QScreen>
#include <QWidget>

#include <utility>

Presenter::Presenter(QWidget* widget, std::function<void()> paint)
    : widget_(widget), paint_(std::move(paint)) {}

Presenter::~Presenter() = default;

QRect Presenter::ScreenBounds() const {
    const QScreen* screen = widget_->screen();
    return screen != nullptr
               ? screen->geometry().translated(-WindowSystem::Current().ScreenOrigin())
               : QRect();
}

QPoint Presenter::ToClient(const QPoint& screen) const {
    return widget_->mapFromGlobal(screen + WindowSystem::Current().ScreenOrigin());
}

QPoint Presenter::ToScreen(const QPoint& client) const {
    return widget_->mapToGlobal(client) - WindowSystem::Current().ScreenOrigin();
}
