// Idle time from mutter's idle monitor on the session bus, the only one GNOME offers programs:
// an idle watch for the idle time and a user-active watch for the user's return.
#pragma once

#include "idle/IdleSource.h"

#include <cstdint>
#include <memory>
#include <optional>

class SessionBus;
struct sd_bus_slot;

class GnomeIdle : public IdleSource {
public:
    // nullptr when no idle monitor is on the session bus.
    static std::unique_ptr<GnomeIdle> connect(SessionBus& bus);
    ~GnomeIdle() override;

    const char* name() const override {
        return "mutter's idle monitor (org.gnome.Mutter.IdleMonitor)";
    }
    void start(EventLoop& loop, std::chrono::milliseconds after, Handlers handlers) override;
    void restart() override;

    // The monitor's signal and its end, as the bus's matches call them.
    void watchFired(uint32_t id);
    void monitorGone();

private:
    explicit GnomeIdle(SessionBus& bus) : bus_(bus) {}
    std::optional<uint32_t> addWatch(const char* method, std::optional<uint64_t> interval);
    void removeWatch(uint32_t& id);

    SessionBus& bus_;
    sd_bus_slot* fired_ = nullptr;
    sd_bus_slot* ownerChanged_ = nullptr;
    uint64_t afterMs_ = 0;
    uint32_t idleWatch_ = 0;
    uint32_t activeWatch_ = 0;
    // The one-off watch of a restart: the idle time counted from then.
    uint32_t restartWatch_ = 0;
    bool idle_ = false;
    bool lost_ = false;
    Handlers handlers_;
};
