/*
 * Draws into a window of another program, named by XSCREENSAVER_WINDOW. Open parses the id, checks
 * the window, selects its events on Qt's connection and makes the one current HostWindow; its
 * Private is both the native event filter and the holder of the drawing state. Events then keep
 * the size up to date and reach the expose and gone handlers, while FillBlack, Grab and Put work
 * on the window directly, Put through shared memory first. Builds without KELVARO_X11_SHM get
 * stubs, and there Open throws if the variable is set.
 */
#include "platform/x11/HostWindow.h"

#include "platform/Exceptions.h"
#include "platform/x11/ShmBlit.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// X gives out ids of 29 bits: the top three bits of every id are zero.
constexpr unsigned long LargestWindowId = 0x1FFFFFFFul;

std::string hex(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

} // namespace

// Goes digit by digit, so that signs, blanks and trailing characters are errors. The result holds
// either an id and an empty Error, or id 0 and a reason worded to follow the variable's name and
// value in Open's message. For example, "0x1F" gives 1 * 16 + 15 = 31.
HostWindowId ParseHostWindowId(const std::string& text) {
    if (text.empty()) {
        return {0, "is empty"};
    }
    const bool hexadecimal =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t start = hexadecimal ? 2 : 0;
    const int base = hexadecimal ? 16 : 10;
    unsigned long id = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hexadecimal && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hexadecimal && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return {0, "is not a window id (decimal or 0x-hexadecimal)"};
        }
        id = id * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
        if (id > LargestWindowId) {
            return {0, "is out of the range of window ids"};
        }
    }
    // Zero is X's None: "0" and "0x0" are well-formed numbers but cannot stand for a window.
    if (id == 0) {
        return {0, "names no window"};
    }
    return {id, {}};
}

#if defined(KELVARO_X11_SHM)
// Xlib's headers come after Qt's: their macros (None, Bool, Status, ...) would break Qt's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

namespace {

HostWindow* current = nullptr;

Display* qtDisplay() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->display() : nullptr;
}

} // namespace

// The locker's window reports to the program through Qt's connection, as events of a window
// that Qt does not know: they are taken here before Qt looks at them.
struct HostWindow::Private : QAbstractNativeEventFilter {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    // Set by Open and then by each ConfigureNotify, so Size answers without a round trip to the
    // server.
    QSize size;
    ShmBlitter blitter;
    std::function<void(const QRect&)> exposed;
    std::function<void()> gone;

    // Returning true ends the event's handling here; events of other windows return false and go
    // on to Qt.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events that a client sent with SendEvent; with it masked off they are
        // handled like the server's own. Type 0 is an error, not an event.
        switch (event->response_type & 0x7F) {
        case 0: {
            // Requests that were on their way when the locker destroyed its window fail; the
            // window's end is news enough.
            const auto* error = static_cast<const xcb_generic_error_t*>(message);
            return error->resource_id == window;
        }
        case XCB_EXPOSE: {
            const auto* expose = static_cast<const xcb_expose_event_t*>(message);
            if (expose->window != window) {
                return false;
            }
            if (exposed) {
                exposed(QRect(expose->x, expose->y, expose->width, expose->height));
            }
            return true;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
            if (configure->window != window) {
                return false;
            }
            size = QSize(configure->width, configure->height);
            return true;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroy = static_cast<const xcb_destroy_notify_event_t*>(message);
            if (destroy->window != window) {
                return false;
            }
            if (gone) {
                gone();
            }
            return true;
        }
        default:
            return false;
        }
    }

    // Whether the window can take 32-bit pixels of the bitmaps' layout.
    static bool drawable(const XWindowAttributes& attributes) {
        // An InputOnly window has no pixels at all. The masks ask for red in bits 16 to 23, green
        // in 8 to 15 and blue in 0 to 7, the layout of Format_RGB32, so Put need not rearrange
        // channels.
        return attributes.c_class == InputOutput &&
               (attributes.depth == 24 || attributes.depth == 32) &&
               attributes.visual->c_class == TrueColor && attributes.visual->red_mask == 0xFF0000 &&
               attributes.visual->green_mask == 0xFF00 && attributes.visual->blue_mask == 0xFF;
    }
};

