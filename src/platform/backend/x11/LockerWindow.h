// The window that a screen locker (xscreensaver, xsecurelock) gives the saver to draw in, named
// by XSCREENSAVER_WINDOW: its current size, its exposures and its end, and drawing onto it (black
// fills and block copies of bitmaps). Only for X11; only the layer's own sources include it.
#pragma once

#include "platform/backend/x11/Clip.h"

#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <string>

class QImage;
class QPoint;

// The window id that a value of XSCREENSAVER_WINDOW names: decimal or 0x-hexadecimal, without
// blanks, from 1 to the largest id the X protocol gives out. Error is empty when it is one, and
// otherwise says what is wrong with it.
struct LockerWindowId {
    unsigned long Id = 0;
    std::string Error;
};
LockerWindowId ParseLockerWindowId(const std::string& text);

class LockerWindow {
public:
    // Takes the window named by XSCREENSAVER_WINDOW, when that is set, for every form to draw
    // in; false when it is not set. Throws ELockerWindow when it names no window of this display
    // that the program can draw into.
    static bool Open();
    // The window taken, or null.
    static LockerWindow* Current();
    // Lets go of the window taken, once no form draws in it any more.
    static void Close();

    ~LockerWindow();
    LockerWindow(const LockerWindow&) = delete;
    LockerWindow& operator=(const LockerWindow&) = delete;

    // The window's size now: it follows the locker's resizes.
    QSize Size() const;
    QRect Rect() const { return QRect(QPoint(0, 0), Size()); }
    // Called with each part of the window that the server asks to be drawn again.
    void SetExposeHandler(std::function<void(const QRect&)> handler);
    // Called when the locker has destroyed the window.
    void SetGoneHandler(std::function<void()> handler);
    // Called with true when the window can no longer be seen (the locker unmapped it, or other
    // windows cover it whole), with false when it can again.
    void SetSightHandler(std::function<void(bool)> handler);

    void FillBlack(const Clip& area);
    // What the window shows in area, as far as the server knows; black where it cannot tell.
    QImage Grab(const QRect& area);
    // Copies the part from of image to to, clipped to clip. False, with nothing sent, when from
    // reaches outside the image.
    bool Put(const QImage& image, const QRect& from, const QPoint& to, const Clip& clip);

    struct Private;

private:
    explicit LockerWindow(std::unique_ptr<Private> impl);

    std::unique_ptr<Private> impl_;
};
