// Conversions between the layer's types and Qt's: keys, shift state, colours, fonts and
// rectangles. Only the layer's own sources include it.
#pragma once

#include "platform/Types.h"

#include <QColor>
#include <QFont>
#include <QRect>

#include <cstdint>

class QKeyEvent;

// Virtual-key code and shift state of a Qt key event.
uint16_t VirtualKeyOf(const QKeyEvent* event);
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers);
// Resolves a colour value, system colours included, to 0x00RRGGBB for the window system.
unsigned int ColorToRgb(TColor color);
QColor QColorOf(TColor color);
QFont QFontOf(const TFont& font);
// The rectangle from (Left, Top) up to, not including, (Right, Bottom).
QRect QRectOf(const TRect& rect);
