#include "platform/backend/x11/LockerPresenter.h"

#include "platform/backend/x11/LockerWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <limits>
#include <utility>

LockerPresenter::LockerPresenter(QWidget* widget, std::function<void()> paint, LockerWindow& locker)
    : Presenter(widget, std::move(paint)), locker_(locker), frames_(widget, [this] { Frame(); }) {
    // Shown, the form counts as visible, so that it animates, but its window never reaches the
    // screen: the locker's window is where it shows, and the locker keeps the input.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    locker_.SetExposeHandler([this](const QRect& area) {
        if (Window()->isVisible()) {
            Invalidate(area, true);
        }
    });
}

LockerPresenter::~LockerPresenter() {
    locker_.SetExposeHandler(nullptr);
}

void LockerPresenter::Invalidate(const QRect& area, bool erase) {
    pending_.Add(area);
    if (erase) {
        noErase_.Subtract(area);
    } else {
        noErase_.Add(area);
    }
    frames_.Post();
}

void LockerPresenter::Shown() {
    // Comes up black all over, whatever the locker's window showed before.
    pending_ = Clip(locker_.Rect());
    noErase_ = Clip();
    frames_.Post();
}

void LockerPresenter::Paint(const QRegion&) {
    // Qt's paints of a window that is not on the screen show nowhere.
}

bool LockerPresenter::WindowEvent(QEvent* event) {
    return frames_.Take(event);
}

void LockerPresenter::Frame() {
    const Clip invalidated = std::exchange(pending_, Clip());
    const Clip region = invalidated.Within(locker_.Rect());
    const Clip erase = region.Without(std::exchange(noErase_, Clip()));
    // A part invalidated wholly beyond the window still gets its paint, with nothing to draw:
    // after the locker shrinks the window the picture may lie beyond it, and only its paints
    // bring it back within the bounce limits.
    if (invalidated.IsEmpty() || !Window()->isVisible()) {
        return;
    }
    if (!erase.IsEmpty()) {
        locker_.FillBlack(erase);
    }
    region_ = region;
    RunPaint();
    EndFrame();
}

void LockerPresenter::EndFrame() {
    if (painter_) {
        painter_.reset();
        const QRect bounds = region_.Region().boundingRect();
        locker_.Put(drawn_, QRect(QPoint(0, 0), bounds.size()), bounds.topLeft(), region_);
        drawn_ = QImage();
    }
    region_ = Clip();
}

QPainter* LockerPresenter::Painter() {
    if (region_.IsEmpty()) {
        return nullptr;
    }
    if (!painter_) {
        // Drawing other than block copies goes through an image of what the window shows in the
        // frame's bounds, read back: the saver draws none, but a form may.
        const QRegion region = region_.Region();
        const QRect bounds = region.boundingRect();
        drawn_ = locker_.Grab(bounds);
        painter_.emplace(&drawn_);
        painter_->translate(-bounds.topLeft());
        painter_->setClipRegion(region);
    }
    return &*painter_;
}

bool LockerPresenter::BlockCopy(const QImage& image, int x, int y, int width, int height,
                                int sourceX, int sourceY) {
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
    return clip.IsEmpty() || locker_.Put(image, from, to, clip);
}

QRect LockerPresenter::ScreenBounds() const {
    return locker_.Rect();
}

QPoint LockerPresenter::ToClient(const QPoint& screen) const {
    return screen;
}

QPoint LockerPresenter::ToScreen(const QPoint& client) const {
    return client;
}