// Returns false only when the variable is not set; one that is set but cannot be used throws
// EHostWindow. An earlier current window survives such a failure, because it is replaced only
// after the last check.
bool HostWindow::Open() {
    const char* value = std::getenv("XSCREENSAVER_WINDOW");
    if (value == nullptr) {
        return false;
    }
    const std::string named = std::string("XSCREENSAVER_WINDOW \"") + value + "\"";
    const HostWindowId parsed = ParseHostWindowId(value);
    if (!parsed.Error.empty()) {
        throw EHostWindow(named + " " + parsed.Error);
    }
    // This must succeed before Private is made: its blitter looks up the display through qGuiApp
    // and counts on there being one.
    Display* display = qtDisplay();
    if (display == nullptr) {
        throw EHostWindow(named + " needs an X11 display");
    }
    auto impl = std::make_unique<Private>();
    impl->display = display;
    impl->window = parsed.Id;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, impl->window, &attributes)) {
        throw EHostWindow(named + ": no window " + hex(parsed.Id) + " on this display");
    }
    if (!Private::drawable(attributes)) {
        throw EHostWindow(named + ": window " + hex(parsed.Id) +
                          " takes no 24-bit colour pixels to draw");
    }
    QCoreApplication::instance()->installNativeEventFilter(impl.get());
    // Only what the program needs to follow; the locker keeps the input.
    XSelectInput(display, impl->window, StructureNotifyMask | ExposureMask);
    // Asked again once the window reports its end, so that a window gone in between is known.
    if (!XGetWindowAttributes(display, impl->window, &attributes)) {
        QCoreApplication::instance()->removeNativeEventFilter(impl.get());
        throw EHostWindow(named + ": window " + hex(parsed.Id) + " is gone");
    }
    impl->visual = attributes.visual;
    impl->depth = attributes.depth;
    impl->size = QSize(attributes.width, attributes.height);
    impl->gc = XCreateGC(display, impl->window, 0, nullptr);
    // Pixel 0 is black in the TrueColor visuals accepted above; FillBlack paints with this
    // foreground.
    XSetForeground(display, impl->gc, 0);
    delete current;
    current = new HostWindow(std::move(impl));
    return true;
}

HostWindow* HostWindow::Current() {
    return current;
}

// The destructor sets current back to null, so a second Close does nothing and Open may follow.
void HostWindow::Close() {
    delete current;
}

HostWindow::HostWindow(std::unique_ptr<Private> impl) : impl_(std::move(impl)) {}

// Gives up only what this side made, the filter and the graphics context; the window belongs to
// the locker and is left alone.
HostWindow::~HostWindow() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(impl_.get());
    }
    if (impl_->gc != nullptr) {
        XFreeGC(impl_->display, impl_->gc);
    }
    if (current == this) {
        current = nullptr;
    }
}

QSize HostWindow::Size() const {
    return impl_->size;
}

void HostWindow::SetExposeHandler(std::function<void(const QRect&)> handler) {
    impl_->exposed = std::move(handler);
}

void HostWindow::SetGoneHandler(std::function<void()> handler) {
    impl_->gone = std::move(handler);
}

void HostWindow::FillBlack(const QRegion& region) {
    std::vector<XRectangle> rectangles;
    for (const QRect& rect : region) {
        rectangles.push_back({static_cast<short>(rect.x()), static_cast<short>(rect.y()),
                              static_cast<unsigned short>(rect.width()),
                              static_cast<unsigned short>(rect.height())});
    }
    if (rectangles.empty()) {
        return;
    }
    XFillRectangles(impl_->display, impl_->window, impl_->gc, rectangles.data(),
                    static_cast<int>(rectangles.size()));
    // Xlib buffers requests; without the flush the black could wait until something else sends the
    // buffer.
    XFlush(impl_->display);
}

