#include "platform/picture/BmpReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

namespace {

constexpr uint32_t BiRgb = 0;
constexpr uint32_t BiRle8 = 1;
constexpr uint32_t BiRle4 = 2;
constexpr uint32_t BiBitfields = 3;
constexpr uint32_t BiAlphaBitfields = 6;

constexpr int MaxSide = 32767;
constexpr size_t FileHeaderSize = 14;
constexpr uint32_t CoreHeaderSize = 12; // OS/2 1.x
constexpr uint32_t InfoHeaderSize = 40;
// The 56-byte header is the first with room for the alpha mask; the larger ones keep it there.
constexpr size_t AlphaMaskOffset = 52;
constexpr uint32_t AlphaHeaderSize = AlphaMaskOffset + 4;
constexpr uint32_t LargestHeaderSize = 124;
constexpr size_t MaskBytes = 12;
constexpr size_t ReadChunk = size_t{1} << 20;
constexpr uint32_t Opaque = 0xFF000000u;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// The file's bytes, read in large chunks: the decoder takes a header, a row or a single RLE byte
// at a time, and a call to the stream per byte or per small row would dominate the decoding of a
// large picture. A file already in memory is served from the same buffer without reading.
class ByteSource {
public:
    bool OpenFile(const std::string& path, std::string& error) {
        // The path is UTF-8 on every system; going through u8string keeps it so on Windows too.
        const std::filesystem::path name(std::u8string(path.begin(), path.end()));
        // Opening a FIFO waits for a writer that may never come, before any window is up, and
        // a device has no end: only a regular file (or a link to one) is a picture file.
        std::error_code statusError;
        if (!std::filesystem::is_regular_file(name, statusError)) {
            return fail(error, statusError ? "cannot open the file" : "not a regular file");
        }
        file_.open(name, std::ios::binary);
        if (!file_) {
            return fail(error, "cannot open the file");
        }
        file_.seekg(0, std::ios::end);
        const std::streamoff size = file_.tellg();
        file_.seekg(0, std::ios::beg);
        if (size < 0 || !file_) {
            return fail(error, "cannot read the file");
        }
        size_ = static_cast<uint64_t>(size);
        isFile_ = true;
        return true;
    }

    void OpenMemory(std::vector<uint8_t> bytes) {
        buffer_ = std::move(bytes);
        size_ = buffer_.size();
        end_ = buffer_.size();
    }

    uint64_t Size() const { return size_; }

    // The next n bytes, or nullptr when the file ends before them. The pointer stays valid until
    // the next call.
    const uint8_t* Take(size_t n) {
        if (end_ - pos_ < n && !fill(n)) {
            return nullptr;
        }
        const uint8_t* bytes = buffer_.data() + pos_;
        pos_ += n;
        return bytes;
    }

    // The next byte, or -1 at the end of the file.
    int Byte() {
        if (pos_ == end_ && !fill(1)) {
            return -1;
        }
        return buffer_[pos_++];
    }

    bool Seek(uint64_t offset) {
        if (offset > size_) {
            return false;
        }
        if (offset >= bufferStart_ && offset - bufferStart_ <= end_) {
            pos_ = static_cast<size_t>(offset - bufferStart_);
            return true;
        }
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
        bufferStart_ = offset;
        pos_ = end_ = 0;
        return static_cast<bool>(file_);
    }

private:
    bool fill(size_t n) {
        if (!isFile_) {
            return false;
        }
        const size_t rest = end_ - pos_;
        const uint64_t left = size_ - (bufferStart_ + end_);
        if (n - rest > left) {
            return false; // never allocate for bytes the file does not have
        }
        if (rest > 0) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, rest);
        }
        bufferStart_ += pos_;
        pos_ = 0;
        end_ = rest;
        const size_t wanted = std::max(n, static_cast<size_t>(std::min<uint64_t>(
                                              rest + left, std::max<size_t>(ReadChunk, n))));
        if (buffer_.size() < wanted) {
            buffer_.resize(wanted);
        }
        file_.read(reinterpret_cast<char*>(buffer_.data() + end_),
                   static_cast<std::streamsize>(buffer_.size() - end_));
        end_ += static_cast<size_t>(file_.gcount());
        return end_ >= n;
    }

    std::ifstream file_;
    bool isFile_ = false;
    uint64_t size_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t bufferStart_ = 0; // file offset of buffer_[0]
    size_t pos_ = 0;
    size_t end_ = 0;
};

