/*
 * Follows one D-Bus property and reports it as a yes or no. Open subscribes to the change signal
 * and then asks for the present value; the reply and the later signals both end in Take, which
 * calls tell_ only when the answer differs from saving_. As saving_ starts false, a first reading
 * of 0 tells nothing.
 */
#include "platform/backend/wayland/MutterPowerSave.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <utility>

namespace {

const QString Service = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString Path = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
const QString Interface = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString Mode = QStringLiteral("PowerSaveMode");

// mutter's modes: 0 on, 1 standby, 2 suspend, 3 off, -1 unknown.
bool saving(int mode) {
    return mode >= 1 && mode <= 3;
}

} // namespace

std::unique_ptr<MutterPowerSave> MutterPowerSave::Open(std::function<void(bool)> tell) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return nullptr;
    }
    std::unique_ptr<MutterPowerSave> watch(new MutterPowerSave(std::move(tell)));
    bus.connect(Service, Path, Properties, QStringLiteral("PropertiesChanged"), watch.get(),
                SLOT(Changed(QString, QVariantMap, QStringList)));
    // Asked after subscribing, so that a change between the two arrives as a signal instead of
    // being lost.
    watch->Ask();
    return watch;
}

MutterPowerSave::MutterPowerSave(std::function<void(bool)> tell) : tell_(std::move(tell)) {}

void MutterPowerSave::Ask() {
    QDBusMessage get =
        QDBusMessage::createMethodCall(Service, Path, Properties, QStringLiteral("Get"));
    get << Interface << Mode;
    // Asked without waiting: the program's start does not wait on the bus, and where mutter
    // does not run the error reply changes nothing.
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    // The pending call is a child of this watch and the connection is bound to it: if the watch
    // goes before the reply comes, the lambda never runs.
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                QDBusPendingReply<QDBusVariant> reply = *call;
                if (reply.isValid()) {
                    Take(reply.value().variant());
                }
                call->deleteLater();
            });
}

void MutterPowerSave::Changed(const QString& interface, const QVariantMap& changed,
                              const QStringList& invalidated) {
    if (interface != Interface) {
        return;
    }
    if (changed.contains(Mode)) {
        Take(changed.value(Mode));
    } else if (invalidated.contains(Mode)) {
        // An invalidated property is announced without its new value, which has to be fetched.
        Ask();
    }
}

void MutterPowerSave::Take(const QVariant& mode) {
    bool ok = false;
    // toInt fills ok before && reads it. A value that is no number counts as not saving, as -1
    // does.
    const bool now = saving(mode.toInt(&ok)) && ok;
    if (now == saving_) {
        return;
    }
    saving_ = now;
    if (tell_) {
        tell_(saving_);
    }
}
