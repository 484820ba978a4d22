// Reads Windows bitmap (BMP) files for the layer's bitmaps, in plain C++ without Qt. Covers 1-, 4-
// and 8-bit palettes, RLE4 and RLE8, 16-bit 555 and 565, 24-bit and 32-bit pictures, bottom-up
// and top-down, with the OS/2 1.x header and the Windows headers of 40, 52, 56, 108 and 124 bytes.
// Pixels with an alpha channel (a header of 56 bytes or more with bit fields and a non-zero alpha
// mask) come laid over black, as the layer shows every transparent picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A whole decoded picture: Width x Height pixels 0xFFRRGGBB (the display's 32-bit format, no
// alpha: transparent pixels are already over black), top row first, rows Width pixels apart.
struct BmpImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
};

// Decodes one BMP file row by row while holding about one row, so that a caller can shrink a
// large picture as it is read. Open reads and checks the headers and the palette; a file whose
// headers promise more pixel data than it holds is refused there, before anything of the
// picture's size is allocated. Every failure is reported as false with a message in error; no
// input makes the decoder crash.
class BmpDecoder {
public:
    // Receives each row exactly once: y counts from the top, row holds Width() pixels and is
    // valid only during the call. Rows come in the file's order, so a bottom-up file delivers its
    // bottom row first. Returning false stops the decoding.
    using RowSink = std::function<bool(int y, const uint32_t* row)>;

    BmpDecoder();
    ~BmpDecoder();
    BmpDecoder(const BmpDecoder&) = delete;
    BmpDecoder& operator=(const BmpDecoder&) = delete;

    bool Open(const std::string& path, std::string& error);
    // As Open, for a file already in memory.
    bool OpenBytes(std::vector<uint8_t> bytes, std::string& error);

    // The picture's size after a successful Open; 0 before.
    int Width() const;
    int Height() const;
    // True when Open has checked all that can go wrong, so that reading the pixels can fail
    // only if the file changes in between: pictures of 16 bits and more, uncompressed.
    bool PixelsCheckedByOpen() const;

    // Decodes the pixels once per Open. Fails, among others, on pixel data that ends early, a
    // palette index beyond the stored palette, and RLE runs or escapes that leave the picture.
    bool ReadRows(const RowSink& sink, std::string& error);
    // Decodes straight into caller memory: row y starts at pixels + y * stride (in pixels) and
    // receives Width() pixels. Rows that were written before a failure keep their pixels.
    bool ReadInto(uint32_t* pixels, std::ptrdiff_t stride, std::string& error);
    // Makes the pixels readable once more from the file already open, so that a check pass over
    // them does not cost a second Open. Does nothing before a successful Open.
    void Rewind();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Decodes a whole file into out. Also fails, without throwing, when the pixels cannot be
// allocated. out is left empty on failure.
bool ReadBmpFile(const std::string& path, BmpImage& out, std::string& error);
bool ReadBmpBytes(std::vector<uint8_t> bytes, BmpImage& out, std::string& error);
