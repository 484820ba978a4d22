#include "platform/ShmBlit.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <QWindow>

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

} // namespace

struct ShmBlitter::Private {
    QWidget* widget = nullptr;
    bool checked = false;
    bool usable = false;
    Display* display = nullptr;
    Visual* visual = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    qint64 imageKey = 0;

    // The native window of the widget's window. QWidget::winId can still name the window that
    // Qt replaced when the window's flags changed.
    Window NativeWindow() const {
        QWindow* handle = widget->windowHandle();
        return handle != nullptr ? static_cast<Window>(handle->winId()) : 0;
    }

    // Whether this display and window take 32-bit pixels of the image's layout as they are.
    void Check() {
        checked = true;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        display = x11 != nullptr ? x11->display() : nullptr;
        if (display == nullptr || !XShmQueryExtension(display) ||
            ImageByteOrder(display) != LSBFirst || widget->devicePixelRatioF() != 1.0) {
            return;
        }
        XWindowAttributes attributes;
        if (NativeWindow() == 0 || !XGetWindowAttributes(display, NativeWindow(), &attributes) ||
            attributes.depth != 24 || attributes.visual->red_mask != 0xFF0000 ||
            attributes.visual->green_mask != 0xFF00 || attributes.visual->blue_mask != 0xFF) {
            return;
        }
        visual = attributes.visual;
        usable = true;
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
            usable = false;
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
        // A server that cannot reach our memory (on another machine) refuses the segment; then
        // this window never takes this road.
        attachFailed = false;
        XErrorHandler previous = XSetErrorHandler(onAttachError);
        XShmAttach(display, &segment);
        XSync(display, False);
        XSetErrorHandler(previous);
        if (attachFailed) {
            shmdt(segment.shmaddr);
            fresh->data = nullptr;
            XDestroyImage(fresh);
            usable = false;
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

    bool Target() {
        // Changing the window's flags makes Qt create a new native window.
        const Window current = NativeWindow();
        if (current == 0) {
            return false;
        }
        if (current != window || gc == nullptr) {
            if (gc != nullptr) {
                XFreeGC(display, gc);
            }
            window = current;
            gc = XCreateGC(display, window, 0, nullptr);
        }
        return gc != nullptr;
    }
};

ShmBlitter::ShmBlitter(QWidget* window) : impl_(new Private) {
    impl_->widget = window;
}

ShmBlitter::~ShmBlitter() {
    if (impl_->display != nullptr) {
        impl_->Release();
        if (impl_->gc != nullptr) {
            XFreeGC(impl_->display, impl_->gc);
        }
    }
}

bool ShmBlitter::Put(const QImage& image, const QRect& from, const QPoint& to,
                     const QRegion& clip) {
    if (!impl_->checked) {
        impl_->Check();
    }
    if (!impl_->usable || image.format() != QImage::Format_RGB32 || !image.rect().contains(from) ||
        !impl_->Load(image) || !impl_->Target()) {
        return false;
    }
    Display* display = impl_->display;
    const QRect target(to, from.size());
    const bool clipped = clip.rectCount() != 1 || clip.boundingRect() != target;
    if (clipped) {
        std::vector<XRectangle> rectangles;
        for (const QRect& rect : clip) {
            rectangles.push_back({static_cast<short>(rect.x()), static_cast<short>(rect.y()),
                                  static_cast<unsigned short>(rect.width()),
                                  static_cast<unsigned short>(rect.height())});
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

ShmBlitter::ShmBlitter(QWidget*) : impl_(new Private) {}

ShmBlitter::~ShmBlitter() = default;

bool ShmBlitter::Put(const QImage&, const QRect&, const QPoint&, const QRegion&) {
    return false;
}

#endif
