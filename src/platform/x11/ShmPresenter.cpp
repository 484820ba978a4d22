#include "platform/x11/ShmPresenter.h"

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

// Delivered after every other posted event, like the system's paint message, which comes only
// once the queue holds nothing else.
const QEvent::Type DirectFrameEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr int DirectFramePriority = std::numeric_limits<int>::min();

// How many strips of earlier block copies wait to be written into the backing store together.
constexpr std::size_t MaxStrips = 256;

bool sameLayout(const QImage& image) {
    // Pixels of 0xffRRGGBB, which an opaque premultiplied image holds as they are.
    return image.format() == QImage::Format_RGB32 ||
           image.format() == QImage::Format_ARGB32_Premultiplied;
}

// Copies the part from of source that lands at to in into, within clip.
void copyInto(QImage& into, const QImage& source, const QRect& from, const QPoint& to,
              const QRegion& clip) {
    // A copy's clip lies inside the copy and the window already, but for a window that shrank.
    const QRect copy(to, from.size());
    const QRect bounds = clip.boundingRect();
    const QRegion area =
        into.rect().contains(bounds) && copy.contains(bounds) ? clip : clip & into.rect() & copy;
    if (area.isEmpty()) {
        return;
    }
    uchar* const target = into.bits();
    const uchar* const pixels = source.constBits();
    const auto targetLine = static_cast<std::size_t>(into.bytesPerLine());
    const auto sourceLine = static_cast<std::size_t>(source.bytesPerLine());
    for (const QRect& rect : area) {
        const QPoint at = from.topLeft() + (rect.topLeft() - to);
        const std::size_t bytes = static_cast<std::size_t>(rect.width()) * 4;
        uchar* line = target + static_cast<std::size_t>(rect.y()) * targetLine +
                      static_cast<std::size_t>(rect.x()) * 4;
        const uchar* read = pixels + static_cast<std::size_t>(at.y()) * sourceLine +
                            static_cast<std::size_t>(at.x()) * 4;
        if (bytes == 4) {
            // The strip a step of one pixel leaves: a column, one pixel a row, which a copy of
            // known size moves without a call.
            for (int row = 0; row < rect.height(); ++row, line += targetLine, read += sourceLine) {
                std::memcpy(line, read, 4);
            }
            continue;
        }
        for (int row = 0; row < rect.height(); ++row, line += targetLine, read += sourceLine) {
            std::memcpy(line, read, bytes);
        }
    }
}

// a less b. For the usual two rectangles the parts are laid out directly, sparing a frame the
// general region arithmetic.
QRegion without(const QRegion& a, const QRegion& b) {
    if (a.rectCount() != 1 || b.rectCount() != 1) {
        return a - b;
    }
    const QRect whole = a.boundingRect();
    const QRect cut = b.boundingRect() & whole;
    if (cut.isEmpty()) {
        return a;
    }
    // Bands from top to bottom, left to right within one, as a region lays them out.
    QRect parts[4];
    int count = 0;
    if (cut.top() > whole.top()) {
        parts[count++] = QRect(whole.left(), whole.top(), whole.width(), cut.top() - whole.top());
    }
    if (cut.left() > whole.left()) {
        parts[count++] = QRect(whole.left(), cut.top(), cut.left() - whole.left(), cut.height());
    }
    if (cut.right() < whole.right()) {
        parts[count++] =
            QRect(cut.right() + 1, cut.top(), whole.right() - cut.right(), cut.height());
    }
    if (cut.bottom() < whole.bottom()) {
        parts[count++] =
            QRect(whole.left(), cut.bottom() + 1, whole.width(), whole.bottom() - cut.bottom());
    }
    QRegion rest;
    rest.setRects(parts, count);
    return rest;
}

// Settles the presenter before Qt shows the backing store on an exposure.
class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(ShmPresenter* presenter) : presenter_(presenter) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            presenter_->Settle();
        }
        return false;
    }

private:
    ShmPresenter* presenter_;
};

