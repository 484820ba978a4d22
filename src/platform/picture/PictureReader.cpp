#include "platform/picture/PictureReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

namespace {

constexpr int MaxSide = 32767;
constexpr uint32_t Opaque = 0xFF000000u;
// Qt refuses by default to allocate more than 128 MB for a picture. The largest picture the
// layer takes, 32767 x 32767 at the 8 bytes a pixel of a 16-bit PNG, needs 8191 MB; what a file
// may claim is bounded by the checks of this reader instead.
constexpr int AllocationLimitMb = 8192;
// Rows converted at a time for formats that are not already 32-bit.
constexpr int ChunkRows = 64;

// The densest that each format's coding can be, as pixels (or, for PNG, bytes of filtered
// rows) per byte of file: deflate codes at most 258 bytes in 2 bits; a Huffman-coded JPEG needs
// at least one bit for every 8 x 8 block; a GIF's LZW code of 12 bits stands for at most 4096
// pixels. Formats without such a bound (WebP, TIFF and the rest) may reach the deflate ratio
// above the slack, which every picture up to 16 megapixels has whatever its file.
constexpr uint64_t DeflateRatio = 1032;
constexpr uint64_t JpegPixelsPerByte = 512;
constexpr uint64_t GifPixelsPerByte = 2731;
constexpr uint64_t SlackPixels = uint64_t{1} << 24;

enum class Kind { Bmp, Png, Jpeg, Gif, Other };

bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

Kind kindOf(const QByteArray& head) {
    if (head.startsWith("BM")) {
        return Kind::Bmp;
    }
    if (head.startsWith("\x89PNG\r\n\x1A\n")) {
        return Kind::Png;
    }
    if (head.startsWith("\xFF\xD8\xFF")) {
        return Kind::Jpeg;
    }
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        return Kind::Gif;
    }
    return Kind::Other;
}

