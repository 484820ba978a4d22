// Idle time from a Wayland compositor through its idle protocol: ext-idle-notify-v1 where it is
// offered, else the KDE idle protocol of sway, wlroots and KWin. The compositor itself holds
// back the idle report while a client's idle inhibitor is shown.
#pragma once

#include "idle/IdleSource.h"

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

class WaylandIdle : public IdleSource {
public:
    // Connects to the compositor of WAYLAND_DISPLAY; nullptr when there is none or it offers
    // neither protocol.
    static std::unique_ptr<WaylandIdle> connect();
    ~WaylandIdle() override;

    const char* name() const override;
    void start(EventLoop& loop, std::chrono::milliseconds after, Handlers handlers) override;
    void restart() override;

    // The protocols' events; public for the listeners' tables.
    void onIdle();
    void onResumed();
    void onGlobal(wl_registry* registry, uint32_t id, const char* interface, uint32_t version);

private:
    explicit WaylandIdle(wl_display* display);
    void createWatch();
    void destroyWatch();
    void readEvents();
    void lose();

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    ext_idle_notifier_v1* notifier_ = nullptr;
    ext_idle_notification_v1* notification_ = nullptr;
    org_kde_kwin_idle* kdeIdle_ = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout_ = nullptr;
    uint32_t afterMs_ = 0;
    bool idle_ = false;
    bool lost_ = false;
    Handlers handlers_;
    EventLoop* loop_ = nullptr;
    int watch_ = 0;
};
