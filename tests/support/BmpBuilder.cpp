/*
 * Builds BMP files in memory or on disk for tests, takes them apart again, and encodes pixel rows
 * as RLE8 or RLE4. A Layout describes the headers, masks and palette; build puts them before pixel
 * data the caller supplies, and parse reads them back into the same form. The 24-bit helpers make
 * their pixels from a colour function, while encodeRle makes compressed data to pass to build.
 * Numbers go through the little-endian put and get helpers, which work the same on any host.
 */
#include "support/BmpBuilder.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace bmpfile {

namespace {

constexpr uint32_t FileHeaderSize = 14;
// 72 / 0.0254 is 2834.6, rounded up.
constexpr uint32_t PixelsPerMetre = 2835; // 72 dots per inch

// With the plain info header the masks follow the header and are not counted in its size; longer
// headers hold them inside.
bool masksAfterHeader(const Layout& layout) {
    return layout.headerSize == InfoHeader &&
           (layout.compression == BiBitfields || layout.compression == BiAlphaBitfields);
}

// Returns everything between the file header and the pixels: info header, masks and palette. The
// caller needs its full length to work out the pixel offset.
Bytes infoHeader(const Layout& layout, std::size_t pixelDataSize) {
    Bytes header;
    put32(header, layout.headerSize);
    if (layout.headerSize == CoreHeader) {
        // The core header has only 16 bits for each dimension, so larger values are cut.
        put16(header, static_cast<uint16_t>(layout.width));
        put16(header, static_cast<uint16_t>(layout.height));
        put16(header, layout.planes);
        put16(header, layout.bitCount);
    } else {
        put32(header, static_cast<uint32_t>(layout.width));
        put32(header, static_cast<uint32_t>(layout.height));
        put16(header, layout.planes);
        put16(header, layout.bitCount);
        put32(header, layout.compression);
        put32(header, static_cast<uint32_t>(pixelDataSize));
        put32(header, PixelsPerMetre);
        put32(header, PixelsPerMetre);
        put32(header, layout.colorsUsed);
        put32(header, 0);
        const bool after = masksAfterHeader(layout);
        for (std::size_t i = 0;
             i < layout.masks.size() && (after || header.size() < layout.headerSize); ++i) {
            put32(header, layout.masks[i]);
        }
        if (!after) {
            // Fields of the longer headers that Layout does not describe become zeros, so the
            // length matches the size stated in the first field.
            header.resize(layout.headerSize, 0);
        }
    }
    for (const uint32_t colour : layout.palette) {
        // Blue comes first: the palette colour 0x112233 is stored as 33 22 11, with a fourth zero
        // byte except after a core header.
        header.push_back(static_cast<uint8_t>(colour));
        header.push_back(static_cast<uint8_t>(colour >> 8));
        header.push_back(static_cast<uint8_t>(colour >> 16));
        if (layout.headerSize != CoreHeader) {
            header.push_back(0);
        }
    }
    return header;
}

// headerSize must include masks and palette, since the last field tells a reader where the pixels
// begin. The total is computed in 64 bits and then cut to the 32 the format has.
Bytes fileHeader(std::size_t headerSize, uint64_t pixelDataSize) {
    Bytes file = {'B', 'M'};
    put32(file, static_cast<uint32_t>(FileHeaderSize + headerSize + pixelDataSize));
    put32(file, 0);
    put32(file, static_cast<uint32_t>(FileHeaderSize + headerSize));
    return file;
}

// Fills 3 * width bytes and leaves the padding behind them alone, so the caller's row must be a
// full stride that starts out as zeros.
void rgb24Row(int width, int y, const ColorAt& color, Bytes& row) {
    for (int x = 0; x < width; ++x) {
        const uint32_t rgb = color(x, y);
        row[3 * x] = static_cast<uint8_t>(rgb);
        row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(rgb >> 16);
    }
}

// Encodes the pixels from up to but not including to, one value per element. The 8-bit row 7 7 7 7
// 1 2 3 becomes 04 07, then 00 03 01 02 03 00. With nibbles it becomes 04 77, then 00 03 12 30;
// values must then stay below 16, or they would spill into the neighbouring pixel.
void encodeRow(const std::vector<uint8_t>& row, std::size_t from, std::size_t to, bool nibbles,
               Bytes& out) {
    std::size_t i = from;
    auto runLength = [&](std::size_t at) {
        std::size_t n = 1;
        // The count is stored in one byte, so longer runs are split at 255.
        while (at + n < to && n < 255 && row[at + n] == row[at]) {
            ++n;
        }
        return n;
    };
    while (i < to) {
        const std::size_t run = runLength(i);
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(static_cast<uint8_t>(nibbles ? row[i] << 4 | row[i] : row[i]));
            i += run;
            continue;
        }
        std::size_t end = i;
        // Collects pixels until a run worth encoding starts. The pixel at i always passes, as its
        // run was just found too short, so the outer loop moves on.
        while (end < to && end - i < 255 && runLength(end) < 3) {
            ++end;
        }
        const std::size_t count = end - i;
        // After a zero byte the counts 0, 1 and 2 mean end of line, end of picture and a jump, so
        // one or two loose pixels must go out as runs of length 1.
        if (count < 3) {
            for (; i < end; ++i) {
                out.push_back(1);
                out.push_back(static_cast<uint8_t>(nibbles ? row[i] << 4 : row[i]));
            }
            continue;
        }
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(count));
        Bytes data;
        for (std::size_t k = 0; k < count; ++k) {
            if (!nibbles) {
                data.push_back(row[i + k]);
            } else if (k % 2 == 0) {
                data.push_back(static_cast<uint8_t>(row[i + k] << 4));
            } else {
                data.back() |= row[i + k];
            }
        }
        // Absolute data must fill whole 16-bit words: 5 nibble pixels take 3 bytes and get a
        // fourth.
        if (data.size() % 2 != 0) {
            data.push_back(0);
        }
        out.insert(out.end(), data.begin(), data.end());
        i = end;
    }
}

