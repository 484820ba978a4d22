#include "platform/Application.h"

#include "platform/Form.h"
#include "platform/Icon.h"
#include "platform/qt/MonitorCovers.h"
#include "platform/qt/QtBridge.h"
#include "platform/System.h"
#include "platform/qt/WaitTimer.h"
#include "platform/backend/wayland/WaylandSession.h"
#include "platform/backend/hosted/HostWindow.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#endif

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

TScreen theScreen;

int32_t packPoint(int x, int y) {
    return static_cast<int32_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                static_cast<uint32_t>(x & 0xFFFF));
}

uint16_t buttonMessage(QEvent::Type type, Qt::MouseButton button) {
    const int offset = button == Qt::RightButton ? 3 : button == Qt::MiddleButton ? 6 : 0;
    switch (type) {
    case QEvent::MouseButtonPress:
        return static_cast<uint16_t>(WM_LBUTTONDOWN + offset);
    case QEvent::MouseButtonRelease:
        return static_cast<uint16_t>(WM_LBUTTONUP + offset);
    default:
        return static_cast<uint16_t>(WM_LBUTTONDBLCLK + offset);
    }
}

// Alt held without Ctrl, Alt itself and F10 make the system key messages.
bool isSystemKey(const QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers();
    return key->key() == Qt::Key_Alt || key->key() == Qt::Key_F10 ||
           ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier));
}

// The application object of Qt, with the one place where every event passes before it is
// delivered: there the layer forms the queued message for the filter slot and handles the
// dialog keys. Propagation to parent widgets happens inside QApplication::notify, so each event
// reaches this override once per widget it is delivered to; events that go to a QWindow first
// are passed over here and seen when the window forwards them to their widget.
class KelvaroApplication : public QApplication {
public:
    KelvaroApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        if (receiver->isWidgetType() && Application != nullptr) {
            const QEvent::Type type = event->type();
            if (type == QEvent::Show || type == QEvent::Hide) {
                trackOwner(static_cast<QWidget*>(receiver), type);
            }
            if (wayland::Active()) {
                waylandEvent(static_cast<QWidget*>(receiver), event);
            }
            if (type == QEvent::MouseMove || type == QEvent::KeyPress ||
                type == QEvent::KeyRelease || type == QEvent::MouseButtonPress ||
                type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick ||
                isWaylandEnter(static_cast<QWidget*>(receiver), event)) {
                if (filter(static_cast<QWidget*>(receiver), event)) {
                    return true;
                }
            }
        }
        return QApplication::notify(receiver, event);
    }

