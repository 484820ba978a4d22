/*
 * Runs a callback once, at the first sign that the desktop's own locker is taking the screen. The
 * session bus is watched for the signals of screen lockers, the system bus for logind's lock hint
 * on one session. Where the current state is asked as well, the subscription comes first and the
 * question is asynchronous, so its answer arrives through the Qt event loop. All these paths end
 * in take(), whose flag lets only the first one through. A bus that is not connected, or a service
 * that does not answer, just leaves its source silent.
 */
#include "platform/session/DesktopLock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <unistd.h>
#include <utility>

namespace {

// The GNOME and freedesktop service names double as interface names in the calls and signal
// matches below.
constexpr const char* GnomeService = "org.gnome.ScreenSaver";
constexpr const char* GnomePath = "/org/gnome/ScreenSaver";
constexpr const char* FreedesktopService = "org.freedesktop.ScreenSaver";
constexpr const char* FreedesktopPath = "/org/freedesktop/ScreenSaver";
constexpr const char* KdeInterface = "org.kde.screensaver";
constexpr const char* LoginService = "org.freedesktop.login1";
constexpr const char* LoginPath = "/org/freedesktop/login1";
constexpr const char* LoginManager = "org.freedesktop.login1.Manager";
constexpr const char* LoginSession = "org.freedesktop.login1.Session";
constexpr const char* Properties = "org.freedesktop.DBus.Properties";
constexpr const char* LockedHint = "LockedHint";

// Without a bus named in the environment or in the runtime directory, libdbus would start one of
// its own for the saver (dbus-launch), where no desktop could speak.
bool sessionBusNamed() {
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The second place to look is a socket named bus in the runtime directory; an unset directory
    // counts as no bus, since the test would otherwise be made on "/bus".
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

QDBusMessage call(const char* service, const QString& path, const char* interface,
                  const char* method) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), path,
                                       QString::fromLatin1(interface), QString::fromLatin1(method));
    // Asking must not start a locker where none runs.
    message.setAutoStartService(false);
    return message;
}

} // namespace

class DesktopLockWatch : public QObject {
    Q_OBJECT

public:
    explicit DesktopLockWatch(std::function<void()> taken) : taken_(std::move(taken)) {}

    // GNOME's shield and Plasma's locker say so on the session bus, from whichever connection
    // serves them, so the signals are matched without a sender. Plasma's locker serves its
    // object on more than one path.
    void watchSession(QDBusConnection bus) {
        // Subscribing before asking leaves no gap: a lock that starts between the two is still
        // reported by its signal, and if the reply reports it as well, take() ignores the second
        // report. The SLOT signatures must match the arguments of the signals, or Qt does not
        // connect them.
        bus.connect({}, QString::fromLatin1(GnomePath), QString::fromLatin1(GnomeService),
                    QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool)));
        bus.connect({}, {}, QString::fromLatin1(FreedesktopService),
                    QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool)));
        bus.connect({}, {}, QString::fromLatin1(KdeInterface), QStringLiteral("AboutToLock"), this,
                    SLOT(aboutToLock()));
        // A lock that came a moment before the saver sends no signal any more.
        askActive(bus,
                  call(GnomeService, QString::fromLatin1(GnomePath), GnomeService, "GetActive"));
        askActive(bus, call(FreedesktopService, QString::fromLatin1(FreedesktopPath),
                            FreedesktopService, "GetActive"));
    }

    // logind's hint, which lockers of other desktops set, on the session this program runs in.
    void watchLogin(QDBusConnection bus) {
        // The session id from the environment is preferred; without it logind looks the session up
        // by process id. The cast to quint32 matters because the argument's D-Bus type follows
        // from the C++ type, and logind expects an unsigned 32-bit number.
        const QByteArray id = qgetenv("XDG_SESSION_ID");
        QDBusMessage find =
            id.isEmpty()
                ? call(LoginService, QString::fromLatin1(LoginPath), LoginManager,
                       "GetSessionByPID")
                      << static_cast<quint32>(getpid())
                : call(LoginService, QString::fromLatin1(LoginPath), LoginManager, "GetSession")
                      << QString::fromUtf8(id);
        onReply(bus, find, [this, bus](const QDBusMessage& reply) {
            const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(reply.arguments().value(0));
            // A reply without a usable path ends the watch here; an empty path given to connect
            // would match signals from any object.
            if (session.path().isEmpty()) {
                return;
            }
            // The captured bus is const inside this lambda while connect is not a const method, so
            // a copy is used; copies share the same connection.
            QDBusConnection(bus).connect(
                QString::fromLatin1(LoginService), session.path(), QString::fromLatin1(Properties),
                QStringLiteral("PropertiesChanged"), this,
                SLOT(loginPropertiesChanged(QString, QVariantMap, QStringList)));
            QDBusMessage get = call(LoginService, session.path(), Properties, "Get")
                               << QString::fromLatin1(LoginSession)
                               << QString::fromLatin1(LockedHint);
            onReply(bus, get, [this](const QDBusMessage& value) {
                // Get returns its value wrapped in a D-Bus variant, so it is unwrapped before the
                // conversion; a reply without a value converts to false.
                if (qdbus_cast<QDBusVariant>(value.arguments().value(0)).variant().toBool()) {
                    take();
                }
            });
        });
    }

