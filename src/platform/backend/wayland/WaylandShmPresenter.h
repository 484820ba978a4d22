// The presenter of a Wayland session. A paint of a region invalidated without erase is a frame
// of the form's own, outside Qt's repaint: the form draws straight into a wl_shm buffer of the
// layer's own (ShmBuffers), brought up to date around what it draws, which is attached, damaged
// and committed on the window's surface at once. What the frames changed reaches Qt's backing
// store only before Qt paints it. Everything else is Qt's paint, as in the plain Qt presenter,
// which shows its backing store with buffers of its own. A frame of the buffers that the
// compositor leaves unanswered tells that the window went from view, sooner than Qt's client
// would; whoever made the presenter hears of it, and of the answer that ends it. Only the
// layer's own sources include it.
#pragma once

#include "platform/backend/OwnFrames.h"
#include "platform/backend/QtPresenter.h"
#include "platform/backend/wayland/AnswerWatch.h"
#include "platform/backend/wayland/BufferFrame.h"
#include "platform/backend/wayland/ShmBuffers.h"

#include <QPointer>
#include <QTimer>

#include <memory>

class QBackingStore;
class QWindow;
struct wl_surface;

class WaylandShmPresenter : public QtPresenter {
public:
    // Whether Qt's Wayland client gives the display connection that the buffers need.
    static bool Available();

    // unanswered(true) when a frame of the window went unanswered, unanswered(false) at the
    // answer.
    WaylandShmPresenter(QWidget* widget, std::function<void()> paint,
                        std::function<void(bool)> unanswered);
    ~WaylandShmPresenter() override;

    void Invalidate(const QRect& area, bool erase) override;
    void Shown() override;
    void Paint(const QRegion& region) override;
    bool WindowEvent(QEvent* event) override;
    void EndFrame() override;
    void Settle() override;
    // Something reached the widget or its window: what Learn found may have changed, and when
    // qtPaints, Qt is about to paint its backing store and show it past the buffers.
    void Forget(bool qtPaints);
    // The compositor told the window something: the next frame asks whether it still shows.
    void AskSoon() { buffers_.AskSoon(); }

    QPainter* Painter() override;
    bool BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                   int sourceY) override;

private:
    void DirectFrame();
    // Asks Qt for what a frame needs to know; the answers hold until Forget.
    void Learn();

    ShmBuffers buffers_;
    std::unique_ptr<QObject> windowWatch_;
    QPointer<QWindow> watched_;
    // Runs a frame again that found every buffer held by the compositor.
    QTimer retry_;
    AnswerWatch answer_;

    // Invalidated without erase and waiting for the form's own frame.
    QRegion direct_;
    OwnFrames frames_;
    // Qt has painted the backing store once since the window was shown: before that it has no
    // pixels to show.
    bool painted_ = false;

    // What Learn found: the widget's state, its window, backing store and surface, and the
    // backing store's pixels when they are an image the buffers can take, with their scale.
    bool known_ = false;
    bool visible_ = false;
    QRect rect_;
    QWindow* window_ = nullptr;
    QBackingStore* store_ = nullptr;
    QImage* backing_ = nullptr;
    int scale_ = 1;
    bool children_ = false;
    wl_surface* surface_ = nullptr;

    // The frame of the form's own under way.
    BufferFrame drawing_;
    // The bounds of what the frames changed since Qt's backing store last took it, in device
    // pixels.
    QRect unsettled_;
};