private:
    // A modal window (a message box, the file-open dialog, a modal form) belongs to the window
    // that was active when it opened, and when it closes the system activates that window
    // again. Without a window manager nothing does that under X, so it is done here.
    void trackOwner(QWidget* widget, QEvent::Type type) {
        if (!widget->isWindow()) {
            return;
        }
        if (type == QEvent::Show) {
            QWidget* active = QApplication::activeWindow();
            if (widget->isModal() && active != nullptr && active != widget) {
                owners_.emplace_back(widget, active);
            }
            return;
        }
        for (auto it = owners_.begin(); it != owners_.end();) {
            if (it->first.isNull() || it->first == widget) {
                QPointer<QWidget> owner = it->second;
                const bool closing = it->first == widget;
                it = owners_.erase(it);
                QWidget* active = QApplication::activeWindow();
                if (closing && owner && owner->isVisible() &&
                    (active == nullptr || active == widget || MonitorCovers::IsCover(active))) {
                    owner->activateWindow();
                }
            } else {
                ++it;
            }
        }
    }

    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> owners_;

    // A form's size is set before it shows.
    static void waylandEvent(QWidget* widget, QEvent* event) {
        if (event->type() == QEvent::Show && widget->isWindow()) {
            if (TForm* form = FormOfWidget(widget)) {
                wayland::FormShowing(widget, form->WindowState() != TWindowState::wsMaximized);
            }
        }
    }

    // Wayland tells the pointer's position on a surface it enters with the enter alone, often
    // with no move after it: the first position the saver learns, and the one where the
    // pointer lands on another output. So an enter on a window counts as a mouse move there.
    static bool isWaylandEnter(QWidget* widget, QEvent* event) {
        return event->type() == QEvent::Enter && widget->isWindow() && wayland::Active();
    }

    bool filter(QWidget* widget, QEvent* event) {
        TMsg message;
        bool handled = false;
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool system = isSystemKey(key);
            message.WParam = VirtualKeyOf(key);
            if (type == QEvent::KeyPress) {
                message.Message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
            } else {
                message.Message = system ? WM_SYSKEYUP : WM_KEYUP;
            }
            if (Application->OnMessage) {
                Application->OnMessage(message, handled);
                if (handled) {
                    return true;
                }
            }
            if (type == QEvent::KeyPress) {
                if (!key->text().isEmpty() && Application->OnMessage) {
                    TMsg character;
                    character.Message = WM_CHAR;
                    character.WParam = key->text().at(0).unicode();
                    Application->OnMessage(character, handled);
                    if (handled) {
                        return true;
                    }
                }
                return dialogKey(widget, key);
            }
            return false;
        }
        auto* mouse = static_cast<QSinglePointEvent*>(event);
        QPoint client = MouseClientPosition(widget->window(), mouse->globalPosition().toPoint());
        if (wayland::Active()) {
            // Also without a filter: the first pointer event after GetCursorPos is the origin.
            client = wayland::PointerAt(client);
        }
        if (!Application->OnMessage) {
            return false;
        }
        message.LParam = packPoint(client.x(), client.y());
        message.Message = type == QEvent::MouseMove || type == QEvent::Enter
                              ? WM_MOUSEMOVE
                              : buttonMessage(type, mouse->button());
        Application->OnMessage(message, handled);
        return handled;
    }

    static bool dialogKey(QWidget* widget, QKeyEvent* key) {
        TForm* form = FormOfWidget(widget);
        QWidget* modal = QApplication::activeModalWidget();
        if (form == nullptr || (modal != nullptr && modal != form->Widget())) {
            return false;
        }
        char letter = 0;
        if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
            letter = static_cast<char>('a' + (key->key() - Qt::Key_A));
        } else if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9) {
            letter = static_cast<char>('0' + (key->key() - Qt::Key_0));
        }
        return form->DialogKey(VirtualKeyOf(key), ShiftOf(key->modifiers()), letter);
    }
};

#if !defined(_WIN32)
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}
#endif

// While the application object connects to the display, Qt reports a missing display through
// several warnings and a fatal message that aborts. The handler turns that into one line and
// exit code 1; afterwards it passes everything to Qt's own handler.
QtMessageHandler qtHandler = nullptr;
bool connecting = false;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (connecting) {
        if (type == QtFatalMsg) {
            const char* display = std::getenv("DISPLAY");
            std::fprintf(stderr, "%s: cannot connect to the display%s%s%s\n",
                         ExtractFileName(ProgramFullPath()).c_str(), display ? " \"" : "",
                         display ? display : "", display ? "\"" : "");
            std::fflush(stderr);
            std::_Exit(1);
        }
        return;
    }
    if (qtHandler != nullptr) {
        qtHandler(type, context, text);
    }
}

} // namespace

struct TApplication::Private {
    std::unique_ptr<KelvaroApplication> qt;
    QSocketNotifier* signalNotifier = nullptr;
};

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), impl_(new Private) {
    qtHandler = qInstallMessageHandler(messageHandler);
    connecting = true;
    impl_->qt = std::make_unique<KelvaroApplication>(argc, argv);
    connecting = false;
    // Windows of the program never quit the loop by themselves; closing the main form does.
    QApplication::setQuitOnLastWindowClosed(false);
    Application = this;
    // Until the program sets one, the title is the program file's name.
    title_ = ExtractFileName(ProgramFullPath());
    Screen = &theScreen;
    QObject::connect(impl_->qt.get(), &QApplication::focusChanged, [this](QWidget*, QWidget* now) {
        TForm* form = FormOfWidget(now);
        if (form == nullptr || form == activeForm_) {
            return;
        }
        activeForm_ = form;
        // Fired from the loop, not from inside Qt's focus handling, since the
        // handler may run a modal loop of its own.
        QPointer<QWidget> alive(form->Widget());
        QTimer::singleShot(0, [alive, form] {
            if (alive) {
                form->DoActivate();
            }
        });
    });
}

TApplication::~TApplication() {
    DestroyComponents();
    HostWindow::Close();
    if (impl_->signalNotifier != nullptr) {
        delete impl_->signalNotifier;
    }
    impl_->qt.reset();
    if (Application == this) {
        Application = nullptr;
    }
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
}

