/*
 * Tests the BMP reader through both of its faces: the one-call functions that fill a whole
 * picture, and the streaming decoder that is opened first and then hands rows to a callback. Valid
 * files come from ImageMagick, from its files rewritten into other layouts, or from bytes written
 * by hand, and their decoded pixels are compared with ImageMagick's or with literal values.
 * Malformed files are mostly small valid ones with one thing changed, and each must be refused
 * with a message. Pixels are compared as 0xFFRRGGBB, top row first, while the files mostly store
 * the bottom row first, so many tests turn a file row into a picture row.
 */
#include "platform/picture/BmpReader.h"
#include "support/BmpBuilder.h"
#include "support/ImageMagick.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bmpfile::Bytes;
using bmpfile::encodeRle;
using bmpfile::Layout;
using bmpfile::Parsed;
using bmpfile::put16;
using bmpfile::put32;
using bmpfile::readFile;
using bmpfile::RleStats;
using bmpfile::rowBytes;
using bmpfile::set32;
using bmpfile::writeFile;
using Pixels = std::vector<uint32_t>;

using imagemagick::Convert;
// ImageMagick's built-in photograph, cropped to an odd size so that every kind has row padding.
const char* const Photo = "rose: -crop 37x23+20+10 +repage";
// Both sizes must agree with the crop in Photo, because the pixel indices in the tests are
// computed from them. At 24 bits a row takes 37 * 3 = 111 bytes and is padded to 112.
constexpr int PhotoWidth = 37;
constexpr int PhotoHeight = 23;

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would end only the helper and the test body would run on.
#define SKIP_WITHOUT_CONVERT()                                                                     \
    if (!imagemagick::Installed())                                                                 \
    GTEST_SKIP() << Convert << " is not installed"

