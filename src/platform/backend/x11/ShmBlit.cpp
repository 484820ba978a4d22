#include "platform/backend/x11/ShmBlit.h"

#include <QImage>

#include "platform/backend/x11/Xcb.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <vector>

struct ShmBlitter::Private {
    xcb_connection_t* connection = xcb::QtConnection();
    // The first window's visual: the segment's pixels are laid out for it.
    xcb_visualid_t visual = 0;
    // The window of the last copy, whether it takes this road, and the context drawing on it.
    xcb_window_t window = 0;
    bool usable = false;
    xcb_gcontext_t gc = 0;
    // The shared segment holding the pixels of the image with imageKey, of its size.
    xcb_shm_seg_t segment = 0;
    char* address = nullptr;
    int width = 0;
    int height = 0;
    qint64 imageKey = 0;
    // The server refused the shared memory: no copy takes this road again.
    bool refused = false;

    // Whether target takes 32-bit pixels of the image's layout as they are.
    bool Check(xcb_window_t target) {
        if (target == window) {
            return usable;
        }
        if (gc != 0) {
            xcb_free_gc(connection, gc);
            gc = 0;
        }
        window = target;
        usable = false;
        if (target == 0) {
            return false;
        }
        const xcb::WindowFacts facts = xcb::AskWindow(connection, target);
        if (!facts.Exists || facts.Depth != 24 || !facts.RgbPixels ||
            (visual != 0 && facts.Visual != visual)) {
            return false;
        }
        visual = facts.Visual;
        gc = xcb_generate_id(connection);
        xcb_create_gc(connection, gc, target, 0, nullptr);
        usable = true;
        return true;
    }

    void Release() {
        if (address == nullptr) {
            return;
        }
        // The server may still be reading the segment for copies it has not carried out yet:
        // it lets go of it after them, and the round trip tells when it has.
        xcb_shm_detach(connection, segment);
        xcb::Sync(connection);
        shmdt(address);
        address = nullptr;
        imageKey = 0;
    }

    // Holds the pixels of source in the shared segment, copied when they changed. An image
    // keeps its key while its pixels, size and format stay as they are.
    bool Load(const QImage& source) {
        if (address != nullptr && imageKey == source.cacheKey()) {
            return true;
        }
        if (source.format() != QImage::Format_RGB32) {
            return false;
        }
        Release();
        const std::size_t rowBytes = static_cast<std::size_t>(source.width()) * 4;
        const std::size_t bytes = rowBytes * static_cast<std::size_t>(source.height());
        if (bytes == 0) {
            return false;
        }
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            return false;
        }
        auto* attached = static_cast<char*>(shmat(id, nullptr, 0));
        // Marked for removal at once: the segment goes when both sides have detached, even if
        // the program does not end in order.
        shmctl(id, IPC_RMID, nullptr);
        if (attached == reinterpret_cast<char*>(-1)) {
            return false;
        }
        // A server that cannot reach our memory (on another machine) refuses the segment.
        const xcb_shm_seg_t fresh = xcb_generate_id(connection);
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_shm_attach_checked(connection, fresh, static_cast<uint32_t>(id), 1));
        if (error != nullptr) {
            std::free(error);
            shmdt(attached);
            refused = true;
            return false;
        }
        segment = fresh;
        address = attached;
        width = source.width();
        height = source.height();
        for (int y = 0; y < height; ++y) {
            std::memcpy(address + static_cast<std::size_t>(y) * rowBytes, source.constScanLine(y),
                        rowBytes);
        }
        imageKey = source.cacheKey();
        return true;
    }
};

bool ShmBlitter::Available() {
    xcb_connection_t* connection = xcb::QtConnection();
    if (connection == nullptr || !xcb::LeastSignificantFirst(connection) ||
        xcb::BitsPerPixel(connection, 24) != 32) {
        return false;
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    return shm != nullptr && shm->present;
}

ShmBlitter::ShmBlitter() : impl_(new Private) {}

ShmBlitter::~ShmBlitter() {
    if (impl_->connection != nullptr) {
        impl_->Release();
        if (impl_->gc != 0) {
            xcb_free_gc(impl_->connection, impl_->gc);
            xcb_flush(impl_->connection);
        }
    }
}

bool ShmBlitter::Put(quintptr window, const QImage& image, const QRect& from, const QPoint& to,
                     const QRect* clip, int count) {
    if (impl_->connection == nullptr || impl_->refused || from.isEmpty() ||
        !impl_->Check(static_cast<xcb_window_t>(window)) || !impl_->Load(image) ||
        from.left() < 0 || from.top() < 0 || from.right() >= impl_->width ||
        from.bottom() >= impl_->height) {
        return false;
    }
    xcb_connection_t* connection = impl_->connection;
    const QRect target(to, from.size());
    const bool clipped = count != 1 || clip[0] != target;
    if (clipped) {
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect* rect = clip; rect != clip + count; ++rect) {
            rectangles.push_back({static_cast<int16_t>(rect->x()), static_cast<int16_t>(rect->y()),
                                  static_cast<uint16_t>(rect->width()),
                                  static_cast<uint16_t>(rect->height())});
        }
        xcb_set_clip_rectangles(connection, XCB_CLIP_ORDERING_UNSORTED, impl_->gc, 0, 0,
                                static_cast<uint32_t>(rectangles.size()), rectangles.data());
    }
    xcb_shm_put_image(connection, impl_->window, impl_->gc, static_cast<uint16_t>(impl_->width),
                      static_cast<uint16_t>(impl_->height), static_cast<uint16_t>(from.x()),
                      static_cast<uint16_t>(from.y()), static_cast<uint16_t>(from.width()),
                      static_cast<uint16_t>(from.height()), static_cast<int16_t>(to.x()),
                      static_cast<int16_t>(to.y()), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                      impl_->segment, 0);
    if (clipped) {
        const uint32_t none = XCB_NONE;
        xcb_change_gc(connection, impl_->gc, XCB_GC_CLIP_MASK, &none);
    }
    xcb_flush(connection);
    return true;
}
