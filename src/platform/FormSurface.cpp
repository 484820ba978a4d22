#include "platform/FormSurface.h"

#include "platform/ShmBlit.h"

#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <optional>
#include <vector>

namespace {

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
    const QRegion area = clip & into.rect() & QRect(to, from.size());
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
        for (int row = 0; row < rect.height(); ++row, line += targetLine, read += sourceLine) {
            std::memcpy(line, read, bytes);
        }
    }
}

// Settles the surface before Qt shows the backing store on an exposure.
class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(FormSurface* surface) : surface_(surface) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            surface_->Settle();
        }
        return false;
    }

private:
    FormSurface* surface_;
};

} // namespace

struct FormSurface::Private {
    QWidget* widget = nullptr;
    ShmBlitter blitter;
    ExposeWatch watch;
    QPointer<QWindow> watched;

    // The paint under way.
    QRegion region;
    QWindow* window = nullptr;
    QBackingStore* store = nullptr;
    std::optional<QPainter> painter;

    // Block copies that are on the screen but not yet in the backing store. Of each copy but
    // the newest only the part that the next one did not cover is kept, oldest first: with the
    // picture moving a step at a time, a strip along two of its edges. Written in order, later
    // strips over earlier ones and the newest copy last, they leave each pixel as the screen
    // shows it. They are written together, a few hundred at a time: one strip after another
    // is a column of pixels one row apart, a cache miss a row, which costs far less in one pass
    // over rows still in the cache.
    struct Copy {
        QImage image; // shares the bitmap's pixels as they were
        QRect from;
        QPoint to;
        QRegion clip;
    };
    std::vector<Copy> strips;
    std::optional<Copy> newest;

    void WriteStrips(QImage* backing) {
        if (backing != nullptr) {
            for (const Copy& strip : strips) {
                copyInto(*backing, strip.image, strip.from, strip.to, strip.clip);
            }
        }
        strips.clear();
    }

    Private(QWidget* form, FormSurface* surface) : widget(form), blitter(form), watch(surface) {}

    QImage* BackingImage() const {
        QPaintDevice* device =
            widget->backingStore() != nullptr ? widget->backingStore()->paintDevice() : nullptr;
        return device != nullptr && device->devType() == QInternal::Image
                   ? static_cast<QImage*>(device)
                   : nullptr;
    }
};

FormSurface::FormSurface(QWidget* widget) : impl_(new Private(widget, this)) {}

FormSurface::~FormSurface() = default;

void FormSurface::Begin(const QRegion& region, QWindow* window, QBackingStore* store) {
    impl_->region = region;
    impl_->window = window;
    impl_->store = store;
    if (impl_->watched != window) {
        if (impl_->watched) {
            impl_->watched->removeEventFilter(&impl_->watch);
        }
        window->installEventFilter(&impl_->watch);
        impl_->watched = window;
    }
}

void FormSurface::End() {
    if (impl_->painter) {
        impl_->painter.reset();
        impl_->store->flush(impl_->region, impl_->window);
    }
    impl_->store = nullptr;
    impl_->window = nullptr;
}

void FormSurface::Settle() {
    if (!impl_->newest) {
        return;
    }
    QImage* backing = impl_->BackingImage();
    if (backing != nullptr && !sameLayout(*backing)) {
        backing = nullptr;
    }
    impl_->WriteStrips(backing);
    if (backing != nullptr) {
        const Private::Copy& copy = *impl_->newest;
        copyInto(*backing, copy.image, copy.from, copy.to, copy.clip);
    }
    impl_->newest.reset();
}

QPainter* FormSurface::Painter() {
    if (impl_->store == nullptr) {
        return nullptr;
    }
    if (!impl_->painter) {
        Settle();
        impl_->painter.emplace(impl_->store->paintDevice());
        impl_->painter->setClipRegion(impl_->region);
    }
    return &*impl_->painter;
}

bool FormSurface::BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                            int sourceY) {
    // Once the painter has drawn, later copies keep their order by going through it too.
    if (impl_->store == nullptr || impl_->painter) {
        return false;
    }
    QImage* backing = impl_->BackingImage();
    const QRect from(sourceX, sourceY, width, height);
    if (backing == nullptr || !sameLayout(*backing) || image.format() != QImage::Format_RGB32 ||
        !image.rect().contains(from)) {
        return false;
    }
    const QPoint to(x, y);
    const QRegion clip = impl_->region & QRect(to, from.size());
    if (clip.isEmpty()) {
        return true;
    }
    if (!impl_->blitter.Put(image, from, to, clip)) {
        return false;
    }
    if (impl_->newest) {
        Private::Copy& before = *impl_->newest;
        before.clip -= clip;
        if (!before.clip.isEmpty()) {
            impl_->strips.push_back(std::move(before));
        }
    }
    impl_->newest = Private::Copy{image, from, to, clip};
    if (impl_->strips.size() >= MaxStrips) {
        impl_->WriteStrips(backing);
    }
    return true;
}
