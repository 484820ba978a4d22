// What the widget tests see: the whole screen as it shows now, read back from the X server.
#pragma once

#include <QImage>

QImage screenShot();
