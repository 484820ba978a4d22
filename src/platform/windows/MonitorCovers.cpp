#include "platform/windows/MonitorCovers.h"

#include "platform/backend/WindowSystem.h"
#include "platform/windows/FormWidget.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// At most one full-screen form is shown at a time, so at most one set of covers lives.
MonitorCovers* active = nullptr;

} // namespace

class MonitorCovers::Cover : public QWidget {
public:
    Cover(MonitorCovers* owner, QScreen* monitor)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus),
          owner_(owner), monitor_(monitor) {
        // The form keeps the focus, so that keys reach it wherever the pointer is.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setCursor(Qt::BlankCursor);
        // A title of its own: without one Qt gives it the program's name, which message boxes
        // bear.
        setWindowTitle(owner->window_->windowTitle() + QStringLiteral(" cover"));
        // The form's transient, which a modal form (the preview) does not block: its mouse
        // moves count for the travel, and under Wayland, where the compositor gives the
        // keyboard to the surface under the pointer, its keys reach the form.
        winId();
        owner->window_->winId();
        windowHandle()->setTransientParent(owner->window_->windowHandle());
        Place();
        show();
    }
    ~Cover() override { WindowSystem::Current().BeforeHide(this); }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;

    QScreen* Monitor() const { return monitor_; }

    void Place() {
        if (monitor_ == nullptr || geometry() == monitor_->geometry()) {
            return;
        }
        // Without a window manager the geometry puts it there; with one, the state does.
        setScreen(monitor_);
        setGeometry(monitor_->geometry());
        setWindowState(Qt::WindowFullScreen);
    }

protected:
    // Only exposures paint it: nothing on a cover changes while it lives.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::black);
    }

    void keyPressEvent(QKeyEvent* event) override { owner_->KeyDown(event); }

private:
    MonitorCovers* owner_;
    QPointer<QScreen> monitor_;
};

MonitorCovers::MonitorCovers(FormWidget* window) : window_(window) {
    active = this;
    lastPosition_ = window_->mapFromGlobal(QCursor::pos());
    reconcile_.setSingleShot(true);
    reconcile_.setInterval(0);
    connect(&reconcile_, &QTimer::timeout, this, &MonitorCovers::Reconcile);
    auto* application = static_cast<QGuiApplication*>(QGuiApplication::instance());
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        Watch(screen);
        Changed();
    });
    connect(application, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        // Qt moves the windows of a monitor that goes to another one, where its cover must
        // not hide the form until the covers are brought up to date.
        for (const auto& cover : covers_) {
            if (cover->Monitor() == screen) {
                WindowSystem::Current().BeforeHide(cover.get());
                cover->hide();
            }
        }
        Changed();
    });
    connect(application, &QGuiApplication::primaryScreenChanged, this, [this] { Changed(); });
    WindowSystem::Current().WatchMonitors([this] { Changed(); });
    for (QScreen* screen : QGuiApplication::screens()) {
        Watch(screen);
    }
    Reconcile();
}

MonitorCovers::~MonitorCovers() {
    WindowSystem::Current().WatchMonitors({});
    if (active == this) {
        active = nullptr;
    }
}

void MonitorCovers::KeyDown(QKeyEvent* key) {
    window_->KeyDown(key);
}

bool MonitorCovers::IsCover(const QWidget* window) {
    return active != nullptr && window != active->window_ && active->Owns(window);
}

void MonitorCovers::Watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { Changed(); });
}

void MonitorCovers::Changed() {
    reanchor_ = true;
    reconcile_.start();
}

void MonitorCovers::Reconcile() {
    if (WindowSystem::Current().CatchUpMonitors()) {
        // Every screen that moves says so, and each of those signals brings the covers and
        // the form here again, with every screen where the system has its monitor.
        return;
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    const QList<QScreen*> screens = QGuiApplication::screens();
    // A form that spans every monitor leaves none to cover.
    const bool spans = WindowSystem::Current().SpansMonitors();
    std::vector<QScreen*> covered;
    for (auto it = covers_.begin(); it != covers_.end();) {
        QScreen* monitor = (*it)->Monitor();
        if (spans || monitor == nullptr || monitor == primary || !screens.contains(monitor) ||
            std::find(covered.begin(), covered.end(), monitor) != covered.end()) {
            it = covers_.erase(it);
            continue;
        }
        covered.push_back(monitor);
        (*it)->Place();
        (*it)->show();
        ++it;
    }
    bool added = false;
    for (QScreen* screen : screens) {
        if (!spans && screen != primary &&
            std::find(covered.begin(), covered.end(), screen) == covered.end()) {
            covers_.push_back(std::make_unique<Cover>(this, screen));
            added = true;
        }
    }
    if (added) {
        // A monitor may overlap the primary one (a clone, or the whole X screen that an X
        // server without outputs names a monitor too): the form stays above the covers there.
        window_->raise();
    }
    // The form stays full screen on the primary monitor, whichever that is now, or across
    // every monitor; the picture's bounce follows the new size from the next paint, which reads
    // the screen anew.
    const QRect area = WindowSystem::Current().FullScreenArea();
    if (primary != nullptr && !area.isEmpty() && window_->geometry() != area) {
        WindowSystem::Current().MoveFullScreen(window_, primary);
    }
}

bool MonitorCovers::Owns(const QWidget* window) const {
    return window == window_ ||
           std::any_of(covers_.begin(), covers_.end(),
                       [window](const auto& cover) { return cover.get() == window; });
}

QPoint MonitorCovers::TravelPosition(QWidget* window, const QPoint& global) {
    if (lastWindow_ && window != lastWindow_ &&
        !WindowSystem::Current().PlacedApart(window, lastWindow_)) {
        reanchor_ = true;
    }
    lastWindow_ = window;
    if (reanchor_) {
        anchor_ = global - lastPosition_;
        anchored_ = true;
        reanchor_ = false;
    }
    lastPosition_ = anchored_ ? global - anchor_ : window_->mapFromGlobal(global);
    return lastPosition_;
}

QPoint MouseClientPosition(QWidget* window, const QPoint& global) {
    if (active != nullptr && active->Owns(window)) {
        return active->TravelPosition(window, global);
    }
    return window->mapFromGlobal(global);
}
