// What the widget tests see: the whole screen as it shows now, grabbed through Qt on the
// platform the test runs on. Not to be confused with the end-to-end harness's Screenshot, an X
// server's root read through Xlib while the program runs in a process of its own.
#pragma once

#include <QImage>

QImage grabScreen();