// The command goes through the shell, which is why callers put the path in single quotes.
// ASSERT_EQ needs a function returning void and leaves only this function, so a caller carries on
// after a failed conversion, with the failure already recorded.
void runConvert(const std::string& arguments) {
    const std::string command = std::string(Convert) + " " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// What ImageMagick reads from a file: its pixels as 0xFFRRGGBB, top row first. Its alpha is
// dropped, as the program's pictures have none.
std::optional<Pixels> imageMagickPixels(const std::string& path, int width, int height) {
    const std::optional<Bytes> read = imagemagick::ReadRgba(path, width, height);
    if (!read) {
        return std::nullopt;
    }
    const Bytes& rgba = *read;
    // Four bytes for each pixel, in the order red, green, blue, alpha. The loop packs the first
    // three and puts 0xFF where the fourth would go.
    Pixels pixels(rgba.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = 0xFF000000u | uint32_t{rgba[4 * i]} << 16 | uint32_t{rgba[4 * i + 1]} << 8 |
                    rgba[4 * i + 2];
    }
    return pixels;
}

// The pixel indices of an uncompressed 4- or 8-bit file, top row first.
std::vector<std::vector<uint8_t>> indexRows(const Parsed& parsed) {
    // Expects a bottom-up file, that is a positive height, since the height also sizes the result.
    // The rows come back without their padding, in the form that encodeRle is given.
    const Layout& layout = parsed.layout;
    const size_t stride = rowBytes(layout.width, layout.bitCount);
    std::vector<std::vector<uint8_t>> rows(layout.height);
    for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
        const uint8_t* raw = parsed.pixelData.data() + fileRow * stride;
        // File row 0 is the bottom of the picture: with 23 rows it lands in rows[22], and file row
        // 22 lands in rows[0].
        std::vector<uint8_t>& row = rows[layout.height - 1 - fileRow];
        for (int x = 0; x < layout.width; ++x) {
            // With 4 bits the left pixel of a pair sits in the high half of the byte: x = 0 shifts
            // by 4, x = 1 by 0, both from raw[0]. The mask belongs to the 4-bit branch alone, so
            // an 8-bit index stays whole.
            row.push_back(layout.bitCount == 8 ? raw[x] : (raw[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
        }
    }
    return rows;
}

// Everything a decode yields, kept together so that a test can check the message and the picture
// after a failure as well as after a success.
struct Decoded {
    bool ok = false;
    std::string error;
    BmpImage image;
};

Decoded decodeBytes(const Bytes& bytes) {
    Decoded result;
    result.ok = ReadBmpBytes(bytes, result.image, result.error);
    return result;
}

// Decodes with our reader and with ImageMagick, and expects the same pixels.
void expectSameAsImageMagick(const std::string& path, int width, int height) {
    // The dimensions are asserted before the pixels, so that a wrong size is reported as such and
    // not as a shifted picture. The loop stops at the first differing pixel, which gives one
    // message with its position instead of hundreds. As with each ASSERT in a helper, a failure
    // returns to the caller, which goes on.
    BmpImage image;
    std::string error;
    ASSERT_TRUE(ReadBmpFile(path, image, error)) << error;
    ASSERT_EQ(image.Width, width);
    ASSERT_EQ(image.Height, height);
    const std::optional<Pixels> expected = imageMagickPixels(path, width, height);
    ASSERT_TRUE(expected.has_value()) << "ImageMagick cannot read " << path;
    for (size_t i = 0; i < expected->size(); ++i) {
        ASSERT_EQ(image.Pixels[i], (*expected)[i])
            << std::hex << "at x " << std::dec << i % width << ", y " << i / width;
    }
}

// ---------------------------------------------------------------------------------------------
// Files that ImageMagick writes itself, read by both decoders.

struct WrittenKind {
    // Serves as the file name and as the suffix of the test name, so it has to be unique in the
    // table and made of letters, digits and underscores, as googletest demands.
    const char* name;
    // Ends with the format prefix and no space, because the quoted path is appended directly:
    // BMP3:'/some/dir/rle8.bmp' reaches convert as one argument.
    const char* options; // the options of convert after the photograph
    // This and the next two fields are what the written file's header must say, checked before its
    // pixels. Compression 0 is none, 1 is RLE8, 2 is RLE4 and 3 means bit fields.
    uint32_t headerSize;
    uint16_t bitCount;
    uint32_t compression;
};

// Googletest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const WrittenKind& kind, std::ostream* os) {
    *os << kind.name;
}

class ImageMagickWritten : public testing::TestWithParam<WrittenKind> {};

TEST_P(ImageMagickWritten, DecodesAsImageMagickDoes) {
    SKIP_WITHOUT_CONVERT();
    const WrittenKind& kind = GetParam();
    TempDir dir;
    const std::string path = dir.file(std::string(kind.name) + ".bmp");
    // The whole command line is the photograph with its crop, then the options that fix the kind,
    // then the output path.
    runConvert(std::string(Photo) + " " + kind.options + "'" + path + "'");
    const Parsed parsed = bmpfile::parse(readFile(path));
    // The fixture must be the kind it is named after, or the test proves nothing.
    ASSERT_EQ(parsed.layout.headerSize, kind.headerSize);
    ASSERT_EQ(parsed.layout.bitCount, kind.bitCount);
    ASSERT_EQ(parsed.layout.compression, kind.compression);
    expectSameAsImageMagick(path, PhotoWidth, PhotoHeight);
}

// The prefix settles the header: the BMP3 rows expect 40 bytes, the BMP2 rows 12, and the plain
// BMP rows, which carry colour masks, 124. The -colors and -type options bring the picture down to
// the wanted bit count.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageMagickWritten,
    testing::Values(
        WrittenKind{"palette1", "-colors 2 -type palette -compress none BMP3:", 40, 1, 0},
        WrittenKind{"palette4", "-colors 16 -type palette -compress none BMP3:", 40, 4, 0},
        WrittenKind{"palette8", "-colors 200 -compress none BMP3:", 40, 8, 0},
        WrittenKind{"rle8", "-colors 200 -compress RLE BMP3:", 40, 8, 1},
        WrittenKind{"rgb555", "-define bmp:subtype=RGB555 BMP:", 124, 16, 3},
        WrittenKind{"rgb565", "-define bmp:subtype=RGB565 BMP:", 124, 16, 3},
        WrittenKind{"rgb24", "-type truecolor BMP3:", 40, 24, 0},
        // Files with an alpha channel lie over black: BmpAlpha_test.cpp reads them.
        WrittenKind{"os2palette1", "-colors 2 -type palette BMP2:", 12, 1, 0},
        WrittenKind{"os2palette4", "-colors 16 -type palette BMP2:", 12, 4, 0},
        WrittenKind{"os2palette8", "-colors 200 BMP2:", 12, 8, 0},
        WrittenKind{"os2rgb24", "-type truecolor BMP2:", 12, 24, 0}),
    [](const testing::TestParamInfo<WrittenKind>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Kinds that ImageMagick does not write: the test rewrites one of its files and lets ImageMagick
// judge the result as well.

class Rewritten : public testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the tests of this fixture need no check
    // of their own.
    void SetUp() override {
        if (!imagemagick::Installed()) {
            GTEST_SKIP() << Convert << " is not installed";
        }
    }

    // Gives the parsed parts of a fresh ImageMagick file, for a test to alter and build again. The
    // file is read before the function returns, so later calls may overwrite source.bmp.
    Parsed written(const std::string& options) {
        const std::string path = dir.file("source.bmp");
        runConvert(std::string(Photo) + " " + options + "'" + path + "'");
        return bmpfile::parse(readFile(path));
    }

    // Writes the file and expects both decoders to read it alike; gives our pixels back.
    Pixels check(const std::string& name, const Layout& layout, const Bytes& pixelData) {
        // The layout and the pixel data must already fit each other: they are put together as
        // given, and nothing here converts pixels.
        const std::string path = dir.file(name + ".bmp");
        writeFile(path, bmpfile::build(layout, pixelData));
        // A top-down layout has a negative height, but a decoded picture reports its size as a
        // positive number.
        expectSameAsImageMagick(path, layout.width, std::abs(layout.height));
        BmpImage image;
        std::string error;
        ReadBmpFile(path, image, error);
        return image.Pixels;
    }

    // Our decoding of a file just as ImageMagick wrote it, to compare with the rewritten one. It
    // uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value.
    Pixels reference(const std::string& options) {
        const std::string path = dir.file("reference.bmp");
        runConvert(std::string(Photo) + " " + options + "'" + path + "'");
        BmpImage image;
        std::string error;
        EXPECT_TRUE(ReadBmpFile(path, image, error)) << error;
        return image.Pixels;
    }

    // Shared by the helpers above, which write under fixed names. A test that loops over several
    // kinds therefore replaces its earlier files.
    TempDir dir;
};

// Re-encodes uncompressed indices as run-length data under the same palette. Run-length coding
// loses nothing, so the pixels must equal those of the uncompressed file as well as ImageMagick's
// reading of the new one.
TEST_F(Rewritten, RunLengthWithAbsoluteRuns) {
    for (const bool nibbles : {true, false}) {
        SCOPED_TRACE(nibbles ? "RLE4" : "RLE8");
        const std::string options = nibbles ? "-colors 16 -type palette -compress none BMP3:"
                                            : "-colors 200 -compress none BMP3:";
        Parsed source = written(options);
        const auto rows = indexRows(source);
        Layout layout = source.layout;
        // The compression has to match the bit count, 2 with 4-bit and 1 with 8-bit indices; the
        // table of refused files holds both mismatches.
        layout.compression = nibbles ? 2 : 1;
        RleStats stats;
        const Bytes data = encodeRle(rows, nibbles, false, &stats);
        // Both kinds of run must be in the data, or half of the decoder goes untested.
        ASSERT_GT(stats.encodedRuns, 20);
        ASSERT_GT(stats.absoluteRuns, 20);
        const Pixels pixels = check(nibbles ? "rle4" : "rle8", layout, data);
        EXPECT_EQ(pixels, reference(options));
    }
}

// Passing true as the third argument of encodeRle makes it leave pixels out by each means the
// format has: rows never reached, a jump over a row, a delta within a row and an early end of
// line. One pixel of each sort is checked below.
TEST_F(Rewritten, RunLengthSkippedPixelsTakePaletteIndexZero) {
    for (const bool nibbles : {true, false}) {
        SCOPED_TRACE(nibbles ? "RLE4" : "RLE8");
        Parsed source = written(nibbles ? "-colors 16 -type palette -compress none BMP3:"
                                        : "-colors 200 -compress none BMP3:");
        const auto rows = indexRows(source);
        Layout layout = source.layout;
        layout.compression = nibbles ? 2 : 1;
        const Pixels pixels = check("sparse", layout, encodeRle(rows, nibbles, true));
        // Palette entries are 0xRRGGBB without alpha, so the opaque byte is added before
        // comparing.
        const uint32_t blank = 0xFF000000u | source.layout.palette[0];
        EXPECT_EQ(pixels[0], blank) << "the top row is never written";
        // File row 7 is picture row 23 - 1 - 7 = 15, so this is pixel 15 * 37 + 20 = 575. The two
        // checks below turn file rows 0 and 3 into picture rows 22 and 19 in the same way.
        EXPECT_EQ(pixels[(PhotoHeight - 1 - 7) * PhotoWidth + 20], blank) << "row 7 is jumped over";
        EXPECT_EQ(pixels[(PhotoHeight - 1) * PhotoWidth + 2], blank) << "a delta skips it";
        EXPECT_EQ(pixels[(PhotoHeight - 1 - 3) * PhotoWidth + PhotoWidth - 1], blank)
            << "its row ends early";
    }
}

// Stores the same picture with its top row first and a negative height. The result must not differ
// from the bottom-up file, once for direct colour and once for palette indices.
TEST_F(Rewritten, TopDownRows) {
    for (const char* options : {"-type truecolor BMP3:", "-colors 200 -compress none BMP3:"}) {
        SCOPED_TRACE(options);
        Parsed source = written(options);
        const size_t stride = rowBytes(source.layout.width, source.layout.bitCount);
        Bytes flipped;
        // Walks from the last file row to the first and copies whole strides, so each row keeps
        // its padding and only the order of rows changes.
        for (int fileRow = source.layout.height - 1; fileRow >= 0; --fileRow) {
            const auto start =
                source.pixelData.begin() + static_cast<std::ptrdiff_t>(fileRow * stride);
            flipped.insert(flipped.end(), start, start + static_cast<std::ptrdiff_t>(stride));
        }
        Layout layout = source.layout;
        layout.height = -layout.height;
        EXPECT_EQ(check("topdown", layout, flipped), reference(options));
    }
}

// Takes the pixel data of a file with explicit 5-5-5 masks and drops the masks, the long header
// and the bit-field compression. With compression 0, 16-bit pixels are 5-5-5 by definition, so the
// picture must stay the same.
TEST_F(Rewritten, SixteenBitWithoutBitFieldsIs555) {
    Parsed source = written("-define bmp:subtype=RGB555 BMP:");
    Layout layout = source.layout;
    layout.headerSize = 40;
    layout.compression = 0;
    layout.masks.clear();
    EXPECT_EQ(check("rgb16", layout, source.pixelData),
              reference("-define bmp:subtype=RGB555 BMP:"));
}

TEST_F(Rewritten, ThirtyTwoBitWithoutBitFieldsIgnoresTheFourthByte) {
    Parsed source = written("-type truecolor BMP3:");
    Layout layout = source.layout;
    layout.bitCount = 32;
    Bytes data;
    for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
        for (int x = 0; x < layout.width; ++x) {
            // The source rows are 24-bit and padded, so the row start comes from rowBytes and not
            // from 3 * width: row 1 begins at byte 112, not 111. The new 32-bit rows need no
            // padding.
            const uint8_t* p =
                source.pixelData.data() + fileRow * rowBytes(layout.width, 24) + 3 * x;
            // The fourth byte runs from 0 at the left edge to 36 * 7 = 252 at the right. If the
            // reader took it for alpha or mixed it into a colour, the comparison would fail in
            // nearly every column.
            data.insert(data.end(), {p[0], p[1], p[2], static_cast<uint8_t>(x * 7)});
        }
    }
    EXPECT_EQ(check("rgb32", layout, data), reference("-type truecolor BMP3:"));
}

TEST_F(Rewritten, EveryHeaderSizeCarriesTheMasks) {
    for (const char* options : {"-define bmp:subtype=RGB565 BMP:", "-alpha set BMP:"}) {
        // The expected pixels come from the file with the header ImageMagick chose; each pass then
        // changes only the header size. With 40 bytes the masks follow the header, with 52 and
        // more they are fields inside it, and the reader has to find them in both places.
        const Pixels expected = reference(options);
        for (const uint32_t headerSize : {40u, 52u, 56u, 108u}) {
            SCOPED_TRACE(std::string(options) + " header " + std::to_string(headerSize));
            Parsed source = written(options);
            Layout layout = source.layout;
            layout.headerSize = headerSize;
            const std::string path = dir.file("header.bmp");
            writeFile(path, bmpfile::build(layout, source.pixelData));
            BmpImage image;
            std::string error;
            ASSERT_TRUE(ReadBmpFile(path, image, error)) << error;
            EXPECT_EQ(image.Pixels, expected);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Colours of 16- and 32-bit pixels, from files built by hand.

struct MaskCase {
    const char* name;
    uint16_t bitCount;
    uint32_t compression;
    // Red, green and blue in that order, whatever their place in the pixel: bgr565 gives the low
    // bits to red. Empty where the compression is 0 and the format itself fixes the channels.
    std::vector<uint32_t> masks;
    std::vector<uint32_t> values; // one pixel each
    std::vector<uint32_t> expected;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

class Masks : public testing::TestWithParam<MaskCase> {};

// Each channel is scaled so that its largest value becomes 255, and rounded. One step of a 5-bit
// channel gives 255 / 31 = 8, of a 6-bit channel 255 / 63 = 4, and 4-bit 2 gives 2 * 17 = 0x22.
// With 10 bits, 512 gives 127.6 and so 0x80, while 1 rounds down to 0 and 3 rounds up to 1. Bits
// outside the masks, such as 0x8000 in rgb555, must have no effect.
TEST_P(Masks, WidenToFullRange) {
    const MaskCase& c = GetParam();
    Layout layout;
    // The picture is one row with a pixel for each value, so the order of rows plays no part here.
    layout.width = static_cast<int32_t>(c.values.size());
    layout.height = 1;
    layout.bitCount = c.bitCount;
    layout.compression = c.compression;
    layout.masks = c.masks;
    Bytes data;
    for (uint32_t value : c.values) {
        c.bitCount == 16 ? put16(data, value) : put32(data, value);
    }
    // Fills the row up to a multiple of four bytes: three 16-bit pixels take 6 bytes and become 8.
    data.resize(rowBytes(layout.width, c.bitCount), 0);
    const Decoded decoded = decodeBytes(bmpfile::build(layout, data));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.image.Pixels, c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Colours, Masks,
    testing::Values(
        MaskCase{"rgb555", 16, 0, {},
                 {0x7FFF, 0x7C00, 0x0001, 0x8000},
                 {0xFFFFFFFF, 0xFFFF0000, 0xFF000008, 0xFF000000}},
        MaskCase{"rgb565", 16, 3, {0xF800, 0x07E0, 0x001F},
                 {0xFFFF, 0x0020, 0x0841},
                 {0xFFFFFFFF, 0xFF000400, 0xFF080808}},
        MaskCase{"rgb444", 16, 3, {0x0F00, 0x00F0, 0x000F},
                 {0x0FFF, 0xF123},
                 {0xFFFFFFFF, 0xFF112233}},
        MaskCase{"bgr565", 16, 3, {0x001F, 0x07E0, 0xF800},
                 {0x001F, 0xF800},
                 {0xFFFF0000, 0xFF0000FF}},
        MaskCase{"oneBitChannels", 16, 3, {0x4, 0x2, 0x1},
                 {0x7, 0x5, 0xFFF8},
                 {0xFFFFFFFF, 0xFFFF00FF, 0xFF000000}},
        MaskCase{"rgb888", 32, 3, {0xFF0000, 0xFF00, 0xFF},
                 {0x00123456, 0x80ABCDEF},
                 {0xFF123456, 0xFFABCDEF}},
        MaskCase{"rgb32", 32, 0, {},
                 {0x00FFFFFF, 0xFF010203},
                 {0xFFFFFFFF, 0xFF010203}},
        // Ten bits a channel: rounded to eight, full scale at the top.
        MaskCase{"rgb101010", 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF},
                 {0x3FFFFFFF, 0x00000200, 0x00100C03},
                 {0xFFFFFFFF, 0xFF000080, 0xFF000101}}),
    [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------------------------
// Run-length escapes, by hand: 4 x 3 pictures, palette 0 grey, 1 red, 2 green, 3 blue.

const std::vector<uint32_t> FourColours = {0x808080, 0xFF0000, 0x00FF00, 0x0000FF};
constexpr uint32_t O = 0xFF808080u; // index 0, also what skipped pixels get
// One letter for each colour lets the expected pixels below be laid out as small pictures.
constexpr uint32_t R = 0xFFFF0000u;
constexpr uint32_t G = 0xFF00FF00u;
constexpr uint32_t B = 0xFF0000FFu;

// The height comes before the width in the parameters, and the defaults give the 4 x 3 picture
// that the hand-written data assumes.
Layout rleLayout(bool nibbles, int height = 3, int width = 4) {
    Layout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = nibbles ? 4 : 8;
    layout.compression = nibbles ? 2 : 1;
    layout.palette = FourColours;
    // Declares exactly four colours, so index 4 is already out of range. The refused run-length
    // files with a bad index depend on it.
    layout.colorsUsed = 4;
    return layout;
}

struct RleCase {
    const char* name;
    bool nibbles;
    int width;
    // Pairs of bytes, bottom row first. A non-zero first byte repeats the second that many times.
    // After a zero, 0 ends the line, 1 ends the picture, 2 is followed by a step right and a step
    // up, and 3 or more announces that many literal pixels, padded to an even number of bytes.
    Bytes data;
    Pixels expected; // top row first, three rows
};

void PrintTo(const RleCase& c, std::ostream* os) {
    *os << c.name;
}

class RunLength : public testing::TestWithParam<RleCase> {};

// Take rle8Delta: 1, 1 puts one red pixel at the bottom left and leaves x at 1. Then 0, 2, 2, 1
// moves two right and one up, to x = 3 in the middle row, where 1, 3 puts blue. After the end of
// line, 4, 2 fills the top row with green. The pixels passed over show palette entry 0.
TEST_P(RunLength, Decodes) {
    const RleCase& c = GetParam();
    const Decoded decoded = decodeBytes(bmpfile::build(rleLayout(c.nibbles, 3, c.width), c.data));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.image.Pixels, c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Escapes, RunLength,
    testing::Values(
        RleCase{"rle8Runs", false, 4,
                {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 4, 3, 2, 1, 0, 0, 1},
                {B, G, R, O,
                 G, G, B, B,
                 R, R, R, R}},
        RleCase{"rle8OddAbsoluteRun", false, 4,
                {0, 3, 1, 2, 3, 0, 1, 1, 0, 1},
                {O, O, O, O,
                 O, O, O, O,
                 R, G, B, R}},
        RleCase{"rle8Delta", false, 4,
                {1, 1, 0, 2, 2, 1, 1, 3, 0, 0, 4, 2, 0, 1},
                {G, G, G, G,
                 O, O, O, B,
                 R, O, O, O}},
        RleCase{"rle8EarlyEnd", false, 4,
                {4, 1, 0, 1},
                {O, O, O, O,
                 O, O, O, O,
                 R, R, R, R}},
        RleCase{"rle8NoEndOfPicture", false, 4,
                {4, 1, 0, 0, 4, 2, 0, 0, 4, 3},
                {B, B, B, B,
                 G, G, G, G,
                 R, R, R, R}},
        // Three pixels a row, four bytes with the padding: runs may fill the padding, whose
        // pixels are dropped.
        RleCase{"rle8RunsIntoRowPadding", false, 3,
                {4, 1, 0, 0, 2, 2, 0, 0, 0, 4, 3, 3, 3, 3, 0, 1},
                {B, B, B,
                 G, G, O,
                 R, R, R}},
        RleCase{"rle4RunsIntoRowPadding", true, 3,
                {8, 0x12, 0, 0, 0, 1},
                {O, O, O,
                 O, O, O,
                 R, G, R}},
        RleCase{"rle4Runs", true, 4,
                {4, 0x12, 0, 0, 3, 0x33, 0, 0, 0, 4, 0x01, 0x23, 0, 1},
                {O, R, G, B,
                 B, B, B, O,
                 R, G, R, G}},
        RleCase{"rle4OddAbsoluteRun", true, 6,
                {0, 5, 0x12, 0x30, 0x20, 0, 0, 1},
                {O, O, O, O, O, O,
                 O, O, O, O, O, O,
                 R, G, B, O, G, O}},
        RleCase{"rle4Delta", true, 4,
                {0, 2, 3, 2, 1, 0x20, 0, 1},
                {O, O, O, G,
                 O, O, O, O,
                 O, O, O, O}}),
    [](const testing::TestParamInfo<RleCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------------------------
// Streaming.

Bytes gradient24(int width, int height) {
    // Builds a 24-bit file whose bytes tell their position: blue is the column, green the file row
    // and red the two combined by exclusive or. The row-order test reads the green byte to learn
    // which file row it was given.
    Layout layout;
    layout.width = width;
    layout.height = height;
    Bytes data;
    const size_t stride = rowBytes(width, 24);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        for (int x = 0; x < width; ++x) {
            data.insert(data.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(fileRow),
                                     static_cast<uint8_t>(x ^ fileRow)});
        }
        // Growing to a multiple of the stride adds the padding of the row just written: with width
        // 5 the first row grows from 15 to 16 bytes.
        data.resize((fileRow + 1) * stride, 0);
    }
    return bmpfile::build(layout, data);
}

TEST(BmpDecoder, DeliversEachRowOnceInFileOrder) {
    for (const bool topDown : {false, true}) {
        Bytes file = gradient24(5, 4);
        if (topDown) {
            // Byte 22 holds the height. Only its sign changes, not the pixel data, so the file
            // rows arrive in the same order but carry the picture rows 0 to 3 instead of 3 to 0.
            set32(file, 22, static_cast<uint32_t>(-4));
        }
        BmpDecoder decoder;
        std::string error;
        ASSERT_TRUE(decoder.OpenBytes(file, error)) << error;
        std::vector<int> order;
        ASSERT_TRUE(decoder.ReadRows(
            [&](int y, const uint32_t* row) {
                // Pushed before the check below, so that order.size() - 1 is the number of the
                // current file row.
                order.push_back(y);
                // The first file row has green 0 in every pixel.
                EXPECT_EQ(row[3] >> 8 & 0xFF, static_cast<uint32_t>(order.size() - 1));
                return true;
            },
            error))
            << error;
        EXPECT_EQ(order, topDown ? std::vector<int>({0, 1, 2, 3}) : std::vector<int>({3, 2, 1, 0}));
        EXPECT_FALSE(decoder.ReadRows([](int, const uint32_t*) { return true; }, error))
            << "the pixels can be read once per Open";
    }
}

TEST(BmpDecoder, RunLengthRowsComeOnceEachEvenWhenSkipped) {
    BmpDecoder decoder;
    std::string error;
    // A delta over two rows and an early end: every row still comes, once.
    ASSERT_TRUE(decoder.OpenBytes(
        bmpfile::build(rleLayout(false, 6), {1, 1, 0, 2, 0, 2, 1, 2, 0, 1}), error))
        << error;
    // In this data only file rows 0 and 2 hold a pixel: the delta steps from row 0 to row 2, and
    // the end of picture follows at once. Rows 1, 3, 4 and 5 must be delivered all the same, or a
    // caller would be left with gaps.
    std::vector<int> order;
    ASSERT_TRUE(decoder.ReadRows(
        [&](int y, const uint32_t*) {
            order.push_back(y);
            return true;
        },
        error))
        << error;
    EXPECT_EQ(order, std::vector<int>({5, 4, 3, 2, 1, 0}));
}

TEST(BmpDecoder, SinkCanStopTheDecoding) {
    BmpDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.OpenBytes(gradient24(3, 3), error));
    // Counts the calls, to show that no row follows once the callback has returned false. Stopping
    // counts as a failure, so ReadRows returns false and leaves a message.
    int rows = 0;
    EXPECT_FALSE(decoder.ReadRows(
        [&](int, const uint32_t*) {
            ++rows;
            return false;
        },
        error));
    EXPECT_EQ(rows, 1);
    EXPECT_FALSE(error.empty());
}

TEST(BmpDecoder, LargeFilesReadAcrossBufferRefills) {
    // Larger than the reader's chunk, in both layouts of the data, with rows that straddle the
    // chunk boundaries.
    TempDir dir;
    // An 8-bit row of 2001 pixels is padded to 2004 bytes, which is not a power of two, so row
    // starts drift against the boundaries of a buffer that is one.
    const int width = 2001;
    const int height = 1000;
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width));
    // The fixed seed gives the same picture on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Stretches of nine equal pixels between stretches of noise, shifted from row to row,
            // give the run-length encoder material for both repeated and literal runs.
            rows[y][x] = (x / 9 + y) % 3 == 0 ? 5 : static_cast<uint8_t>(random() % 256);
        }
    }
    Layout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = 8;
    for (uint32_t i = 0; i < 256; ++i) {
        // Red rises with the index while green falls, so no two entries are alike and a wrong
        // index cannot pass for the right one.
        layout.palette.push_back(i << 16 | (255 - i) << 8 | (i * 3 & 0xFF));
    }
    Bytes plain;
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        // The rows are held top first and the file wants the bottom one first, hence the index
        // from the end. The encoder is handed the rows top first.
        plain.insert(plain.end(), rows[height - 1 - fileRow].begin(),
                     rows[height - 1 - fileRow].end());
        plain.resize((fileRow + 1) * rowBytes(width, 8), 0);
    }
    Layout rle = layout;
    rle.compression = 1;
    for (const auto& [file, data] :
         {std::pair{layout, plain}, std::pair{rle, encodeRle(rows, false, false)}}) {
        // Guards the purpose of the test: with less data, a large read buffer could take it all in
        // one go and no refill would be tried. The plain data has 2004 * 1000 = 2,004,000 bytes.
        ASSERT_GT(data.size(), size_t{1} << 20);
        const std::string path = dir.file("large.bmp");
        writeFile(path, bmpfile::build(file, data));
        BmpImage image;
        std::string error;
        ASSERT_TRUE(ReadBmpFile(path, image, error)) << error;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(image.Pixels[y * width + x], 0xFF000000u | layout.palette[rows[y][x]])
                    << "x " << x << " y " << y;
            }
        }
    }
}