// One colour channel of a 16- or 32-bit pixel: a contiguous run of bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

bool makeChannel(uint32_t mask, Channel& channel) {
    if (mask == 0) {
        return false;
    }
    const int shift = std::countr_zero(mask);
    const uint32_t field = mask >> shift;
    if ((field & (field + 1)) != 0) {
        return false;
    }
    channel = Channel{mask, shift, std::popcount(mask)};
    return true;
}

// Widens a channel value to 8 bits, so that its largest value becomes 255. Up to 8 bits the high
// bits are repeated into the low ones, as ImageMagick reads 5-, 6- and 8-bit channels, so the
// usual 555, 565 and 888 files decode to its values exactly; wider channels are rounded, since
// keeping only their top bits would darken them.
uint8_t widen(uint32_t value, int bits) {
    if (bits > 8) {
        const uint64_t top = (uint64_t{1} << bits) - 1;
        return static_cast<uint8_t>((uint64_t{value} * 510 + top) / (2 * top));
    }
    uint32_t wide = 0;
    for (int filled = 0; filled < 8; filled += bits) {
        wide |= (value << (8 - bits)) >> filled;
    }
    return static_cast<uint8_t>(wide);
}

uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return Opaque | red << 16 | green << 8 | blue;
}

uint32_t channelsToPixel(uint32_t value, const Channel& r, const Channel& g, const Channel& b) {
    return rgb(widen((value & r.mask) >> r.shift, r.bits),
               widen((value & g.mask) >> g.shift, g.bits),
               widen((value & b.mask) >> b.shift, b.bits));
}

// A pixel 0xAARRGGBB laid over black, made opaque. The arithmetic is Qt's premultiplication,
// through which every other format's transparent pixels reach black, so that a BMP and a PNG of
// one picture show the same pixels.
uint32_t overBlack(uint32_t argb) {
    const uint32_t a = argb >> 24;
    uint32_t redBlue = (argb & 0xFF00FFu) * a;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    uint32_t green = ((argb >> 8) & 0xFFu) * a;
    green = (green + ((green >> 8) & 0xFFu) + 0x80u) & 0xFF00u;
    return Opaque | redBlue | green;
}

uint32_t channelsOverBlack(uint32_t value, const Channel& r, const Channel& g, const Channel& b,
                           const Channel& a) {
    const uint32_t alpha = widen((value & a.mask) >> a.shift, a.bits);
    return overBlack((channelsToPixel(value, r, g, b) & ~Opaque) | alpha << 24);
}

// Where decoded rows go: a row buffer handed to the caller's sink, or the caller's memory.
class RowTarget {
public:
    virtual ~RowTarget() = default;
    virtual uint32_t* Row(int y) = 0;
    // False stops the decoding.
    virtual bool Done(int y, const uint32_t* row) = 0;
};

class SinkTarget : public RowTarget {
public:
    SinkTarget(int width, const BmpDecoder::RowSink& sink) : row_(width), sink_(sink) {}
    uint32_t* Row(int) override { return row_.data(); }
    bool Done(int y, const uint32_t* row) override { return sink_(y, row); }

private:
    std::vector<uint32_t> row_;
    const BmpDecoder::RowSink& sink_;
};

class MemoryTarget : public RowTarget {
public:
    MemoryTarget(uint32_t* pixels, std::ptrdiff_t stride) : pixels_(pixels), stride_(stride) {}
    uint32_t* Row(int y) override { return pixels_ + y * stride_; }
    bool Done(int, const uint32_t*) override { return true; }

private:
    uint32_t* pixels_;
    std::ptrdiff_t stride_;
};

const char* const Stopped = "the decoding was stopped by the reader of the rows";

} // namespace

struct BmpDecoder::Impl {
    enum class State { Closed, Opened, Used };

