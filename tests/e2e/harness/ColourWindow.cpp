/*
 * Puts a plain one-colour window on a test's X server over a connection borrowed from XServer,
 * which must therefore outlive it. Changes to the window end in XSync, so the server has carried
 * them out before the caller takes a screenshot or queries it. The size is also kept locally,
 * while the depth is asked of the server.
 */
#include "ColourWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

ColourWindow::ColourWindow(const XServer& server, const Geometry& at, Rgb colour, int depth)
    : display_(server.display()), geometry_(at) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // Red 0, green 255, blue 0 gives 0xFF00FF00; the top byte makes the window opaque where the
    // visual is 32 bits deep.
    attributes.background_pixel =
        0xFF000000ul | (static_cast<unsigned long>(colour.r) << 16) | (colour.g << 8) | colour.b;
    unsigned long mask = CWOverrideRedirect | CWBackPixel;
    int windowDepth = CopyFromParent;
    Visual* visual = CopyFromParent;
    XVisualInfo info{};
    // Without such a visual the window falls back to its parent's depth, which depth() then
    // reports.
    if (depth == 32 &&
        XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &info) != 0) {
        // A window of another visual than its parent's needs a colour map and border of it.
        colormap_ = XCreateColormap(display_, DefaultRootWindow(display_), info.visual, AllocNone);
        attributes.colormap = colormap_;
        attributes.border_pixel = 0;
        mask |= CWColormap | CWBorderPixel;
        windowDepth = 32;
        visual = info.visual;
    }
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), at.x, at.y,
                            static_cast<unsigned>(at.width), static_cast<unsigned>(at.height), 0,
                            windowDepth, InputOutput, visual, mask, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
}

ColourWindow::~ColourWindow() {
    destroy();
    if (colormap_ != 0) {
        XFreeColormap(display_, colormap_);
    }
}

int ColourWindow::depth() const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window_, &attributes) != 0 ? attributes.depth : 0;
}

void ColourWindow::resize(int width, int height) {
    geometry_.width = width;
    geometry_.height = height;
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

void ColourWindow::unmap() {
    XUnmapWindow(display_, window_);
    XSync(display_, False);
}

void ColourWindow::map() {
    XMapRaised(display_, window_);
    XSync(display_, False);
}

void ColourWindow::destroy() {
    if (window_ != 0) {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        // Zero makes a second call, such as the destructor's, do nothing.
        window_ = 0;
    }
}

} // namespace e2e