// The result has area's size whatever part of it can be read: the rest stays black, and so does
// the whole image when the read fails.
QImage HostWindow::Grab(const QRect& area) {
    QImage shown(area.size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    const QRect inside = area & Rect();
    XImage* read = inside.isEmpty()
                       ? nullptr
                       : XGetImage(impl_->display, impl_->window, inside.x(), inside.y(),
                                   static_cast<unsigned>(inside.width()),
                                   static_cast<unsigned>(inside.height()), AllPlanes, ZPixmap);
    if (read == nullptr) {
        return shown;
    }
    for (int y = 0; y < inside.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y + inside.y() - area.y()));
        for (int x = 0; x < inside.width(); ++x) {
            // Shifts from the part read to the image's own columns: if inside starts at x 0 and
            // area at x -10, the first pixel lands in column 10. The top byte is set because
            // Format_RGB32 expects 0xFF there.
            line[x + inside.x() - area.x()] = 0xFF000000u | (XGetPixel(read, x, y) & 0xFFFFFFu);
        }
    }
    XDestroyImage(read);
    return shown;
}

void HostWindow::Put(const QImage& image, const QRect& from, const QPoint& to,
                     const QRegion& clip) {
    if (impl_->blitter.Put(impl_->window, image, from, to, clip)) {
        return;
    }
    // Without shared memory (a server on another machine, a 32-bit window) the pixels travel
    // in the request.
    const QImage pixels = image.format() == QImage::Format_RGB32
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    // The XImage only borrows the pixels, so the QImage must outlive it. XPutImage copies what it
    // sends into the request, and nothing refers to them afterwards.
    XImage* sent =
        XCreateImage(impl_->display, impl_->visual, static_cast<unsigned>(impl_->depth), ZPixmap, 0,
                     const_cast<char*>(reinterpret_cast<const char*>(pixels.constBits())),
                     static_cast<unsigned>(pixels.width()), static_cast<unsigned>(pixels.height()),
                     32, static_cast<int>(pixels.bytesPerLine()));
    if (sent == nullptr) {
        return;
    }
    // XCreateImage assumes the server's byte order, while Format_RGB32 stores each pixel as a
    // 32-bit number in this machine's order; Xlib swaps the bytes where the two differ.
    sent->byte_order = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? LSBFirst : MSBFirst;
    for (const QRect& rect : clip& QRect(to, from.size())) {
        // Finds the piece's place in the source. With from starting at (5, 5), to at (100, 100)
        // and a piece at (110, 100), at is (15, 5).
        const QPoint at = from.topLeft() + (rect.topLeft() - to);
        XPutImage(impl_->display, impl_->window, impl_->gc, sent, at.x(), at.y(), rect.x(),
                  rect.y(), static_cast<unsigned>(rect.width()),
                  static_cast<unsigned>(rect.height()));
    }
    sent->data = nullptr; // the image's pixels, not Xlib's to free
    XDestroyImage(sent);
    XFlush(impl_->display);
}

#else

struct HostWindow::Private {};

bool HostWindow::Open() {
    if (std::getenv("XSCREENSAVER_WINDOW") == nullptr) {
        return false;
    }
    throw EHostWindow("XSCREENSAVER_WINDOW is set, but this build draws into no X11 window");
}

// Open never makes a window in this build, so there is none to return.
HostWindow* HostWindow::Current() {
    return nullptr;
}

void HostWindow::Close() {}

HostWindow::HostWindow(std::unique_ptr<Private> impl) : impl_(std::move(impl)) {}
HostWindow::~HostWindow() = default;
QSize HostWindow::Size() const {
    return {};
}
void HostWindow::SetExposeHandler(std::function<void(const QRect&)>) {}
void HostWindow::SetGoneHandler(std::function<void()>) {}
void HostWindow::FillBlack(const QRegion&) {}
QImage HostWindow::Grab(const QRect& area) {
    return QImage(area.size(), QImage::Format_RGB32);
}
void HostWindow::Put(const QImage&, const QRect&, const QPoint&, const QRegion&) {}

#endif
