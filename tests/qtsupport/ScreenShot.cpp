/*
 * Grabs the whole primary screen as 32-bit pixels, comparable with qRgb values.
 */
#include "qtsupport/ScreenShot.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QImage screenShot() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}
