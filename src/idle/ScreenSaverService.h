// The org.freedesktop.ScreenSaver inhibition calls that video players and browsers make, served
// on the session bus where no desktop serves them: a program keeps the saver away from Inhibit
// until its UnInhibit, or until it leaves the bus.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

class QDBusServiceWatcher;

class ScreenSaverService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // released is called when the last inhibition has gone.
    explicit ScreenSaverService(std::function<void()> released);
    // Takes the name and both object paths the callers use; false when someone else has it.
    bool serve();
    bool inhibited() const { return !inhibitions_.empty(); }

public slots:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);

private:
    struct Inhibition {
        QString caller; // the caller's unique bus name
        QString application;
    };
    void drop(uint cookie);
    void callerLeft(const QString& caller);

    std::function<void()> released_;
    std::map<uint, Inhibition> inhibitions_;
    uint lastCookie_ = 0;
    QDBusServiceWatcher* callers_;
};
