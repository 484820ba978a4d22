// Works around a fault of Qt 6.4's Wayland client. The compositor's frame callback for a
// window's last frame is dispatched on a thread of Qt's own; when it comes while the
// main thread hides or destroys the window, both destroy the callback and libwayland aborts the
// program. A window of the layer therefore goes only once its last frame is called back.
#pragma once

class QWidget;

namespace wayland {

// Under Wayland, waits until the compositor has called back every frame the shown top-level
// window has sent, or for at most a tenth of a second: an output that shows nothing may never
// call back. Elsewhere, and for a window Qt shows no surface of, it returns at once. Call it just
// before the window is hidden or destroyed.
void AwaitLastFrame(QWidget* window);

} // namespace wayland
