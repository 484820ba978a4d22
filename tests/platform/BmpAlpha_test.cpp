// BMP pixels with an alpha channel lie over black exactly as a PNG's do: in the decoder's own
// pixels, in a bitmap loaded from the file, and in a shrinking copy that decodes as it goes.
// ImageMagick judges what each file holds; files without an alpha channel keep their colours.
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/picture/AndShrink.h"
#include "platform/picture/BmpReader.h"
#include "support/BmpBuilder.h"
#include "support/ImageMagick.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRgb>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bmpfile::Bytes;
using Pixels = std::vector<uint32_t>;

using bmpfile::BiAlphaBitfields;
using bmpfile::BiBitfields;
using bmpfile::BiRgb;
using imagemagick::Convert;
constexpr uint32_t Opaque = 0xFF000000u;

// The fields of a file with 16- or 32-bit pixels that the cases vary.

struct BitFields {
    uint32_t headerSize = bmpfile::V5Header;
    uint16_t bitCount = 32;
    uint32_t compression = bmpfile::BiBitfields;
    std::array<uint32_t, 4> masks{}; // red, green, blue, alpha
};

// values holds one raw pixel value per pixel, top row first.
Bytes bitFieldsBmp(const BitFields& f, int width, int height, const std::vector<uint32_t>& values) {
    bmpfile::Layout layout;
    layout.headerSize = f.headerSize;
    layout.width = width;
    layout.height = height;
    layout.bitCount = f.bitCount;
    layout.compression = f.compression;
    layout.masks.assign(f.masks.begin(), f.masks.end());
    if (f.headerSize == bmpfile::InfoHeader && f.compression == bmpfile::BiBitfields) {
        layout.masks.resize(3);
    }
    const size_t stride = bmpfile::rowBytes(width, f.bitCount);
    Bytes data;
    for (int y = height - 1; y >= 0; --y) {
        const size_t start = data.size();
        for (int x = 0; x < width; ++x) {
            const uint32_t value = values[size_t(y) * width + x];
            f.bitCount == 16 ? bmpfile::put16(data, value) : bmpfile::put32(data, value);
        }
        data.resize(start + stride, 0);
    }
    return bmpfile::build(layout, data);
}

// ---------------------------------------------------------------------------------------------
// What each file must show.

// ImageMagick 6.9 puts a field of four bits or fewer into the top of its eight bits without
// filling the low ones (a 4-bit 15 reads as 240, a set 1-bit alpha as 128), so that such a field
// never reaches full range; wider fields it widens as the decoder does. The field's own value is
// taken back from its reading and widened by repeating its bits, the decoder's rule for every
// field up to 8 bits.
std::optional<uint8_t> fullRange(uint8_t reading, uint32_t mask) {
    const int bits = std::popcount(mask);
    if (bits > 4) {
        return reading;
    }
    if ((reading & ((1u << (8 - bits)) - 1)) != 0) {
        return std::nullopt;
    }
    const uint32_t value = reading >> (8 - bits);
    uint32_t wide = 0;
    for (int filled = 0; filled < 8; filled += bits) {
        wide |= (value << (8 - bits)) >> filled;
    }
    return static_cast<uint8_t>(wide);
}

// The picture as it must show, straight (not premultiplied) 0xAARRGGBB: the colours ImageMagick
// reads, with its alpha where the file has an alpha channel, else opaque.
std::optional<Pixels> straightPixels(const Bytes& rgba, const BitFields& f, bool alpha) {
    Pixels pixels(rgba.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        uint32_t pixel = alpha ? 0 : Opaque;
        for (int c = 0; c < (alpha ? 4 : 3); ++c) {
            const std::optional<uint8_t> value = fullRange(rgba[4 * i + c], f.masks[c]);
            if (!value) {
                return std::nullopt;
            }
            pixel |= uint32_t{*value} << (c == 3 ? 24 : 16 - 8 * c);
        }
        pixels[i] = pixel;
    }
    return pixels;
}

// Every other format lies over black through Qt's premultiplication.
Pixels overBlack(const Pixels& straight) {
    Pixels shown(straight.size());
    for (size_t i = 0; i < straight.size(); ++i) {
        shown[i] = qPremultiply(straight[i]) | Opaque;
    }
    return shown;
}

// Copies the whole of a bitmap just loaded from file into a fresh width x height bitmap, which a
// smaller size makes the shrinking copy that decodes as it goes.
Pixels copied(const std::string& file, int width, int height) {
    TBitmap source;
    source.LoadFromFile(file);
    TBitmap dest;
    dest.SetWidth(width);
    dest.SetHeight(height);
    dest.Canvas()->CopyRect(
        Rect(0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)), source.Canvas(),
        Rect(0, 0, static_cast<int16_t>(source.Width()), static_cast<int16_t>(source.Height())));
    const QImage& image = *dest.Canvas()->Image();
    Pixels pixels;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        pixels.insert(pixels.end(), line, line + width);
    }
    return pixels;
}

