#include "platform/backend/wayland/ShmBuffers.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

struct ShmBuffers::Buffer {
    QSize size;
    int stride = 0;
    void* memory = MAP_FAILED;
    std::size_t bytes = 0;
    wl_buffer* buffer = nullptr;
    bool held = false;
    // What changed on the window since this buffer was last shown.
    QRegion stale;

    ~Buffer() {
        if (buffer != nullptr) {
            wl_buffer_destroy(buffer);
        }
        if (memory != MAP_FAILED) {
            munmap(memory, bytes);
        }
    }
};

namespace {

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

// Copies the rectangles of area from pixels into the buffer's memory of the same layout.
void copyRects(const QImage& pixels, uchar* memory, int stride, const QRegion& area) {
    const QRect bounds = pixels.rect();
    const uchar* const source = pixels.constBits();
    const auto sourceLine = static_cast<std::size_t>(pixels.bytesPerLine());
    const auto targetLine = static_cast<std::size_t>(stride);
    for (const QRect& part : area) {
        const QRect rect = part & bounds;
        if (rect.isEmpty()) {
            continue;
        }
        const std::size_t bytes = static_cast<std::size_t>(rect.width()) * 4;
        const std::size_t x = static_cast<std::size_t>(rect.x()) * 4;
        const uchar* read = source + static_cast<std::size_t>(rect.y()) * sourceLine + x;
        uchar* write = memory + static_cast<std::size_t>(rect.y()) * targetLine + x;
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
    // Reads its answer beside Qt's reader thread, as libwayland lets several threads read.
    wl_display_roundtrip_queue(display_, queue_);
    wl_registry_destroy(registry);
}

ShmBuffers::~ShmBuffers() {
    buffers_.clear();
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
    }
    if (queue_ != nullptr) {
        wl_event_queue_destroy(queue_);
    }
}

void ShmBuffers::Changed(const QRegion& area) {
    for (const auto& buffer : buffers_) {
        buffer->stale += area;
    }
}

void ShmBuffers::Dispatch() {
    // Qt's reader thread reads the connection and queues our events here; dispatching only
    // what it has queued takes no read away from it.
    wl_display_dispatch_queue_pending(display_, queue_);
}

ShmBuffers::Buffer* ShmBuffers::FreeBuffer(const QSize& size) {
    Dispatch();
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        // A buffer of another size is of no more use once the compositor has let it go.
        if ((*it)->size != size && !(*it)->held) {
            it = buffers_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& buffer : buffers_) {
        if (!buffer->held && buffer->size == size) {
            return buffer.get();
        }
    }
    if (buffers_.size() >= MaxBuffers) {
        return nullptr;
    }
    auto buffer = std::make_unique<Buffer>();
    buffer->size = size;
    buffer->stride = size.width() * 4;
    buffer->bytes =
        static_cast<std::size_t>(buffer->stride) * static_cast<std::size_t>(size.height());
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
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), buffer->stride,
                                               WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory; the pool itself is needed no more.
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(buffer->buffer, &releaseListener, &buffer->held);
    buffer->stale = QRegion(QRect(QPoint(0, 0), size));
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

bool ShmBuffers::Show(wl_surface* surface, const QImage& pixels, const QRegion& damage) {
    pending_ += damage;
    if (surface != surface_) {
        // Qt makes a new surface each time it shows the window again; what the old one held
        // may never be released, and destroying a held buffer is allowed while its memory is
        // left alone, which unmapping our side of it does.
        std::erase_if(buffers_, [](const auto& buffer) { return buffer->held; });
        surface_ = surface;
    }
    Buffer* buffer = FreeBuffer(pixels.size());
    if (buffer == nullptr) {
        return false;
    }
    copyRects(pixels, static_cast<uchar*>(buffer->memory), buffer->stride, buffer->stale);
    buffer->stale = QRegion();
    buffer->held = true;
    wl_surface_attach(surface, buffer->buffer, 0, 0);
    for (const QRect& rect : pending_) {
        wl_surface_damage_buffer(surface, rect.x(), rect.y(), rect.width(), rect.height());
    }
    pending_ = QRegion();
    wl_surface_commit(surface);
    wl_display_flush(display_);
    return true;
}
