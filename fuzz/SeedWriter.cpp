// Writes the seed corpora of the fuzz targets: small BMP files of every kind the decoder reads
// and small pictures in the formats Qt's writers make (each behind the three bytes that choose
// scalings and step size), settings files in the
// layouts people write by hand, and write sequences in front of such files.
// Usage: kelvaro_fuzz_seeds <directory>; it fills <directory>/picture, settings_read and
// settings_write.
#include "support/BmpBuilder.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// One BMP seed. makeBmp turns it into the bytes of a file, and writePictures uses name as the
// first part of the file names, so two kinds must not share one.
struct BmpKind {
    const char* name;
    uint32_t headerSize; // 12 (OS/2), 40, 52, 56, 108, 124
    int bits;
    uint32_t compression;
    int width;
    int height; // negative: top-down
    std::vector<uint32_t> masks;
    int paletteEntries; // 0: all the bit count allows
};

// The palette index or colour of a pixel: a pattern that changes along both axes.
unsigned pattern(int x, int y, unsigned range) {
    // The remainder keeps the result below range, so it is a valid index for a palette of that
    // many entries. For x 1 and y 2 the sum is 7 + 6 + 3 = 16, which gives 16 in a range of 256
    // and 0 in a range of 2. The range must not be 0.
    return static_cast<unsigned>(x * 7 + y * 3 + (x ^ y)) % range;
}

Bytes makeBmp(const BmpKind& kind) {
    const int rows = kind.height < 0 ? -kind.height : kind.height;
    // 4 bits allow 16 entries and 8 bits 256; deeper pictures get no palette. A paletteEntries
    // above this number would let pattern give indices too wide for a pixel's bits.
    const int fullPalette = kind.bits <= 8 ? 1 << kind.bits : 0;
    const int entries = kind.paletteEntries > 0 ? kind.paletteEntries : fullPalette;

    bmpfile::Layout layout;
    layout.headerSize = kind.headerSize;
    layout.width = kind.width;
    layout.height = kind.height;
    layout.bitCount = static_cast<uint16_t>(kind.bits);
    layout.compression = kind.compression;
    layout.masks = kind.masks;
    // In a BMP header, 0 colours used means the full palette for the bit count, so a number is
    // stored only for a shortened one.
    layout.colorsUsed = kind.paletteEntries > 0 ? static_cast<uint32_t>(kind.paletteEntries) : 0;
    for (int i = 0; i < entries; ++i) {
        // Each part is cut to its byte, as the products outgrow it and the middle one goes below
        // zero from entry 24 on. Entry 1 is 0x53F425.
        layout.palette.push_back(uint32_t((i * 83) & 0xFF) << 16 |
                                 uint32_t((255 - i * 11) & 0xFF) << 8 | uint32_t((i * 37) & 0xFF));
    }
    bmpfile::Bytes pixels;
    if (kind.compression == bmpfile::BiRle8 || kind.compression == bmpfile::BiRle4) {
        // Every other row in steps of three equal indices, so that the data holds encoded runs
        // beside absolute ones.
        std::vector<std::vector<uint8_t>> indices(static_cast<std::size_t>(rows));
        // Rows are filled from the back of indices, which is why it gets its full size beforehand.
        // In row 0 of rle8 the indices come out as 0 0 0 8 8 8 16 16 16 24 24 24; in odd rows x is
        // used undivided.
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < kind.width; ++x) {
                const int at = y % 2 == 0 ? x / 3 : x;
                indices[static_cast<std::size_t>(rows - 1 - y)].push_back(
                    static_cast<uint8_t>(pattern(at, y, static_cast<unsigned>(entries))));
            }
        }
        pixels = bmpfile::encodeRle(indices, kind.compression == bmpfile::BiRle4);
    } else {
        const std::size_t stride = bmpfile::rowBytes(kind.width, kind.bits);
        for (int y = 0; y < rows; ++y) {
            // Starting from zeros matters twice: the padding at the end of the row stays 0, and
            // the packed indices below are ORed in.
            bmpfile::Bytes row(stride, 0);
            for (int x = 0; x < kind.width; ++x) {
                if (kind.bits <= 8) {
                    const unsigned index = pattern(x, y, static_cast<unsigned>(entries));
                    // The leftmost pixel takes the highest bits of its byte. With 4 bits, x = 0 is
                    // shifted by 4 and x = 1 by 0; with 1 bit, x = 3 is shifted by 4.
                    const int bit = x * kind.bits;
                    row[bit / 8] =
                        static_cast<uint8_t>(row[bit / 8] | index << (8 - kind.bits - bit % 8));
                } else {
                    // The pattern values are small, so the product, which wraps at 32 bits,
                    // spreads them over the high bytes too. Pixel 1, 0 has the pattern 8 and
                    // becomes 0xF1BBCD88; a 24-bit picture stores 88 CD BB of it, a 16-bit one 88
                    // CD.
                    const uint32_t value = pattern(x, y, 0xFFFFFFu) * 2654435761u;
                    for (int b = 0; b < kind.bits / 8; ++b) {
                        row[x * kind.bits / 8 + b] = static_cast<uint8_t>(value >> (8 * b));
                    }
                }
            }
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
    }
    return bmpfile::text(bmpfile::build(layout, pixels));
}

