// The Wayland presenter's pixel buffers: wl_shm buffers of the layer's own, shown on a window's
// surface in turn. A buffer is written again only once the compositor has released it, and each
// one remembers what changed on the window since it was last shown, so that bringing it up to
// date copies only that, from the buffer shown last. Their events come on a queue of the
// layer's own, which only the main thread dispatches: Qt's client dispatches its own queues on
// threads of its own, and objects of ours there would be handled while the main thread uses
// them. Only the layer's own sources include it.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QRegion>
#include <QSize>

#include <memory>
#include <vector>

struct wl_buffer;
struct wl_callback;
struct wl_display;
struct wl_event_queue;
struct wl_shm;
struct wl_surface;

class ShmBuffers {
public:
    // One shown, one that the compositor may still read, one to draw into.
    static constexpr std::size_t MaxBuffers = 3;

    struct Buffer;

    // Binds the compositor's wl_shm on the layer's queue, with one round trip of that queue.
    explicit ShmBuffers(wl_display* display);
    ~ShmBuffers();
    ShmBuffers(const ShmBuffers&) = delete;
    ShmBuffers& operator=(const ShmBuffers&) = delete;

    bool IsOpen() const { return queue_ != nullptr && shm_ != nullptr; }

    // A buffer of size (device pixels) that the compositor does not hold, made if there are
    // fewer than MaxBuffers; null when every one is held. Its pixels are an image of the
    // backing store's layout at scale.
    Buffer* Free(wl_surface* surface, const QSize& size, int scale);
    static QImage& Pixels(Buffer* buffer);
    // Brings area (device pixels) of buffer up to date from the buffer shown last, or from
    // window (the window's pixels as Qt holds them) when no buffer shows them; the buffer is
    // to be committed next.
    void Refresh(Buffer* buffer, const QRegion& area, const QImage& window);
    // What of buffer is not up to date.
    static const QRegion& Stale(const Buffer* buffer);
    // Shows buffer on surface with damage (device pixels), every other buffer stale there.
    void Commit(wl_surface* surface, Buffer* buffer, const QRegion& damage);
    // The window changed past the buffers (Qt painted it): all of each is stale, and the
    // window's own pixels are the newest.
    void Outdated();
    // The buffer shown last, if its pixels are still the window's.
    Buffer* Shown() const { return shown_; }
    // Whether the compositor has left a frame of the buffers without its callback for a while:
    // it calls back only while the surface shows, and calls back the frame awaited as soon as it
    // shows again. Takes whatever frame callbacks Qt's reader threads have queued for the
    // buffers.
    bool CallbackOverdue();
    // The next frame asks for a frame callback, however soon after the last one: the compositor
    // told the window something that may come with its going from view, which the silence then
    // tells within CallbackWaitMs.
    void AskSoon() { askNow_ = true; }
    // Stops awaiting the frame callback: the window shows anew, on a surface that Qt makes
    // afresh, and the old surface's frame is never called back.
    void Unwatch() { DropFrame(); }

private:
    Buffer* Make(const QSize& size, int scale);
    void DropFrame();
    static void FrameDone(void* data, wl_callback* callback, uint32_t time);

    wl_display* display_;
    wl_event_queue* queue_ = nullptr;
    wl_shm* shm_ = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    wl_surface* surface_ = nullptr;
    Buffer* shown_ = nullptr;
    // The frame whose callback is awaited, since when, and when the last callback came.
    wl_callback* frame_ = nullptr;
    QElapsedTimer asked_;
    bool askNow_ = false;
    QElapsedTimer calledBack_;
};
