/*
 * Copies the X server's root window into a row-by-row vector of Rgb and answers questions about
 * the colours on it. grab converts the server's pixel layout once, so the queries afterwards work
 * on the copy and need no display. count and colourArea clip their area to the picture, while
 * pixel fails the test for a position outside it. solidBmp makes the other side of such a check: a
 * picture in a known colour that findColour or colourArea can then locate on the screen.
 */
#include "Screenshot.h"

#include "Spawn.h"
#include "support/BmpBuilder.h"

#include <gtest/gtest.h>

// After GoogleTest, whose headers the X macros would break.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace e2e {

namespace {

// The shift that brings a channel's mask down to bit 0: 0xff00 gives 8. A zero mask would never
// show a set bit, so the loop stops for it and gives 0.
int lowestBit(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales a channel of whatever width to 0..255. With the mask 0xf800 the shift is 11 and max is
// 31, so a value of 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    // A zero mask would make max 0 and the division below fail.
    if (mask == 0) {
        return 0;
    }
    unsigned long value = (pixel & mask) >> lowestBit(mask);
    unsigned long max = mask >> lowestBit(mask);
    return static_cast<uint8_t>(value * 255 / max);
}

} // namespace

Screenshot::Screenshot(int width, int height, std::vector<Rgb> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

Rgb Screenshot::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        ADD_FAILURE() << "pixel " << Point{x, y} << " lies outside the " << width_ << "x" << height_
                      << " screenshot";
        return Black;
    }
    // The cast comes before the multiplication, so the index is computed in size_t and not in int.
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

int Screenshot::count(const Geometry& area, Rgb colour) const {
    int found = 0;
    // The bounds are clipped before the loops, so the direct access below needs no check: x = -5
    // with a width of 10 covers columns 0 to 4. An area wholly outside runs no iteration and gives
    // 0.
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, height_); ++y) {
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, width_); ++x) {
            found += pixels_[static_cast<std::size_t>(y) * width_ + x] == colour;
        }
    }
    return found;
}

// Writes the pixels as a binary PPM next to path, which needs no image library, and lets convert
// turn that into the PNG.
bool Screenshot::savePng(const std::string& path) const {
    std::string ppm = path + ".ppm";
    {
        // The stream lives in its own block so that the file is flushed and closed before convert
        // opens it.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width_ << " " << height_ << "\n255\n";
        for (const Rgb& colour : pixels_) {
            out.put(static_cast<char>(colour.r));
            out.put(static_cast<char>(colour.g));
            out.put(static_cast<char>(colour.b));
        }
        if (!out) {
            return false;
        }
    }
    SpawnRequest request;
    // The "png:" prefix sets the format, whatever extension path has.
    request.argv = {"/usr/bin/convert", ppm, "png:" + path};
    request.env = inheritedEnvironment();
    pid_t pid = spawn(request);
    int status = 0;
    bool converted =
        pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::remove(ppm.c_str());
    return converted;
}

Screenshot Screenshot::grab(Display* display) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
    int width = attributes.width;
    int height = attributes.height;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "cannot read the screen";
        return {};
    }
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * height);
    // In this layout a pixel's bytes lie in memory as blue, green, red and one unused, so they can
    // be read directly. Other layouts take the slower way, with an XGetPixel call and three
    // channel conversions for each pixel.
    bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                 image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                 image->blue_mask == 0xff;
    for (int y = 0; y < height; ++y) {
        // Rows are found through bytes_per_line, as a row may be padded beyond its last pixel.
        const auto* row = reinterpret_cast<const uint8_t*>(image->data) +
                          static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        for (int x = 0; x < width; ++x) {
            Rgb& out = pixels[static_cast<std::size_t>(y) * width + x];
            if (plain) {
                out = {row[x * 4 + 2], row[x * 4 + 1], row[x * 4]};
            } else {
                unsigned long value = XGetPixel(image, x, y);
                out = {channel(value, image->red_mask), channel(value, image->green_mask),
                       channel(value, image->blue_mask)};
            }
        }
    }
    // Frees the image's data too; row points into it and must not be used after this.
    XDestroyImage(image);
    return Screenshot(width, height, std::move(pixels));
}

std::string solidBmp(int width, int height, Rgb colour) {
    // Packed as 0xRRGGBB: {0x33, 0x66, 0x99} becomes 0x336699.
    const uint32_t rgb = uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b;
    return bmpfile::text(bmpfile::rgb24(width, height, [rgb](int, int) { return rgb; }));
}

Point findColour(const Screenshot& shot, Rgb colour) {
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) == colour) {
                return {x, y};
            }
        }
    }
    return {-1, -1};
}

ColourArea colourArea(const Screenshot& shot, Rgb colour, const Geometry& area) {
    const int fromX = std::max(area.x, 0);
    const int fromY = std::max(area.y, 0);
    const int toX = std::min(area.x + area.width, shot.width());
    const int toY = std::min(area.y + area.height, shot.height());
    // The box starts inside out, so that the first match sets all four edges. Matches at x = 3 and
    // x = 7 end with left 3 and right 7, a width of 5.
    int left = toX;
    int top = toY;
    int right = fromX - 1;
    int bottom = fromY - 1;
    int count = 0;
    for (int y = fromY; y < toY; ++y) {
        for (int x = fromX; x < toX; ++x) {
            if (shot.pixel(x, y) == colour) {
                ++count;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Without a match the edges are still inside out: for columns 0 to 99 the width would come out
    // as -1 - 100 + 1 = -100.
    if (count == 0) {
        return {};
    }
    return {{left, top, right - left + 1, bottom - top + 1}, count};
}

} // namespace e2e
