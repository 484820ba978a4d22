/*
 * Draws into a window that belongs to another program, named by the environment variable
 * XSCREENSAVER_WINDOW, and follows what happens to it. Open parses the id, checks that the window
 * exists and takes 32-bit pixels, and keeps one LockerWindow as the current one until Close or
 * another Open. Private sits in Qt's event stream as a native filter: it keeps the size up to date
 * and passes exposure, visibility and destruction to the handlers that were set. FillBlack, Put
 * and Grab use Qt's own X connection, with Put trying the shared-memory blitter before it sends
 * pixels in requests.
 */
#include "platform/backend/x11/LockerWindow.h"

#include "platform/Exceptions.h"
#include "platform/backend/x11/ShmBlit.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include <QtEndian>

#include <algorithm>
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

// Gives the id with an empty error, or 0 with the end of a sentence that Open puts after the
// variable's name and value. The whole text has to be digits: a space, a sign or a trailing letter
// refuses it.
LockerWindowId ParseLockerWindowId(const std::string& text) {
    if (text.empty()) {
        return {0, "is empty"};
    }
    // Needs at least one digit after the prefix: a bare 0x is read as decimal and refused at its
    // x.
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
        // A Wayland session's desktop may hand over a token of its own here; no prefix of it
        // can be trusted to name the window meant for the saver.
        if (digit < 0) {
            return {0, "is not an X window id (decimal or 0x-hexadecimal)"};
        }
        id = id * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
        // Checked after every digit, so a long text is refused as soon as it passes the limit.
        // Decimal 536870911 is still taken, 536870912 is not.
        if (id > LargestWindowId) {
            return {0, "is out of the range of window ids"};
        }
    }
    // Catches 0, 0x0 and the like, since id 0 stands for no window in X.
    if (id == 0) {
        return {0, "names no window"};
    }
    return {id, {}};
}

#include "platform/backend/x11/Xcb.h"

namespace {

// The one window in use, owned here: Open replaces it and the destructor clears it.
LockerWindow* current = nullptr;

} // namespace

// The locker's window reports to the program through Qt's connection, as events of a window
// that Qt does not know: they are taken here before Qt looks at them.
struct LockerWindow::Private : QAbstractNativeEventFilter {
    // Qt's connection, borrowed and never closed here.
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    uint8_t depth = 0;
    xcb_gcontext_t gc = 0;
    QSize size;
    ShmBlitter blitter;
    // Each handler may be empty and is tested before its call.
    std::function<void(const QRect&)> exposed;
    std::function<void()> gone;
    std::function<void(bool)> sight;
    // Whether the locker has unmapped the window, and whether others cover it whole.
    bool unmapped = false;
    // Kept apart from unmapped because the two change through different events; the window counts
    // as out of sight while either holds.
    bool obscured = false;

    // Runs after every map, unmap and visibility event, so the handler may be told the same state
    // twice in a row.
    void SightChanged() {
        if (sight) {
            sight(unmapped || obscured);
        }
    }

    // Returning true keeps the event from Qt. Events of other windows return false and go on to Qt
    // untouched.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by another client, so it is masked off and such
        // events are handled like the server's own.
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
                // Every rectangle is passed on as it arrives, in the window's coordinates, without
                // waiting for the last of a series.
                exposed(QRect(expose->x, expose->y, expose->width, expose->height));
            }
            return true;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
            if (configure->window != window) {
                return false;
            }
            // Only the size is noted, and Size returns it from then on; no handler is told.
            size = QSize(configure->width, configure->height);
            return true;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY: {
            // Map and unmap events hold the window at the same place, so one type serves to read
            // both.
            const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
            if (map->window != window) {
                return false;
            }
            unmapped = (event->response_type & 0x7F) == XCB_UNMAP_NOTIFY;
            SightChanged();
            return true;
        }
        case XCB_VISIBILITY_NOTIFY: {
            const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
            if (visibility->window != window) {
                return false;
            }
            obscured = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
            SightChanged();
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
            // Only the handler acts on the end of the window; this object stays until Close or the
            // next Open deletes it.
            return true;
        }
        default:
            return false;
        }
    }

    // Whether the window can take 32-bit pixels of the bitmaps' layout.
    static bool drawable(xcb_connection_t* connection, const xcb::WindowFacts& facts) {
        // An input-only window cannot be drawn to at all. The depth alone does not settle the
        // pixel size, as a server may pack depth 24 into 24 bits, so that is asked separately;
        // Send and Grab both count on four bytes a pixel.
        return facts.InputOutput && (facts.Depth == 24 || facts.Depth == 32) && facts.RgbPixels &&
               xcb::BitsPerPixel(connection, facts.Depth) == 32;
    }

    // The pixels of rows of image from left, width wide, as the server takes them.
    void Send(const QImage& image, int left, int top, int width, int rows, const QPoint& at) {
        // The rows are copied close together, since an image's lines may be longer than the part
        // sent and the server expects rows of exactly width pixels. The bytes of each pixel are
        // swapped for a server that wants the most significant first.
        std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * rows);
        const bool swap = !xcb::LeastSignificantFirst(connection);
        for (int y = 0; y < rows; ++y) {
            const auto* line =
                reinterpret_cast<const uint32_t*>(image.constScanLine(top + y)) + left;
            uint32_t* into = pixels.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                into[x] = swap ? qbswap(line[x]) : line[x];
            }
        }
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(rows),
                      static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 0, depth,
                      static_cast<uint32_t>(pixels.size() * 4),
                      reinterpret_cast<const uint8_t*>(pixels.data()));
    }
};

