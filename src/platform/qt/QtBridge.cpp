#include "platform/qt/QtBridge.h"

#include <QFontDatabase>
#include <QKeyEvent>

#include <algorithm>
#include <cstdlib>

unsigned int ColorToRgb(TColor color) {
    switch (static_cast<uint32_t>(color)) {
    case static_cast<uint32_t>(clWindowText):
        return 0x000000;
    case static_cast<uint32_t>(clBtnFace):
        return 0xC0C0C0;
    default:
        break;
    }
    const auto bgr = static_cast<uint32_t>(color) & 0xFFFFFF;
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

uint16_t VirtualKeyOf(const QKeyEvent* event) {
    const int key = event->key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<uint16_t>(key);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return static_cast<uint16_t>(0x70 + (key - Qt::Key_F1));
    }
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        return static_cast<uint16_t>(event->nativeVirtualKey() & 0xFF);
    }
}

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers) {
    TShiftState shift;
    shift.Shift = modifiers.testFlag(Qt::ShiftModifier);
    shift.Alt = modifiers.testFlag(Qt::AltModifier);
    shift.Ctrl = modifiers.testFlag(Qt::ControlModifier);
    return shift;
}

QColor QColorOf(TColor color) {
    const unsigned rgb = ColorToRgb(color);
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QFont QFontOf(const TFont& font) {
    // The layouts were measured with a face of Arial's widths; the desktop's usual sans faces
    // are wider and would cut the captions, so "System" takes the Arial-compatible face where it
    // is installed and the window system's own face elsewhere. Other faces are found by name,
    // with the metric-compatible faces of the font configuration standing in where needed.
    // The faces are given as a list for the font matching to try in order, not looked up here:
    // a look-up reads the whole font configuration, which would cost every start of the saver
    // several milliseconds for a face it never draws with.
    QFont result;
    if (font.Name == "System") {
        result.setFamilies({QStringLiteral("Liberation Sans"),
                            QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    } else {
        result.setFamily(QString::fromStdString(font.Name));
    }
    result.setPixelSize(std::max(1, std::abs(font.Height)));
    result.setBold(font.Bold);
    result.setItalic(font.Italic);
    return result;
}

QRect QRectOf(const TRect& rect) {
    return QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
}
