#include "platform/backend/x11/ShmPresenter.h"

#include "platform/backend/ImageRows.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <limits>
#include <utility>

namespace {

// How many strips of earlier block copies wait to be written into the backing store together.
constexpr std::size_t MaxStrips = 256;

// Settles the presenter before Qt shows the backing store on an exposure.
class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(ShmPresenter* presenter) : presenter_(presenter) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        presenter_->Forget();
        if (event->type() == QEvent::Expose) {
            presenter_->Settle();
        }
        return false;
    }

private:
    ShmPresenter* presenter_;
};

} // namespace

bool ShmPresenter::Available() {
    return ShmBlitter::Available();
}

ShmPresenter::ShmPresenter(QWidget* widget, std::function<void()> paint)
    : Presenter(widget, std::move(paint)), qt_(widget), exposeWatch_(new ExposeWatch(this)),
      frames_(widget, [this] { DirectFrame(); }) {}

ShmPresenter::~ShmPresenter() = default;

void ShmPresenter::Invalidate(const QRect& area, bool erase) {
    if (erase) {
        direct_.Subtract(area);
        qt_.Invalidate(area, true);
        return;
    }
    // Without erase the form paints the region itself, into the backing store, and flushes
    // it: Qt's own repaint would make the X server confirm that it has read the previous
    // frame's pixels before every frame, a round trip that costs more than the frame itself.
    direct_.Add(area);
    frames_.Post();
}

void ShmPresenter::Shown() {
    qt_.Shown();
    direct_ = Clip();
}

bool ShmPresenter::WindowEvent(QEvent* event) {
    if (frames_.Take(event)) {
        return true;
    }
    Forget();
    if (event->type() == QEvent::UpdateRequest) {
        if (!direct_.IsEmpty()) {
            // Qt paints now anyway: what waits for the form's own frame joins this paint
            // instead, so that invalidations before one paint still give one paint.
            qt_.Update(std::exchange(direct_, Clip()).Region());
        }
        // Qt flushes from the backing store after painting.
        Settle();
    }
    return false;
}

void ShmPresenter::Paint(const QRegion& region) {
    if (!direct_.IsEmpty() && direct_.Region().subtracted(region).isEmpty()) {
        // A paint of Qt's own (an exposure) that covers all that waits for the form's own frame
        // takes its place.
        qt_.KeepUnerased(std::exchange(direct_, Clip()).Region());
    }
    Settle();
    qt_.Begin(region, Background());
    RunPaint();
    qt_.End();
}

void ShmPresenter::Forget() {
    known_ = false;
}

void ShmPresenter::Learn() {
    // What a frame needs to know of the widget, its window and its backing store, asked of Qt
    // once and kept until an event reaches the widget or its window: walking Qt's objects
    // every frame costs more than the frame's own work.
    QWidget* widget = Window();
    known_ = true;
    visible_ = widget->isVisible();
    rect_ = widget->rect();
    window_ = widget->windowHandle();
    store_ = widget->backingStore();
    backing_ = BackingImage();
    layout_ = backing_ != nullptr && image_rows::SameLayout(*backing_);
    exposed_ = window_ != nullptr && window_->isExposed();
    children_ = HasChildWidgets(widget);
    // Copies go past Qt only where the window shows the backing store's pixels one to one.
    nativeWindow_ = exposed_ ? window_->winId() : 0;
    unscaled_ = widget->devicePixelRatioF() == 1.0;
    if (watched_ != window_) {
        if (watched_) {
            watched_->removeEventFilter(exposeWatch_.get());
        }
        if (window_ != nullptr) {
            window_->installEventFilter(exposeWatch_.get());
        }
        watched_ = window_;
    }
}

void ShmPresenter::DirectFrame() {
    if (!known_) {
        Learn();
    }
    const Clip frame = std::exchange(direct_, Clip()).Within(rect_);
    if (!visible_ || frame.IsEmpty()) {
        return;
    }
    if (!exposed_ || backing_ == nullptr ||
        (children_ && ChildWidgetIn(Window(), frame.begin(), frame.end()))) {
        // Controls over the region are painted with it, by Qt.
        qt_.Update(frame.Region());
        return;
    }
    inFrame_ = true;
    frame_ = frame;
    RunPaint();
    EndFrame();
    inFrame_ = false;
}

void ShmPresenter::EndFrame() {
    if (painter_) {
        painter_.reset();
        store_->flush(frame_.Region(), window_);
    }
}

QImage* ShmPresenter::BackingImage() const {
    QBackingStore* store = Window()->backingStore();
    QPaintDevice* device = store != nullptr ? store->paintDevice() : nullptr;
    return device != nullptr && device->devType() == QInternal::Image ? static_cast<QImage*>(device)
                                                                      : nullptr;
}

void ShmPresenter::WriteStrips(QImage* backing) {
    if (backing != nullptr) {
        for (const Copy& strip : strips_) {
            image_rows::CopyInto(*backing, images_[strip.image], strip.from, strip.to, strip.clip);
        }
    }
    strips_.clear();
    // Only the newest copy's image is still needed.
    if (newest_) {
        QImage image = std::move(images_[newest_->image]);
        images_.clear();
        images_.push_back(std::move(image));
        newest_->image = 0;
    } else {
        images_.clear();
    }
}

void ShmPresenter::Settle() {
    if (!newest_) {
        return;
    }
    QImage* backing = BackingImage();
    if (backing != nullptr && !image_rows::SameLayout(*backing)) {
        backing = nullptr;
    }
    WriteStrips(backing);
    if (backing != nullptr) {
        image_rows::CopyInto(*backing, images_[newest_->image], newest_->from, newest_->to,
                             newest_->clip);
    }
    newest_.reset();
    images_.clear();
}

QPainter* ShmPresenter::Painter() {
    if (!inFrame_) {
        return qt_.Painter();
    }
    if (store_ == nullptr) {
        return nullptr;
    }
    if (!painter_) {
        Settle();
        painter_.emplace(store_->paintDevice());
        painter_->setClipRegion(frame_.Region());
    }
    return &*painter_;
}

bool ShmPresenter::BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                             int sourceY) {
    // Once the painter has drawn, later copies keep their order by going through it too.
    if (!inFrame_ || store_ == nullptr || painter_ || !layout_ || !unscaled_) {
        return false;
    }
    QImage* backing = backing_;
    const QRect from(sourceX, sourceY, width, height);
    const QPoint to(x, y);
    const Clip clip = frame_.Within(QRect(to, from.size()));
    if (clip.IsEmpty()) {
        return true;
    }
    // The blitter takes only images of the bitmaps' layout, and copies from inside them.
    if (!blitter_.Put(nativeWindow_, image, from, to, clip.begin(), clip.Count())) {
        return false;
    }
    if (newest_) {
        Copy& before = *newest_;
        before.clip = before.clip.Without(clip);
        if (!before.clip.IsEmpty()) {
            strips_.push_back(std::move(before));
        }
    }
    if (images_.empty() || images_.back().cacheKey() != image.cacheKey()) {
        images_.push_back(image);
    }
    newest_ = Copy{images_.size() - 1, from, to, clip};
    if (strips_.size() >= MaxStrips) {
        WriteStrips(backing);
    }
    return true;
}
