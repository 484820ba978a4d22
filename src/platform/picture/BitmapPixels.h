// Inside the layer: how a drawing surface reaches the pixels of the bitmap it belongs to (the
// bitmap implements it). A bitmap loaded from a file keeps its decoder until its pixels are
// needed, so that a shrinking copy out of it can decode and shrink in one pass without holding
// the whole picture.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

class TBitmap;

// The bitmap's size, without decoding pixels that are still in the file.
QSize BitmapSize(const TBitmap& bitmap);
// The bitmap's pixels, decoded first if they are still in the file.
QImage& BitmapImage(TBitmap& bitmap);
// True when the bitmap's pixels are still in the file.
bool BitmapPending(const TBitmap& bitmap);
// Shrinks the whole of a pending bitmap into rect of dest while decoding it. Throws
// EInvalidGraphic when the file can no longer be read.
void StreamShrink(TBitmap& source, QImage& dest, const QRect& rect);
