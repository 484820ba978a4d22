#include "WindowList.h"

// After the harness's own headers, whose names the X macros would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {

namespace {

// Windows come and go while the harness looks at them; an error about a window that has just
// gone must not end the test process, which Xlib's default handler would do.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

std::optional<std::string> textProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> result;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        type != None && format == 8) {
        result = std::string(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return result;
}

} // namespace

WindowList::WindowList(_XDisplay* display) {
    attachWindows(display);
}

void WindowList::attachWindows(_XDisplay* display) {
    XSetErrorHandler(ignoreXError);
    display_ = display;
}

Window WindowList::root() const {
    return DefaultRootWindow(display_);
}

std::string WindowList::caption(Window window) const {
    Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    if (std::optional<std::string> name = textProperty(display_, window, netName)) {
        return *name;
    }
    return textProperty(display_, window, XA_WM_NAME).value_or("");
}

void WindowList::collect(Window window, const std::string& caption,
                         std::vector<Window>& found) const {
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count) == 0) {
        return;
    }
    std::vector<Window> list(children, children + count);
    if (children != nullptr) {
        XFree(children);
    }
    Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    for (Window child : list) {
        if (textProperty(display_, child, netName) == caption ||
            textProperty(display_, child, XA_WM_NAME) == caption) {
            found.push_back(child);
        }
        collect(child, caption, found);
    }
}

std::vector<Window> WindowList::findWindows(const std::string& caption) const {
    std::vector<Window> found;
    if (display_ != nullptr) {
        collect(root(), caption, found);
    }
    return found;
}

std::vector<Window> WindowList::findViewableWindows(const std::string& caption) const {
    std::vector<Window> viewable;
    for (Window window : findWindows(caption)) {
        if (isMapped(window)) {
            viewable.push_back(window);
        }
    }
    return viewable;
}

std::optional<Window> WindowList::waitForWindow(const std::string& caption,
                                                Duration timeout) const {
    std::optional<Window> found;
    waitUntil(
        [&] {
            std::vector<Window> windows = findViewableWindows(caption);
            if (!windows.empty()) {
                found = windows.front();
            }
            return found.has_value();
        },
        timeout, 10ms);
    return found;
}

bool WindowList::waitForWindowGone(const std::string& caption, Duration timeout) const {
    return waitUntil([&] { return findViewableWindows(caption).empty(); }, timeout, 10ms);
}

bool WindowList::waitForWindowGone(Window window, Duration timeout) const {
    return waitUntil([&] { return !isMapped(window); }, timeout, 10ms);
}

std::optional<Geometry> WindowList::geometry(Window window) const {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display_, window, root(), 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return Geometry{x, y, attributes.width, attributes.height};
}

bool WindowList::isMapped(Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

bool WindowList::hasFocus(Window window) const {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None) {
        return false;
    }
    if (focus == PointerRoot) {
        // Where the focus falls back when the window that held it goes. A window manager then
        // moves it on, through a window of its own, some moments later (openbox under load:
        // long enough for a key sent at once to reach it instead of the program); only the
        // window it then sets counts. Without one, keys go to the window under the pointer.
        if (managerFocuses_) {
            return false;
        }
        Window current = root();
        for (;;) {
            Window rootReturn = None;
            Window child = None;
            int x = 0;
            int y = 0;
            int winX = 0;
            int winY = 0;
            unsigned mask = 0;
            if (!XQueryPointer(display_, current, &rootReturn, &child, &x, &y, &winX, &winY,
                               &mask) ||
                child == None) {
                return false;
            }
            if (child == window) {
                return true;
            }
            current = child;
        }
    }
    // The focus may lie on a child of the window.
    while (focus != None && focus != root()) {
        if (focus == window) {
            return true;
        }
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, focus, &rootReturn, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        focus = parent;
    }
    return false;
}

bool WindowList::waitForFocus(Window window, Duration timeout) const {
    return waitUntil([&] { return hasFocus(window); }, timeout, 10ms);
}

} // namespace e2e
