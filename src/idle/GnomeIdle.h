// Idle time from mutter's idle monitor on the session bus, the only one GNOME offers programs:
// an idle watch for the idle time and a user-active watch for the user's return.
#pragma once

#include "idle/IdleSource.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>

class GnomeIdle : public QObject, public IdleSource {
    Q_OBJECT

public:
    // nullptr when no idle monitor is on the session bus.
    static std::unique_ptr<GnomeIdle> connect();

    const char* name() const override {
        return "mutter's idle monitor (org.gnome.Mutter.IdleMonitor)";
    }
    void start(std::chrono::milliseconds after, Handlers handlers) override;
    void restart() override;

private slots:
    void watchFired(uint id);
    void monitorGone();

private:
    GnomeIdle() = default;
    std::optional<uint> addWatch(const char* method, std::optional<uint64_t> interval);
    void removeWatch(uint& id);

    uint64_t afterMs_ = 0;
    uint idleWatch_ = 0;
    uint activeWatch_ = 0;
    // The one-off watch of a restart: the idle time counted from then.
    uint restartWatch_ = 0;
    bool idle_ = false;
    bool lost_ = false;
    Handlers handlers_;
};