bool childWidgetIn(const QWidget* widget, const QRegion& region) {
    for (const QObject* child : widget->children()) {
        if (child->isWidgetType()) {
            const auto* control = static_cast<const QWidget*>(child);
            if (control->isVisible() && region.intersects(control->geometry())) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool ShmPresenter::Available() {
    return ShmBlitter::Available();
}

ShmPresenter::ShmPresenter(QWidget* widget, std::function<void()> paint)
    : QtPresenter(widget, std::move(paint)), exposeWatch_(new ExposeWatch(this)) {}

ShmPresenter::~ShmPresenter() = default;

void ShmPresenter::Invalidate(const QRect& area, bool erase) {
    if (erase) {
        direct_ -= area;
        QtPresenter::Invalidate(area, true);
        return;
    }
    // Without erase the form paints the region itself, into the backing store, and flushes
    // it: Qt's own repaint would make the X server confirm that it has read the previous
    // frame's pixels before every frame, a round trip that costs more than the frame itself.
    direct_ += area;
    PostFrame();
}

void ShmPresenter::PostFrame() {
    if (posted_) {
        return;
    }
    posted_ = true;
    if (!WaitForTickEnd()) {
        QCoreApplication::postEvent(Window(), new QEvent(DirectFrameEvent), DirectFramePriority);
    }
}

void ShmPresenter::TickEnded() {
    posted_ = false;
    DirectFrame();
}

void ShmPresenter::Shown() {
    QtPresenter::Shown();
    direct_ = QRegion();
}

bool ShmPresenter::UnscaledWindow() {
    // Asked once per native window and screen: the ratio is costly to ask for every frame.
    const quintptr current = Window()->windowHandle()->winId();
    if (current != nativeWindow_) {
        nativeWindow_ = current;
        unscaled_ = Window()->devicePixelRatioF() == 1.0;
    }
    return unscaled_;
}

bool ShmPresenter::WindowEvent(QEvent* event) {
    // A window moved to another screen may have another ratio.
    if (event->type() == QEvent::ScreenChangeInternal) {
        nativeWindow_ = 0;
    }
    if (event->type() == DirectFrameEvent) {
        posted_ = false;
        DirectFrame();
        return true;
    }
    if (event->type() == QEvent::UpdateRequest) {
        if (!direct_.isEmpty()) {
            // Qt paints now anyway: what waits for the form's own frame joins this paint
            // instead, so that invalidations before one paint still give one paint.
            NoErase += direct_;
            Window()->update(std::exchange(direct_, QRegion()));
        }
        // Qt flushes from the backing store after painting.
        Settle();
    }
    return false;
}

void ShmPresenter::Paint(const QRegion& region) {
    if (!direct_.isEmpty() && direct_.subtracted(region).isEmpty()) {
        // A paint of Qt's own (an exposure) that covers all that waits for the form's own frame
        // takes its place.
        NoErase += std::exchange(direct_, QRegion());
    }
    Settle();
    QtPresenter::Paint(region);
}

void ShmPresenter::DirectFrame() {
    QWidget* widget = Window();
    QRegion region = std::exchange(direct_, QRegion());
    if (!widget->isVisible()) {
        return;
    }
    region &= widget->rect();
    if (region.isEmpty()) {
        return;
    }
    QWindow* window = widget->windowHandle();
    backing_ = BackingImage();
    if (window == nullptr || !window->isExposed() || backing_ == nullptr ||
        childWidgetIn(widget, region)) {
        // Controls over the region are painted with it, by Qt.
        NoErase += region;
        widget->update(region);
        return;
    }
    inFrame_ = true;
    BeginFrame(region);
    RunPaint();
    EndFrame();
    inFrame_ = false;
}

void ShmPresenter::BeginFrame(const QRegion& region) {
    if (!inFrame_) {
        QtPresenter::BeginFrame(region);
        return;
    }
    region_ = region;
    store_ = Window()->backingStore();
    QWindow* window = Window()->windowHandle();
    if (watched_ != window) {
        if (watched_) {
            watched_->removeEventFilter(exposeWatch_.get());
        }
        window->installEventFilter(exposeWatch_.get());
        watched_ = window;
    }
}

void ShmPresenter::EndFrame() {
    if (!inFrame_) {
        QtPresenter::EndFrame();
        return;
    }
    if (painter_) {
        painter_.reset();
        store_->flush(region_, Window()->windowHandle());
    }
    store_ = nullptr;
    backing_ = nullptr;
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
            copyInto(*backing, strip.image, strip.from, strip.to, strip.clip);
        }
    }
    strips_.clear();
}

void ShmPresenter::Settle() {
    if (!newest_) {
        return;
    }
    QImage* backing = BackingImage();
    if (backing != nullptr && !sameLayout(*backing)) {
        backing = nullptr;
    }
    WriteStrips(backing);
    if (backing != nullptr) {
        copyInto(*backing, newest_->image, newest_->from, newest_->to, newest_->clip);
    }
    newest_.reset();
}

QPainter* ShmPresenter::Painter() {
    if (!inFrame_) {
        return QtPresenter::Painter();
    }
    if (store_ == nullptr) {
        return nullptr;
    }
    if (!painter_) {
        Settle();
        painter_.emplace(store_->paintDevice());
        painter_->setClipRegion(region_);
    }
    return &*painter_;
}

bool ShmPresenter::BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                             int sourceY) {
    // Once the painter has drawn, later copies keep their order by going through it too.
    if (!inFrame_ || store_ == nullptr || painter_) {
        return false;
    }
    QImage* backing = backing_;
    const QRect from(sourceX, sourceY, width, height);
    if (backing == nullptr || !sameLayout(*backing) || image.format() != QImage::Format_RGB32 ||
        !image.rect().contains(from) || !UnscaledWindow()) {
        return false;
    }
    const QPoint to(x, y);
    const QRegion clip = region_ & QRect(to, from.size());
    if (clip.isEmpty()) {
        return true;
    }
    if (!blitter_.Put(nativeWindow_, image, from, to, clip)) {
        return false;
    }
    if (newest_) {
        Copy& before = *newest_;
        before.clip = without(before.clip, clip);
        if (!before.clip.isEmpty()) {
            strips_.push_back(std::move(before));
        }
    }
    newest_ = Copy{image, from, to, clip};
    if (strips_.size() >= MaxStrips) {
        WriteStrips(backing);
    }
    return true;
}
