// Qt's key and mouse events as the message records that the program's message filter sees:
// identifier, wParam and lParam, as the system would queue them. Only the layer's own sources
// include it.
#pragma once

#include "platform/Types.h"

#include <QEvent>
#include <QPoint>

#include <optional>

class QKeyEvent;

// Whether events of type reach the message filter: key presses and releases, mouse moves and
// buttons.
bool IsQueuedMessage(QEvent::Type type);
// A key press or release: a key pressed while Alt is held without Ctrl, Alt itself and F10
// make the system key messages.
TMsg KeyMessage(const QKeyEvent* key);
// The character message that follows a key press that types a character.
std::optional<TMsg> CharMessage(const QKeyEvent* key);
// A mouse move (type MouseMove, or an Enter that counts as one) or button event at client, the
// form's client coordinates packed into lParam, 16 bits each.
TMsg MouseMessage(QEvent::Type type, Qt::MouseButton button, const QPoint& client);
