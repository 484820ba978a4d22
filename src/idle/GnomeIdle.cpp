#include "idle/GnomeIdle.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace {

constexpr const char* Service = "org.gnome.Mutter.IdleMonitor";
constexpr const char* Path = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* Interface = "org.gnome.Mutter.IdleMonitor";
constexpr int CallTimeoutMs = 5000;

QDBusMessage monitorCall(const char* method) {
    return QDBusMessage::createMethodCall(Service, Path, Interface, method);
}

} // namespace

std::unique_ptr<GnomeIdle> GnomeIdle::connect() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(Service).value()) {
        return nullptr;
    }
    return std::unique_ptr<GnomeIdle>(new GnomeIdle);
}

void GnomeIdle::start(std::chrono::milliseconds after, Handlers handlers) {
    afterMs_ = static_cast<uint64_t>(after.count());
    handlers_ = std::move(handlers);
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(Service, Path, Interface, "WatchFired", this, SLOT(watchFired(uint)));
    // The bus's own end comes as this signal of the connection; the monitor's end as its name
    // leaving the bus.
    bus.connect(QString(), "/org/freedesktop/DBus/Local", "org.freedesktop.DBus.Local",
                "Disconnected", this, SLOT(monitorGone()));
    auto* watcher =
        new QDBusServiceWatcher(Service, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                     &GnomeIdle::monitorGone);
    std::optional<uint> watch = addWatch("AddIdleWatch", afterMs_);
    if (!watch) {
        monitorGone();
        return;
    }
    idleWatch_ = *watch;
}

std::optional<uint> GnomeIdle::addWatch(const char* method, std::optional<uint64_t> interval) {
    QDBusMessage call = monitorCall(method);
    if (interval) {
        call << static_cast<qulonglong>(*interval);
    }
    QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid()) {
        return std::nullopt;
    }
    return reply.value();
}

void GnomeIdle::removeWatch(uint& id) {
    if (id != 0) {
        QDBusMessage call = monitorCall("RemoveWatch");
        call << id;
        QDBusConnection::sessionBus().send(call);
        id = 0;
    }
}

// The idle watch fires at every idle period; a user-active watch fires once and is gone.
void GnomeIdle::watchFired(uint id) {
    if (id == 0) {
        return;
    }
    if ((id == idleWatch_ || id == restartWatch_) && !idle_) {
        removeWatch(restartWatch_);
        idle_ = true;
        if (activeWatch_ == 0) {
            activeWatch_ = addWatch("AddUserActiveWatch", std::nullopt).value_or(0);
        }
        handlers_.idle();
    } else if (id == activeWatch_) {
        activeWatch_ = 0;
        removeWatch(restartWatch_);
        if (idle_) {
            idle_ = false;
            handlers_.resumed();
        }
    }
}

// The monitor counts idle time from the last input only, so a period from now is a one-off
// watch at the idle time already reached plus the set time; the user's return removes it.
void GnomeIdle::restart() {
    QDBusReply<qulonglong> now =
        QDBusConnection::sessionBus().call(monitorCall("GetIdletime"), QDBus::Block, CallTimeoutMs);
    if (!now.isValid()) {
        return;
    }
    removeWatch(restartWatch_);
    idle_ = false;
    restartWatch_ = addWatch("AddIdleWatch", now.value() + afterMs_).value_or(0);
    if (activeWatch_ == 0) {
        activeWatch_ = addWatch("AddUserActiveWatch", std::nullopt).value_or(0);
    }
}

void GnomeIdle::monitorGone() {
    if (!lost_) {
        lost_ = true;
        handlers_.lost();
    }
}
