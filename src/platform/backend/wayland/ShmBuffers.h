// The Wayland presenter's pixel buffers: wl_shm buffers of the layer's own, shown on a window's
// surface in turn. A buffer is written again only once the compositor has released it, and each
// one remembers what changed on the window since it was last shown, so that bringing it up to
// date copies only that. Their events come on a queue of the layer's own, which only the main
// thread dispatches: Qt's client dispatches its own queue on a thread of its own, and objects
// of ours on it would be handled there while the main thread uses them. Only the layer's own
// sources include it.
#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>

#include <memory>
#include <vector>

struct wl_buffer;
struct wl_display;
struct wl_event_queue;
struct wl_shm;
struct wl_surface;

class ShmBuffers {
public:
    // Three, as a client that draws ahead of the compositor needs: one shown, one that the
    // compositor may still read, one to draw into.
    static constexpr std::size_t MaxBuffers = 3;

    // Binds the compositor's wl_shm on the layer's queue, with one round trip of that queue.
    explicit ShmBuffers(wl_display* display);
    ~ShmBuffers();
    ShmBuffers(const ShmBuffers&) = delete;
    ShmBuffers& operator=(const ShmBuffers&) = delete;

    bool IsOpen() const { return queue_ != nullptr && shm_ != nullptr; }

    // The area (device pixels) of the window's pixels changed past these buffers.
    void Changed(const QRegion& area);
    // Shows the window's pixels on surface: a released buffer of the pixels' size, brought up to
    // date from pixels, attached with damage (device pixels) and committed. False, with nothing
    // sent, when every buffer is still held by the compositor: the damage then waits for the
    // next call.
    bool Show(wl_surface* surface, const QImage& pixels, const QRegion& damage);
    // Hands the compositor's releases to the buffers; never waits.
    void Dispatch();
    // Whether damage waits for a buffer.
    bool Waiting() const { return !pending_.isEmpty(); }

private:
    struct Buffer;

    Buffer* FreeBuffer(const QSize& size);

    wl_display* display_;
    wl_event_queue* queue_ = nullptr;
    wl_shm* shm_ = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    // The surface last shown on.
    wl_surface* surface_ = nullptr;
    // Damage not yet committed, since every buffer was held when it came.
    QRegion pending_;
};
