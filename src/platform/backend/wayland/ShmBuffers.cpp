#include "platform/backend/wayland/ShmBuffers.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

struct ShmBuffers::Buffer {
    QSize size;
    void* memory = MAP_FAILED;
    std::size_t bytes = 0;
    wl_buffer* buffer = nullptr;
    bool held = false;
    // The memory as an image; Qt's painter draws into it at the window's scale.
    QImage pixels;
    // What changed on the window since this buffer was last shown.
    QRegion stale;

    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() {
        if (buffer != nullptr) {
            wl_buffer_destroy(buffer);
        }
        pixels = QImage();
        if (memory != MAP_FAILED) {
            munmap(memory, bytes);
        }
    }
};

namespace {

// How long a frame may wait for its callback before the surface counts as unseen: three frames
// of a 60 Hz output, and more than a whole frame of any output faster than 20 Hz, so that an output
// that shows the surface never seems silent; the frames made in that time are the ones nobody
// sees before the rest.
constexpr qint64 CallbackWaitMs = 50;
// How long after a frame callback the next frame asks for one, unless told to ask at once: each
// callback wakes Qt's reader threads and the compositor, and one every frame costs some 15 per
// cent more of the program's time and 7 more of the compositor's.
constexpr qint64 AskEveryMs = 50;

// More rectangles than a few frames' damage give.
constexpr int MaxStaleRects = 16;

const wl_buffer_listener releaseListener = {
    [](void* data, wl_buffer* buffer) {
        *static_cast<bool*>(data) = false;
        static_cast<void>(buffer);
    },
};

const wl_registry_listener registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* shm = static_cast<wl_shm**>(data);
        if (*shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
            *shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

// Copies the rectangles of area from one image into another of the same size and layout.
void copyRects(const QImage& from, QImage& into, const QRegion& area) {
    const QRect bounds = from.rect() & into.rect();
    const uchar* const source = from.constBits();
    uchar* const target = into.bits();
    const auto sourceLine = static_cast<std::size_t>(from.bytesPerLine());
    const auto targetLine = static_cast<std::size_t>(into.bytesPerLine());
    for (const QRect& part : area) {
        const QRect rect = part & bounds;
        if (rect.isEmpty()) {
            continue;
        }
        const std::size_t bytes = static_cast<std::size_t>(rect.width()) * 4;
        const std::size_t x = static_cast<std::size_t>(rect.x()) * 4;
        const uchar* read = source + static_cast<std::size_t>(rect.y()) * sourceLine + x;
        uchar* write = target + static_cast<std::size_t>(rect.y()) * targetLine + x;
        for (int row = 0; row < rect.height(); ++row, read += sourceLine, write += targetLine) {
            std::memcpy(write, read, bytes);
        }
    }
}

} // namespace

ShmBuffers::ShmBuffers(wl_display* display) : display_(display) {
    if (display_ == nullptr) {
        return;
    }
    queue_ = wl_display_create_queue(display_);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    if (queue_ == nullptr || wrapper == nullptr) {
        return;
    }
    // The registry and whatever is bound through it live on our queue from the start.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &registryListener, &shm_);
    // Reads its frame callback beside Qt's reader thread, as libwayland lets several threads read.
    wl_display_roundtrip_queue(display_, queue_);
    wl_registry_destroy(registry);
}

ShmBuffers::~ShmBuffers() {
    DropFrame();
    buffers_.clear();
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
    }
    if (queue_ != nullptr) {
        wl_event_queue_destroy(queue_);
    }
}

ShmBuffers::Buffer* ShmBuffers::Free(wl_surface* surface, const QSize& size, int scale) {
    if (surface != surface_) {
        // Qt makes a new surface each time it shows the window again; what the old one held
        // may never be released, and destroying a held buffer is allowed while its memory is
        // left alone, which unmapping our side of it does.
        std::erase_if(buffers_, [](const auto& buffer) { return buffer->held; });
        DropFrame();
        surface_ = surface;
        shown_ = nullptr;
    }
    // Qt's reader threads read the connection and queue our events here; dispatching only
    // what they queued takes no read away from them, and never waits.
    wl_display_dispatch_queue_pending(display_, queue_);
    // A buffer of another size is of no more use once the compositor has let it go.
    std::erase_if(buffers_, [&](const auto& buffer) {
        return buffer->size != size && !buffer->held && buffer.get() != shown_;
    });
    for (const auto& buffer : buffers_) {
        if (!buffer->held && buffer->size == size) {
            buffer->pixels.setDevicePixelRatio(scale);
            return buffer.get();
        }
    }
    return buffers_.size() < MaxBuffers ? Make(size, scale) : nullptr;
}

