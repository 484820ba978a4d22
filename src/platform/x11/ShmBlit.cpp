#include "platform/x11/ShmBlit.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegion>

#if defined(KELVARO_X11_SHM)
// Xlib's headers come after Qt's: their macros (None, Bool, Status, ...) would break Qt's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <vector>

namespace {

bool attachFailed = false;

int onAttachError(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

Display* qtDisplay() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

} // namespace

struct ShmBlitter::Private {
    Display* display = qtDisplay();
    Visual* visual = nullptr;
    // The window of the last copy, whether it takes this road, and the context drawing on it.
    Window window = 0;
    bool usable = false;
    GC gc = nullptr;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    qint64 imageKey = 0;
    // The server refused the shared memory, or the pixels' size did not fit: no copy takes this
    // road again.
    bool refused = false;

    // Whether target takes 32-bit pixels of the image's layout as they are.
    bool Check(Window target) {
        if (target == window) {
            return usable;
        }
        if (gc != nullptr) {
            XFreeGC(display, gc);
            gc = nullptr;
        }
        window = target;
        usable = false;
        XWindowAttributes attributes;
        if (target == 0 || !XGetWindowAttributes(display, target, &attributes) ||
            attributes.depth != 24 || attributes.visual->red_mask != 0xFF0000 ||
            attributes.visual->green_mask != 0xFF00 || attributes.visual->blue_mask != 0xFF ||
            (visual != nullptr && attributes.visual != visual)) {
            return false;
        }
        if (visual == nullptr) {
            visual = attributes.visual;
        }
        gc = XCreateGC(display, target, 0, nullptr);
        usable = gc != nullptr;
        return usable;
    }

    void Release() {
        if (image == nullptr) {
            return;
        }
        // The server may still be reading the segment for copies it has not carried out yet.
        XSync(display, False);
        XShmDetach(display, &segment);
        shmdt(segment.shmaddr);
        image->data = nullptr; // the shared segment, not Xlib's to free
        XDestroyImage(image);
        image = nullptr;
        imageKey = 0;
    }

    // Holds the pixels of source in the shared segment, copied when they changed.
    bool Load(const QImage& source) {
        if (image != nullptr && imageKey == source.cacheKey() && image->width == source.width() &&
            image->height == source.height()) {
            return true;
        }
        Release();
        XImage* fresh = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &segment,
                                        static_cast<unsigned>(source.width()),
                                        static_cast<unsigned>(source.height()));
        if (fresh == nullptr) {
            return false;
        }
        if (fresh->bits_per_pixel != 32) {
            XDestroyImage(fresh);
            refused = true;
            return false;
        }
        const std::size_t bytes = static_cast<std::size_t>(fresh->bytes_per_line) * fresh->height;
        segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(fresh);
            return false;
        }
        segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        // Marked for removal at once: the segment goes when both sides have detached, even if
        // the program does not end in order.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
            XDestroyImage(fresh);
            return false;
        }
        fresh->data = segment.shmaddr;
        segment.readOnly = True;
        // A server that cannot reach our memory (on another machine) refuses the segment.
        attachFailed = false;
        XErrorHandler previous = XSetErrorHandler(onAttachError);
        XShmAttach(display, &segment);
        XSync(display, False);
        XSetErrorHandler(previous);
        if (attachFailed) {
            shmdt(segment.shmaddr);
            fresh->data = nullptr;
            XDestroyImage(fresh);
            refused = true;
            return false;
        }
        image = fresh;
        const int rowBytes = source.width() * 4;
        for (int y = 0; y < source.height(); ++y) {
            std::memcpy(image->data + static_cast<std::size_t>(y) * image->bytes_per_line,
                        source.constScanLine(y), static_cast<std::size_t>(rowBytes));
        }
        imageKey = source.cacheKey();
        return true;
    }
};

bool ShmBlitter::Available() {
    Display* display = qtDisplay();
    return display != nullptr && XShmQueryExtension(display) && ImageByteOrder(display) == LSBFirst;
}

ShmBlitter::ShmBlitter() : impl_(new Private) {}

ShmBlitter::~ShmBlitter() {
    if (impl_->display != nullptr) {
        impl_->Release();
        if (impl_->gc != nullptr) {
            XFreeGC(impl_->display, impl_->gc);
        }
    }
}

bool ShmBlitter::Put(quintptr window, const QImage& image, const QRect& from, const QPoint& to,
                     const QRegion& clip) {
    return Put(window, image, from, to, clip.begin(), clip.rectCount());
}

bool ShmBlitter::Put(quintptr window, const QImage& image, const QRect& from, const QPoint& to,
                     const QRect* clip, int count) {
    if (impl_->display == nullptr || impl_->refused || !impl_->Check(static_cast<Window>(window)) ||
        image.format() != QImage::Format_RGB32 || !image.rect().contains(from) ||
        !impl_->Load(image)) {
        return false;
    }
    Display* display = impl_->display;
    const QRect target(to, from.size());
    const bool clipped = count != 1 || clip[0] != target;
    if (clipped) {
        std::vector<XRectangle> rectangles;
        for (const QRect* rect = clip; rect != clip + count; ++rect) {
            rectangles.push_back({static_cast<short>(rect->x()), static_cast<short>(rect->y()),
                                  static_cast<unsigned short>(rect->width()),
                                  static_cast<unsigned short>(rect->height())});
        }
        XSetClipRectangles(display, impl_->gc, 0, 0, rectangles.data(),
                           static_cast<int>(rectangles.size()), Unsorted);
    }
    XShmPutImage(display, impl_->window, impl_->gc, impl_->image, from.x(), from.y(), to.x(),
                 to.y(), static_cast<unsigned>(from.width()), static_cast<unsigned>(from.height()),
                 False);
    if (clipped) {
        XSetClipMask(display, impl_->gc, None);
    }
    XFlush(display);
    return true;
}

#else

struct ShmBlitter::Private {};

bool ShmBlitter::Available() {
    return false;
}

ShmBlitter::ShmBlitter() : impl_(new Private) {}

ShmBlitter::~ShmBlitter() = default;

bool ShmBlitter::Put(quintptr, const QImage&, const QRect&, const QPoint&, const QRegion&) {
    return false;
}

bool ShmBlitter::Put(quintptr, const QImage&, const QRect&, const QPoint&, const QRect*, int) {
    return false;
}

#endif
