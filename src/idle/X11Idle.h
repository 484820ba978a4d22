// Idle time from the X server: its IDLETIME system counter of the SYNC extension, watched with
// two alarms, so that the server says when the user goes idle and when they come back. Beside
// it, the clients that suspend the server's own screen saver or switch it off (X11Wishes).
#pragma once

#include "idle/IdleSource.h"
#include "idle/X11Wishes.h"

#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;

class X11Idle : public IdleSource {
public:
    // Connects to the display of DISPLAY; nullptr when there is none or it has no IDLETIME.
    static std::unique_ptr<X11Idle> connect();
    ~X11Idle() override;

    const char* name() const override { return "the X server's IDLETIME counter"; }
    void start(EventLoop& loop, std::chrono::milliseconds after, Handlers handlers) override;
    void restart() override;
    bool keptOn() const override { return wishes_ && wishes_->held(); }
    std::string wishes() const override;

private:
    X11Idle(xcb_connection_t* connection, uint32_t counter, uint8_t firstEvent);
    void readEvents(bool fromSocket);
    void handle(uint32_t alarm, int64_t counterValue);
    void setAlarm(uint32_t alarm, int64_t value, uint32_t testType);
    std::optional<int64_t> idleTime();
    void checkConnection();

    xcb_connection_t* connection_;
    uint32_t counter_;
    uint8_t alarmEvent_;
    uint32_t idleAlarm_ = 0;
    uint32_t resetAlarm_ = 0;
    int64_t after_ = 0;
    bool idle_ = false;
    bool lost_ = false;
    Handlers handlers_;
    std::unique_ptr<X11Wishes> wishes_;
    EventLoop* loop_ = nullptr;
    int watch_ = 0;
};