// Returns false only when the variable is not set. A variable that is set but cannot be used
// throws ELockerWindow, and a window opened before then stays current.
bool LockerWindow::Open() {
    const char* value = std::getenv("XSCREENSAVER_WINDOW");
    if (value == nullptr) {
        return false;
    }
    const std::string named = std::string("XSCREENSAVER_WINDOW \"") + value + "\"";
    const LockerWindowId parsed = ParseLockerWindowId(value);
    if (!parsed.Error.empty()) {
        throw ELockerWindow(named + " " + parsed.Error);
    }
    xcb_connection_t* connection = xcb::QtConnection();
    if (connection == nullptr) {
        throw ELockerWindow(named + " needs an X11 display");
    }
    auto impl = std::make_unique<Private>();
    impl->connection = connection;
    impl->window = static_cast<xcb_window_t>(parsed.Id);
    xcb::WindowFacts facts = xcb::AskWindow(connection, impl->window);
    if (!facts.Exists) {
        throw ELockerWindow(named + ": no window " + hex(parsed.Id) + " on this display");
    }
    if (!Private::drawable(connection, facts)) {
        throw ELockerWindow(named + ": window " + hex(parsed.Id) +
                            " takes no 24-bit colour pixels to draw");
    }
    // The filter goes in before the events are asked for, so that none of them reaches Qt as an
    // event of an unknown window.
    QCoreApplication::instance()->installNativeEventFilter(impl.get());
    // Only what the program needs to follow; the locker keeps the input.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE |
                            XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(connection, impl->window, XCB_CW_EVENT_MASK, &events);
    // Asked again once the window reports its end, so that a window gone in between is known.
    facts = xcb::AskWindow(connection, impl->window);
    if (!facts.Exists) {
        // Taken out by hand because impl is destroyed as the exception leaves.
        QCoreApplication::instance()->removeNativeEventFilter(impl.get());
        throw ELockerWindow(named + ": window " + hex(parsed.Id) + " is gone");
    }
    impl->depth = facts.Depth;
    impl->size = facts.Size;
    impl->gc = xcb_generate_id(connection);
    const uint32_t black = 0;
    xcb_create_gc(connection, impl->gc, impl->window, XCB_GC_FOREGROUND, &black);
    // The old window goes first, and its destructor clears current; the handlers set on it go with
    // it, so they have to be set again on the new one.
    delete current;
    current = new LockerWindow(std::move(impl));
    return true;
}

LockerWindow* LockerWindow::Current() {
    return current;
}

// May be called with no window open, or twice, as the destructor sets current back to null.
void LockerWindow::Close() {
    delete current;
}

LockerWindow::LockerWindow(std::unique_ptr<Private> impl) : impl_(std::move(impl)) {}

LockerWindow::~LockerWindow() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(impl_.get());
    }
    // Frees only the graphics context, which was made here; the window is the locker's and is left
    // alone. Qt's connection has to be open still.
    if (impl_->gc != 0) {
        xcb_free_gc(impl_->connection, impl_->gc);
        xcb_flush(impl_->connection);
    }
    if (current == this) {
        current = nullptr;
    }
}

QSize LockerWindow::Size() const {
    return impl_->size;
}

// A null handler takes the old one away, as LockerPresenter does when it is destroyed, since its
// handler refers to the presenter.
void LockerWindow::SetExposeHandler(std::function<void(const QRect&)> handler) {
    impl_->exposed = std::move(handler);
}

void LockerWindow::SetGoneHandler(std::function<void()> handler) {
    impl_->gone = std::move(handler);
}

