#include "platform/Bitmap.h"

#include "platform/AndShrink.h"
#include "platform/BitmapPixels.h"
#include "platform/BmpReader.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"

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
    // The file whose pixels the bitmap holds without having decoded them yet.
    std::string pendingFile;
    bool pending = false;
    std::unique_ptr<TCanvas> canvas;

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

    // Decodes a picture that is still in its file.
    void Realize() {
        if (!pending) {
            return;
        }
        BmpDecoder decoder;
        std::string error;
        QImage decoded = newImage(width, height);
        if (!decoder.Open(pendingFile, error) || decoder.Width() != width ||
            decoder.Height() != height ||
            !decoder.ReadInto(reinterpret_cast<uint32_t*>(decoded.bits()),
                              decoded.bytesPerLine() / 4, error)) {
            throw EInvalidGraphic(error);
        }
        pending = false;
        image = std::move(decoded);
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
    BmpDecoder decoder;
    std::string error;
    // Open checks the headers and the file's length; what can still go wrong in the pixels (a
    // palette index beyond the palette, a run-length code that leaves the picture) is checked
    // by a pass that keeps nothing, so that such a file fails here, where a load fails, and
    // not later in the middle of a copy.
    if (!decoder.Open(fileName, error) ||
        (!decoder.PixelsCheckedByOpen() &&
         !decoder.ReadRows([](int, const uint32_t*) { return true; }, error))) {
        throw EInvalidGraphic(error);
    }
    impl_->pendingFile = fileName;
    impl_->pending = true;
    impl_->image = QImage();
    impl_->width = decoder.Width();
    impl_->height = decoder.Height();
}

TCanvas* TBitmap::Canvas() {
    return impl_->canvas.get();
}

QImage& BitmapImage(TBitmap& bitmap) {
    bitmap.Impl()->Realize();
    return bitmap.Impl()->image;
}

bool BitmapPending(const TBitmap& bitmap) {
    return static_cast<bool>(bitmap.Impl()->pending);
}

void StreamShrink(TBitmap& source, QImage& dest, const QRect& rect) {
    TBitmap::Private& from = *source.Impl();
    const QRect inside = rect.intersected(dest.rect());
    if (inside != rect) {
        throw Exception("CopyRect: a shrinking copy must lie inside the bitmap");
    }
    try {
        AndShrinker shrinker(from.width, from.height, rect.width(), rect.height(),
                             reinterpret_cast<uint32_t*>(dest.scanLine(rect.top())) + rect.left(),
                             dest.bytesPerLine() / 4);
        BmpDecoder decoder;
        std::string error;
        if (!decoder.Open(from.pendingFile, error) || decoder.Width() != from.width ||
            decoder.Height() != from.height) {
            throw EInvalidGraphic(error);
        }
        const bool read = decoder.ReadRows(
            [&shrinker](int y, const uint32_t* row) {
                shrinker.PushRow(y, row);
                return true;
            },
            error);
        if (!read) {
            throw EInvalidGraphic(error);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(OutOfSystemResources);
    }
}
