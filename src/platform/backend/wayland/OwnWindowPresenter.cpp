#include "platform/backend/wayland/OwnWindowPresenter.h"

#include "platform/backend/wayland/FramePixels.h"
#include "platform/backend/wayland/OwnLink.h"
#include "platform/backend/wayland/OwnSeat.h"
#include "platform/backend/wayland/OwnToplevel.h"
#include "platform/backend/wayland/PointerProbe.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// How soon a frame that found every buffer held tries again: about when the compositor has
// taken the frame before it, and well before the next tick.
constexpr int RetryMs = 2;

// Those alive, for the window system to find the one of a window it shows.
std::vector<OwnWindowPresenter*> presenters;

void fill(QImage& image, const QRegion& area, const QColor& color) {
    const quint32 pixel = 0xff000000U | (color.rgb() & 0xffffffU);
    const QRect bounds = image.rect();
    for (const QRect& part : area) {
        const QRect rect = part & bounds;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y)) + rect.x();
            std::fill(line, line + rect.width(), pixel);
        }
    }
}

} // namespace

OwnWindowPresenter::OwnWindowPresenter(QWidget* widget, std::function<void()> paint, OwnLink& link,
                                       std::function<void(bool)> silent)
    : Presenter(widget, std::move(paint)), link_(link), frames_(widget, [this] { Frame(); }),
      callbacks_(
          [this] {
              return buffers_ != nullptr && toplevel_ != nullptr && buffers_->CallbackOverdue();
          },
          [this, tell = std::move(silent)](bool silent) {
              // The callback is looked for as the loop is about to wait, which a read served
              // inside the wait would not come to.
              link_.LoopSeesReads(silent);
              if (!silent && toplevel_ != nullptr) {
                  // Seen again: the frame that waited for the frame callback comes now.
                  frames_.Post();
              }
              if (tell) {
                  tell(silent);
              }
          }) {
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::PreciseTimer);
    retry_.setInterval(RetryMs);
    QObject::connect(&retry_, &QTimer::timeout, [this] { Frame(); });
    // Qt keeps the widget shown as far as the program can tell, and never maps its window.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    presenters.push_back(this);
}

OwnWindowPresenter::~OwnWindowPresenter() {
    Unmap();
    std::erase(presenters, this);
}

OwnWindowPresenter* OwnWindowPresenter::Of(const QWidget* window) {
    for (OwnWindowPresenter* presenter : presenters) {
        if (presenter->Window() == window) {
            return presenter;
        }
    }
    return nullptr;
}

void OwnWindowPresenter::Map() {
    if (toplevel_ != nullptr) {
        return;
    }
    QWidget* widget = Window();
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (monitor_.isEmpty() && primary != nullptr) {
        monitor_ = primary->name();
    }
    const QString output = monitor_;
    toplevel_ =
        std::make_unique<OwnToplevel>(link_, widget->windowTitle(), link_.Output(output), [widget] {
            QMetaObject::invokeMethod(
                widget, [widget] { widget->close(); }, Qt::QueuedConnection);
        });
    toplevel_->Resized = [this] { TakeSize(); };
    // The compositor tells the window something as it goes from view (another workspace, a
    // lock screen takes the keyboard): the next frame asks at once whether it still shows.
    const auto told = [this] {
        if (buffers_ != nullptr) {
            buffers_->AskSoon();
        }
    };
    toplevel_->Told = told;
    if (!buffers_) {
        buffers_ = std::make_unique<ShmBuffers>(link_.Display());
    }
    toplevel_->WaitConfigured();
    TakeSize();
    link_.Seat().Target(toplevel_->Surface(), widget, widget->geometry().topLeft(), told);
    // Before the first frame, which TakeSize has asked for.
    probe_ = std::make_unique<PointerProbe>(link_, toplevel_->Surface(), widget->width(),
                                            widget->height());
    callbacks_.Check();
}