void writeFile(const fs::path& path, const Bytes& content) {
    // Binary mode keeps the bytes as given, so the different line ends in the settings seeds
    // survive on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The order is the one PictureFuzzer reads: horizontal percentage, vertical percentage, step. Each
// has to fit a signed byte, since the target reads it as int8_t: -1 is stored as FF and comes back
// as -1.
Bytes steering(int x, int y, int step) {
    return Bytes{static_cast<char>(x), static_cast<char>(y), static_cast<char>(step)};
}

void writePictures(const fs::path& dir) {
    // The one-row and one-column kinds reach long sides with few pixels. By PictureFuzzer's sums,
    // wide-pal1 at a factor of 1 and step 1 has its edge at 32700 + 1 + 1 = 32702 and a frame
    // width of 32702 + 1 + 2 = 32705, just below the int16_t limit of 32767.
    const BmpKind kinds[] = {
        {"pal1", 40, 1, bmpfile::BiRgb, 13, 5, {}, 0},
        {"pal4", 40, 4, bmpfile::BiRgb, 9, 4, {}, 0},
        {"pal4-short-palette", 40, 4, bmpfile::BiRgb, 9, 4, {}, 5},
        {"pal8", 40, 8, bmpfile::BiRgb, 7, 6, {}, 0},
        {"pal8-top-down", 40, 8, bmpfile::BiRgb, 7, -6, {}, 40},
        {"rle8", 40, 8, bmpfile::BiRle8, 12, 4, {}, 0},
        {"rle4", 40, 4, bmpfile::BiRle4, 11, 5, {}, 0},
        {"rgb555", 40, 16, bmpfile::BiRgb, 6, 5, {}, 0},
        {"rgb565", 40, 16, bmpfile::BiBitfields, 6, 5, {0xF800, 0x07E0, 0x001F}, 0},
        {"rgb565-v5", 124, 16, bmpfile::BiBitfields, 5, 3, {0xF800, 0x07E0, 0x001F}, 0},
        {"rgb24", 40, 24, bmpfile::BiRgb, 5, 4, {}, 0},
        {"rgb24-top-down", 40, 24, bmpfile::BiRgb, 5, -4, {}, 0},
        {"rgb32", 40, 32, bmpfile::BiRgb, 4, 4, {}, 0},
        {"rgb32-fields", 40, 32, bmpfile::BiBitfields, 4, 3, {0xFF0000, 0xFF00, 0xFF}, 0},
        {"rgb32-odd-fields",
         108,
         32,
         bmpfile::BiBitfields,
         4,
         3,
         {0x3FF00000, 0x000FFC00, 0x000003FF},
         0},
        {"rgb16-v3", 56, 16, bmpfile::BiBitfields, 3, 3, {0x7C00, 0x03E0, 0x001F}, 0},
        {"rgb16-v2", 52, 16, bmpfile::BiBitfields, 3, 3, {0x0F00, 0x00F0, 0x000F}, 0},
        {"argb32-v5", 124, 32, bmpfile::BiBitfields, 4, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
        {"argb4444-v5", 124, 16, bmpfile::BiBitfields, 5, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0},
        {"argb1555-v4-alpha-fields",
         108,
         16,
         bmpfile::BiAlphaBitfields,
         5,
         3,
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         0},
        {"os2-pal8", 12, 8, bmpfile::BiRgb, 6, 3, {}, 0},
        {"os2-rgb24", 12, 24, bmpfile::BiRgb, 3, 3, {}, 0},
        {"wide-pal1", 40, 1, bmpfile::BiRgb, 32700, 1, {}, 0},
        {"tall-pal1", 40, 1, bmpfile::BiRgb, 1, 2000, {}, 0},
    };
    struct Steer {
        const char* name;
        int x, y, step;
    };
    // Besides plain values these hold percentages below 0 and above 100, up to 127, the largest a
    // signed byte takes. The steps include 10, the largest that PictureFuzzer expects to be kept,
    // and -3, which it expects to turn into 3.
    const Steer steers[] = {
        {"full-step1", 100, 100, 1}, {"half-step10", 50, 33, 10}, {"zero-negative", 0, -1, -3},
        {"over-100", 101, 127, 0},   {"odd-step", 30, 70, 7},
    };
    for (const BmpKind& kind : kinds) {
        const Bytes bmp = makeBmp(kind);
        for (const Steer& steer : steers) {
            writeFile(dir / (std::string(kind.name) + "-" + steer.name),
                      steering(steer.x, steer.y, steer.step) + bmp);
        }
    }
    // The formats Qt reads, opaque and with alpha; a GIF by hand, since Qt writes none.
    QImage opaque(9, 5, QImage::Format_RGB32);
    QImage alpha(6, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 9; ++x) {
            opaque.setPixel(x, y, qRgb(x * 28, y * 60, (x ^ y) * 30));
            // The loops run over the 9 x 5 picture, so the smaller one needs its own bounds. Its
            // alpha goes from 0 at the top left to 240 at the bottom right, so it has fully and
            // partly transparent pixels.
            if (x < 6 && y < 4) {
                alpha.setPixel(x, y, qRgba(x * 40, 255 - y * 60, 90, (x + y) * 30));
            }
        }
    }
    for (const char* format : {"png", "jpeg", "webp", "tiff"}) {
        for (const auto& [name, image] : {std::pair{"opaque", opaque}, std::pair{"alpha", alpha}}) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // Saving fails when Qt has no writer for the format, for instance because its plugin
            // is not installed; the corpus then simply lacks those files.
            if (!image.save(&buffer, format)) {
                continue;
            }
            for (const Steer& steer : steers) {
                writeFile(dir / (std::string(format) + "-" + name + "-" + steer.name),
                          steering(steer.x, steer.y, steer.step) + bytes.toStdString());
            }
        }
    }
    // 2 x 2, a two-colour palette, one frame of LZW data.
    const Bytes gif("GIF89a\x02\x00\x02\x00\x80\x00\x00\xFF\x00\x00\x00\x00\xFF"
                    "\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x03\x44\x34\x05\x00\x3B",
                    36);
    writeFile(dir / "gif-two-colours", steering(100, 100, 1) + gif);
    // Exactly the three steering bytes: enough to pass the target's size test, with an empty
    // picture file behind them.
    writeFile(dir / "empty", steering(100, 100, 1));
    writeFile(dir / "not-a-bmp", steering(100, 100, 1) + "GIF89a");
}

