// Stands in, under a Wayland compositor, for the pointer position that the window system tells a
// program by itself elsewhere: Wayland gives a client no global pointer position.
#pragma once

#include "platform/Types.h"

class QPoint;
class QWidget;

namespace wayland {

// The cursor position as GetCursorPos reports it. The pointer's position is unknown until one
// of the program's windows receives a pointer event, so this gives a fixed home position and
// makes the next pointer event that arrives the one that stands for it, and each enter into
// the same window after it until another kind of event comes: positions reported from then on
// are home plus the pointer's travel from there, and before it they are home. A compositor may
// send a window more than one enter while the pointer stands still (mutter's taken in the
// middle of the window's map animation, then the one that the layer's PointerProbe brings), and
// the last of them tells where it stands; an enter into another window is the pointer's
// travel onto it.
TPoint CursorPos();

// A pointer event at client, its position in the saver window's client coordinates: the
// pointer's entering the window entered, or another event where entered is null. Gives the
// position the layer reports for it.
QPoint PointerAt(const QPoint& client, const QWidget* entered);

} // namespace wayland
