/*
 * Recomputes the union of the screens' geometries at construction and whenever a screen is added,
 * removed or changes geometry.
 */
#include "platform/backend/AllMonitors.h"

#include <QGuiApplication>
#include <QScreen>

AllMonitors::AllMonitors() {
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        Watch(screen);
        Update();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
            [this](QScreen* screen) { Update(screen); });
    for (QScreen* screen : QGuiApplication::screens()) {
        Watch(screen);
    }
    Update();
}

void AllMonitors::Watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { Update(); });
}

void AllMonitors::Update(const QScreen* leaving) {
    QRect bounds;
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != leaving) {
            // The null start adds nothing to the union: 1920x1080 at (0,0) and 1280x1024 at
            // (-1280,0) give 3200x1080 at (-1280,0).
            bounds |= screen->geometry();
        }
    }
    bounds_ = bounds;
}
