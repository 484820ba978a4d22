#include "platform/backend/hosted/HostPresenter.h"

#include "platform/backend/hosted/HostWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <limits>
#include <utility>

HostPresenter::HostPresenter(QWidget* widget, std::function<void()> paint, HostWindow& host)
    : Presenter(widget, std::move(paint)), host_(host), frames_(widget, [this] { Frame(); }) {
    // Shown, the form counts as visible, so that it animates, but its window never reaches the
    // screen: the locker's window is where it shows, and the locker keeps the input.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    host_.SetExposeHandler([this](const QRect& area) {
        if (Window()->isVisible()) {
            Invalidate(area, true);
        }
    });
}

HostPresenter::~HostPresenter() {
    host_.SetExposeHandler(nullptr);
}

void HostPresenter::Invalidate(const QRect& area, bool erase) {
    pending_.Add(area);
    if (erase) {
        noErase_.Subtract(area);
    } else {
        noErase_.Add(area);
    }
    frames_.Post();
}

void HostPresenter::Shown() {
    // Comes up black all over, whatever the locker's window showed before.
    pending_ = Clip(host_.Rect());
    noErase_ = Clip();
    frames_.Post();
}

void HostPresenter::Paint(const QRegion&) {
    // Qt's paints of a window that is not on the screen show nowhere.
}

bool HostPresenter::WindowEvent(QEvent* event) {
    return frames_.Take(event);
}

void HostPresenter::Frame() {
    const Clip invalidated = std::exchange(pending_, Clip());
    const Clip region = invalidated.Within(host_.Rect());
    const Clip erase = region.Without(std::exchange(noErase_, Clip()));
    // A part invalidated wholly beyond the window still gets its paint, with nothing to draw:
    // after the locker shrinks the window the picture may lie beyond it, and only its paints
    // bring it back within the bounce limits.
    if (invalidated.IsEmpty() || !Window()->isVisible()) {
        return;
    }
    if (!erase.IsEmpty()) {
        host_.FillBlack(erase);
    }
    region_ = region;
    RunPaint();
    EndFrame();
}

void HostPresenter::BeginFrame(const QRegion& region) {
    region_ = Clip(region);
}

void HostPresenter::EndFrame() {
    if (painter_) {
        painter_.reset();
        const QRect bounds = region_.Region().boundingRect();
        host_.Put(drawn_, QRect(QPoint(0, 0), bounds.size()), bounds.topLeft(), region_);
        drawn_ = QImage();
    }
    region_ = Clip();
}

QPainter* HostPresenter::Painter() {
    if (region_.IsEmpty()) {
        return nullptr;
    }
    if (!painter_) {
        // Drawing other than block copies goes through an image of what the window shows in the
        // frame's bounds, read back: the saver draws none, but a form may.
        const QRegion region = region_.Region();
        const QRect bounds = region.boundingRect();
        drawn_ = host_.Grab(bounds);
        painter_.emplace(&drawn_);
        painter_->translate(-bounds.topLeft());
        painter_->setClipRegion(region);
    }
    return &*painter_;
}

bool HostPresenter::BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                              int sourceY) {
    // Once the painter has drawn, later copies keep their order by going through it too.
    if (painter_) {
        return false;
    }
    if (image.format() != QImage::Format_RGB32) {
        return false;
    }
    const QRect from(sourceX, sourceY, width, height);
    const QPoint to(x, y);
    const Clip clip = region_.Within(QRect(to, from.size()));
    // A copy from beyond the image is drawn by the painter, which takes what lies within it.
    return clip.IsEmpty() || host_.Put(image, from, to, clip);
}

QRect HostPresenter::ScreenBounds() const {
    return host_.Rect();
}

QPoint HostPresenter::ToClient(const QPoint& screen) const {
    return screen;
}

QPoint HostPresenter::ToScreen(const QPoint& client) const {
    return client;
}