TEST(BmpDecoder, MissingFileIsAnError) {
    BmpImage image;
    std::string error;
    EXPECT_FALSE(
        ReadBmpFile((fs::temp_directory_path() / "kelvaro-no-such.bmp").string(), image, error));
    EXPECT_FALSE(error.empty());
}

// Found by feeding the saver odd picture names: a FIFO blocked the start for good, before the
// window was up and before a termination signal could end the program.
TEST(BmpDecoder, OnlyARegularFileIsRead) {
    // The process id in the name keeps test runs at the same time out of each other's directory.
    const fs::path dir =
        fs::temp_directory_path() / ("kelvaro-special-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ASSERT_EQ(mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none exists here, while
    // /dev/zero never comes to an end. A reader that merely opened and read would hang on either,
    // so this test can fail by not finishing.
    for (const fs::path& special : {dir / "pipe.bmp", dir, fs::path("/dev/zero")}) {
        BmpImage image;
        std::string error;
        EXPECT_FALSE(ReadBmpFile(special.string(), image, error)) << special;
        EXPECT_FALSE(error.empty());
    }
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------------------------
// Files that must be refused.

Bytes validPalette8() {
    // A 3 x 2 picture: the bytes 0, 1, 2 are the bottom row and 3, 2, 1 the top one, each followed
    // by a byte of padding. Many refused files are this one with a single field changed, at
    // offsets counted from the start of the file.
    Layout layout;
    layout.width = 3;
    layout.height = 2;
    layout.bitCount = 8;
    layout.palette = FourColours;
    layout.colorsUsed = 4;
    return bmpfile::build(layout, {0, 1, 2, 0, 3, 2, 1, 0});
}

Bytes validBitfields40() {
    Layout layout;
    layout.width = 2;
    layout.height = 1;
    layout.bitCount = 16;
    layout.compression = 3;
    layout.masks = {0xF800, 0x07E0, 0x001F};
    // Two little-endian pixels, 0xFFFF for white and 0xF800 for red, which fill the four bytes of
    // the row without padding.
    return bmpfile::build(layout, {0xFF, 0xFF, 0x00, 0xF8});
}

Bytes validOs2() {
    // The 12-byte header has 16-bit fields, with the width at byte 18 and the bit count at byte
    // 24, so its mutations use with16 at other offsets than the longer headers do.
    Layout layout;
    layout.headerSize = 12;
    layout.width = 2;
    layout.height = 2;
    layout.bitCount = 1;
    layout.palette = {0, 0xFFFFFF};
    return bmpfile::build(layout, {0x80, 0, 0, 0, 0x40, 0, 0, 0});
}

// Takes the file by value and returns the changed copy, so that a mutation can be written as one
// expression. The field has to lie inside the file.
Bytes with32(Bytes file, size_t at, uint32_t value) {
    set32(file, at, value);
    return file;
}

Bytes with16(Bytes file, size_t at, uint16_t value) {
    file[at] = static_cast<uint8_t>(value);
    file[at + 1] = static_cast<uint8_t>(value >> 8);
    return file;
}

Bytes rle8(const Bytes& data) {
    return bmpfile::build(rleLayout(false), data);
}
Bytes rle4(const Bytes& data) {
    return bmpfile::build(rleLayout(true), data);
}

// The number of data bytes is independent of the size claimed, so a file can claim far more than
// it holds, or hold all it claims and be wrong in its dimensions alone.
Bytes header24(int32_t width, int32_t height, size_t dataBytes) {
    Layout layout;
    layout.width = width;
    layout.height = height;
    return bmpfile::build(layout, Bytes(dataBytes, 0));
}

// One pixel with four bytes of data, enough for a padded 16-bit row as well as for a 32-bit one,
// so that the masks are the only thing that can be wrong.
Bytes bitfields(std::vector<uint32_t> masks, uint16_t bitCount = 16) {
    Layout layout;
    layout.width = 1;
    layout.height = 1;
    layout.bitCount = bitCount;
    layout.compression = 3;
    layout.masks = std::move(masks);
    return bmpfile::build(layout, Bytes(4, 0));
}

struct BadFile {
    std::string name;
    Bytes bytes;
};

void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

// Each entry should have one reason to be refused. The files with a side of 32768 therefore bring
// all the pixel data they claim. The run-length entries are 4 x 3 pictures: an 8-bit row has no
// padding, so a run of 5 is too long, while a 4-bit row takes 2 bytes padded to 4, which is room
// for 8 pixels, so only a run of 9 is. A delta to row 3 is refused even though it draws nothing.
std::vector<BadFile> badFiles() {
    return {
        {"empty", {}},
        {"signature", with16(validPalette8(), 0, 'B' | 'A' << 8)},
        {"headerSize64", with32(validPalette8(), 14, 64)},
        {"headerSize0", with32(validPalette8(), 14, 0)},
        {"width0", with32(validPalette8(), 18, 0)},
        {"widthNegative", with32(validPalette8(), 18, static_cast<uint32_t>(-3))},
        {"width32768", header24(32768, 1, 32768 * 3)},
        {"height0", with32(validPalette8(), 22, 0)},
        {"heightMin", with32(validPalette8(), 22, 0x80000000u)},
        {"height32768", header24(1, 32768, 32768 * 4)},
        {"heightMinus32768", header24(1, -32768, 32768 * 4)},
        {"os2Width0", with16(validOs2(), 18, 0)},
        {"os2Width65535", with16(validOs2(), 18, 0xFFFF)},
        {"os2BitCount16", with16(validOs2(), 24, 16)},
        {"bitCount2", with16(validPalette8(), 28, 2)},
        {"bitCount0", with16(validPalette8(), 28, 0)},
        {"compressionJpeg", with32(validPalette8(), 30, 4)},
        {"rle8With4Bits", with16(rle8({0, 1}), 28, 4)},
        {"rle4With8Bits", with16(rle4({0, 1}), 28, 8)},
        {"bitfieldsWith24Bits", with16(validBitfields40(), 28, 24)},
        {"bitfieldsWith8Bits", with32(validPalette8(), 30, 3)},
        {"pixelOffsetInHeader", with32(validPalette8(), 10, 40)},
        {"pixelOffsetInMasks", with32(validBitfields40(), 10, 60)},
        {"pixelOffsetBeyondFile", with32(validPalette8(), 10, 5000)},
        {"pixelDataShort",
         [] {
             Bytes file = validPalette8();
             // The byte removed is only the padding of the top row. The file is refused all the
             // same, because the length is measured in whole padded rows.
             file.pop_back();
             return file;
         }()},
        {"claims30000Square", header24(30000, 30000, 46)},
        {"byteCountBeyond32Bits",
         [] {
             // Claims 32767 * 32767 * 4 = 4,294,705,156 bytes, more than a signed 32-bit integer
             // can hold, and supplies 16. The size has to be computed in a wider type for the
             // comparison with the file to come out right.
             Layout layout;
             layout.width = 32767;
             layout.height = 32767;
             layout.bitCount = 32;
             return bmpfile::build(layout, Bytes(16, 0));
         }()},
        {"maskZero", bitfields({0xF800, 0, 0x1F})},
        {"masksOverlap", bitfields({0xF800, 0x0FE0, 0x1F})},
        {"maskWithGap", bitfields({0xF800, 0x05E0, 0x1F})},
        {"maskBeyond16Bits", bitfields({0x1F0000, 0x07E0, 0x1F})},
        {"masksOverlap32", bitfields({0xFF0000, 0xFF00, 0xFFFF}, 32)},
        {"indexBeyondColorsUsed",
         [] {
             Bytes file = validPalette8();
             file[file.size() - 2] = 4; // the last pixel of the top row, before the padding
             return file;
         }()},
        {"indexBeyondStoredPalette",
         [] {
             // No count in the header, but only four entries before the pixels.
             Bytes file = with32(validPalette8(), 46, 0);
             file[file.size() - 2] = 200;
             return file;
         }()},
        {"emptyPalette",
         [] {
             // The palette is left empty, so even index 0, the smallest there is, has no colour.
             Layout layout;
             layout.width = 1;
             layout.height = 1;
             layout.bitCount = 8;
             return bmpfile::build(layout, {0, 0, 0, 0});
         }()},
        {"os2IndexBeyondPalette",
         [] {
             Layout layout;
             layout.headerSize = 12;
             layout.width = 2;
             layout.height = 1;
             layout.bitCount = 1;
             // One colour only, while the byte 0x40 has the bits 0 and 1 for its two pixels, so
             // the second pixel asks for an entry that is not there. The 12-byte header has no
             // colour count, so the limit has to come from the space before the pixels.
             layout.palette = {0xFFFFFF};
             return bmpfile::build(layout, {0x40, 0, 0, 0});
         }()},
        {"rle8IndexBeyondPalette", rle8({2, 4, 0, 1})},
        {"rle8AbsoluteIndexBeyondPalette", rle8({0, 3, 1, 9, 1, 0, 0, 1})},
        {"rle4IndexBeyondPalette", rle4({2, 0x15, 0, 1})},
        {"rle8RunOverrunsRow", rle8({5, 1, 0, 1})},
        {"rle8RunsOverrunRow", rle8({3, 1, 2, 1, 0, 1})},
        {"rle8AbsoluteOverrunsRow", rle8({0, 5, 1, 1, 1, 1, 1, 0, 0, 1})},
        {"rle4RunOverrunsPaddedRow", rle4({9, 0x11, 0, 1})},
        {"rle8RunBeyondLastRow", rle8({0, 0, 0, 0, 0, 0, 1, 1, 0, 1})},
        {"rle8EndOfLineBeyondLastRow", rle8({0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"rle8DeltaBeyondRow", rle8({0, 2, 5, 0, 0, 1})},
        {"rle8DeltaBeyondLastRow", rle8({0, 2, 0, 4, 0, 1})},
        {"rle8DeltaOntoRowAfterLast", rle8({0, 2, 1, 3, 0, 1})},
        {"rle8EndsInsideRow", rle8({4, 1, 0, 0, 2, 2})},
        {"rle8EndsAfterRunCount", rle8({4})},
        {"rle8EndsInsideDelta", rle8({0, 2, 1})},
        {"rle8EndsInsideAbsoluteRun", rle8({0, 4, 1, 1})},
        {"rle8NoData", rle8({})},
    };
}

class Refused : public testing::TestWithParam<BadFile> {};

// The picture must be empty after a failure, even where good rows came before the bad one, as in
// rle8EndsInsideRow. A caller never gets half a picture that way.
TEST_P(Refused, WithAMessage) {
    const Decoded decoded = decodeBytes(GetParam().bytes);
    EXPECT_FALSE(decoded.ok);
    EXPECT_FALSE(decoded.error.empty());
    EXPECT_TRUE(decoded.image.Pixels.empty());
}

INSTANTIATE_TEST_SUITE_P(Malformed, Refused, testing::ValuesIn(badFiles()),
                         [](const testing::TestParamInfo<BadFile>& info) {
                             // The entry names become test names, so they have to be unique and
                             // may hold only letters, digits and underscores.
                             return info.param.name;
                         });

TEST(BmpDecoder, RefusesAFileCutAnywhereBeforeThePixels) {
    // Every cut inside the headers, the masks or the palette, and right after them.
    for (const auto& [kind, file] :
         {std::pair{"palette8", validPalette8()}, std::pair{"bitfields40", validBitfields40()},
          std::pair{"os2", validOs2()}}) {
        // Bytes 10 to 13 hold the offset of the pixel data, so the loop bound follows each kind's
        // own headers and palette.
        const size_t pixelOffset = bmpfile::get32(file, 10);
        // The last length equals the offset: all the headers are there but not one byte of pixels.
        // Length 0 is the entry named empty in the table above.
        for (size_t length = 1; length <= pixelOffset; ++length) {
            SCOPED_TRACE(std::string(kind) + " cut to " + std::to_string(length) + " bytes");
            const Decoded decoded = decodeBytes(
                Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
            EXPECT_FALSE(decoded.ok);
            EXPECT_FALSE(decoded.error.empty());
        }
    }
}

TEST(BmpDecoder, RefusesAnOversizedClaimBeforeReadingPixels) {
    // The headers alone show that the file is too short: Open refuses it, so nothing of the
    // claimed 2.7 GB is ever allocated.
    BmpDecoder decoder;
    std::string error;
    EXPECT_FALSE(decoder.OpenBytes(header24(30000, 30000, 46), error));
    // Looks for the wording of the length check, so that a refusal for some other reason does not
    // pass. The width must still be 0, which shows that a failed Open leaves no claimed size
    // behind.
    EXPECT_NE(error.find("shorter"), std::string::npos) << error;
    EXPECT_EQ(decoder.Width(), 0);
}

TEST(BmpDecoder, ValidFixturesOfTheRefusedTableDecode) {
    // The table above mutates these; they must be good to begin with.
    for (const Bytes& file : {validPalette8(), validBitfields40(), validOs2()}) {
        const Decoded decoded = decodeBytes(file);
        EXPECT_TRUE(decoded.ok) << decoded.error;
    }
    // The top row 3, 2, 1 comes out first as blue, green, red, then the bottom row 0, 1, 2. The
    // padding bytes must not show up as a fourth column.
    EXPECT_EQ(decodeBytes(validPalette8()).image.Pixels, Pixels({B, G, R, 0xFF808080u, R, G}));
    // The second data row, 0x40, is the top one: its two highest bits are 0 and 1, so black comes
    // before white. The bottom row, 0x80, is the reverse.
    EXPECT_EQ(decodeBytes(validOs2()).image.Pixels,
              Pixels({0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u}));
}

} // namespace
