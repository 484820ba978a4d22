// Conversions between the layer's types and Qt's (keys, shift state, colours, fonts,
// rectangles), and which layer object a Qt widget stands for. Only the layer's own sources
// include it.
#pragma once

#include "platform/Types.h"

#include <QColor>
#include <QFont>
#include <QRect>

#include <cstdint>

class QKeyEvent;
class QWidget;
class TControl;
class TForm;
struct TFont;

// Virtual-key code and shift state of a Qt key event.
uint16_t VirtualKeyOf(const QKeyEvent* event);
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers);
QColor QColorOf(TColor color);
QFont QFontOf(const TFont& font);
// The rectangle from (Left, Top) up to, not including, (Right, Bottom).
QRect QRectOf(const TRect& rect);

// The control a widget stands for, or null.
TControl* ControlOfWidget(const QWidget* widget);
void SetControlOfWidget(QWidget* widget, TControl* control);
// The form whose window holds widget, or null.
TForm* FormOfWidget(const QWidget* widget);
