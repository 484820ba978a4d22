#include "platform/Bitmap.h"

#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/picture/AndShrink.h"
#include "platform/picture/BitmapPixels.h"
#include "platform/picture/BmpReader.h"
#include "platform/picture/PictureReader.h"

#include <QImage>

#include <algorithm>
#include <new>

namespace {

constexpr int MaxSide = 32767;

// A decoded picture in the display's format, or EOutOfResources.
QImage newImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        throw EOutOfResources(OutOfSystemResources);
    }
    return image;
}

} // namespace

struct TBitmap::Private {
    // A bitmap may have one side set and the other still 0; it has pixels once both are set.
    int width = 0;
    int height = 0;
    QImage image;
    // The reader of the file whose pixels the bitmap holds without having them in the display's
    // format yet: opened once by the load, then read by the copy or by whoever needs the pixels.
    std::unique_ptr<BmpDecoder> bmp;
    std::unique_ptr<PictureReader> picture;
    std::unique_ptr<TCanvas> canvas;

    bool Pending() const { return bmp != nullptr || picture != nullptr; }

    void Resize(int newWidth, int newHeight) {
        if (newWidth < 0 || newHeight < 0 || newWidth > MaxSide || newHeight > MaxSide) {
            throw EOutOfResources(OutOfSystemResources);
        }
        Realize();
        QImage fresh;
        if (newWidth > 0 && newHeight > 0) {
            fresh = newImage(newWidth, newHeight);
            fresh.fill(Qt::white);
            const int rows = std::min(newHeight, image.height());
            const int columns = std::min(newWidth, image.width());
            for (int y = 0; y < rows; ++y) {
                std::copy_n(reinterpret_cast<const uint32_t*>(image.constScanLine(y)), columns,
                            reinterpret_cast<uint32_t*>(fresh.scanLine(y)));
            }
        }
        image = std::move(fresh);
        width = newWidth;
        height = newHeight;
    }

    // Brings a picture that is still with its reader into the display's format.
    void Realize() {
        if (!Pending()) {
            return;
        }
        std::string error;
        try {
            if (bmp != nullptr) {
                QImage decoded = newImage(width, height);
                // A palette picture's pixels were read once by the load's check.
                bmp->Rewind();
                if (!bmp->ReadInto(reinterpret_cast<uint32_t*>(decoded.bits()),
                                   decoded.bytesPerLine() / 4, error)) {
                    throw EInvalidGraphic(error);
                }
                image = std::move(decoded);
            } else {
                if (!picture->Decode(width, height, error)) {
                    throw EInvalidGraphic(error);
                }
                image = picture->TakeImage();
            }
        } catch (const std::bad_alloc&) {
            throw EOutOfResources(OutOfSystemResources);
        }
        bmp.reset();
        picture.reset();
    }
};

TBitmap::TBitmap() : impl_(new Private) {
    impl_->canvas = std::make_unique<TCanvas>(this);
}

TBitmap::~TBitmap() = default;

int TBitmap::Width() const {
    return impl_->width;
}

int TBitmap::Height() const {
    return impl_->height;
}

void TBitmap::SetWidth(int width) {
    impl_->Resize(width, impl_->height);
}

void TBitmap::SetHeight(int height) {
    impl_->Resize(impl_->width, height);
}

void TBitmap::LoadFromFile(const std::string& fileName) {
    auto bmp = std::make_unique<BmpDecoder>();
    std::string error;
    if (bmp->Open(fileName, error)) {
        // Open checks the headers and the file's length; what can still go wrong in the pixels
        // (a palette index beyond the palette, a run-length code that leaves the picture) is
        // checked by a pass that keeps nothing, so that such a file fails here, where a load
        // fails, and not later in the middle of a copy.
        if (!bmp->PixelsCheckedByOpen() &&
            !bmp->ReadRows([](int, const uint32_t*) { return true; }, error)) {
            throw EInvalidGraphic(error);
        }
        impl_->picture.reset();
        impl_->width = bmp->Width();
        impl_->height = bmp->Height();
        impl_->bmp = std::move(bmp);
    } else {
        auto picture = std::make_unique<PictureReader>();
        bool isBmp = false;
        std::string pictureError;
        try {
            if (!picture->Open(fileName, isBmp, pictureError)) {
                // A file with the BMP signature is the BMP decoder's to judge.
                throw EInvalidGraphic(isBmp ? error : pictureError);
            }
        } catch (const std::bad_alloc&) {
            throw EInvalidGraphic("not enough memory to decode the picture");
        }
        impl_->bmp.reset();
        impl_->width = picture->Width();
        impl_->height = picture->Height();
        impl_->picture = std::move(picture);
    }
    impl_->image = QImage();
}

TCanvas* TBitmap::Canvas() {
    return impl_->canvas.get();
}

QSize BitmapSize(const TBitmap& bitmap) {
    return {bitmap.Width(), bitmap.Height()};
}

QImage& BitmapImage(TBitmap& bitmap) {
    bitmap.Impl()->Realize();
    return bitmap.Impl()->image;
}

bool BitmapPending(const TBitmap& bitmap) {
    return bitmap.Impl()->Pending();
}

void StreamShrink(TBitmap& source, QImage& dest, const QRect& rect) {
    TBitmap::Private& from = *source.Impl();
    const QRect inside = rect.intersected(dest.rect());
    if (inside != rect) {
        throw Exception("CopyRect: a shrinking copy must lie inside the bitmap");
    }
    uint32_t* into = reinterpret_cast<uint32_t*>(dest.scanLine(rect.top())) + rect.left();
    const std::ptrdiff_t stride = dest.bytesPerLine() / 4;
    std::string error;
    try {
        if (from.bmp != nullptr) {
            AndShrinker shrinker(from.width, from.height, rect.width(), rect.height(), into,
                                 stride);
            from.bmp->Rewind();
            const bool read = from.bmp->ReadRows(
                [&shrinker](int y, const uint32_t* row) {
                    shrinker.PushRow(y, row);
                    return true;
                },
                error);
            if (!read) {
                throw EInvalidGraphic(error);
            }
        } else {
            PictureReader& picture = *from.picture;
            // A copy of the whole size is the destination's own memory to decode into.
            QImage view(reinterpret_cast<uchar*>(into), rect.width(), rect.height(),
                        dest.bytesPerLine(), QImage::Format_RGB32);
            if (!picture.Decode(rect.width(), rect.height(), error, &view)) {
                throw EInvalidGraphic(error);
            }
            if (picture.DecodedInto()) {
                return;
            }
            AndShrinker shrinker(picture.DecodedWidth(), picture.DecodedHeight(), rect.width(),
                                 rect.height(), into, stride);
            picture.ReadRows([&shrinker](int y, const uint32_t* row) { shrinker.PushRow(y, row); });
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(OutOfSystemResources);
    }
}