    ByteSource source;
    State state = State::Closed;
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = BiRgb;
    uint64_t pixelOffset = 0;
    size_t stride = 0;
    // Entries beyond the stored palette stay 0, which no decoded pixel can be (they are opaque).
    std::array<uint32_t, 256> palette{};
    int paletteCount = 0;
    Channel red, green, blue;
    // Only a non-zero alpha mask in a header of 56 bytes or more gives the pixels an alpha channel.
    Channel alpha;
    bool hasAlpha = false;
    bool plain32 = false;      // 32-bit with the 888 layout: no per-channel work
    bool plainAlpha32 = false; // 32-bit with the 8888 layout, alpha on top
    std::vector<uint32_t> table16;

    bool Open(std::string& error);
    bool ReadHeaders(std::string& error);
    bool SetUpChannels(uint32_t masks[4], std::string& error);
    bool ReadPalette(uint64_t paletteStart, uint32_t colorsUsed, size_t entrySize,
                     std::string& error);
    bool CheckPixelData(std::string& error) const;
    bool Ready(std::string& error) const;
    bool Decode(RowTarget& target, std::string& error);
    bool DecodePlain(RowTarget& target, std::string& error);
    bool DecodeRle(RowTarget& target, std::string& error);
    bool ConvertRow(const uint8_t* raw, uint32_t* out, std::string& error) const;
    bool BadIndex(const uint32_t* out, std::string& error) const;

    int RowY(int fileRow) const { return topDown ? fileRow : height - 1 - fileRow; }
};

bool BmpDecoder::Impl::Open(std::string& error) {
    if (ReadHeaders(error)) {
        state = State::Opened;
        return true;
    }
    width = height = 0;
    return false;
}

bool BmpDecoder::Impl::ReadHeaders(std::string& error) {
    const uint8_t* fileHeader = source.Take(FileHeaderSize);
    if (fileHeader == nullptr) {
        return fail(error, "the file ends inside the BMP file header");
    }
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') {
        return fail(error, "not a BMP file: the signature is not \"BM\"");
    }
    pixelOffset = le32(fileHeader + 10);

    const uint8_t* sizeField = source.Take(4);
    if (sizeField == nullptr) {
        return fail(error, "the file ends inside the bitmap header");
    }
    const uint32_t headerSize = le32(sizeField);
    if (headerSize != CoreHeaderSize && headerSize != InfoHeaderSize && headerSize != 52 &&
        headerSize != 56 && headerSize != 108 && headerSize != LargestHeaderSize) {
        return fail(error, "unsupported bitmap header size " + std::to_string(headerSize));
    }
    uint8_t header[LargestHeaderSize] = {};
    std::memcpy(header, sizeField, 4);
    const uint8_t* rest = source.Take(headerSize - 4);
    if (rest == nullptr) {
        return fail(error, "the file ends inside the bitmap header");
    }
    std::memcpy(header + 4, rest, headerSize - 4);

    int64_t fileWidth = 0;
    int64_t fileHeight = 0;
    uint32_t colorsUsed = 0;
    size_t entrySize = 4;
    uint32_t masks[4] = {};
    if (headerSize == CoreHeaderSize) {
        fileWidth = le16(header + 4);
        fileHeight = le16(header + 6);
        bitCount = le16(header + 10);
        compression = BiRgb;
        entrySize = 3;
        if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) {
            return fail(error,
                        "unsupported bit count " + std::to_string(bitCount) + " in an OS/2 header");
        }
    } else {
        fileWidth = static_cast<int32_t>(le32(header + 4));
        fileHeight = static_cast<int32_t>(le32(header + 8));
        bitCount = le16(header + 14);
        compression = le32(header + 16);
        colorsUsed = le32(header + 32);
        if (compression == BiBitfields || compression == BiAlphaBitfields) {
            const uint8_t* maskBytes = header + InfoHeaderSize;
            if (headerSize == InfoHeaderSize) {
                maskBytes = source.Take(MaskBytes);
                if (maskBytes == nullptr) {
                    return fail(error, "the file ends inside the colour masks");
                }
            }
            for (int i = 0; i < 3; ++i) {
                masks[i] = le32(maskBytes + 4 * i);
            }
            if (headerSize >= AlphaHeaderSize) {
                masks[3] = le32(header + AlphaMaskOffset);
            }
        }
    }

    if (fileWidth <= 0) {
        return fail(error, "the picture width " + std::to_string(fileWidth) + " is not positive");
    }
    if (fileHeight == 0) {
        return fail(error, "the picture height is 0");
    }
    if (fileHeight == INT32_MIN) {
        return fail(error, "the picture height " + std::to_string(fileHeight) + " is invalid");
    }
    topDown = fileHeight < 0;
    fileHeight = topDown ? -fileHeight : fileHeight;
    if (fileWidth > MaxSide || fileHeight > MaxSide) {
        return fail(error, "the picture size " + std::to_string(fileWidth) + " x " +
                               std::to_string(fileHeight) + " is above " + std::to_string(MaxSide) +
                               " on a side");
    }

    const bool known =
        (compression == BiRgb && (bitCount == 1 || bitCount == 4 || bitCount == 8 ||
                                  bitCount == 16 || bitCount == 24 || bitCount == 32)) ||
        (compression == BiRle8 && bitCount == 8) || (compression == BiRle4 && bitCount == 4) ||
        (compression == BiBitfields && (bitCount == 16 || bitCount == 32)) ||
        // A header without the alpha mask's place leaves no alpha mask to use.
        (compression == BiAlphaBitfields && headerSize >= AlphaHeaderSize &&
         (bitCount == 16 || bitCount == 32));
    if (!known) {
        return fail(error, "unsupported compression " + std::to_string(compression) +
                               " with bit count " + std::to_string(bitCount));
    }

    if ((bitCount == 16 || bitCount == 32) && !SetUpChannels(masks, error)) {
        return false;
    }
    const uint64_t paletteStart =
        FileHeaderSize + headerSize +
        (headerSize == InfoHeaderSize && compression == BiBitfields ? MaskBytes : 0);
    if (pixelOffset < paletteStart) {
        return fail(error, "the pixel data offset " + std::to_string(pixelOffset) +
                               " lies inside the headers");
    }
    if (bitCount <= 8 && !ReadPalette(paletteStart, colorsUsed, entrySize, error)) {
        return false;
    }
    width = static_cast<int>(fileWidth);
    height = static_cast<int>(fileHeight);
    stride = static_cast<size_t>((uint64_t{static_cast<uint32_t>(width)} * bitCount + 31) / 32 * 4);
    return CheckPixelData(error);
}

