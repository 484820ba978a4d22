// Stands in, under a Wayland compositor, for the placing of windows that the layer does itself
// under X: the full-screen form asks for the compositor's full-screen state on an output of its
// own, a dialog keeps the size of its layout, and the pointer's travel crosses from surface to
// surface without a global position.
#pragma once

class QScreen;
class QWidget;

namespace wayland {

// The shown full-screen window goes to the output of screen. The compositor moves a surface
// only when it asks for the full-screen state anew, naming the output.
void FullScreenOn(QWidget* window, QScreen* screen);

// Whether Qt's layout of the outputs places the two windows apart, so that positions on one
// and on the other are comparable. A compositor that tells Qt no layout puts every output at
// the same place; the travel then carries on from the last position when the pointer goes
// from one surface to the other.
bool PlacedApart(const QWidget* one, const QWidget* other);

// A top-level window of a form is about to be shown; sizeFixed says whether it keeps the size
// of its layout (everything but a maximised form).
void FormShowing(QWidget* window, bool sizeFixed);

} // namespace wayland