public slots:
    void activeChanged(bool active) {
        // The signal also comes with false when the locker ends; that is ignored, as nothing here
        // reports an unlock.
        if (active) {
            take();
        }
    }
    void aboutToLock() { take(); }
    void loginPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                const QStringList&) {
        // The signal names the interface whose properties changed, and one object can carry
        // several. A change that does not include the hint yields an invalid value, which reads as
        // false.
        if (interface == QLatin1String(LoginSession) &&
            changed.value(QString::fromLatin1(LockedHint)).toBool()) {
            take();
        }
    }

private:
    void askActive(QDBusConnection bus, const QDBusMessage& ask) {
        onReply(bus, ask, [this](const QDBusMessage& reply) {
            if (reply.arguments().value(0).toBool()) {
                take();
            }
        });
    }

    // Runs answered with the reply once it comes; an error (nobody serves the name) is no answer.
    template <class F> void onReply(QDBusConnection bus, const QDBusMessage& message, F answered) {
        // The watcher is a child of this object, so a reply still pending when the watch is
        // destroyed is dropped and never reaches a dead this.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [answered = std::move(answered)](QDBusPendingCallWatcher* done) {
                    // The watcher is still emitting its signal at this point, so it is deleted
                    // later from the loop instead of directly.
                    done->deleteLater();
                    if (!done->isError()) {
                        answered(done->reply());
                    }
                });
    }

    void take() {
        // The flag is set before the callback runs, so even a report that arrives from within the
        // callback does not run it twice. It is never reset: one object reports one lock.
        if (!std::exchange(done_, true)) {
            taken_();
        }
    }

    std::function<void()> taken_;
    bool done_ = false;
};

struct DesktopLock::Private {
    std::unique_ptr<DesktopLockWatch> watch;
};

DesktopLock::DesktopLock(std::function<void()> taken) : impl_(new Private) {
    impl_->watch = std::make_unique<DesktopLockWatch>(std::move(taken));
    // The two buses are independent: without a session bus, the logind hint on the system bus is
    // still watched.
    if (sessionBusNamed()) {
        if (QDBusConnection bus = QDBusConnection::sessionBus(); bus.isConnected()) {
            impl_->watch->watchSession(bus);
        }
    }
    if (QDBusConnection bus = QDBusConnection::systemBus(); bus.isConnected()) {
        impl_->watch->watchLogin(bus);
    }
}

DesktopLock::~DesktopLock() = default;

#include "DesktopLock.moc"
