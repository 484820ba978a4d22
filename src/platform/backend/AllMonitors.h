// The smallest rectangle that holds every monitor, in Qt's global coordinates, kept from Qt's
// reports of the monitors: the bounce asks for the screen's size every frame, and asking Qt
// each time walks its screen list. Only the layer's own sources include it.
#pragma once

#include <QObject>
#include <QRect>

class QScreen;

class AllMonitors : public QObject {
public:
    // Follows the monitors from now on; needs the application object.
    AllMonitors();

    QRect Bounds() const { return bounds_; }

private:
    void Watch(QScreen* screen);
    // leaving: a monitor on its way out, which Qt may still list.
    void Update(const QScreen* leaving = nullptr);

    QRect bounds_;
};