bool BmpDecoder::Impl::SetUpChannels(uint32_t masks[4], std::string& error) {
    if (compression == BiRgb) {
        masks[0] = bitCount == 16 ? 0x7C00u : 0xFF0000u;
        masks[1] = bitCount == 16 ? 0x03E0u : 0x00FF00u;
        masks[2] = bitCount == 16 ? 0x001Fu : 0x0000FFu;
    }
    const uint64_t room = (uint64_t{1} << bitCount) - 1;
    if (!makeChannel(masks[0], red) || !makeChannel(masks[1], green) ||
        !makeChannel(masks[2], blue) || masks[0] > room || masks[1] > room || masks[2] > room) {
        return fail(error, "the colour masks are not runs of bits within the pixel");
    }
    if ((masks[0] & masks[1]) != 0 || (masks[0] & masks[2]) != 0 || (masks[1] & masks[2]) != 0) {
        return fail(error, "the colour masks overlap");
    }
    hasAlpha = masks[3] != 0;
    if (hasAlpha) {
        if (!makeChannel(masks[3], alpha) || masks[3] > room) {
            return fail(error, "the alpha mask is not a run of bits within the pixel");
        }
        if ((masks[3] & (masks[0] | masks[1] | masks[2])) != 0) {
            return fail(error, "the alpha mask overlaps the colour masks");
        }
    }
    const bool rgb888 = masks[0] == 0xFF0000u && masks[1] == 0xFF00u && masks[2] == 0xFFu;
    plain32 = bitCount == 32 && rgb888 && !hasAlpha;
    plainAlpha32 = bitCount == 32 && rgb888 && masks[3] == 0xFF000000u;
    if (bitCount == 16) {
        table16.resize(65536);
        for (uint32_t value = 0; value < 65536; ++value) {
            table16[value] = hasAlpha ? channelsOverBlack(value, red, green, blue, alpha)
                                      : channelsToPixel(value, red, green, blue);
        }
    }
    return true;
}