// Walks the codes and adds to the counts already in stats. Absolute data has to be stepped over
// whole, padding included, or its pixels would be read as codes.
void countRuns(const Bytes& data, bool nibbles, RleStats& stats) {
    for (std::size_t i = 0; i + 1 < data.size();) {
        if (data[i] != 0) {
            ++stats.encodedRuns;
            i += 2;
        } else if (data[i + 1] >= 3) {
            ++stats.absoluteRuns;
            const std::size_t bytes = nibbles ? (data[i + 1] + 1) / 2 : data[i + 1];
            i += 2 + bytes + bytes % 2;
        } else {
            // A jump carries two more bytes, for columns and rows; the end markers have none.
            i += data[i + 1] == 2 ? 4 : 2;
        }
    }
}

} // namespace

Bytes build(const Layout& layout, const Bytes& pixelData) {
    const Bytes header = infoHeader(layout, pixelData.size());
    Bytes file = fileHeader(header.size(), pixelData.size());
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), pixelData.begin(), pixelData.end());
    return file;
}

// Does no bounds checks, so the file must hold its complete headers and a pixel offset within its
// length.
Parsed parse(const Bytes& file) {
    Parsed parsed;
    Layout& layout = parsed.layout;
    layout.headerSize = get32(file, 14);
    std::size_t entrySize = 4;
    if (layout.headerSize == CoreHeader) {
        layout.width = get16(file, 18);
        layout.height = get16(file, 20);
        layout.planes = get16(file, 22);
        layout.bitCount = get16(file, 24);
        entrySize = 3;
    } else {
        layout.width = static_cast<int32_t>(get32(file, 18));
        layout.height = static_cast<int32_t>(get32(file, 22));
        layout.planes = get16(file, 26);
        layout.bitCount = get16(file, 28);
        layout.compression = get32(file, 30);
        layout.colorsUsed = get32(file, 46);
        if (layout.headerSize >= InfoV3Header) {
            for (int i = 0; i < 4; ++i) {
                // The four masks take bytes 54 to 69, straight after the 40-byte part that starts
                // at 14.
                layout.masks.push_back(get32(file, 54 + 4 * i));
            }
        }
    }
    const std::size_t pixelOffset = get32(file, 10);
    const std::size_t paletteStart = FileHeaderSize + layout.headerSize;
    // The number of entries comes from the gap before the pixels, not from colorsUsed, which may
    // be zero for a full palette.
    for (std::size_t at = paletteStart; at + entrySize <= pixelOffset; at += entrySize) {
        layout.palette.push_back(uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 |
                                 uint32_t{file[at + 2]} << 16);
    }
    parsed.pixelData.assign(file.begin() + static_cast<std::ptrdiff_t>(pixelOffset), file.end());
    return parsed;
}

