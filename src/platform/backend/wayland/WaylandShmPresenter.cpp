#include "platform/backend/wayland/WaylandShmPresenter.h"

#include "platform/backend/ImageRows.h"
#include "platform/backend/wayland/FramePixels.h"

#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <utility>

namespace {

// How soon a frame that found every buffer held tries again: about when the compositor has
// taken the frame before it, and well before the next tick.
constexpr int RetryMs = 2;

QPlatformNativeInterface* native() {
    return QGuiApplication::platformNativeInterface();
}

wl_display* display() {
    QPlatformNativeInterface* face = native();
    return face != nullptr
               ? static_cast<wl_display*>(face->nativeResourceForIntegration("wl_display"))
               : nullptr;
}

// Forgets what the presenter learnt whenever the window has an event: on an exposure Qt paints
// its backing store at once and shows it with a buffer of its own. Every event of the window
// but Qt's own paint requests comes from the compositor (focus, state, exposure, the pointer),
// as it does when the window goes from view: another workspace or a lock screen takes the focus.
class WindowWatch : public QObject {
public:
    explicit WindowWatch(WaylandShmPresenter* presenter) : presenter_(presenter) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        presenter_->Forget(event->type() == QEvent::Expose);
        if (event->type() != QEvent::UpdateRequest) {
            presenter_->AskSoon();
        }
        return false;
    }

private:
    WaylandShmPresenter* presenter_;
};

} // namespace

bool WaylandShmPresenter::Available() {
    return display() != nullptr;
}

WaylandShmPresenter::WaylandShmPresenter(QWidget* widget, std::function<void()> paint,
                                         std::function<void(bool)> unanswered)
    : QtPresenter(widget, std::move(paint)), buffers_(display()),
      windowWatch_(new WindowWatch(this)),
      answer_([this] { return buffers_.Unanswered(); }, std::move(unanswered)),
      frames_(widget, [this] { DirectFrame(); }) {
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::PreciseTimer);
    retry_.setInterval(RetryMs);
    QObject::connect(&retry_, &QTimer::timeout, [this] { DirectFrame(); });
}

WaylandShmPresenter::~WaylandShmPresenter() {
    if (watched_) {
        watched_->removeEventFilter(windowWatch_.get());
    }
}

void WaylandShmPresenter::Invalidate(const QRect& area, bool erase) {
    if (erase) {
        direct_ -= area;
        QtPresenter::Invalidate(area, true);
        return;
    }
    // Without erase the form paints the region itself and shows it through the buffers: Qt's
    // repaint would wait for the compositor's frame callback and copy its whole backing store
    // from one of its buffers to the next.
    direct_ += area;
    frames_.Post();
}

void WaylandShmPresenter::Shown() {
    QtPresenter::Shown();
    direct_ = QRegion();
    painted_ = false;
    buffers_.Unwatch();
    answer_.Check();
}

bool WaylandShmPresenter::WindowEvent(QEvent* event) {
    if (frames_.Take(event)) {
        return true;
    }
    const bool update = event->type() == QEvent::UpdateRequest;
    Forget(update);
    if (update && !direct_.isEmpty()) {
        // Qt paints now anyway: what waits for the form's own frame joins this paint instead,
        // so that invalidations before one paint still give one paint.
        const QRegion waiting = std::exchange(direct_, QRegion());
        NoErase += waiting;
        Window()->update(waiting);
    }
    return false;
}

void WaylandShmPresenter::Paint(const QRegion& region) {
    if (!direct_.isEmpty() && direct_.subtracted(region).isEmpty()) {
        // A paint of Qt's own (an exposure) that covers all that waits for the form's own frame
        // takes its place.
        NoErase += std::exchange(direct_, QRegion());
    }
    Settle();
    QtPresenter::Paint(region);
    painted_ = true;
}

void WaylandShmPresenter::Forget(bool qtPaints) {
    known_ = false;
    if (qtPaints) {
        Settle();
        // Qt is about to change its backing store where the buffers do not follow it, its
        // controls included: they take all of it again when next shown.
        buffers_.Outdated();
    }
}

