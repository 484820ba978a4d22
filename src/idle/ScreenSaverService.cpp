#include "idle/ScreenSaverService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace {

constexpr const char* ServiceName = "org.freedesktop.ScreenSaver";
// Players differ in which path they call, so both are served.
constexpr const char* Paths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

} // namespace

// The watch of the callers exists before the objects are on the bus, so that no call finds it
// missing.
ScreenSaverService::ScreenSaverService(std::function<void()> released)
    : released_(std::move(released)), callers_(new QDBusServiceWatcher(this)) {
    callers_->setConnection(QDBusConnection::sessionBus());
    callers_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(callers_, &QDBusServiceWatcher::serviceUnregistered, this,
            &ScreenSaverService::callerLeft);
}

bool ScreenSaverService::serve() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const char* path : Paths) {
        if (!bus.registerObject(path, this, QDBusConnection::ExportAllSlots)) {
            return false;
        }
    }
    // Not queued: a desktop that takes the name later would otherwise find it held by us.
    QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(ServiceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        for (const char* path : Paths) {
            bus.unregisterObject(path);
        }
        return false;
    }
    return true;
}

uint ScreenSaverService::Inhibit(const QString& application, const QString& reason) {
    (void)reason;
    const QString caller = message().service();
    callers_->addWatchedService(caller);
    // A caller that left before the watch began would hold its inhibition for good.
    if (!connection().interface()->isServiceRegistered(caller).value()) {
        callers_->removeWatchedService(caller);
        return 0;
    }
    uint cookie = ++lastCookie_;
    if (cookie == 0) {
        cookie = ++lastCookie_;
    }
    inhibitions_[cookie] = {caller, application};
    return cookie;
}

// Only the program that holds an inhibition may end it: a cookie is a small number that any
// other program on the bus could guess.
void ScreenSaverService::UnInhibit(uint cookie) {
    auto found = inhibitions_.find(cookie);
    if (found == inhibitions_.end() || found->second.caller != message().service()) {
        sendErrorReply(QDBusError::InvalidArgs, "No such inhibition of this caller");
        return;
    }
    drop(cookie);
}

void ScreenSaverService::drop(uint cookie) {
    const QString caller = inhibitions_.at(cookie).caller;
    inhibitions_.erase(cookie);
    bool callerHoldsMore = false;
    for (const auto& [other, inhibition] : inhibitions_) {
        callerHoldsMore = callerHoldsMore || inhibition.caller == caller;
    }
    if (!callerHoldsMore) {
        callers_->removeWatchedService(caller);
    }
    if (inhibitions_.empty()) {
        released_();
    }
}

void ScreenSaverService::callerLeft(const QString& caller) {
    const std::size_t before = inhibitions_.size();
    std::erase_if(inhibitions_, [&](const auto& entry) { return entry.second.caller == caller; });
    callers_->removeWatchedService(caller);
    if (inhibitions_.empty() && before > 0) {
        released_();
    }
}
