#include "platform/backend/wayland/OwnWindowPresenter.h"

#include "platform/backend/WindowSystem.h"
#include "platform/backend/wayland/OutputWindow.h"
#include "platform/backend/wayland/OwnLink.h"
#include "platform/backend/wayland/OwnSeat.h"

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
// How soon the windows are laid out again when Qt names a monitor that the layer's own
// connection has not learnt of yet: the compositor tells both connections at once.
constexpr int RelayMs = 50;
// After a second of that, the monitor is one the compositor does not name as Qt does: it stays
// without a window of its own until the monitors change again.
constexpr int MaxRelays = 20;

// Those alive, for the window system to find the one of a window it shows.
std::vector<OwnWindowPresenter*> presenters;

struct Wanted {
    QString name;
    // Where the monitor lies in the form.
    QRect place;
};

} // namespace

OwnWindowPresenter::OwnWindowPresenter(QWidget* widget, std::function<void()> paint, OwnLink& link,
                                       std::function<void(bool)> silent)
    : Presenter(widget, std::move(paint)), link_(link), frames_(widget, [this] { Frame(); }),
      callbacks_([this] { return !windows_.empty() && Overdue(); },
                 [this, tell = std::move(silent)](bool silent) {
                     // The callback is looked for as the loop is about to wait, which a read
                     // served inside the wait would not come to.
                     link_.LoopSeesReads(silent);
                     if (!silent && !windows_.empty()) {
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
    relay_.setSingleShot(true);
    relay_.setInterval(RelayMs);
    QObject::connect(&relay_, &QTimer::timeout, [this] {
        if (mapped_) {
            Lay();
        }
    });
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
    if (mapped_) {
        return;
    }
    mapped_ = true;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (monitor_.isEmpty() && primary != nullptr) {
        monitor_ = primary->name();
    }
    Lay();
    callbacks_.Check();
}

void OwnWindowPresenter::Lay() {
    QWidget* widget = Window();
    const bool spans = WindowSystem::Current().SpansMonitors();
    std::vector<Wanted> wanted;
    if (spans) {
        const QRect area = WindowSystem::Current().FullScreenArea();
        for (const QScreen* screen : QGuiApplication::screens()) {
            wanted.push_back({screen->name(), screen->geometry().translated(-area.topLeft())});
        }
        widget->move(area.topLeft());
    } else {
        wanted.push_back({monitor_, QRect(QPoint(), widget->size())});
    }
    // The windows of monitors that went.
    std::erase_if(windows_, [&](const auto& window) {
        const bool gone = std::none_of(wanted.begin(), wanted.end(), [&](const Wanted& one) {
            return one.name == window->Name();
        });
        if (gone) {
            link_.Seat().Untarget(window->Toplevel().Surface());
        }
        return gone;
    });
    std::vector<OutputWindow*> opened;
    bool missing = false;
    bool asked = false;
    for (const Wanted& one : wanted) {
        const auto known = std::find_if(windows_.begin(), windows_.end(), [&](const auto& window) {
            return window->Name() == one.name;
        });
        if (known != windows_.end()) {
            (*known)->SetPlace(one.place);
            continue;
        }
        // A form on one monitor takes the first output where the names are not known; one
        // across them all needs each by its name.
        wl_output* output = spans ? link_.FindOutput(one.name) : link_.Output(one.name);
        if (output == nullptr && !asked) {
            // The output's global, then its name.
            asked = true;
            link_.RoundTrip();
            link_.RoundTrip();
            output = link_.FindOutput(one.name);
        }
        if (output == nullptr) {
            missing = true;
            continue;
        }
        auto window = std::make_unique<OutputWindow>(
            link_, one.name, output, widget->windowTitle(), [widget] {
                QMetaObject::invokeMethod(
                    widget, [widget] { widget->close(); }, Qt::QueuedConnection);
            });
        window->SetPlace(one.place);
        OutputWindow* made = window.get();
        made->Toplevel().Resized = [this] { TakeSize(); };
        // The compositor tells the window something as it goes from view (another workspace, a
        // lock screen takes the keyboard): the next frame asks at once whether it still shows.
        made->Toplevel().Told = [made] { made->Buffers().AskSoon(); };
        opened.push_back(made);
        windows_.push_back(std::move(window));
    }
    // Asked for all at once, so that the compositor configures them together.
    for (OutputWindow* window : opened) {
        window->Toplevel().WaitConfigured();
    }
    const QPoint origin = widget->geometry().topLeft();
    for (const auto& window : windows_) {
        OutputWindow* shown = window.get();
        link_.Seat().Target(shown->Toplevel().Surface(), widget, origin, shown->Offset(),
                            [shown] { shown->Buffers().AskSoon(); });
    }
    // Before the first frame, which TakeSize asks for.
    for (OutputWindow* window : opened) {
        window->Probe(link_);
    }
    TakeSize();
    if (!missing) {
        relays_ = 0;
    } else if (relays_ < MaxRelays) {
        ++relays_;
        relay_.start();
    }
}

void OwnWindowPresenter::MoveTo(QScreen* monitor) {
    if (WindowSystem::Current().SpansMonitors()) {
        if (mapped_) {
            relays_ = 0;
            Lay();
        }
        return;
    }
    if (monitor == nullptr || monitor->name() == monitor_) {
        return;
    }
    monitor_ = monitor->name();
    QWidget* widget = Window();
    widget->move(monitor->geometry().topLeft());
    if (mapped_) {
        Unmap();
        Map();
    }
}

void OwnWindowPresenter::TakeSize() {
    QWidget* widget = Window();
    // Across every monitor the form is the rectangle around them; on one, it is what the
    // compositor gave its window.
    const QSize size = WindowSystem::Current().SpansMonitors()
                           ? WindowSystem::Current().FullScreenArea().size()
                       : windows_.empty() ? QSize()
                                          : windows_.front()->Area().size();
    if (!size.isEmpty() && size != widget->size()) {
        widget->resize(size);
    }
    pending_ = erase_ = widget->rect();
    frames_.Post();
}

void OwnWindowPresenter::Unmap() {
    if (!mapped_) {
        return;
    }
    mapped_ = false;
    for (const auto& window : windows_) {
        link_.Seat().Untarget(window->Toplevel().Surface());
    }
    windows_.clear();
    retry_.stop();
    relay_.stop();
    callbacks_.Reset();
}

void OwnWindowPresenter::Invalidate(const QRect& area, bool erase) {
    pending_ += area;
    if (erase) {
        erase_ += area;
    } else {
        erase_ -= area;
    }
    if (!windows_.empty()) {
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
    // Both places are needed: a control moved from x 10-59 to 30-79 has 10-79 painted anew, and
    // one just hidden gives its old place back to the background. Controls that did not change are
    // included as well.
    const QRegion changed = now + controls_;
    controls_ = now;
    for (const QRect& rect : changed) {
        Invalidate(rect, true);
    }
}

bool OwnWindowPresenter::Overdue() {
    // Only every window's silence counts: a window with nothing new to draw asks for no frame
    // and tells nothing, and a rest then would keep the picture from moving on to its output
    // while that output shows it.
    return std::all_of(windows_.begin(), windows_.end(),
                       [](const auto& window) { return window->Buffers().CallbackOverdue(); });
}

void OwnWindowPresenter::Frame() {
    if (windows_.empty() || std::any_of(windows_.begin(), windows_.end(), [](const auto& window) {
            return !window->Buffers().IsOpen();
        })) {
        return;
    }
    callbacks_.Check();
    QWidget* widget = Window();
    const QRegion frame = std::exchange(pending_, QRegion()) & widget->rect();
    if (frame.isEmpty()) {
        return;
    }
    // Every window that the frame reaches draws it, or none does: the monitors never show
    // parts of different frames side by side.
    for (const auto& window : windows_) {
        if (!window->TakeBuffer(frame)) {
            pending_ += frame;
            if (!callbacks_.Silent()) {
                retry_.start();
            }
            return;
        }
    }
    // What the form erases takes the background before it draws.
    for (const auto& window : windows_) {
        if (window->InFrame()) {
            window->Begin(frame & erase_, Background(), none_);
        }
    }
    erase_ -= frame;
    frame_ = frame;
    RunPaint();
    frame_.reset();
    if (recorder_) {
        recorder_.reset();
        for (const auto& window : windows_) {
            if (window->InFrame()) {
                QPainter* painter = window->Drawing().Painter();
                painter->save();
                painter->translate(-window->Offset());
                recorded_->play(painter);
                painter->restore();
            }
        }
        recorded_.reset();
    }
    const bool controls =
        HasChildWidgets(widget) && ChildWidgetIn(widget, frame.begin(), frame.end());
    for (const auto& window : windows_) {
        if (window->InFrame()) {
            window->Drawing().Finish();
            if (controls) {
                QPainter painter(&window->Drawing().Pixels());
                painter.translate(-window->Offset());
                widget->render(&painter, QPoint(), frame & window->Area(), QWidget::DrawChildren);
            }
        }
    }
    for (const auto& window : windows_) {
        if (window->InFrame()) {
            window->Commit();
        }
    }
}

QPainter* OwnWindowPresenter::Painter() {
    if (!frame_) {
        return nullptr;
    }
    if (windows_.size() == 1) {
        OutputWindow& window = *windows_.front();
        return window.InFrame() ? window.Drawing().Painter() : nullptr;
    }
    if (!recorder_) {
        recorded_.emplace();
        recorder_.emplace(&*recorded_);
        recorder_->setClipRegion(*frame_);
    }
    return &*recorder_;
}

bool OwnWindowPresenter::BlockCopy(const QImage& image, int x, int y, int width, int height,
                                   int sourceX, int sourceY) {
    if (!frame_ || recorder_) {
        // What a painter drew keeps its place before the copies that follow.
        return false;
    }
    if (windows_.size() == 1) {
        OutputWindow& window = *windows_.front();
        const QPoint at = QPoint(x, y) - window.Offset();
        return window.InFrame() &&
               window.Drawing().BlockCopy(image, at.x(), at.y(), width, height, sourceX, sourceY);
    }
    // Across several monitors each window copies only what lies on it: the picture is copied
    // once, however many monitors it crosses.
    const QRect to(x, y, width, height);
    for (const auto& window : windows_) {
        if (!window->InFrame() || !to.intersects(window->Area())) {
            continue;
        }
        const QPoint at = QPoint(x, y) - window->Offset();
        if (!window->Drawing().BlockCopy(image, at.x(), at.y(), width, height, sourceX, sourceY)) {
            // A scaled output's buffer takes it through its painter.
            QPainter* painter = window->Drawing().Painter();
            painter->setCompositionMode(QPainter::CompositionMode_Source);
            painter->drawImage(at, image, QRect(sourceX, sourceY, width, height));
        }
    }
    return true;
}