// The palette follows the headers; its stored entries are those the header counts (all that the
// bit count can address when it counts none) and that fit before the pixels.
bool BmpDecoder::Impl::ReadPalette(uint64_t paletteStart, uint32_t colorsUsed, size_t entrySize,
                                   std::string& error) {
    const uint32_t full = 1u << bitCount;
    uint64_t count = colorsUsed == 0 ? full : std::min(colorsUsed, full);
    count = std::min<uint64_t>(count, (pixelOffset - paletteStart) / entrySize);
    if (count == 0) {
        return fail(error, "the palette is empty");
    }
    const uint8_t* entries = source.Take(static_cast<size_t>(count * entrySize));
    if (entries == nullptr) {
        return fail(error, "the file ends inside the palette");
    }
    paletteCount = static_cast<int>(count);
    for (int i = 0; i < paletteCount; ++i) {
        const uint8_t* entry = entries + i * entrySize;
        palette[i] = rgb(entry[2], entry[1], entry[0]);
    }
    return true;
}

// Uncompressed pixels have a known length, so a short file is refused here, before anything of
// the picture's size is allocated. Run-length data can only be checked while it is decoded.
bool BmpDecoder::Impl::CheckPixelData(std::string& error) const {
    if (compression == BiRle4 || compression == BiRle8) {
        if (pixelOffset >= source.Size()) {
            return fail(error, "the file holds no pixel data");
        }
        return true;
    }
    const uint64_t needed = pixelOffset + uint64_t{stride} * static_cast<uint64_t>(height);
    if (needed > source.Size()) {
        return fail(error, "the pixel data is shorter than the header promises: the file has " +
                               std::to_string(source.Size()) + " bytes, the picture needs " +
                               std::to_string(needed));
    }
    return true;
}

bool BmpDecoder::Impl::Ready(std::string& error) const {
    if (state == State::Opened) {
        return true;
    }
    return fail(error, state == State::Closed ? "no BMP file is open"
                                              : "the pixels have been read already");
}

bool BmpDecoder::Impl::Decode(RowTarget& target, std::string& error) {
    state = State::Used;
    if (!source.Seek(pixelOffset)) {
        return fail(error, "the pixel data cannot be reached");
    }
    return compression == BiRle4 || compression == BiRle8 ? DecodeRle(target, error)
                                                          : DecodePlain(target, error);
}

bool BmpDecoder::Impl::DecodePlain(RowTarget& target, std::string& error) {
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const uint8_t* raw = source.Take(stride);
        if (raw == nullptr) {
            return fail(error, "the pixel data ends early");
        }
        const int y = RowY(fileRow);
        uint32_t* out = target.Row(y);
        if (!ConvertRow(raw, out, error)) {
            return false;
        }
        if (!target.Done(y, out)) {
            return fail(error, Stopped);
        }
    }
    return true;
}

bool BmpDecoder::Impl::BadIndex(const uint32_t* out, std::string& error) const {
    const auto bad = std::find(out, out + width, 0u);
    return fail(error, "pixel " + std::to_string(bad - out) +
                           " of a row uses a colour beyond the palette's " +
                           std::to_string(paletteCount) + " entries");
}

