// What a screen shows, read back from the X server, and where a colour shows on it.
#pragma once

#include "Geometry.h"

#include <string>
#include <vector>

// Xlib's connection type. Xlib itself stays out of the harness's headers: its macros (None,
// Bool, Status) break GoogleTest's headers when they come first.
struct _XDisplay;

namespace e2e {

class Screenshot {
public:
    Screenshot() = default;
    Screenshot(int width, int height, std::vector<Rgb> pixels);
    // The root window of the display as it shows now; empty (and the test failed) when it
    // cannot be read.
    static Screenshot grab(_XDisplay* display);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }
    // A position outside the picture fails the test and gives black.
    Rgb pixel(int x, int y) const;
    // How many pixels of area (clipped to the picture) have the colour.
    int count(const Geometry& area, Rgb colour) const;
    // For looking at a failure: writes a PNG through ImageMagick.
    bool savePng(const std::string& path) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgb> pixels_;
};

// A 24-bit BMP file of one colour: a picture that a screenshot finds by its colour.
std::string solidBmp(int width, int height, Rgb colour);
// The first pixel of the colour, row by row from the top, or (-1, -1).
Point findColour(const Screenshot& shot, Rgb colour);

// Where the colour shows within area (clipped to the shot): the smallest rectangle holding
// every pixel of it, and how many there are; an empty box and 0 when it shows nowhere.
struct ColourArea {
    Geometry box;
    int count = 0;
};
ColourArea colourArea(const Screenshot& shot, Rgb colour, const Geometry& area);

} // namespace e2e
