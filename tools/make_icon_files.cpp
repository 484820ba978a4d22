// Writes the program's icon, drawn in src/resources/MainIcon.cpp, as the files that the systems
// around the program want: PNGs for the desktop's icon theme, at its own size and at four times
// that for software centres and large launchers, and a 16-colour ICO for the Windows resource
// script.
// Usage: make_icon_files OUTPUT.png OUTPUT.ico LARGE.png
#include "resources/MainIcon.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void putLittleEndian(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void putBigEndian(Bytes& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint32_t crc32(const uint8_t* data, std::size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            entries[n] = c;
        }
        return entries;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t adler32(const Bytes& data) {
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void putChunk(Bytes& out, const char* type, const Bytes& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// RGBA, 8 bits per channel. The image is small, so its zlib stream holds stored (uncompressed)
// deflate blocks and needs no compressor.
Bytes encodePng(const TIconImage& icon) {
    Bytes raw;
    for (int y = 0; y < icon.Height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < icon.Width; ++x) {
            const uint8_t index = icon.Pixels[static_cast<std::size_t>(y * icon.Width + x)];
            const uint32_t rgb = index == TIconImage::Transparent ? 0 : icon.Palette[index];
            raw.push_back(static_cast<uint8_t>(rgb >> 16));
            raw.push_back(static_cast<uint8_t>(rgb >> 8));
            raw.push_back(static_cast<uint8_t>(rgb));
            raw.push_back(index == TIconImage::Transparent ? 0 : 255);
        }
    }
    Bytes zlib{0x78, 0x01};
    constexpr std::size_t MaxStored = 65535;
    for (std::size_t at = 0; at < raw.size() || at == 0; at += MaxStored) {
        const std::size_t length = std::min(MaxStored, raw.size() - at);
        zlib.push_back(at + length >= raw.size() ? 1 : 0); // final block, stored
        putLittleEndian(zlib, static_cast<uint32_t>(length), 2);
        putLittleEndian(zlib, static_cast<uint32_t>(~length & 0xFFFF), 2);
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    putBigEndian(zlib, adler32(raw));

    Bytes header;
    putBigEndian(header, static_cast<uint32_t>(icon.Width));
    putBigEndian(header, static_cast<uint32_t>(icon.Height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter, no interlace
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", zlib);
    putChunk(out, "IEND", {});
    return out;
}

// One 16-colour image: the directory, a BITMAPINFOHEADER of double height (colour rows, then
// the mask rows), the palette, 4-bit colour rows and 1-bit mask rows, both bottom-up. A set mask
// bit over colour 0 lets the desktop show through.
Bytes encodeIco(const TIconImage& icon) {
    const uint32_t colourRow = (static_cast<uint32_t>(icon.Width) * 4 + 31) / 32 * 4;
    const uint32_t maskRow = (static_cast<uint32_t>(icon.Width) + 31) / 32 * 4;
    const uint32_t height = static_cast<uint32_t>(icon.Height);
    const uint32_t imageSize = 40 + 16 * 4 + (colourRow + maskRow) * height;

    Bytes out;
    putLittleEndian(out, 0, 2);
    putLittleEndian(out, 1, 2); // an icon
    putLittleEndian(out, 1, 2); // one image
    out.push_back(static_cast<uint8_t>(icon.Width));
    out.push_back(static_cast<uint8_t>(icon.Height));
    out.push_back(16); // colours
    out.push_back(0);
    putLittleEndian(out, 1, 2); // planes
    putLittleEndian(out, 4, 2); // bits per pixel
    putLittleEndian(out, imageSize, 4);
    putLittleEndian(out, 6 + 16, 4);

    putLittleEndian(out, 40, 4);
    putLittleEndian(out, static_cast<uint32_t>(icon.Width), 4);
    putLittleEndian(out, 2 * height, 4);
    putLittleEndian(out, 1, 2);
    putLittleEndian(out, 4, 2);
    putLittleEndian(out, 0, 4); // BI_RGB
    putLittleEndian(out, (colourRow + maskRow) * height, 4);
    putLittleEndian(out, 0, 4);
    putLittleEndian(out, 0, 4);
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 0, 4);
    for (std::size_t i = 0; i < 16; ++i) {
        const uint32_t rgb = i < icon.Palette.size() ? icon.Palette[i] : 0;
        out.insert(out.end(), {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb >> 16), 0});
    }
    auto pixel = [&](int x, int y) {
        return icon.Pixels[static_cast<std::size_t>(y * icon.Width + x)];
    };
    for (int y = icon.Height - 1; y >= 0; --y) {
        Bytes row(colourRow, 0);
        for (int x = 0; x < icon.Width; ++x) {
            const uint8_t index = pixel(x, y) == TIconImage::Transparent ? 0 : pixel(x, y);
            row[static_cast<std::size_t>(x / 2)] |=
                static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = icon.Height - 1; y >= 0; --y) {
        Bytes row(maskRow, 0);
        for (int x = 0; x < icon.Width; ++x) {
            if (pixel(x, y) == TIconImage::Transparent) {
                row[static_cast<std::size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Each pixel as a square of factor x factor: the drawing's own hard edges, larger.
TIconImage enlarged(const TIconImage& icon, int factor) {
    TIconImage large = icon;
    large.Width = icon.Width * factor;
    large.Height = icon.Height * factor;
    large.Pixels.assign(static_cast<std::size_t>(large.Width * large.Height), 0);
    for (int y = 0; y < large.Height; ++y) {
        for (int x = 0; x < large.Width; ++x) {
            large.Pixels[static_cast<std::size_t>(y * large.Width + x)] =
                icon.Pixels[static_cast<std::size_t>(y / factor * icon.Width + x / factor)];
        }
    }
    return large;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.png OUTPUT.ico LARGE.png\n", argv[0]);
        return 2;
    }
    constexpr int LargeFactor = 4;
    const TIconImage& icon = MainIcon();
    if (!writeFile(argv[1], encodePng(icon)) || !writeFile(argv[2], encodeIco(icon)) ||
        !writeFile(argv[3], encodePng(enlarged(icon, LargeFactor)))) {
        std::fprintf(stderr, "%s: cannot write the icon files\n", argv[0]);
        return 1;
    }
    return 0;
}