void expectSamePixels(const Pixels& actual, const Pixels& expected, int width, const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i], expected[i])
            << what << std::hex << ": pixel " << actual[i] << " for " << expected[i] << std::dec
            << " at x " << i % width << ", y " << i / width;
    }
}

// Checks file (judged by ImageMagick from judged, the same pixels in a kind that it reads) at
// full size and shrunk, against the straight pixels laid over black, and against a PNG of the
// same straight pixels through the same paths.
void expectShown(const std::string& file, const std::string& judged, const BitFields& f, bool alpha,
                 int width, int height, const std::string& pngFile) {
    const std::optional<Bytes> rgba = imagemagick::ReadRgba(judged, width, height);
    ASSERT_TRUE(rgba) << "ImageMagick cannot read the file";
    const std::optional<Pixels> straight = straightPixels(*rgba, f, alpha);
    ASSERT_TRUE(straight) << "ImageMagick reads a narrow field other than at the top of its bits";
    const Pixels expected = overBlack(*straight);

    BmpImage decoded;
    std::string error;
    ASSERT_TRUE(ReadBmpFile(file, decoded, error)) << error;
    expectSamePixels(decoded.Pixels, expected, width, "decoded");

    const int shrunkWidth = width * 2 / 5;
    const int shrunkHeight = height * 3 / 7;
    Pixels shrunk(size_t(shrunkWidth) * shrunkHeight);
    AndShrink(expected.data(), width, height, width, shrunk.data(), shrunkWidth, shrunkHeight,
              shrunkWidth);
    expectSamePixels(copied(file, width, height), expected, width, "bitmap");
    expectSamePixels(copied(file, shrunkWidth, shrunkHeight), shrunk, shrunkWidth, "shrunk");

    QImage png(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            png.setPixel(x, y, (*straight)[size_t(y) * width + x]);
        }
    }
    ASSERT_TRUE(png.save(QString::fromStdString(pngFile), "png"));
    expectSamePixels(copied(pngFile, width, height), expected, width, "png");
    expectSamePixels(copied(pngFile, shrunkWidth, shrunkHeight), shrunk, shrunkWidth, "shrunk png");
}

// ---------------------------------------------------------------------------------------------
// Files built here, with every value that the layout's pixels can take.

