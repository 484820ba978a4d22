#include "platform/backend/wayland/WindowPlacement.h"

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

void FormShowing(QWidget* window, bool sizeFixed) {
    // Equal least and largest sizes tell a tiling compositor to float the window at its size
    // instead of stretching it over a tile.
    if (sizeFixed) {
        window->setFixedSize(window->size());
    } else {
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

} // namespace wayland