// Pairs of file name and content, used alone by writeSettings and behind write sequences by
// writeWrites. The contents are C strings, so one with a zero byte would end there. By the rules
// in ReferenceLayout, "edges" has 2147483648 and 0x100000000 refused, -$80000000 read as
// -2147483648 and +0010 as 10. In "duplicates" MouseSensitivity is 1, the second [input] is not
// searched, and "[Bitmap" opens no section, so BitmapXScaling is 4.
const char* const settingsFiles[][2] = {
    {"empty", ""},
    {"as-the-dialog-writes",
     "[Bitmap]\nBitmapXScaling=100\nBitmapYScaling=100\nBitmapFileName=quarn4.bmp\n\n[Input]\n"
     "MouseSensitivity=90\nRespondToMouse=1\nRespondToKeyboard=1\n\n[Animation]\n"
     "AnimationStepSize=1\nTimerInterval=10\n"},
    {"hand-edited",
     "; my saver\r\n[ bitmap ]\r\n  bitmapxscaling = 0x32 \r\nBitmapYScaling=$FF\r\n"
     "BitmapFileName=\" spaced name.bmp \"\r\n[INPUT]\r\nMouseSensitivity=0X5a\r\n"
     "RespondToMouse=yes\r\nRespondToKeyboard=-1\r\n[Animation]\r\nAnimationStepSize=\r\n"
     "TimerInterval= 25\r\n"},
    {"mac-line-ends", "[Input]\rMouseSensitivity=65626\r[Animation]\rTimerInterval=10x\r"},
    {"byte-order-mark", "\xEF\xBB\xBF[Bitmap]\nBitmapFileName='pictures/\xC3\xA9t\xC3\xA9.bmp'\n"},
    {"edges",
     "[Bitmap]\nBitmapXScaling=2147483647\nBitmapYScaling=-2147483648\n[Input]\n"
     "MouseSensitivity=2147483648\nRespondToMouse=0xFFFFFFFF\nRespondToKeyboard=0x100000000\n"
     "[Animation]\nAnimationStepSize=-$80000000\nTimerInterval=+0010\n"},
    {"duplicates",
     "junk before=1\n[Input]\nMouseSensitivity=1\nmousesensitivity=2\n[Other]\n[input]\n"
     "RespondToMouse=0\n[Bitmap\nBitmapXScaling=3\n[Bitmap] trailing\nBitmapXScaling=4\n"},
    {"comments-and-odd-lines",
     "[Animation]\n;TimerInterval=1\n  ; AnimationStepSize=2\nno equals sign\n=5\n"
     "TimerInterval=\"\"\nAnimationStepSize=\"7\n"},
};

