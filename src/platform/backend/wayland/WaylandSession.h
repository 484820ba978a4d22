// Stands in, under a Wayland compositor, for what the window system tells a program by itself
// elsewhere: where the pointer is, and a dialog window kept at its own size. Wayland gives a
// client no global pointer position and lets the compositor size its windows.
#pragma once

#include "platform/Types.h"

class QPoint;
class QWidget;

namespace wayland {

// Whether Qt runs as a Wayland client.
bool Active();

// The cursor position as GetCursorPos reports it. The pointer's position is unknown until one
// of the program's windows receives a pointer event, so this gives a fixed home position and
// makes the next pointer event that arrives the one that stands for it: positions reported
// from then on are home plus the pointer's travel from there, and before it they are home.
TPoint CursorPos();

// A pointer event on a window, at client, its position in the window's client coordinates:
// gives the position the layer reports for it.
QPoint PointerAt(const QPoint& client);

// A top-level window of a form is about to be shown; sizeFixed says whether it keeps the size
// of its layout (everything but a maximised form).
void FormShowing(QWidget* window, bool sizeFixed);

} // namespace wayland