std::size_t rowBytes(int width, int bitCount) {
    // Rounds the bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words or 12
    // bytes. Widening first keeps the product out of int range trouble.
    return (std::size_t(width) * bitCount + 31) / 32 * 4;
}

Bytes rgb24(int width, int height, const ColorAt& color) {
    // Only the size is set here, so the defaults of Layout must describe an uncompressed 24-bit
    // picture.
    Layout layout;
    layout.width = width;
    layout.height = height;
    const std::size_t stride = rowBytes(width, 24);
    Bytes data(stride * static_cast<std::size_t>(height), 0);
    Bytes row(stride, 0);
    for (int y = 0; y < height; ++y) {
        rgb24Row(width, y, color, row);
        // Files store the bottom row first, while y counts from the top: y = 0 lands in the last
        // stride.
        std::copy(row.begin(), row.end(),
                  data.begin() + static_cast<std::ptrdiff_t>(stride * (height - 1 - y)));
    }
    return build(layout, data);
}

// Gives the same bytes as rgb24 but holds one row at a time, so a huge picture needs little
// memory. It asks for colours from the bottom row up, where rgb24 goes from the top down. After a
// failed write the partial file stays.
bool writeRgb24(const std::string& path, int width, int height, const ColorAt& color) {
    Layout layout;
    layout.width = width;
    layout.height = height;
    const std::size_t stride = rowBytes(width, 24);
    const uint64_t dataSize = uint64_t{stride} * static_cast<uint64_t>(height);
    Bytes header = infoHeader(layout, static_cast<std::size_t>(dataSize));
    Bytes file = fileHeader(header.size(), dataSize);
    file.insert(file.end(), header.begin(), header.end());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    Bytes row(stride, 0);
    for (int y = height - 1; y >= 0 && ok; --y) {
        rgb24Row(width, y, color, row);
        ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    // Closing comes first in the expression so that it also happens after a failed write; buffered
    // data may only fail to reach the disk here.
    return std::fclose(out) == 0 && ok;
}

// Rows come top first, must not be empty and must share one width. With sparse set, some pixels
// are left out through jumps and early line ends, so a decoder has to handle gaps.
Bytes encodeRle(const std::vector<std::vector<uint8_t>>& rows, bool nibbles, bool sparse,
                RleStats* stats) {
    Bytes out;
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows[0].size());
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const std::vector<uint8_t>& row = rows[height - 1 - fileRow];
        if (sparse && fileRow == height - 1) {
            // ImageMagick 6.9 reports an unexpected end of file when the data ends right after
            // an early end of picture; bytes after it, which a decoder never reads, keep it going.
            out.insert(out.end(), {0, 1, 0, 0});
            return out;
        }
        if (sparse && fileRow == 6) {
            // From the start of row 6 straight to column 2 of row 8: row 7 is skipped whole.
            out.insert(out.end(), {0, 2, 2, 2});
            // Row 8 must exist, so a sparse picture that gets this far needs at least nine rows.
            encodeRow(rows[height - 1 - 8], 2, width, nibbles, out);
            out.insert(out.end(), {0, 0});
            // The loop's own increment then goes on with row 9.
            fileRow = 8;
            continue;
        }
        std::size_t from = 0;
        std::size_t to = width;
        if (sparse && fileRow % 4 == 0) {
            from = 5;
            // Jumps 5 columns right and 0 rows up, matching the new start of the row.
            out.insert(out.end(), {0, 2, 5, 0});
        }
        if (sparse && fileRow % 5 == 3) {
            to = width - 7;
        }
        encodeRow(row, from, to, nibbles, out);
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    if (stats != nullptr) {
        countRuns(out, nibbles, *stats);
    }
    return out;
}

void put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(Bytes& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Overwrites four bytes in place, for patching a finished file; they must already exist.
void set32(Bytes& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint16_t get16(const Bytes& bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t get32(const Bytes& bytes, std::size_t at) {
    // Each byte is widened to unsigned before its shift, as a top byte of 0x80 or more would not
    // fit a signed int when moved by 24.
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closed before the check so that an error while flushing also counts as failure.
    out.close();
    return out.good();
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives empty bytes, just like an empty file.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace bmpfile