void writeSettings(const fs::path& dir) {
    for (const auto& file : settingsFiles) {
        writeFile(dir / file[0], file[1]);
    }
    // The length is given because the text holds zero bytes, at the first of which Bytes would
    // otherwise stop. It must change along with the literal.
    writeFile(dir / "nul-bytes", Bytes("[Bitmap]\nBitmapFileName=a\0b\n\0\0=\0\n", 33));
    // A section name of 130 characters, a key of 128 (127 and the x) and a value of 300.
    writeFile(dir / "long-names", "[" + Bytes(130, 's') + "]\n" + Bytes(127, 'k') +
                                      "x=1\n[Bitmap]\nBitmapFileName=" + Bytes(300, 'n') + "\n");
}

// One write of a schema key: its index, then a number, a flag byte or a text.
Bytes text(const Bytes& value) {
    // The length goes in front in two bytes, the number that InputReader::Text takes, so a value
    // must stay below 65536 bytes.
    bmpfile::Bytes size;
    bmpfile::put16(size, static_cast<uint32_t>(value.size()));
    return bmpfile::text(size) + value;
}

// Five bytes: the index, then the number as its 32-bit pattern, so that -1 is four bytes of FF.
Bytes numberWrite(int index, int32_t value) {
    bmpfile::Bytes number;
    bmpfile::put32(number, static_cast<uint32_t>(value));
    return Bytes(1, static_cast<char>(index)) + bmpfile::text(number);
}

Bytes flagWrite(int index, bool value) {
    return Bytes{static_cast<char>(index), static_cast<char>(value ? 1 : 0)};
}

Bytes textWrite(const Bytes& value) {
    return Bytes(1, 2) + text(value);
}

// The 8 stands where the other writes have their key index; section, key and value follow as
// texts, so the names are free.
Bytes rawWrite(const Bytes& section, const Bytes& key, const Bytes& value) {
    return Bytes(1, 8) + text(section) + text(key) + text(value);
}

void writeWrites(const fs::path& dir) {
    // Several of these would not come back from a plain name=value line as ReferenceLayout reads
    // it: outer blanks are trimmed, a matching pair of quotes comes off, a line break splits the
    // line, and the key x=y is split at its own =. The lowest int32_t is written as -2147483647 -
    // 1 because 2147483648 does not fit an int.
    const Bytes sequences[] = {
        Bytes(1, 3) + numberWrite(0, 50) + textWrite("quarn4.bmp") + flagWrite(4, false) +
            numberWrite(7, -1),
        Bytes(1, 1) + textWrite("  padded  "),
        Bytes(1, 2) + textWrite("\"quoted\"") + numberWrite(3, 65626),
        Bytes(1, 1) + textWrite("line\nbreak"),
        Bytes(1, 2) + rawWrite("New Section", "Key", "value") + rawWrite(" Input ", "x=y", "v"),
        Bytes(1, 1) + rawWrite("S", Bytes(130, 'k'), Bytes(300, 'v')),
        Bytes(1, 3) + numberWrite(6, 2147483647) + numberWrite(1, -2147483647 - 1) +
            flagWrite(5, true) + flagWrite(5, false),
    };
    int n = 0;
    for (const Bytes& sequence : sequences) {
        for (const auto& file : settingsFiles) {
            // The sequence number keeps the names apart, as in writes0-empty, since each sequence
            // is put in front of every settings file.
            writeFile(dir / ("writes" + std::to_string(n) + "-" + file[0]), sequence + file[1]);
        }
        ++n;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    // Qt's image writers are plugins, which are found through the application object.
    QCoreApplication application(argc, argv);
    const fs::path root = argv[1];
    // The directories must exist before the writers run, as an ofstream creates none. Ones already
    // there are no error, so a second run replaces the seeds of the same names and leaves other
    // files alone.
    for (const char* corpus : {"picture", "settings_read", "settings_write"}) {
        fs::create_directories(root / corpus);
    }
    writePictures(root / "picture");
    writeSettings(root / "settings_read");
    writeWrites(root / "settings_write");
    return 0;
}
