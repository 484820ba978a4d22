#include "platform/Bitmap.h"

#include "platform/Canvas.h"
#include "platform/Exceptions.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace {

constexpr int MaxSide = 32767;

} // namespace

struct TBitmap::Private {
    // A bitmap may have one side set and the other still 0; it has pixels once both are set.
    int width = 0;
    int height = 0;
    QImage image;
    std::unique_ptr<TCanvas> canvas;

    void Resize(int newWidth, int newHeight) {
        if (newWidth < 0 || newHeight < 0 || newWidth > MaxSide || newHeight > MaxSide) {
            throw EOutOfResources(OutOfSystemResources);
        }
        QImage fresh;
        if (newWidth > 0 && newHeight > 0) {
            fresh = QImage(newWidth, newHeight, QImage::Format_RGB32);
            if (fresh.isNull()) {
                throw EOutOfResources(OutOfSystemResources);
            }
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
};

TBitmap::TBitmap() : impl_(new Private) {
    impl_->canvas = std::make_unique<TCanvas>(&impl_->image);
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
    QImageReader reader(QString::fromStdString(fileName), "bmp");
    QImage loaded = reader.read();
    if (loaded.isNull()) {
        throw EInvalidGraphic("Bitmap image is not valid");
    }
    impl_->image = loaded.convertToFormat(QImage::Format_RGB32);
    impl_->width = impl_->image.width();
    impl_->height = impl_->image.height();
}

TCanvas* TBitmap::Canvas() {
    return impl_->canvas.get();
}