void LockerWindow::SetSightHandler(std::function<void(bool)> handler) {
    impl_->sight = std::move(handler);
}

void LockerWindow::FillBlack(const Clip& area) {
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& rect : area) {
        rectangles.push_back({static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                              static_cast<uint16_t>(rect.width()),
                              static_cast<uint16_t>(rect.height())});
    }
    // An empty clip sends no request.
    if (rectangles.empty()) {
        return;
    }
    // The fill takes its colour from the graphics context, whose foreground Open set to 0.
    xcb_poly_fill_rectangle(impl_->connection, impl_->window, impl_->gc,
                            static_cast<uint32_t>(rectangles.size()), rectangles.data());
    xcb_flush(impl_->connection);
}

// Reads back what the window shows, and waits for the server to answer. The image always has the
// size of area; whatever lies outside the window, or could not be read, stays black.
QImage LockerWindow::Grab(const QRect& area) {
    QImage shown(area.size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    const QRect inside = area & Rect();
    if (inside.isEmpty()) {
        return shown;
    }
    xcb_get_image_reply_t* read = xcb_get_image_reply(
        impl_->connection,
        xcb_get_image(impl_->connection, XCB_IMAGE_FORMAT_Z_PIXMAP, impl_->window,
                      static_cast<int16_t>(inside.x()), static_cast<int16_t>(inside.y()),
                      static_cast<uint16_t>(inside.width()), static_cast<uint16_t>(inside.height()),
                      ~0u),
        nullptr);
    // The server refuses the read, for one, while the window is not on the screen.
    if (read == nullptr) {
        return shown;
    }
    // Pixels of 32 bits, rows padded to 32 bits: rows follow each other without a gap.
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(read));
    const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(read)) / 4;
    const bool swap = !xcb::LeastSignificantFirst(impl_->connection);
    // Guards the loops below against a reply shorter than the pixels asked for: 10 by 5 needs 50
    // words, which is 200 bytes.
    if (length >= static_cast<std::size_t>(inside.width()) * inside.height()) {
        for (int y = 0; y < inside.height(); ++y) {
            // Moves from the window's coordinates to the image's. With area starting at x -10,
            // inside starts at 0, and its first pixel lands in column 10.
            auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y + inside.y() - area.y()));
            const uint32_t* row = pixels + static_cast<std::size_t>(y) * inside.width();
            for (int x = 0; x < inside.width(); ++x) {
                const uint32_t pixel = swap ? qbswap(row[x]) : row[x];
                // The top byte of a pixel from the server may hold anything, while Format_RGB32
                // wants it at 0xFF.
                line[x + inside.x() - area.x()] = 0xFF000000u | (pixel & 0xFFFFFFu);
            }
        }
    }
    std::free(read);
    return shown;
}

bool LockerWindow::Put(const QImage& image, const QRect& from, const QPoint& to, const Clip& clip) {
    if (impl_->blitter.Put(impl_->window, image, from, to, clip.begin(), clip.Count())) {
        return true;
    }
    // The loops below read the image's lines directly, so a part reaching beyond the image is
    // refused before any row is sent. LockerPresenter::BlockCopy hands that false on to its
    // caller.
    if (!image.rect().contains(from)) {
        return false;
    }
    // Without shared memory (a server on another machine, a 32-bit window) the pixels travel
    // in the requests, as many rows to a request as the server takes.
    const QImage pixels = image.format() == QImage::Format_RGB32
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    // The server's limit is counted in units of four bytes.
    const std::size_t largest =
        static_cast<std::size_t>(xcb_get_maximum_request_length(impl_->connection)) * 4;
    for (const QRect& rect : clip.Within(QRect(to, from.size()))) {
        // The same offset inside the source: with from at (100, 50) and to at (10, 20), a
        // rectangle at (15, 22) is read from (105, 52).
        const QPoint at = from.topLeft() + (rect.topLeft() - to);
        const std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * 4;
        // The request's own fields take 24 bytes.
        const int rowsAtOnce =
            static_cast<int>(std::max<std::size_t>((largest - 24) / rowBytes, 1));
        // With a limit of 262140 bytes and a width of 1920, a row takes 7680 bytes and 34 rows
        // fit, so 1080 rows go in 31 full requests and one of 26. The least of one row keeps the
        // loop moving.
        for (int row = 0; row < rect.height(); row += rowsAtOnce) {
            const int rows = std::min(rowsAtOnce, rect.height() - row);
            impl_->Send(pixels, at.x(), at.y() + row, rect.width(), rows,
                        QPoint(rect.x(), rect.y() + row));
        }
    }
    xcb_flush(impl_->connection);
    return true;
}
