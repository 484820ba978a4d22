// Stands in for the class library's screen object: the display's size in pixels. A screen
// locker's window, once taken, is the whole screen.
#pragma once

class QPoint;

class TScreen {
public:
    int Width() const;
    int Height() const;
};

extern TScreen* Screen;

// Inside the layer: where screen coordinates start among Qt's global ones, the top-left corner
// of the primary monitor, as the program counts them. Other monitors may lie at negative
// coordinates.
QPoint ScreenOrigin();
