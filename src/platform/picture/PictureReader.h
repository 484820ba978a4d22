// Reads the picture files that Qt's image readers know, for the layer's bitmaps: PNG, JPEG, the
// first frame of a GIF, WebP, TIFF and whatever other reader the system has; BMP files are left
// to BmpDecoder. Pixels come out opaque, composited over black, in the display's 32-bit format.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PictureReader {
public:
    // Receives each decoded row once, top row first: width pixels 0xFFRRGGBB, valid only during
    // the call.
    using RowSink = std::function<void(int y, const uint32_t* row)>;

    PictureReader();
    ~PictureReader();
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    // Opens a regular file and tells its format by its content. Refuses, before anything of the
    // picture's size is allocated, a side above 32767 and a size that no file of this length can
    // hold in its format (a decompression bomb), and a file that ends before its picture does.
    // A format that can shrink while it decodes (JPEG) waits for Decode; every other one is
    // decoded here, so that a broken file fails where a load fails. bmp tells whether the file
    // is a BMP file, which this reader never decodes.
    bool Open(const std::string& path, bool& bmp, std::string& error);

    // The picture's size after a successful Open.
    int Width() const;
    int Height() const;

    // Decodes the picture, if Open has not, at a size of at least minWidth x minHeight: the
    // full size, or less where the format's decoder reduces on its own. Once per Open. A
    // decoder may write a picture of the full size straight into target, an RGB32 picture of
    // that size (which may share its memory with a larger one); DecodedInto then tells it did.
    bool Decode(int minWidth, int minHeight, std::string& error, QImage* target = nullptr);
    bool DecodedInto() const;
    // The size of the decoded picture, after Decode.
    int DecodedWidth() const;
    int DecodedHeight() const;

    // Delivers the decoded rows, converted a few at a time, never the whole picture at once.
    void ReadRows(const RowSink& sink) const;
    // Gives up the decoded picture in the display's format, converted in place where it can be.
    // Throws std::bad_alloc when a format that must be widened cannot be.
    QImage TakeImage();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