void OwnWindowPresenter::MoveTo(QScreen* monitor) {
    if (monitor == nullptr || monitor->name() == monitor_) {
        return;
    }
    monitor_ = monitor->name();
    QWidget* widget = Window();
    widget->move(monitor->geometry().topLeft());
    if (toplevel_ != nullptr) {
        Unmap();
        Map();
    }
}

void OwnWindowPresenter::TakeSize() {
    QWidget* widget = Window();
    const QSize size = toplevel_->Size();
    if (!size.isEmpty() && size != widget->size()) {
        widget->resize(size);
    }
    pending_ = erase_ = widget->rect();
    frames_.Post();
}

void OwnWindowPresenter::Unmap() {
    if (toplevel_ == nullptr) {
        return;
    }
    probe_.reset();
    link_.Seat().Untarget(toplevel_->Surface());
    if (buffers_) {
        buffers_->Unwatch();
    }
    toplevel_.reset();
    retry_.stop();
    callbacks_.Reset();
}

void OwnWindowPresenter::Invalidate(const QRect& area, bool erase) {
    pending_ += area;
    if (erase) {
        erase_ += area;
    } else {
        erase_ -= area;
    }
    if (toplevel_ != nullptr) {
        frames_.Post();
    }
}

void OwnWindowPresenter::Shown() {
    pending_ = erase_ = QRegion();
}

bool OwnWindowPresenter::WindowEvent(QEvent* event) {
    if (frames_.Take(event)) {
        return true;
    }
    if (event->type() == QEvent::UpdateRequest) {
        ControlsChanged();
    }
    return false;
}

void OwnWindowPresenter::ControlsChanged() {
    // Qt repaints its controls only into a backing store that nobody sees: where they stand
    // now or stood before, the form's frame paints them.
    QRegion now;
    for (const QObject* child : Window()->children()) {
        if (child->isWidgetType() && static_cast<const QWidget*>(child)->isVisible()) {
            now += static_cast<const QWidget*>(child)->geometry();
        }
    }
    const QRegion changed = now + controls_;
    controls_ = now;
    for (const QRect& rect : changed) {
        Invalidate(rect, true);
    }
}

void OwnWindowPresenter::Frame() {
    if (toplevel_ == nullptr || buffers_ == nullptr || !buffers_->IsOpen()) {
        return;
    }
    callbacks_.Check();
    QWidget* widget = Window();
    const QRegion frame = std::exchange(pending_, QRegion()) & widget->rect();
    if (frame.isEmpty()) {
        return;
    }
    const int scale = toplevel_->Scale();
    ShmBuffers::Buffer* target =
        buffers_->Free(toplevel_->Surface(), widget->size() * scale, scale);
    if (target == nullptr) {
        pending_ += frame;
        if (!callbacks_.Silent()) {
            retry_.start();
        }
        return;
    }
    drawing_.Begin(*buffers_, target, frame, scale, none_);
    // What the form erases takes the background before it draws.
    const QRegion erase = wayland::Scaled(frame & erase_, scale);
    erase_ -= frame;
    fill(drawing_.Pixels(), erase, Background());
    drawing_.Drawn(erase);
    RunPaint();
    drawing_.Finish();
    if (HasChildWidgets(widget) && ChildWidgetIn(widget, frame.begin(), frame.end())) {
        QPainter controls(&drawing_.Pixels());
        widget->render(&controls, QPoint(), frame, QWidget::DrawChildren);
    }
    buffers_->Commit(toplevel_->Surface(), target, drawing_.Damage());
    drawing_.Clear();
}

QPainter* OwnWindowPresenter::Painter() {
    return drawing_.Active() ? drawing_.Painter() : nullptr;
}

bool OwnWindowPresenter::BlockCopy(const QImage& image, int x, int y, int width, int height,
                                   int sourceX, int sourceY) {
    return drawing_.Active() && drawing_.BlockCopy(image, x, y, width, height, sourceX, sourceY);
}