ShmBuffers::Buffer* ShmBuffers::Make(const QSize& size, int scale) {
    auto buffer = std::make_unique<Buffer>();
    buffer->size = size;
    const int stride = size.width() * 4;
    buffer->bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height());
    const int fd = memfd_create("kelvaro-frame", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(buffer->bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    buffer->memory = mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (buffer->memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(buffer->bytes));
    close(fd);
    // XRGB8888 is the 0xffRRGGBB of an opaque image of Qt's 32-bit layouts.
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride,
                                               WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory; the pool itself is needed no more.
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(buffer->buffer, &releaseListener, &buffer->held);
    buffer->pixels = QImage(static_cast<uchar*>(buffer->memory), size.width(), size.height(),
                            stride, QImage::Format_RGB32);
    buffer->pixels.setDevicePixelRatio(scale);
    buffer->stale = QRegion(QRect(QPoint(0, 0), size));
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

QImage& ShmBuffers::Pixels(Buffer* buffer) {
    return buffer->pixels;
}

const QRegion& ShmBuffers::Stale(const Buffer* buffer) {
    return buffer->stale;
}

void ShmBuffers::Refresh(Buffer* buffer, const QRegion& area, const QImage& window) {
    if (area.isEmpty()) {
        return;
    }
    const QImage& source = shown_ != nullptr && shown_ != buffer && shown_->size == buffer->size
                               ? shown_->pixels
                               : window;
    // What stays stale is forgotten when the buffer is committed, which a refresh precedes.
    copyRects(source, buffer->pixels, area);
}

void ShmBuffers::Commit(wl_surface* surface, Buffer* buffer, const QRegion& damage) {
    for (const auto& other : buffers_) {
        if (other.get() != buffer) {
            other->stale += damage;
            // A buffer that waits through many frames gathers the picture's whole path, a
            // region of ever more rectangles that costs more to add to than its bounds cost
            // to copy.
            if (other->stale.rectCount() > MaxStaleRects) {
                other->stale = other->stale.boundingRect();
            }
        }
    }
    buffer->stale = QRegion();
    buffer->held = true;
    shown_ = buffer;
    if (frame_ == nullptr &&
        (askNow_ || !calledBack_.isValid() || calledBack_.elapsed() >= AskEveryMs)) {
        askNow_ = false;
        // Asked through a wrapper, so that the frame callback comes on our queue, not Qt's.
        auto* wrapper = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
        frame_ = wl_surface_frame(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        static const wl_callback_listener listener = {&ShmBuffers::FrameDone};
        wl_callback_add_listener(frame_, &listener, this);
        asked_.start();
    }
    wl_surface_attach(surface, buffer->buffer, 0, 0);
    for (const QRect& rect : damage) {
        wl_surface_damage_buffer(surface, rect.x(), rect.y(), rect.width(), rect.height());
    }
    wl_surface_commit(surface);
    wl_display_flush(display_);
}

void ShmBuffers::Outdated() {
    for (const auto& buffer : buffers_) {
        buffer->stale = QRegion(QRect(QPoint(0, 0), buffer->size));
    }
    shown_ = nullptr;
}

bool ShmBuffers::CallbackOverdue() {
    if (queue_ == nullptr) {
        return false;
    }
    wl_display_dispatch_queue_pending(display_, queue_);
    return frame_ != nullptr && asked_.elapsed() > CallbackWaitMs;
}

void ShmBuffers::FrameDone(void* data, wl_callback* callback, uint32_t) {
    auto* buffers = static_cast<ShmBuffers*>(data);
    wl_callback_destroy(callback);
    buffers->frame_ = nullptr;
    buffers->calledBack_.start();
}

void ShmBuffers::DropFrame() {
    // Only the main thread dispatches our queue, so nothing else can be handling this callback.
    if (frame_ != nullptr) {
        wl_callback_destroy(frame_);
        frame_ = nullptr;
    }
}