void WaylandShmPresenter::Settle() {
    if (unsettled_.isEmpty() || drawing_.Active()) {
        return;
    }
    ShmBuffers::Buffer* shown = buffers_.Shown();
    QPaintDevice* device = painted_ && store_ != nullptr ? store_->paintDevice() : nullptr;
    if (shown != nullptr && device != nullptr && device->devType() == QInternal::Image) {
        auto* backing = static_cast<QImage*>(device);
        const QImage& pixels = ShmBuffers::Pixels(shown);
        if (image_rows::SameLayout(*backing) && backing->size() == pixels.size()) {
            image_rows::CopyInto(*backing, pixels, pixels.rect(), QPoint(0, 0),
                                 QRegion(unsettled_));
        }
    }
    unsettled_ = QRect();
}

void WaylandShmPresenter::Learn() {
    // Asked of Qt once and kept until an event reaches the widget or its window, as walking
    // Qt's objects every frame costs more than the frame's own work.
    QWidget* widget = Window();
    known_ = true;
    visible_ = widget->isVisible();
    rect_ = widget->rect();
    window_ = widget->windowHandle();
    store_ = widget->backingStore();
    children_ = HasChildWidgets(widget);
    backing_ = nullptr;
    surface_ = nullptr;
    if (window_ == nullptr || !window_->isExposed() || store_ == nullptr || !painted_) {
        // Before Qt's first paint of a shown window its backing store has no buffer to give.
        return;
    }
    QPaintDevice* device = store_->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) {
        return;
    }
    auto* image = static_cast<QImage*>(device);
    // Qt draws at the output's whole-number scale; the buffers match its pixels one to one,
    // and the surface keeps the buffer scale that Qt set for them.
    const qreal ratio = image->devicePixelRatio();
    scale_ = static_cast<int>(ratio);
    if (!image_rows::SameLayout(*image) || scale_ < 1 || ratio != scale_ ||
        image->size() != rect_.size() * scale_) {
        return;
    }
    QPlatformNativeInterface* face = native();
    surface_ = face != nullptr
                   ? static_cast<wl_surface*>(face->nativeResourceForWindow("surface", window_))
                   : nullptr;
    if (surface_ != nullptr) {
        backing_ = image;
    }
    if (watched_ != window_) {
        if (watched_) {
            watched_->removeEventFilter(windowWatch_.get());
        }
        window_->installEventFilter(windowWatch_.get());
        watched_ = window_;
    }
}

void WaylandShmPresenter::DirectFrame() {
    if (!known_) {
        Learn();
    }
    // Asked at every frame: the frames come at the timer's pace while the window shows, so the
    // silence is told within a frame of its wait.
    answer_.Check();
    const QRegion frame = std::exchange(direct_, QRegion()) & rect_;
    if (!visible_ || frame.isEmpty()) {
        return;
    }
    if (backing_ == nullptr || !buffers_.IsOpen() ||
        (children_ && ChildWidgetIn(Window(), frame.begin(), frame.end()))) {
        // Controls over the region are painted with it, by Qt.
        NoErase += frame;
        Window()->update(frame);
        return;
    }
    ShmBuffers::Buffer* target = buffers_.Free(surface_, backing_->size(), scale_);
    if (target == nullptr) {
        // The compositor still reads every buffer: the frame waits a little for one to come
        // back instead of being lost. A silent compositor may keep them until it answers, and
        // the answer's watch brings the frames back then.
        direct_ += frame;
        if (!answer_.Silent()) {
            retry_.start();
        }
        return;
    }
    drawing_.Begin(buffers_, target, frame, scale_, *backing_);
    RunPaint();
    EndFrame();
    drawing_.Clear();
}

void WaylandShmPresenter::EndFrame() {
    if (!drawing_.Active()) {
        QtPresenter::EndFrame();
        return;
    }
    drawing_.Finish();
    buffers_.Commit(surface_, drawing_.Target(), drawing_.Damage());
    // A picture's path across the window is a region of ever more rectangles, each frame's
    // union dearer than the last; their bounds cost one larger copy when Qt next paints.
    unsettled_ |= drawing_.Damage().boundingRect();
}

QPainter* WaylandShmPresenter::Painter() {
    return drawing_.Active() ? drawing_.Painter() : QtPresenter::Painter();
}

bool WaylandShmPresenter::BlockCopy(const QImage& image, int x, int y, int width, int height,
                                    int sourceX, int sourceY) {
    return drawing_.Active() && drawing_.BlockCopy(image, x, y, width, height, sourceX, sourceY);
}
