// Stands in, under a Wayland compositor, for the pointer position that the window system tells a
// program by itself elsewhere: Wayland gives a client no global pointer position.
#pragma once

#include "platform/Types.h"

class QPoint;

namespace wayland {

// The cursor position as GetCursorPos reports it. The pointer's position is unknown until one
// of the program's windows receives a pointer event, so this gives a fixed home position and
// makes the next pointer event that arrives the one that stands for it: positions reported
// from then on are home plus the pointer's travel from there, and before it they are home.
TPoint CursorPos();

// A pointer event on a window, at client, its position in the window's client coordinates:
// gives the position the layer reports for it.
QPoint PointerAt(const QPoint& client);

} // namespace wayland
