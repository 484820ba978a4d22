// Stands in for the class library's screen object: the display's size in pixels. A screen
// locker's window, once taken, is the whole screen.
//
// The screen is the primary monitor unless the program asks for one that holds every monitor:
// then it is the smallest rectangle around them all, and the full-screen form covers it.
#pragma once

class QPoint;

class TScreen {
public:
    int Width() const;
    int Height() const;
    // Whether the screen holds every monitor. Where the window system cannot show the form
    // across them all (Wayland on Qt's own connection) or the screen is a locker's window, it
    // stays as it is.
    void SetSpanAllMonitors(bool all);
};

extern TScreen* Screen;

// Inside the layer: where screen coordinates start among Qt's global ones, the top-left corner
// of the screen (the primary monitor's, or that of the rectangle around every monitor), as the
// program counts them. Other monitors may lie at negative
// coordinates.
QPoint ScreenOrigin();
