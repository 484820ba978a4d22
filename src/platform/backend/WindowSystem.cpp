#include "platform/backend/WindowSystem.h"

#include "platform/backend/Presenter.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// The primary screen's size, kept from Qt's reports of it: the bounce asks for it every frame,
// and asking Qt each time walks its screen list and the screen's private state.
struct PrimarySize {
    QSize size;
    QMetaObject::Connection geometry;

    void Watch(QScreen* screen) {
        QObject::disconnect(geometry);
        size = screen != nullptr ? screen->geometry().size() : QSize();
        if (screen != nullptr) {
            geometry = QObject::connect(screen, &QScreen::geometryChanged, qGuiApp,
                                        [this](const QRect& rect) { size = rect.size(); });
        }
    }
};

QSize primarySize() {
    static PrimarySize* known = nullptr;
    if (known == nullptr) {
        if (qGuiApp == nullptr) {
            return {};
        }
        // Kept for the application's life: its connections go with it.
        known = new PrimarySize;
        QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp,
                         [](QScreen* screen) { known->Watch(screen); });
        QObject::connect(qGuiApp, &QObject::destroyed, [] {
            delete known;
            known = nullptr;
        });
        known->Watch(QGuiApplication::primaryScreen());
    }
    return known->size;
}

} // namespace

WindowSystem::~WindowSystem() = default;

TPoint WindowSystem::CursorPos() const {
    const QPoint position = QCursor::pos() - ScreenOrigin();
    TPoint point;
    point.X = static_cast<int16_t>(position.x());
    point.Y = static_cast<int16_t>(position.y());
    return point;
}

std::unique_ptr<Presenter> WindowSystem::FullScreenPresenter(QWidget*, std::function<void()>) {
    // The presenter made with the form shows it full screen too.
    return nullptr;
}

void WindowSystem::FormShowing(QWidget*, bool) {
    // The window manager, if any, keeps a window at the size the program gives it.
}

void WindowSystem::BeforeHide(QWidget*) {
    // Nothing of a window outlives it on this system.
}

void WindowSystem::PlaceMaximised(QWidget* window, bool frameless) {
    // Without a window manager the state is only a hint, so the window takes the screen's
    // geometry itself; with one, the state keeps it there and above the others.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window->setGeometry(screen->geometry());
    }
    window->setWindowState(frameless ? Qt::WindowFullScreen : Qt::WindowMaximized);
}

void WindowSystem::MoveFullScreen(QWidget* window, QScreen* monitor) {
    window->setScreen(monitor);
    window->setGeometry(monitor->geometry());
}

QRect WindowSystem::FullScreenArea() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry() : QRect();
}

bool WindowSystem::PlacedApart(const QWidget*, const QWidget*) const {
    // Every window stands where the monitors' layout puts it.
    return true;
}

QSize WindowSystem::ScreenSize() const {
    return primarySize();
}

QPoint WindowSystem::ScreenOrigin() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry().topLeft() : QPoint();
}

void WindowSystem::Leave(int) {
    // The application object takes the connection down on its way out.
}
