// Stands in for the class library's drawing surface: brush colour, font, clip rectangle, filling,
// text, copy mode and the stretching copy on a bitmap, and the window's surface during a paint,
// which the block copy draws on.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <memory>
#include <string>

class QImage;
class QPainter;
class TBitmap;
class TCanvas;
using HDC = TCanvas*;

// The window's surface during one paint of a form, which may carry out a block copy itself and
// hands out a painter for everything else.
class TWindowSurface {
public:
    virtual ~TWindowSurface() = default;
    virtual QPainter* Painter() = 0;
    // Copies the width x height block of image at (sourceX, sourceY) to (x, y); false when the
    // painter has to do it.
    virtual bool BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                           int sourceY) = 0;
};

struct TBrush {
    TColor Color = clWhite;
};

class TCanvas {
public:
    // A surface on a bitmap's pixels.
    explicit TCanvas(TBitmap* bitmap);
    // A window's surface: it draws only while a paint has set the surface.
    TCanvas();
    ~TCanvas();

    TBrush Brush;
    TFont Font;
    // Sets Font.Height for a size in points on a 96 pixels-per-inch display.
    void SetFontSize(int points);
    uint32_t CopyMode = SRCCOPY;

    TRect ClipRect() const;
    // The colour of one pixel of a bitmap's surface; -1 outside it.
    TColor Pixel(int x, int y) const;
    void FillRect(const TRect& rect);
    void TextOut(int x, int y, const std::string& text);
    // Copies sourceRect of source into rect, shrinking when rect is smaller. Rows and columns
    // that a shrink drops are combined with the kept ones by a bitwise AND of the pixels.
    void CopyRect(const TRect& rect, TCanvas* source, const TRect& sourceRect);

    HDC Handle() { return this; }
    // The bitmap's pixels, or null for a window's surface.
    QImage* Image() const;
    QPainter* Painter() const { return surface_ != nullptr ? surface_->Painter() : nullptr; }
    TWindowSurface* Surface() const { return surface_; }
    void SetSurface(TWindowSurface* surface) { surface_ = surface; }

private:
    TBitmap* bitmap_ = nullptr;
    TWindowSurface* surface_ = nullptr;
};

// Copies a width x height block of source at (sourceX, sourceY) to (x, y) of dest. Only SRCCOPY.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            uint32_t rop);