uint32_t be32(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The bytes of a PNG's filtered rows, from its header chunk; 0 when the header is not there, so
// that Qt's reader refuses the file with its own message.
uint64_t pngRowBytes(const QByteArray& head) {
    if (head.size() < 26 || head.mid(12, 4) != "IHDR") {
        return 0;
    }
    const uint64_t width = be32(head, 16);
    const uint64_t height = be32(head, 20);
    const int depth = static_cast<uint8_t>(head[24]);
    const int channels =
        std::array<int, 7>{1, 0, 3, 1, 2, 0, 4}[std::min<int>(static_cast<uint8_t>(head[25]), 6)];
    return height * (1 + (width * static_cast<uint64_t>(depth * channels) + 7) / 8);
}

// True when the file's length is enough for what its header claims.
bool holdsItsPixels(Kind kind, const QByteArray& head, uint64_t pixels, uint64_t fileSize) {
    switch (kind) {
    case Kind::Png:
        return pngRowBytes(head) <= DeflateRatio * fileSize;
    case Kind::Jpeg:
        return pixels <= JpegPixelsPerByte * fileSize;
    case Kind::Gif:
        return pixels <= GifPixelsPerByte * fileSize + SlackPixels;
    default:
        return pixels <= DeflateRatio * fileSize || pixels <= SlackPixels;
    }
}

// The JPEG decoder reads a file cut short as if its missing part were grey, and jumps over bytes
// between segments with no more than a warning. So the file's segments are walked here: each
// one must follow the last, and the picture must end with its end marker after a scan.
bool checkJpeg(const QByteArray& bytes, std::string& error) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const auto size = static_cast<size_t>(bytes.size());
    const auto cut = [&] { return fail(error, "the JPEG file ends before its picture does"); };
    size_t at = 2;
    bool frame = false;
    bool scan = false;
    for (;;) {
        if (at >= size) {
            return cut();
        }
        if (data[at] != 0xFF) {
            return fail(error, "the JPEG file has bytes between its segments at offset " +
                                   std::to_string(at));
        }
        while (at < size && data[at] == 0xFF) {
            ++at;
        }
        if (at >= size) {
            return cut();
        }
        const uint8_t marker = data[at++];
        if (marker == 0xD9) {
            return scan || fail(error, "the JPEG file ends before any of its scans");
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;
        }
        if (marker == 0x00 || marker == 0xD8) {
            return fail(error,
                        "the JPEG file has a misplaced marker at offset " + std::to_string(at - 1));
        }
        if (size - at < 2) {
            return cut();
        }
        const size_t length = size_t{data[at]} << 8 | data[at + 1];
        if (length < 2) {
            return fail(error, "a JPEG segment has the length " + std::to_string(length));
        }
        if (size - at < length) {
            return cut();
        }
        frame |=
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        at += length;
        if (marker != 0xDA) {
            continue;
        }
        if (!frame) {
            return fail(error, "the JPEG file has a scan before its frame header");
        }
        scan = true;
        // The coded data escapes every 0xFF it holds as FF 00; restart markers lie inside it.
        for (;;) {
            const auto* next = static_cast<const uint8_t*>(std::memchr(data + at, 0xFF, size - at));
            if (next == nullptr || next + 1 >= data + size) {
                return cut();
            }
            at = static_cast<size_t>(next - data);
            const uint8_t after = data[at + 1];
            if (after == 0x00 || after == 0xFF || (after >= 0xD0 && after <= 0xD7)) {
                at += after == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
}

// Qt's GIF reader shows a first frame cut short with its missing part empty. The blocks are
// walked here up to the end of the first frame's data; what follows it is never read.
bool checkGif(const QByteArray& bytes, std::string& error) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const auto size = static_cast<size_t>(bytes.size());
    const auto cut = [&] { return fail(error, "the GIF file ends before its first picture does"); };
    const auto colourTable = [](uint8_t flags) {
        return (flags & 0x80) != 0 ? size_t{3} << ((flags & 7) + 1) : 0;
    };
    // A chain of sub-blocks, each led by its length, ended by an empty one.
    const auto subBlocks = [&](size_t& at) {
        for (;;) {
            if (at >= size) {
                return false;
            }
            const size_t length = data[at++];
            if (length == 0) {
                return true;
            }
            if (size - at < length) {
                return false;
            }
            at += length;
        }
    };
    if (size < 13) {
        return cut();
    }
    size_t at = 13 + colourTable(data[10]);
    for (;;) {
        if (at >= size) {
            return cut();
        }
        const uint8_t block = data[at++];
        if (block == 0x21) {
            if (++at > size || !subBlocks(at)) {
                return cut();
            }
        } else if (block == 0x2C) {
            if (size - at < 10) {
                return cut();
            }
            at += 9 + colourTable(data[at + 8]);
            // The LZW code size, then the coded pixels.
            if (++at > size || !subBlocks(at)) {
                return cut();
            }
            return true;
        } else {
            return fail(error, "the GIF file holds no picture");
        }
    }
}

// Converts the rows [y, y + count) of a picture in any format to opaque pixels over black.
QImage opaqueChunk(const QImage& image, int y, int count) {
    return image.copy(0, y, image.width(), count)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

struct PictureReader::Impl {
    QFile file;
    // The file's bytes, for the formats whose structure is checked before decoding.
    QByteArray bytes;
    QBuffer buffer;
    QImageReader reader;
    Kind kind = Kind::Other;
    int width = 0;
    int height = 0;
    bool decoded = false;
    bool decodedInto = false;
    QImage image;

    bool Read(std::string& error, QImage* target = nullptr) {
        if (target != nullptr) {
            // Qt's readers decode into the picture they are given when it already has the size
            // and format they would make, so the full-size picture is never held twice.
            image = std::move(*target);
        }
        const uchar* given = image.constBits();
        if (!reader.read(&image)) {
            image = QImage();
            return fail(error,
                        "the picture cannot be decoded: " + reader.errorString().toStdString());
        }
        // What is kept is the decoded picture; the file's bytes are not needed any more.
        reader.setDevice(nullptr);
        buffer.close();
        bytes = QByteArray();
        file.close();
        decoded = true;
        decodedInto = target != nullptr && image.constBits() == given;
        if (decodedInto) {
            image = QImage();
        }
        return true;
    }
};

PictureReader::PictureReader() : impl_(std::make_unique<Impl>()) {}

PictureReader::~PictureReader() = default;

bool PictureReader::Open(const std::string& path, bool& bmp, std::string& error) {
    bmp = false;
    Impl& d = *impl_;
    // The path is UTF-8 on every system; going through u8string keeps it so on Windows too.
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    // Opening a FIFO waits for a writer that may never come: only a regular file is a picture.
    std::error_code statusError;
    if (!std::filesystem::is_regular_file(name, statusError)) {
        return fail(error, statusError ? "cannot open the file" : "not a regular file");
    }
    d.file.setFileName(QString::fromStdString(path));
    if (!d.file.open(QIODevice::ReadOnly)) {
        return fail(error, "cannot open the file");
    }
    const QByteArray head = d.file.peek(32);
    d.kind = kindOf(head);
    if (d.kind == Kind::Bmp) {
        bmp = true;
        return fail(error, "a BMP file");
    }
    const auto fileSize = static_cast<uint64_t>(d.file.size());
    if (d.kind == Kind::Jpeg || d.kind == Kind::Gif) {
        d.bytes = d.file.readAll();
        d.file.close();
        if (static_cast<uint64_t>(d.bytes.size()) != fileSize) {
            return fail(error, "cannot read the file");
        }
        if (!(d.kind == Kind::Jpeg ? checkJpeg(d.bytes, error) : checkGif(d.bytes, error))) {
            return false;
        }
        d.buffer.setBuffer(&d.bytes);
        d.buffer.open(QIODevice::ReadOnly);
        d.reader.setDevice(&d.buffer);
    } else {
        d.reader.setDevice(&d.file);
    }
    d.reader.setDecideFormatFromContent(true);
    d.reader.setAllocationLimit(AllocationLimitMb);
    const QSize size = d.reader.size();
    if (!d.reader.canRead() || !size.isValid() || size.isEmpty()) {
        return fail(error,
                    "not a picture that can be read: " + d.reader.errorString().toStdString());
    }
    if (d.reader.format() == "bmp" || d.reader.format() == "dib") {
        // A bitmap without the "BM" signature is none that the BMP decoder would take.
        return fail(error, "a Windows bitmap without its signature");
    }
    const std::string claimed =
        std::to_string(size.width()) + " x " + std::to_string(size.height());
    if (size.width() > MaxSide || size.height() > MaxSide) {
        return fail(error, "the picture size " + claimed + " is above " + std::to_string(MaxSide) +
                               " on a side");
    }
    const uint64_t pixels = uint64_t(size.width()) * uint64_t(size.height());
    if (!holdsItsPixels(d.kind, head, pixels, fileSize)) {
        return fail(error, "the picture claims " + claimed + " pixels, more than a file of " +
                               std::to_string(fileSize) + " bytes can hold");
    }
    d.width = size.width();
    d.height = size.height();
    if (d.kind != Kind::Jpeg && !d.Read(error)) {
        return false;
    }
    if (d.decoded && d.image.size() != size) {
        return fail(error, "the decoded picture is not of the size its header gives");
    }
    return true;
}

int PictureReader::Width() const {
    return impl_->width;
}

int PictureReader::Height() const {
    return impl_->height;
}

bool PictureReader::Decode(int minWidth, int minHeight, std::string& error, QImage* target) {
    Impl& d = *impl_;
    if (d.decoded) {
        return true;
    }
    if (d.width == 0) {
        return fail(error, "no picture is open");
    }
    if (d.kind == Kind::Jpeg) {
        // The decoder reduces by M/8 (M from 1 to 8) at a fraction of the cost of a full decode,
        // averaging what it drops. The smallest reduction that still covers the target is taken;
        // the AND shrink makes the exact size from it.
        for (int eighths = 1; eighths < 8; ++eighths) {
            const int w = static_cast<int>((int64_t{d.width} * eighths + 7) / 8);
            const int h = static_cast<int>((int64_t{d.height} * eighths + 7) / 8);
            if (w >= minWidth && h >= minHeight) {
                d.reader.setScaledSize(QSize(w, h));
                break;
            }
        }
    }
    const bool whole = minWidth == d.width && minHeight == d.height;
    if (!d.Read(error, whole ? target : nullptr)) {
        return false;
    }
    if (d.decodedInto) {
        return true;
    }
    if (d.image.width() < minWidth || d.image.height() < minHeight) {
        return fail(error, "the decoded picture is smaller than asked for");
    }
    return true;
}

bool PictureReader::DecodedInto() const {
    return impl_->decodedInto;
}

int PictureReader::DecodedWidth() const {
    return impl_->image.width();
}

int PictureReader::DecodedHeight() const {
    return impl_->image.height();
}

void PictureReader::ReadRows(const RowSink& sink) const {
    const QImage& image = impl_->image;
    const int w = image.width();
    const int h = image.height();
    std::vector<uint32_t> row(static_cast<size_t>(w));
    switch (image.format()) {
    case QImage::Format_RGB32:
        for (int y = 0; y < h; ++y) {
            sink(y, reinterpret_cast<const uint32_t*>(image.constScanLine(y)));
        }
        return;
    case QImage::Format_ARGB32:
        for (int y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                row[x] = qPremultiply(in[x]) | Opaque;
            }
            sink(y, row.data());
        }
        return;
    case QImage::Format_ARGB32_Premultiplied:
        for (int y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                row[x] = in[x] | Opaque;
            }
            sink(y, row.data());
        }
        return;
    default:
        for (int y = 0; y < h; y += ChunkRows) {
            const int count = std::min(ChunkRows, h - y);
            const QImage chunk = opaqueChunk(image, y, count);
            if (chunk.isNull()) {
                throw std::bad_alloc();
            }
            for (int i = 0; i < count; ++i) {
                const auto* in = reinterpret_cast<const uint32_t*>(chunk.constScanLine(i));
                for (int x = 0; x < w; ++x) {
                    row[x] = in[x] | Opaque;
                }
                sink(y + i, row.data());
            }
        }
        return;
    }
}

QImage PictureReader::TakeImage() {
    QImage& image = impl_->image;
    const QImage::Format format = image.format();
    if (format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied) {
        // Over black, a pixel is its premultiplied colour, made opaque: in the same memory.
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel =
                    format == QImage::Format_ARGB32 ? qPremultiply(line[x]) : line[x];
                line[x] = pixel | Opaque;
            }
        }
        image.reinterpretAsFormat(QImage::Format_RGB32);
    } else if (format != QImage::Format_RGB32) {
        QImage wide(image.width(), image.height(), QImage::Format_RGB32);
        if (wide.isNull()) {
            throw std::bad_alloc();
        }
        ReadRows([&wide](int y, const uint32_t* row) {
            std::copy_n(row, wide.width(), reinterpret_cast<uint32_t*>(wide.scanLine(y)));
        });
        image = std::move(wide);
    }
    return std::move(image);
}
