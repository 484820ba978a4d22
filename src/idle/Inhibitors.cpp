#include "idle/Inhibitors.h"

#include "idle/ScreenSaverService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

constexpr const char* GnomeSession = "org.gnome.SessionManager";
// GNOME's inhibitor flag for "keep the session from going idle".
constexpr uint GnomeInhibitIdle = 8;
// A desktop that does not answer within this time is taken as inhibiting nothing, so that a
// hung session manager delays the saver by no more than this.
constexpr int GnomeTimeoutMs = 1000;

} // namespace

Inhibitors::Inhibitors(std::function<void()> released) : released_(std::move(released)) {}

Inhibitors::~Inhibitors() = default;

std::string Inhibitors::setUp() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return "no D-Bus session bus: programs that keep the screen on are not seen";
    }
    // GNOME's own proxy of the name may come up after us; it must find the name free.
    if (bus.interface()->isServiceRegistered(GnomeSession).value()) {
        askGnome_ = true;
        // Qt 6.4 finds a slot's QDBusObjectPath argument only once the type is registered by
        // name; until then the connection is refused and the inhibitors' end is never heard.
        qRegisterMetaType<QDBusObjectPath>();
        bus.connect(GnomeSession, "/org/gnome/SessionManager", GnomeSession, "InhibitorRemoved",
                    this, SLOT(gnomeInhibitorRemoved(QDBusObjectPath)));
        return "asking GNOME's session manager about inhibitions";
    }
    service_ = std::make_unique<ScreenSaverService>(released_);
    if (service_->serve()) {
        return "serving org.freedesktop.ScreenSaver inhibitions on the session bus";
    }
    service_.reset();
    return "org.freedesktop.ScreenSaver is the desktop's, which keeps its inhibitions to itself";
}

bool Inhibitors::inhibited() const {
    if (service_) {
        return service_->inhibited();
    }
    if (!askGnome_) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(GnomeSession, "/org/gnome/SessionManager",
                                                       GnomeSession, "IsInhibited");
    call << GnomeInhibitIdle;
    QDBusReply<bool> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, GnomeTimeoutMs);
    return reply.isValid() && reply.value();
}

// Any inhibitor's end is announced, whatever it inhibited; only the end of the last one that
// held back idle counts.
void Inhibitors::gnomeInhibitorRemoved(const QDBusObjectPath& inhibitor) {
    (void)inhibitor;
    if (!inhibited()) {
        released_();
    }
}
