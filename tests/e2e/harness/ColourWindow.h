// An override-redirect window of one colour on a server of the test's own: a screen locker's
// window for a hosted saver, or a window that covers the saver.
#pragma once

#include "Geometry.h"
#include "Screenshot.h"
#include "XServer.h"

namespace e2e {

class ColourWindow {
public:
    // depth 32 makes a window of the server's 32-bit visual, which takes no shared memory.
    ColourWindow(const XServer& server, const Geometry& at, Rgb colour, int depth = 0);
    ~ColourWindow();
    ColourWindow(const ColourWindow&) = delete;
    ColourWindow& operator=(const ColourWindow&) = delete;

    Window id() const { return window_; }
    int depth() const;
    const Geometry& geometry() const { return geometry_; }
    void resize(int width, int height);
    // Unmaps the window, or maps it again above the others.
    void unmap();
    void map();
    void destroy();

private:
    _XDisplay* display_;
    Geometry geometry_;
    Window window_ = 0;
    unsigned long colormap_ = 0;
};

} // namespace e2e
