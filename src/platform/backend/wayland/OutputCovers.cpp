#include "platform/backend/wayland/OutputCovers.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace wayland {

void FullScreenOn(QWidget* window, QScreen* screen) {
    window->setScreen(screen);
    window->setGeometry(screen->geometry());
    // Qt names the window's screen as the output of a full-screen request, and sends one only
    // when the state changes.
    window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
    window->setWindowState(window->windowState() | Qt::WindowFullScreen);
}

bool PlacedApart(const QWidget* one, const QWidget* other) {
    const QScreen* first = one->screen();
    const QScreen* second = other->screen();
    return first == second || !first->geometry().intersects(second->geometry());
}

} // namespace wayland