bool BmpDecoder::Impl::ConvertRow(const uint8_t* raw, uint32_t* out, std::string& error) const {
    const int w = width;
    switch (bitCount) {
    case 1:
    case 4:
    case 8: {
        uint32_t missing = 0;
        for (int x = 0; x < w; ++x) {
            unsigned index = 0;
            if (bitCount == 8) {
                index = raw[x];
            } else if (bitCount == 4) {
                index = (raw[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0xFu;
            } else {
                index = (raw[x >> 3] >> (7 - (x & 7))) & 1u;
            }
            out[x] = palette[index];
            missing |= out[x] == 0 ? 1u : 0u;
        }
        return missing == 0 || BadIndex(out, error);
    }
    case 16:
        for (int x = 0; x < w; ++x) {
            out[x] = table16[le16(raw + 2 * x)];
        }
        return true;
    case 24: {
        int x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Four pixels from three words: byte loads alone make this the slowest step of
            // reading a large true-colour file.
            for (; x + 4 <= w; x += 4) {
                uint32_t word[3];
                std::memcpy(word, raw + 3 * x, sizeof word);
                out[x] = Opaque | (word[0] & 0xFFFFFFu);
                out[x + 1] = Opaque | word[0] >> 24 | (word[1] & 0xFFFFu) << 8;
                out[x + 2] = Opaque | word[1] >> 16 | (word[2] & 0xFFu) << 16;
                out[x + 3] = Opaque | word[2] >> 8;
            }
        }
        for (; x < w; ++x) {
            const uint8_t* p = raw + 3 * x;
            out[x] = rgb(p[2], p[1], p[0]);
        }
        return true;
    }
    default:
        if (plain32) {
            for (int x = 0; x < w; ++x) {
                out[x] = le32(raw + 4 * x) | Opaque;
            }
        } else if (plainAlpha32) {
            for (int x = 0; x < w; ++x) {
                out[x] = overBlack(le32(raw + 4 * x));
            }
        } else if (hasAlpha) {
            for (int x = 0; x < w; ++x) {
                out[x] = channelsOverBlack(le32(raw + 4 * x), red, green, blue, alpha);
            }
        } else {
            for (int x = 0; x < w; ++x) {
                out[x] = channelsToPixel(le32(raw + 4 * x), red, green, blue);
            }
        }
        return true;
    }
}

// Run-length data moves a cursor through the picture in file order. Pixels that no run reaches
// (skipped by a delta, an early end of line or an early end of the picture) keep palette index
// 0, as ImageMagick and Windows decoders leave them. Since the cursor never moves back, one row
// at a time is enough.
bool BmpDecoder::Impl::DecodeRle(RowTarget& target, std::string& error) {
    const bool nibbles = compression == BiRle4;
    // ImageMagick encodes the padding of each row too, as pixels beyond the width. Runs may
    // therefore reach the end of the padded row; what lies beyond the width is dropped.
    const int rowLimit = static_cast<int>(nibbles ? stride * 2 : stride);
    const uint32_t blank = palette[0];
    int fileRow = 0;
    int x = 0;
    uint32_t* row = nullptr;

    auto startRow = [&] {
        row = target.Row(RowY(fileRow));
        std::fill(row, row + width, blank);
    };
    auto endRow = [&] {
        const bool more = target.Done(RowY(fileRow), row);
        ++fileRow;
        x = 0;
        if (fileRow < height) {
            startRow();
        }
        return more;
    };
    auto put = [&](unsigned index) {
        if (x < width) {
            row[x] = palette[index];
            if (palette[index] == 0) {
                return false;
            }
        }
        ++x;
        return true;
    };
    auto badIndex = [&](unsigned index) {
        return fail(error, "a run uses colour " + std::to_string(index) + " beyond the palette's " +
                               std::to_string(paletteCount) + " entries");
    };
    auto overrun = [&](int count) {
        if (fileRow >= height) {
            return !fail(error, "a run lies beyond the last row");
        }
        if (count > rowLimit - x) {
            return !fail(error, "a run of " + std::to_string(count) + " pixels at column " +
                                    std::to_string(x) + " overruns the row");
        }
        return false;
    };

    startRow();
    for (;;) {
        const int count = source.Byte();
        if (count < 0) {
            break;
        }
        const int second = source.Byte();
        if (second < 0) {
            break;
        }
        if (count > 0) {
            if (overrun(count)) {
                return false;
            }
            const auto value = static_cast<unsigned>(second);
            const unsigned high = nibbles ? value >> 4 : value;
            const unsigned low = nibbles ? value & 0xFu : value;
            for (int i = 0; i < count; ++i) {
                const unsigned index = (i & 1) != 0 ? low : high;
                if (!put(index)) {
                    return badIndex(index);
                }
            }
        } else if (second == 0) {
            if (fileRow >= height) {
                return fail(error, "an end of line lies beyond the last row");
            }
            if (!endRow()) {
                return fail(error, Stopped);
            }
        } else if (second == 1) {
            while (fileRow < height) {
                if (!endRow()) {
                    return fail(error, Stopped);
                }
            }
            return true;
        } else if (second == 2) {
            const int dx = source.Byte();
            const int dy = source.Byte();
            if (dx < 0 || dy < 0) {
                break;
            }
            const int newX = x + dx;
            const int newRow = fileRow + dy;
            if (newX > rowLimit || newRow > height || (newRow == height && newX > 0)) {
                return fail(error, "a delta moves outside the picture");
            }
            while (fileRow < newRow) {
                if (!endRow()) {
                    return fail(error, Stopped);
                }
            }
            x = newX;
        } else {
            // An absolute run: second pixels given one by one, padded to an even byte count.
            if (overrun(second)) {
                return false;
            }
            const int bytes = nibbles ? (second + 1) / 2 : second;
            const uint8_t* data = source.Take(static_cast<size_t>(bytes + (bytes & 1)));
            if (data == nullptr) {
                break;
            }
            for (int i = 0; i < second; ++i) {
                const unsigned index =
                    nibbles ? (data[i / 2] >> ((i & 1) != 0 ? 0 : 4)) & 0xFu : data[i];
                if (!put(index)) {
                    return badIndex(index);
                }
            }
        }
    }
    // The data ended without an end of picture: that is only whole when every pixel was given.
    if (fileRow == height - 1 && x >= width) {
        if (!endRow()) {
            return fail(error, Stopped);
        }
    }
    if (fileRow < height) {
        return fail(error, "the run-length data ends early");
    }
    return true;
}

BmpDecoder::BmpDecoder() : impl_(std::make_unique<Impl>()) {}

BmpDecoder::~BmpDecoder() = default;

bool BmpDecoder::Open(const std::string& path, std::string& error) {
    impl_ = std::make_unique<Impl>();
    return impl_->source.OpenFile(path, error) && impl_->Open(error);
}

bool BmpDecoder::OpenBytes(std::vector<uint8_t> bytes, std::string& error) {
    impl_ = std::make_unique<Impl>();
    impl_->source.OpenMemory(std::move(bytes));
    return impl_->Open(error);
}

int BmpDecoder::Width() const {
    return impl_->width;
}

int BmpDecoder::Height() const {
    return impl_->height;
}

bool BmpDecoder::PixelsCheckedByOpen() const {
    // Without a palette and without run-length codes every byte sequence of the checked length
    // is a picture.
    return impl_->state == Impl::State::Opened && impl_->bitCount >= 16 &&
           (impl_->compression == BiRgb || impl_->compression == BiBitfields ||
            impl_->compression == BiAlphaBitfields);
}

bool BmpDecoder::ReadRows(const RowSink& sink, std::string& error) {
    if (!impl_->Ready(error)) {
        return false;
    }
    SinkTarget target(impl_->width, sink);
    return impl_->Decode(target, error);
}

bool BmpDecoder::ReadInto(uint32_t* pixels, std::ptrdiff_t stride, std::string& error) {
    if (!impl_->Ready(error)) {
        return false;
    }
    MemoryTarget target(pixels, stride);
    return impl_->Decode(target, error);
}

void BmpDecoder::Rewind() {
    // Decode seeks to the pixel data itself, so the state is all that a second pass needs.
    if (impl_->state == Impl::State::Used) {
        impl_->state = Impl::State::Opened;
    }
}

namespace {

bool readAll(BmpDecoder& decoder, BmpImage& out, std::string& error) {
    const size_t count = static_cast<size_t>(decoder.Width()) * decoder.Height();
    try {
        out.Pixels.resize(count);
    } catch (const std::bad_alloc&) {
        return fail(error, "not enough memory for a " + std::to_string(decoder.Width()) + " x " +
                               std::to_string(decoder.Height()) + " picture");
    }
    if (!decoder.ReadInto(out.Pixels.data(), decoder.Width(), error)) {
        out.Pixels = {};
        return false;
    }
    out.Width = decoder.Width();
    out.Height = decoder.Height();
    return true;
}

} // namespace

bool ReadBmpFile(const std::string& path, BmpImage& out, std::string& error) {
    out = BmpImage{};
    BmpDecoder decoder;
    return decoder.Open(path, error) && readAll(decoder, out, error);
}

bool ReadBmpBytes(std::vector<uint8_t> bytes, BmpImage& out, std::string& error) {
    out = BmpImage{};
    BmpDecoder decoder;
    return decoder.OpenBytes(std::move(bytes), error) && readAll(decoder, out, error);
}
