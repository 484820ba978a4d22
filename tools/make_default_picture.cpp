// Draws the picture that Kelvaro shows when nothing else is chosen, and writes it as a 24-bit
// Windows BMP file: dusk over a lake, a setting sun between three ranges of hills, a few stars.
// Usage: make_default_picture OUTPUT.bmp
//
// Every colour comes from a formula, so the picture is the same on every machine and needs no
// image from anywhere else. The edges are rounded and fade into black, since the saver shows it
// in a black frame on a black screen.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int Width = 360;
constexpr int Height = 240;
constexpr double Horizon = 168.0; // the waterline
constexpr int Oversampling = 3;   // per axis, for smooth ridges and a round sun

struct Colour {
    double r = 0;
    double g = 0;
    double b = 0;
};

Colour operator+(Colour a, Colour b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Colour operator*(Colour a, double f) {
    return {a.r * f, a.g * f, a.b * f};
}
Colour mix(Colour a, Colour b, double t) {
    return a * (1.0 - t) + b * t;
}
double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
double smoothstep(double edge0, double edge1, double v) {
    const double t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

constexpr double SunX = 232.0;
constexpr double SunY = 126.0;
constexpr double SunRadius = 17.0;

// Deep indigo at the top, through violet and rose, to peach at the horizon.
Colour sky(double y) {
    struct Stop {
        double at;
        Colour colour;
    };
    static constexpr std::array<Stop, 4> stops{{
        {0.00, {14, 16, 52}},
        {0.45, {66, 40, 112}},
        {0.78, {192, 92, 124}},
        {1.00, {255, 172, 104}},
    }};
    const double t = clamp01(y / Horizon);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            const double local = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            return mix(stops[i - 1].colour, stops[i].colour, smoothstep(0.0, 1.0, local));
        }
    }
    return stops.back().colour;
}

struct Ridge {
    double base;
    std::array<double, 3> amplitude;
    std::array<double, 3> frequency;
    std::array<double, 3> phase;
    Colour colour;
};

// Far to near: the farther a range, the paler and the more it takes the sky's haze.
constexpr std::array<Ridge, 3> ridges{{
    {134, {9, 5, 2}, {0.021, 0.057, 0.131}, {1.0, 0.3, 2.0}, {124, 74, 130}},
    {148, {13, 6, 2.5}, {0.015, 0.043, 0.113}, {2.2, 1.1, 0.5}, {72, 42, 94}},
    {161, {8, 4.5, 1.5}, {0.026, 0.071, 0.17}, {4.0, 2.0, 1.3}, {34, 20, 52}},
}};

double ridgeTop(const Ridge& ridge, double x) {
    double y = ridge.base;
    for (std::size_t i = 0; i < ridge.amplitude.size(); ++i) {
        y -= ridge.amplitude[i] * std::sin(x * ridge.frequency[i] + ridge.phase[i]);
    }
    return y;
}

// Everything above the waterline, at one point.
Colour land(double x, double y) {
    const double dx = x - SunX;
    const double dy = y - SunY;
    const double distance = std::sqrt(dx * dx + dy * dy);
    Colour colour = sky(y);
    // The glow spreads wide and soft; the disc itself has a slightly warmer rim.
    colour = colour + Colour{255, 170, 110} * (0.55 * std::exp(-std::pow(distance / 48.0, 2)));
    const double disc = clamp01(SunRadius - distance);
    colour =
        mix(colour, mix(Colour{255, 238, 190}, Colour{255, 200, 130}, distance / SunRadius), disc);
    for (const Ridge& ridge : ridges) {
        const double top = ridgeTop(ridge, x);
        if (y < top) {
            continue;
        }
        // Light from the sun catches the crest, most strongly near the sun.
        const double rim = std::exp(-(y - top) / 5.0) * (0.25 + 0.6 * std::exp(-std::abs(dx) / 70));
        colour = mix(ridge.colour, Colour{255, 170, 120}, 0.35 * rim);
    }
    return colour;
}

// The lake mirrors the land, rippled, darker and bluer with depth, with a glitter path under
// the sun.
Colour water(double x, double y) {
    const double depth = (y - Horizon) / (Height - Horizon);
    const double ripple = 2.2 * depth * std::sin(y * 0.9 + x * 0.045) + 0.8 * std::sin(y * 2.3);
    const Colour mirrored = land(x + ripple, 2.0 * Horizon - y);
    Colour colour{mirrored.r * 0.62, mirrored.g * 0.66, mirrored.b * 0.82};
    colour = colour * (1.0 - 0.45 * depth);
    const double spread = 6.0 + 26.0 * depth;
    const double path = std::exp(-std::pow((x + ripple * 2.0 - SunX) / spread, 2));
    // Short dashes that differ from row to row, as light breaks on small waves.
    const double row = std::floor(y);
    const double offset = std::fmod(std::sin(row * 12.9898) * 43758.5453, 1.0);
    const double dashes = 0.5 + 0.5 * std::sin(x * 0.42 + offset * 40.0);
    const double sparkle = std::pow(dashes, 3) * (0.3 + 0.7 * std::abs(offset));
    return colour + Colour{255, 200, 140} * (0.7 * path * sparkle * (1.0 - 0.5 * depth));
}