struct LayoutCase {
    const char* name;
    BitFields file;
    bool alpha; // the pixels lie over black
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int ExhaustiveWidth = 257; // 16-bit rows then need padding
constexpr int ExhaustiveHeight = 256;

uint32_t field(uint32_t value, uint32_t mask) {
    return mask == 0 ? 0 : (value << std::countr_zero(mask)) & mask;
}

// 16-bit pixels take every value; 32-bit ones every pair of a red and an alpha value, with
// green and blue changing across them.
std::vector<uint32_t> exhaustiveValues(const BitFields& f) {
    // Without an alpha mask the fourth byte still changes, for the decoder to ignore.
    const uint32_t alphaMask = f.masks[3] != 0 ? f.masks[3] : 0xFF000000u;
    std::vector<uint32_t> values;
    for (uint32_t y = 0; y < ExhaustiveHeight; ++y) {
        for (uint32_t x = 0; x < ExhaustiveWidth; ++x) {
            if (f.bitCount == 16) {
                values.push_back((y * ExhaustiveWidth + x) & 0xFFFF);
            } else {
                values.push_back(field(x, f.masks[0]) | field(x * 7 + y, f.masks[1]) |
                                 field(255 - x, f.masks[2]) | field(y, alphaMask));
            }
        }
    }
    return values;
}

class AlphaLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(AlphaLayouts, ShowAsImageMagickReadsThemOverBlack) {
    if (!imagemagick::Installed()) {
        GTEST_SKIP() << Convert << " is not installed";
    }
    const LayoutCase& c = GetParam();
    TempDir dir;
    const std::vector<uint32_t> values = exhaustiveValues(c.file);
    const std::string file = dir.file("alpha.bmp");
    ASSERT_TRUE(
        bmpfile::writeFile(file, bitFieldsBmp(c.file, ExhaustiveWidth, ExhaustiveHeight, values)));
    // ImageMagick 6.9 knows no alpha bit fields; the same file with plain bit fields is its twin.
    std::string judged = file;
    if (c.file.compression == BiAlphaBitfields) {
        BitFields twin = c.file;
        twin.compression = BiBitfields;
        judged = dir.file("twin.bmp");
        ASSERT_TRUE(bmpfile::writeFile(
            judged, bitFieldsBmp(twin, ExhaustiveWidth, ExhaustiveHeight, values)));
    }
    expectShown(file, judged, c.file, c.alpha, ExhaustiveWidth, ExhaustiveHeight,
                dir.file("alpha.png"));
}

constexpr std::array<uint32_t, 4> Argb8888{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr std::array<uint32_t, 4> Argb4444{0x0F00, 0x00F0, 0x000F, 0xF000};
constexpr std::array<uint32_t, 4> Argb1555{0x7C00, 0x03E0, 0x001F, 0x8000};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Layouts, AlphaLayouts,
    testing::Values(
        LayoutCase{"argb8888", {124, 32, BiBitfields, Argb8888}, true},
        LayoutCase{"argb8888V4", {108, 32, BiBitfields, Argb8888}, true},
        LayoutCase{"argb8888AlphaBitFields", {124, 32, BiAlphaBitfields, Argb8888}, true},
        LayoutCase{"rgba8888", {124, 32, BiBitfields, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}}, true},
        LayoutCase{"argb4444", {124, 16, BiBitfields, Argb4444}, true},
        LayoutCase{"argb1555", {124, 16, BiBitfields, Argb1555}, true},
        LayoutCase{"argb1555V4AlphaBitFields", {108, 16, BiAlphaBitfields, Argb1555}, true},
        // The 56-byte header is the first to carry the alpha mask, at the place the larger ones
        // keep it.
        LayoutCase{"argb8888V3", {56, 32, BiBitfields, Argb8888}, true},
        LayoutCase{"argb4444V3", {56, 16, BiBitfields, Argb4444}, true},
        LayoutCase{"argb8888V3AlphaBitFields", {56, 32, BiAlphaBitfields, Argb8888}, true},
        LayoutCase{"xrgb8888V3", {56, 32, BiBitfields, {0xFF0000, 0xFF00, 0xFF, 0}}, false},
        // Without an alpha mask the fourth byte or the top bit is no alpha.
        LayoutCase{"xrgb8888", {124, 32, BiBitfields, {0xFF0000, 0xFF00, 0xFF, 0}}, false},
        LayoutCase{"xrgb1555", {124, 16, BiBitfields, {0x7C00, 0x03E0, 0x001F, 0}}, false},
        // A 32-bit picture without bit fields has no alpha, whatever the header's mask says.
        LayoutCase{"rgb32", {124, 32, BiRgb, Argb8888}, false}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------------------------
// Files that ImageMagick writes with an alpha channel: a photograph whose alpha runs from
// transparent on the left to opaque on the right.

struct WrittenCase {
    const char* subtype;
    uint16_t bitCount;
};

void PrintTo(const WrittenCase& c, std::ostream* os) {
    *os << c.subtype;
}

class ImageMagickAlpha : public testing::TestWithParam<WrittenCase> {};

TEST_P(ImageMagickAlpha, ShowsOverBlack) {
    if (!imagemagick::Installed()) {
        GTEST_SKIP() << Convert << " is not installed";
    }
    const WrittenCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.file("written.bmp");
    const std::string command = std::string(Convert) +
                                " rose: -crop 37x23+20+10 +repage -alpha set -channel A -fx i/w"
                                " +channel -define bmp:subtype=" +
                                c.subtype + " 'BMP:" + file + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const bmpfile::Layout layout = bmpfile::parse(bmpfile::readFile(file)).layout;
    ASSERT_EQ(layout.masks.size(), 4u);
    BitFields f{layout.headerSize, layout.bitCount, layout.compression, {}};
    std::copy(layout.masks.begin(), layout.masks.end(), f.masks.begin());
    // The file must be the kind it is named after, or the test proves nothing.
    ASSERT_EQ(f.headerSize, 124u);
    ASSERT_EQ(f.bitCount, c.bitCount);
    ASSERT_EQ(f.compression, BiBitfields);
    ASSERT_NE(f.masks[3], 0u);
    expectShown(file, file, f, true, 37, 23, dir.file("written.png"));
}

INSTANTIATE_TEST_SUITE_P(Subtypes, ImageMagickAlpha,
                         testing::Values(WrittenCase{"ARGB8888", 32}, WrittenCase{"ARGB4444", 16},
                                         WrittenCase{"ARGB1555", 16}),
                         [](const testing::TestParamInfo<WrittenCase>& info) {
                             return std::string(info.param.subtype);
                         });

// ---------------------------------------------------------------------------------------------
// Alpha masks that describe no alpha channel are refused, as colour masks of that kind are.

struct RefusedCase {
    const char* name;
    BitFields file;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedAlpha : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAlpha, IsNoPicture) {
    const RefusedCase& c = GetParam();
    const std::vector<uint32_t> values(8, 0xFFFF);
    BmpImage image;
    std::string error;
    EXPECT_FALSE(ReadBmpBytes(bitFieldsBmp(c.file, 4, 2, values), image, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(image.Pixels.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Masks, RefusedAlpha,
    testing::Values(
        // Alpha bit fields need a header with the alpha mask's place: 56 bytes or more.
        RefusedCase{"alphaBitFieldsAfterInfoHeader", {40, 32, BiAlphaBitfields, Argb8888}},
        RefusedCase{"alphaBitFieldsInV2Header", {52, 32, BiAlphaBitfields, Argb8888}},
        RefusedCase{"overlapsRed", {124, 32, BiBitfields, {0xFF0000, 0xFF00, 0xFF, 0xFFFF0000}}},
        RefusedCase{"notARun", {124, 16, BiBitfields, {0x0F00, 0x00F0, 0x000F, 0xA000}}},
        RefusedCase{"beyondThePixel", {124, 16, BiBitfields, {0x0F00, 0x00F0, 0x000F, 0xF0000}}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
