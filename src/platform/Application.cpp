#include "platform/Application.h"

#include "platform/Form.h"
#include "platform/Icon.h"
#include "platform/Screen.h"
#include "platform/System.h"
#include "platform/backend/WindowSystem.h"
#include "platform/loop/WaitTimer.h"
#include "platform/qt/DisplayConnection.h"
#include "platform/qt/MessageTranslation.h"
#include "platform/qt/ModalOwners.h"
#include "platform/qt/QtBridge.h"
#include "platform/qt/TerminationSignals.h"
#include "platform/windows/MonitorCovers.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <stdexcept>
#include <utility>

TApplication* Application = nullptr;

namespace {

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
            auto* widget = static_cast<QWidget*>(receiver);
            const QEvent::Type type = event->type();
            if (type == QEvent::Show || type == QEvent::Hide) {
                owners_.Track(widget, type);
                if (type == QEvent::Show && widget->isWindow()) {
                    showing(widget);
                    WindowSystem::Current().WindowShown(widget);
                } else if (widget->isWindow()) {
                    WindowSystem::Current().WindowHidden(widget);
                }
            }
            if (IsQueuedMessage(type) || (type == QEvent::Enter && widget->isWindow() &&
                                          WindowSystem::Current().EnterIsMove())) {
                if (filter(widget, event)) {
                    return true;
                }
            }
        }
        return QApplication::notify(receiver, event);
    }

private:
    ModalOwners owners_;

    // A form's size is set before it shows.
    static void showing(QWidget* window) {
        if (TForm* form = FormOfWidget(window)) {
            WindowSystem::Current().FormShowing(window,
                                                form->WindowState() != TWindowState::wsMaximized);
        }
    }

    static bool filter(QWidget* widget, QEvent* event) {
        bool handled = false;
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (Application->OnMessage) {
                TMsg message = KeyMessage(key);
                Application->OnMessage(message, handled);
                if (handled) {
                    return true;
                }
            }
            if (type != QEvent::KeyPress) {
                return false;
            }
            if (Application->OnMessage) {
                if (std::optional<TMsg> character = CharMessage(key)) {
                    Application->OnMessage(*character, handled);
                    if (handled) {
                        return true;
                    }
                }
            }
            return dialogKey(widget, key);
        }
        auto* mouse = static_cast<QSinglePointEvent*>(event);
        // Also without a filter: the first pointer event after GetCursorPos may be the origin.
        const QPoint client = WindowSystem::Current().PointerAt(
            MouseClientPosition(widget->window(), mouse->globalPosition().toPoint()),
            type == QEvent::Enter ? widget : nullptr);
        if (!Application->OnMessage) {
            return false;
        }
        TMsg message = MouseMessage(type, mouse->button(), client);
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

} // namespace

struct TApplication::Private {
    std::unique_ptr<KelvaroApplication> qt;
    std::unique_ptr<TerminationSignals> termination;
};

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), impl_(new Private) {
    ConnectToDisplay(ExtractFileName(ProgramFullPath()),
                     [&] { impl_->qt = std::make_unique<KelvaroApplication>(argc, argv); });
    // Windows of the program never quit the loop by themselves; closing the main form does.
    QApplication::setQuitOnLastWindowClosed(false);
    Application = this;
    // Until the program sets one, the title is the program file's name.
    title_ = ExtractFileName(ProgramFullPath());
    static TScreen theScreen;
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
    WindowSystem::Release();
    impl_->termination.reset();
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
    if (impl_->termination == nullptr) {
        impl_->termination = std::make_unique<TerminationSignals>([this] { Terminate(); });
    }
}

bool TApplication::OpenLockerWindow() {
    // The locker is done with the saver: the program ends as if its main window had closed.
    return WindowSystem::TakeLockerWindow([this] { Terminate(); });
}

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
        } catch (const ELockerWindow& error) {
            // Nobody could answer a message box drawn over a locker's screen.
            std::fprintf(stderr, "%s: %s\n", ExtractFileName(ProgramFullPath()).c_str(),
                         error.what());
            exitCode = 1;
        } catch (const std::exception& error) {
            application.ShowException(error);
            exitCode = 1;
        }
        application.DestroyComponents();
        WindowSystem::Current().Leave(exitCode);
    }
    return exitCode;
}
