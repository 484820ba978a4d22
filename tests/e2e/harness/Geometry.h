// Colours, points and rectangles on the screen, as the end-to-end tests compare them.
#pragma once

#include <cstdint>
#include <ostream>

namespace e2e {

// Xlib's window id.
using Window = unsigned long;

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& colour);

constexpr Rgb Black{0, 0, 0};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Point& point);

// A window's inside in absolute screen coordinates.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry&) const = default;
    bool contains(int px, int py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
    // Whether the whole of inner lies inside.
    bool contains(const Geometry& inner) const {
        return contains(inner.x, inner.y) &&
               contains(inner.x + inner.width - 1, inner.y + inner.height - 1);
    }
};
std::ostream& operator<<(std::ostream& out, const Geometry& geometry);

} // namespace e2e