Colour scene(double x, double y) {
    return y < Horizon ? land(x, y) : water(x, y);
}

// A small repeatable generator, so that the stars sit in the same places on every build.
struct Lcg {
    uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

void addStars(std::vector<Colour>& pixels) {
    Lcg random{20240601u};
    for (int i = 0; i < 46; ++i) {
        const int x = static_cast<int>(random.next() * Width);
        const int y = static_cast<int>(random.next() * Horizon * 0.55);
        const double brightness = (0.35 + 0.65 * random.next()) * (1.0 - y / (Horizon * 0.6));
        const bool large = random.next() < 0.15;
        auto light = [&](int px, int py, double amount) {
            if (px >= 0 && px < Width && py >= 0 && py < Height) {
                Colour& pixel = pixels[static_cast<std::size_t>(py * Width + px)];
                pixel = mix(pixel, Colour{255, 246, 230}, clamp01(amount));
            }
        };
        light(x, y, brightness);
        if (large) {
            light(x - 1, y, brightness * 0.4);
            light(x + 1, y, brightness * 0.4);
            light(x, y - 1, brightness * 0.4);
            light(x, y + 1, brightness * 0.4);
        }
    }
}

// Rounded corners with a soft edge, and a gentle darkening towards them.
double edgeFade(int x, int y) {
    constexpr double radius = 18.0;
    const double cx = std::clamp(x + 0.5, radius, Width - radius);
    const double cy = std::clamp(y + 0.5, radius, Height - radius);
    const double inside = radius - std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    const double nx = (x + 0.5) / Width - 0.5;
    const double ny = (y + 0.5) / Height - 0.5;
    return smoothstep(0.0, 3.0, inside) * (1.0 - 0.5 * (nx * nx + ny * ny));
}

uint8_t channel(double value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

void putLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A BITMAPFILEHEADER and a BITMAPINFOHEADER, then the rows bottom-up in blue, green, red order,
// each padded to four bytes.
std::vector<uint8_t> encodeBmp(const std::vector<Colour>& pixels) {
    const uint32_t rowSize = (Width * 3 + 3) / 4 * 4;
    const uint32_t dataSize = rowSize * Height;
    constexpr uint32_t headerSize = 14 + 40;
    constexpr uint32_t pixelsPerMetre = 2835; // 72 pixels per inch
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    putLittleEndian(out, headerSize + dataSize, 4);
    putLittleEndian(out, 0, 4);
    putLittleEndian(out, headerSize, 4);
    putLittleEndian(out, 40, 4);
    putLittleEndian(out, Width, 4);
    putLittleEndian(out, Height, 4);
    putLittleEndian(out, 1, 2);  // planes
    putLittleEndian(out, 24, 2); // bits per pixel
    putLittleEndian(out, 0, 4);  // BI_RGB
    putLittleEndian(out, dataSize, 4);
    putLittleEndian(out, pixelsPerMetre, 4);
    putLittleEndian(out, pixelsPerMetre, 4);
    putLittleEndian(out, 0, 4);
    putLittleEndian(out, 0, 4);
    for (int y = Height - 1; y >= 0; --y) {
        const std::size_t start = out.size();
        for (int x = 0; x < Width; ++x) {
            const Colour& c = pixels[static_cast<std::size_t>(y * Width + x)];
            out.push_back(channel(c.b));
            out.push_back(channel(c.g));
            out.push_back(channel(c.r));
        }
        out.resize(start + rowSize, 0);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", argv[0]);
        return 2;
    }
    std::vector<Colour> pixels(static_cast<std::size_t>(Width * Height));
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            Colour sum;
            for (int sy = 0; sy < Oversampling; ++sy) {
                for (int sx = 0; sx < Oversampling; ++sx) {
                    sum = sum + scene(x + (sx + 0.5) / Oversampling, y + (sy + 0.5) / Oversampling);
                }
            }
            pixels[static_cast<std::size_t>(y * Width + x)] =
                sum * (1.0 / (Oversampling * Oversampling));
        }
    }
    addStars(pixels);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            Colour& pixel = pixels[static_cast<std::size_t>(y * Width + x)];
            pixel = pixel * edgeFade(x, y);
        }
    }
    const std::vector<uint8_t> bmp = encodeBmp(pixels);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
