// Whether mutter has put the monitors into power saving (GNOME's blank after its idle time, or
// what a program asks through its display configuration): the PowerSaveMode property of
// org.gnome.Mutter.DisplayConfig on the session bus, read once and then followed through its
// change signal, so that nothing looks again and again. Reading it takes no control of the
// monitors' power from anyone. mutter 43 nested in an X server goes on answering frames in
// power saving, so its silence does not tell it. Only the layer's own sources include it.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QDBusMessage;

class MutterPowerSave : public QObject {
    Q_OBJECT

public:
    // The watch, or null where no session bus can be reached; tell hears each change of
    // whether the monitors are in power saving. Where mutter does not run, nothing is told.
    static std::unique_ptr<MutterPowerSave> Open(std::function<void(bool)> tell);

private slots:
    void Changed(const QString& interface, const QVariantMap& changed,
                 const QStringList& invalidated);

private:
    explicit MutterPowerSave(std::function<void(bool)> tell);
    void Ask();
    void Take(const QVariant& mode);

    std::function<void(bool)> tell_;
    bool saving_ = false;
};