void TApplication::SetIcon(const TIconImage& icon) {
    if (icon.Width <= 0 || icon.Height <= 0 ||
        icon.Pixels.size() != static_cast<std::size_t>(icon.Width) * icon.Height) {
        throw std::invalid_argument("TApplication::SetIcon: the pixels do not match the size");
    }
    QImage image(icon.Width, icon.Height, QImage::Format_ARGB32);
    for (int y = 0; y < icon.Height; ++y) {
        for (int x = 0; x < icon.Width; ++x) {
            const uint8_t index = icon.Pixels[static_cast<std::size_t>(y * icon.Width + x)];
            if (index == TIconImage::Transparent) {
                image.setPixel(x, y, 0);
            } else if (index < icon.Palette.size()) {
                image.setPixel(x, y, 0xFF000000u | icon.Palette[index]);
            } else {
                throw std::invalid_argument(
                    "TApplication::SetIcon: a pixel is outside the palette");
            }
        }
    }
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

void TApplication::Run() {
    if (terminated_ || mainForm_ == nullptr) {
        return;
    }
    mainForm_->Show();
    if (!terminated_) {
        QApplication::exec();
    }
}

void TApplication::Terminate() {
    terminated_ = true;
    QApplication::exit(0);
}

void TApplication::ProcessMessages() {
    QApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ShowException(const std::exception& error) {
    QString text = QString::fromStdString(std::string(error.what()) + ".").replace('\r', '\n');
    auto show = [this, text = std::move(text)] {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_), text,
                        QMessageBox::NoButton);
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
    };
    if (WaitTimer::InTick()) {
        // The box's loop cannot run inside a tick that is served in the loop's wait: it opens
        // as soon as the tick is over, and that timer waits for it to close.
        WaitTimer::Defer(std::move(show));
        return;
    }
    show();
}

void TApplication::HandleTerminationSignals() {
#if !defined(_WIN32)
    if (impl_->signalNotifier != nullptr || pipe(signalPipe) != 0) {
        return;
    }
    fcntl(signalPipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(signalPipe[1], F_SETFD, FD_CLOEXEC);
    fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    impl_->signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(impl_->signalNotifier, &QSocketNotifier::activated, [this] {
        char drained[16];
        [[maybe_unused]] const ssize_t got = read(signalPipe[0], drained, sizeof drained);
        Terminate();
    });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
#endif
}

bool TApplication::OpenHostWindow() {
    if (!HostWindow::Open()) {
        return false;
    }
    // The locker is done with the saver: the program ends as if its main window had closed.
    HostWindow::Current()->SetGoneHandler([this] { Terminate(); });
    return true;
}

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

int TScreen::Width() const {
    if (const HostWindow* host = HostWindow::Current()) {
        return host->Size().width();
    }
    return primarySize().width();
}

int TScreen::Height() const {
    if (const HostWindow* host = HostWindow::Current()) {
        return host->Size().height();
    }
    return primarySize().height();
}

namespace {

// Qt 6.4's Wayland client can hang for good while it takes its connection down: when the
// program ends just after the connection's reader thread has been handed a read, the thread
// leaves without giving the read back, and the other reader waits for it forever. A program on
// Wayland therefore leaves once everything of its own has gone, without that teardown; the
// compositor drops the connection and what it held.
[[noreturn]] void leaveWayland(int exitCode) {
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // Leaving this way skips the leak check that would run at exit.
    __lsan_do_leak_check();
#endif
    std::_Exit(exitCode);
}

} // namespace

int RunProgram(int argc, char** argv, int (*body)()) {
    SetCommandLine(argc, argv);
    // The layout's pixel sizes are those of a 96 pixels-per-inch display, and the bounce and
    // the mouse travel count device pixels. Qt applies a factor set by hand even without its
    // scaling, which would scale the picture and round each monitor's size (1024 pixels at 1.5
    // give windows of 1025) so that covers and the saver window overlap.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    int exitCode = 0;
    {
        TApplication application(argc, argv);
        application.HandleTerminationSignals();
        try {
            exitCode = body();
        } catch (const EHostWindow& error) {
            // Nobody could answer a message box drawn over a locker's screen.
            std::fprintf(stderr, "%s: %s\n", ExtractFileName(ProgramFullPath()).c_str(),
                         error.what());
            exitCode = 1;
        } catch (const std::exception& error) {
            application.ShowException(error);
            exitCode = 1;
        }
        if (wayland::Active()) {
            application.DestroyComponents();
            leaveWayland(exitCode);
        }
    }
    return exitCode;
}
