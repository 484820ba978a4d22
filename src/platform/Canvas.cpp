/*
 * Draws on one of two targets: the pixels of a bitmap, or the painter that a window's surface
 * hands out while a paint has set it. Fills, text and BitBlt go through withPainter, which prefers
 * the surface's painter and otherwise opens a short-lived one on the bitmap; with neither, nothing
 * is drawn. CopyRect uses no painter: it works on the pixel rows of two bitmaps and raises an
 * exception for the cases it does not support.
 */
#include "platform/Canvas.h"

#include "platform/Exceptions.h"
#include "platform/picture/AndShrink.h"
#include "platform/picture/BitmapPixels.h"
#include "platform/qt/QtBridge.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

TCanvas::TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}

QImage* TCanvas::Image() const {
    return bitmap_ != nullptr ? &BitmapImage(*bitmap_) : nullptr;
}

TCanvas::TCanvas() = default;

TCanvas::~TCanvas() = default;

void TCanvas::SetFontSize(int points) {
    // A point is 1/72 inch, so 12 points become 16 pixels and are stored as -16; 10 points are
    // 13.33 pixels, stored as -13.
    Font.Height = -static_cast<int>(std::lround(points * 96.0 / 72.0));
}

TRect TCanvas::ClipRect() const {
    if (QImage* image = Image()) {
        return Rect(0, 0, static_cast<int16_t>(image->width()),
                    static_cast<int16_t>(image->height()));
    }
    if (QPainter* painter = Painter()) {
        // The clip box is widened to whole pixels. QRect's right() and bottom() name the last
        // pixel inside, hence the + 1 below: a box at 10 that is 5 wide has right() 14 and yields
        // 15.
        const QRect box = painter->clipBoundingRect().toAlignedRect();
        return Rect(static_cast<int16_t>(box.left()), static_cast<int16_t>(box.top()),
                    static_cast<int16_t>(box.right() + 1), static_cast<int16_t>(box.bottom() + 1));
    }
    return {};
}

TColor TCanvas::Pixel(int x, int y) const {
    const QImage* image = Image();
    // The -1 cannot be mistaken for a colour, since packed colours run from 0 to 0xFFFFFF.
    if (image == nullptr || x < 0 || y < 0 || x >= image->width() || y >= image->height()) {
        return -1;
    }
    const QRgb rgb = image->pixel(x, y);
    // TColor holds red in the lowest byte, the reverse of QRgb: pure red, 0xFF0000 in QRgb,
    // becomes 0x0000FF.
    return static_cast<TColor>(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

namespace {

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
    withPainter(Image(), Painter(), [&](QPainter& p) { p.fillRect(QRectOf(rect), color); });
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    QFont font = QFontOf(Font);
    // Bitmap text is drawn as the display's fonts are: solid, without smoothed edges.
    font.setStyleStrategy(QFont::NoAntialias);
    withPainter(Image(), Painter(), [&](QPainter& p) {
        p.setFont(font);
        p.setPen(QColorOf(Font.Color));
        // drawText places the baseline, while y is the top of the text; with y 10 and an ascent of
        // 12 the baseline lies at 22.
        const QFontMetrics metrics(font);
        p.drawText(QPoint(x, y + metrics.ascent()), QString::fromStdString(text));
    });
}

void TCanvas::CopyRect(const TRect& rect, TCanvas* source, const TRect& sourceRect) {
    if (CopyMode != SRCCOPY) {
        throw Exception("CopyRect: only SRCCOPY is implemented");
    }
    if (bitmap_ == nullptr || source == nullptr || source->bitmap_ == nullptr) {
        throw Exception("CopyRect: only copies between bitmaps are implemented");
    }
    const QRect to = QRectOf(rect);
    const QRect from = QRectOf(sourceRect);
    // An empty rectangle on either side ends the copy quietly, before the size and edge checks can
    // raise.
    if (to.width() <= 0 || to.height() <= 0 || from.width() <= 0 || from.height() <= 0) {
        return;
    }
    if (to.width() > from.width() || to.height() > from.height()) {
        throw Exception("CopyRect: enlarging copies are not implemented");
    }
    QImage& into = BitmapImage(*bitmap_);
    if (!into.rect().contains(to)) {
        throw Exception("CopyRect: copies beyond the bitmap's edge are not implemented");
    }
    TBitmap& sourceBitmap = *source->bitmap_;
    const QRect whole(QPoint(0, 0), BitmapSize(sourceBitmap));
    if (BitmapPending(sourceBitmap) && from == whole) {
        // The whole of a picture still in its file: decoded and shrunk in one pass.
        StreamShrink(sourceBitmap, into, to);
        return;
    }
    const QImage& pixels = BitmapImage(sourceBitmap);
    if (!pixels.rect().contains(from)) {
        throw Exception("CopyRect: copies from beyond the bitmap's edge are not implemented");
    }
    // Both pointers start at the rectangle's top left pixel, and the strides are given in 32-bit
    // pixels: a row of 1280 bytes is 320 pixels.
    AndShrink(reinterpret_cast<const uint32_t*>(pixels.constScanLine(from.top())) + from.left(),
              from.width(), from.height(), pixels.bytesPerLine() / 4,
              reinterpret_cast<uint32_t*>(into.scanLine(to.top())) + to.left(), to.width(),
              to.height(), into.bytesPerLine() / 4);
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            uint32_t rop) {
    if (rop != SRCCOPY) {
        throw Exception("BitBlt: only SRCCOPY is implemented");
    }
    if (dest == nullptr || source == nullptr || source->Image() == nullptr) {
        return false;
    }
    // The surface is offered the block first; the painter draws it only when there is no surface
    // or BlockCopy returns false.
    if (TWindowSurface* surface = dest->Surface();
        surface != nullptr &&
        surface->BlockCopy(*source->Image(), x, y, width, height, sourceX, sourceY)) {
        return true;
    }
    const QRect from(sourceX, sourceY, width, height);
    withPainter(dest->Image(), dest->Painter(), [&](QPainter& p) {
        // Source mode replaces the pixels of dest, alpha included, instead of blending over them.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(x, y), *source->Image(), from);
    });
    return true;
}
