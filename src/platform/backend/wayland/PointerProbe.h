// Brings the pointer's enter to the full-screen window of the layer's own connection while the
// pointer stands still. mutter 43 tells a newly mapped surface of the pointer over it only when
// it next looks under the pointer, at the pointer's next motion (which then arrives as the
// enter, so it counts for no travel) or seconds later, and goes on showing the cursor it drew
// last; it looks again when a surface that takes input is laid over the window, or taken away.
// So a while after the window's first frame has shown, a full-size transparent subsurface is
// laid over it and taken away at its own enter: the compositor sends that enter at the
// pointer's place, then the enter back on the window, and the next motion arrives as a motion.
// sway and KWin send the enter at the map, so no subsurface is laid there. Only the layer's own
// sources include it.
#pragma once

#include <QTimer>

class OwnLink;
struct wl_buffer;
struct wl_callback;
struct wl_subsurface;
struct wl_surface;
struct wp_viewport;

class PointerProbe {
public:
    // Over parent, a window of link's of size (surface coordinates); waits for the callback of
    // the parent's next frame, which is its first.
    PointerProbe(OwnLink& link, wl_surface* parent, int width, int height);
    ~PointerProbe();
    PointerProbe(const PointerProbe&) = delete;
    PointerProbe& operator=(const PointerProbe&) = delete;

private:
    static void Shown(void* data, wl_callback* callback, uint32_t time);
    void Lay();
    void Remove();

    OwnLink& link_;
    wl_surface* parent_;
    int width_;
    int height_;
    wl_callback* firstFrame_ = nullptr;
    QTimer wait_;
    QTimer life_;
    wl_surface* surface_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    wl_buffer* buffer_ = nullptr;
};
