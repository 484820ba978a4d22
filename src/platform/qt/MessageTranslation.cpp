/*
 * Builds message records from Qt events without keeping any state. Keys become a virtual-key code
 * with a plain or system identifier, and optionally a character record; mouse events become an
 * identifier chosen by button and a packed position.
 */
#include "platform/qt/MessageTranslation.h"

#include "platform/qt/QtBridge.h"

#include <QKeyEvent>

namespace {

// The masks keep the sign bits of a negative x out of the upper half: (-1, 2) gives 0x0002FFFF.
int32_t packPoint(int x, int y) {
    return static_cast<int32_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                static_cast<uint32_t>(x & 0xFFFF));
}

// The identifiers of each button lie three apart in the order left, right, middle, so one offset
// serves press, release and double click. Buttons other than right and middle count as left.
uint16_t buttonMessage(QEvent::Type type, Qt::MouseButton button) {
    const int offset = button == Qt::RightButton ? 3 : button == Qt::MiddleButton ? 6 : 0;
    switch (type) {
    case QEvent::MouseButtonPress:
        return static_cast<uint16_t>(WM_LBUTTONDOWN + offset);
    case QEvent::MouseButtonRelease:
        return static_cast<uint16_t>(WM_LBUTTONUP + offset);
    default:
        return static_cast<uint16_t>(WM_LBUTTONDBLCLK + offset);
    }
}

// Alt together with Ctrl does not make other keys system keys, but Alt itself and F10 are so under
// any modifiers.
bool isSystemKey(const QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers();
    return key->key() == Qt::Key_Alt || key->key() == Qt::Key_F10 ||
           ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier));
}

} // namespace

bool IsQueuedMessage(QEvent::Type type) {
    return type == QEvent::MouseMove || type == QEvent::KeyPress || type == QEvent::KeyRelease ||
           type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick;
}

TMsg KeyMessage(const QKeyEvent* key) {
    const bool system = isSystemKey(key);
    TMsg message;
    message.WParam = VirtualKeyOf(key);
    if (key->type() == QEvent::KeyPress) {
        message.Message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
    } else {
        message.Message = system ? WM_SYSKEYUP : WM_KEYUP;
    }
    return message;
}

std::optional<TMsg> CharMessage(const QKeyEvent* key) {
    if (key->text().isEmpty()) {
        return std::nullopt;
    }
    TMsg character;
    character.Message = WM_CHAR;
    // Only the first UTF-16 unit is reported, even when the text is longer.
    character.WParam = key->text().at(0).unicode();
    return character;
}

TMsg MouseMessage(QEvent::Type type, Qt::MouseButton button, const QPoint& client) {
    TMsg message;
    message.LParam = packPoint(client.x(), client.y());
    message.Message = type == QEvent::MouseMove || type == QEvent::Enter
                          ? WM_MOUSEMOVE
                          : buttonMessage(type, button);
    return message;
}
