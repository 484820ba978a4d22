#include "platform/Canvas.h"

#include "platform/Exceptions.h"
#include "platform/FormWidget.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

TCanvas::TCanvas(QImage* image) : image_(image) {}

TCanvas::TCanvas(QPainter* painter) : painter_(painter) {}

TCanvas::~TCanvas() = default;

void TCanvas::SetFontSize(int points) {
    Font.Height = -static_cast<int>(std::lround(points * 96.0 / 72.0));
}

TRect TCanvas::ClipRect() const {
    if (image_ != nullptr) {
        return Rect(0, 0, static_cast<int16_t>(image_->width()),
                    static_cast<int16_t>(image_->height()));
    }
    if (painter_ != nullptr) {
        const QRect box = painter_->clipBoundingRect().toAlignedRect();
        return Rect(static_cast<int16_t>(box.left()), static_cast<int16_t>(box.top()),
                    static_cast<int16_t>(box.right() + 1), static_cast<int16_t>(box.bottom() + 1));
    }
    return {};
}

TColor TCanvas::Pixel(int x, int y) const {
    if (image_ == nullptr || x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) {
        return -1;
    }
    const QRgb rgb = image_->pixel(x, y);
    return static_cast<TColor>(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

namespace {

QRect qRect(const TRect& rect) {
    return QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
}

// Runs draw with a painter on the surface: the paint's own painter, or one on the bitmap.
template <class F> void withPainter(QImage* image, QPainter* painter, F&& draw) {
    if (painter != nullptr) {
        draw(*painter);
        return;
    }
    if (image == nullptr || image->isNull()) {
        return;
    }
    QPainter own(image);
    draw(own);
}

} // namespace

void TCanvas::FillRect(const TRect& rect) {
    const QColor color = QColorOf(Brush.Color);
    withPainter(image_, painter_, [&](QPainter& p) { p.fillRect(qRect(rect), color); });
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    QFont font = QFontOf(Font);
    // Bitmap text is drawn as the display's fonts are: solid, without smoothed edges.
    font.setStyleStrategy(QFont::NoAntialias);
    withPainter(image_, painter_, [&](QPainter& p) {
        p.setFont(font);
        p.setPen(QColorOf(Font.Color));
        const QFontMetrics metrics(font);
        p.drawText(QPoint(x, y + metrics.ascent()), QString::fromStdString(text));
    });
}

void TCanvas::CopyRect(const TRect& rect, TCanvas* source, const TRect& sourceRect) {
    if (CopyMode != SRCCOPY) {
        throw Exception("CopyRect: only SRCCOPY is implemented");
    }
    if (image_ == nullptr || source == nullptr || source->image_ == nullptr) {
        throw Exception("CopyRect: only copies between bitmaps are implemented");
    }
    const QImage& from = *source->image_;
    const int width = rect.Right - rect.Left;
    const int height = rect.Bottom - rect.Top;
    const int sourceWidth = sourceRect.Right - sourceRect.Left;
    const int sourceHeight = sourceRect.Bottom - sourceRect.Top;
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
        return;
    }
    if (width > sourceWidth || height > sourceHeight) {
        throw Exception("CopyRect: enlarging copies are not implemented");
    }
    // Each source column goes to the destination column floor(s * width / sourceWidth), each
    // row likewise; every destination pixel is the AND of the source pixels that fall on it.
    std::vector<int> columnOf(static_cast<std::size_t>(sourceWidth));
    for (int s = 0; s < sourceWidth; ++s) {
        columnOf[static_cast<std::size_t>(s)] =
            static_cast<int>(static_cast<int64_t>(s) * width / sourceWidth);
    }
    std::vector<uint32_t> row(static_cast<std::size_t>(width));
    int currentRow = -1;
    auto flush = [&](int destinationRow) {
        const int y = rect.Top + destinationRow;
        if (y < 0 || y >= image_->height()) {
            return;
        }
        auto* line = reinterpret_cast<uint32_t*>(image_->scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int dx = rect.Left + x;
            if (dx >= 0 && dx < image_->width()) {
                line[dx] = row[static_cast<std::size_t>(x)];
            }
        }
    };
    for (int s = 0; s < sourceHeight; ++s) {
        const int destinationRow = static_cast<int>(static_cast<int64_t>(s) * height / sourceHeight);
        if (destinationRow != currentRow) {
            if (currentRow >= 0) {
                flush(currentRow);
            }
            std::fill(row.begin(), row.end(), 0xFFFFFFFFu);
            currentRow = destinationRow;
        }
        const int sy = sourceRect.Top + s;
        if (sy < 0 || sy >= from.height()) {
            continue;
        }
        const auto* line = reinterpret_cast<const uint32_t*>(from.constScanLine(sy));
        for (int x = 0; x < sourceWidth; ++x) {
            const int sx = sourceRect.Left + x;
            if (sx >= 0 && sx < from.width()) {
                row[static_cast<std::size_t>(columnOf[static_cast<std::size_t>(x)])] &= line[sx];
            }
        }
    }
    if (currentRow >= 0) {
        flush(currentRow);
    }
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            uint32_t rop) {
    if (rop != SRCCOPY) {
        throw Exception("BitBlt: only SRCCOPY is implemented");
    }
    if (dest == nullptr || source == nullptr || source->Image() == nullptr) {
        return false;
    }
    const QRect from(sourceX, sourceY, width, height);
    withPainter(dest->Image(), dest->Painter(), [&](QPainter& p) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(x, y), *source->Image(), from);
    });
    return true;
}
