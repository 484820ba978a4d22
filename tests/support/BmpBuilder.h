// Builds BMP files byte by byte for the tests, the fuzz seeds and the benchmarks: every header
// version, bit count, palette, bit-field masks (an alpha mask included) and compression the
// decoder meets, and fields that lie, so that a test writes exactly the file that shows a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bmpfile {

using Bytes = std::vector<uint8_t>;

// The header versions by their size.
enum HeaderSize : uint32_t {
    CoreHeader = 12, // OS/2 1.x: 16-bit sizes, three-byte palette entries
    InfoHeader = 40,
    InfoV2Header = 52, // with the colour masks
    InfoV3Header = 56, // with the alpha mask
    V4Header = 108,
    V5Header = 124,
};

enum Compression : uint32_t {
    BiRgb = 0,
    BiRle8 = 1,
    BiRle4 = 2,
    BiBitfields = 3,
    BiJpeg = 4,
    BiPng = 5,
    BiAlphaBitfields = 6,
};

// The fields of a file that the tests choose.
struct Layout {
    uint32_t headerSize = InfoHeader;
    int32_t width = 0;
    int32_t height = 0; // negative: the top row first
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = BiRgb;
    // Red, green, blue and alpha. They go into the header as far as it has room for them, or
    // right after a 40-byte header whose compression is bit fields (three of them) or alpha bit
    // fields (four).
    std::vector<uint32_t> masks;
    std::vector<uint32_t> palette; // 0x00RRGGBB
    uint32_t colorsUsed = 0;
};

// The whole file: file header, header, masks, palette, then pixelData as given (stored rows,
// padded to four bytes, or run-length data). The sizes and the offset are the real ones.
Bytes build(const Layout& layout, const Bytes& pixelData);

// The layout and the pixel data of a well-formed file, so that a test can write the same
// pixels again with another header, order or compression.
struct Parsed {
    Layout layout;
    Bytes pixelData;
};
Parsed parse(const Bytes& file);

// The bytes of one stored row, padding included.
std::size_t rowBytes(int width, int bitCount);

// color(x, y) gives 0x00RRGGBB, rows counted from the top.
using ColorAt = std::function<uint32_t(int x, int y)>;
// A bottom-up 24-bit file with a 40-byte header.
Bytes rgb24(int width, int height, const ColorAt& color);
// The same file written to path, a row at a time, so that a picture of many megabytes needs
// no copy in memory; false when it cannot be written.
bool writeRgb24(const std::string& path, int width, int height, const ColorAt& color);

// Run-length data for 8-bit (nibbles false) or 4-bit indices, encoded independently of the
// decoder: runs of three or more equal pixels become encoded runs, stretches without them
// absolute runs (or single encoded pixels when shorter than three). rows holds the indices, top
// row first; the data stores the bottom row first. With sparse set, some pixels are left to the
// decoder's default instead: a delta skips the start of every fourth row, rows 3 mod 5 end
// early with an end of line, one delta jumps over a whole row, and the picture ends early
// before its top row.
struct RleStats {
    int encodedRuns = 0;
    int absoluteRuns = 0;
};
Bytes encodeRle(const std::vector<std::vector<uint8_t>>& rows, bool nibbles, bool sparse = false,
                RleStats* stats = nullptr);

// Little-endian fields.
void put16(Bytes& out, uint32_t value);
void put32(Bytes& out, uint32_t value);
void set32(Bytes& bytes, std::size_t at, uint32_t value);
uint16_t get16(const Bytes& bytes, std::size_t at);
uint32_t get32(const Bytes& bytes, std::size_t at);

bool writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
// The bytes as a string, for code that keeps file contents in one.
std::string text(const Bytes& bytes);

} // namespace bmpfile
