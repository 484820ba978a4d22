/*
 * Writes colours, points and rectangles as text, a rectangle in the form 640x480+10+20.
 */
#include "Geometry.h"

namespace e2e {

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    // Without the casts a uint8_t would print as a character, not a number.
    return out << "rgb(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ")";
}

std::ostream& operator<<(std::ostream& out, const Point& point) {
    return out << "(" << point.x << ", " << point.y << ")";
}

std::ostream& operator<<(std::ostream& out, const Geometry& geometry) {
    return out << geometry.width << "x" << geometry.height << "+" << geometry.x << "+"
               << geometry.y;
}

} // namespace e2e
