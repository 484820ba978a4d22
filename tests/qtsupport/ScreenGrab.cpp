/*
 * Grabs the whole primary screen, which window 0 selects, as RGB32.
 */
#include "qtsupport/ScreenGrab.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QImage grabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}
