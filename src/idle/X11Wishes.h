// The X clients that keep the screen on through the X server's own screen saver: those that
// suspend it (MIT-SCREEN-SAVER Suspend, as SDL and mpv do) and a switch to off (xset s off, as
// xdg-screensaver does on a desktop it does not know). The server tells no other client of
// either, so their requests are read as they pass, through the RECORD extension, on a
// connection of their own.
#pragma once

#include "idle/ScreenSaverWishes.h"

#include <cstdint>
#include <functional>
#include <memory>

class EventLoop;
struct xcb_connection_t;
struct xcb_record_enable_context_reply_t;

class X11Wishes {
public:
    // control: the connection that asks the server's screen saver settings. nullptr when the
    // server lacks RECORD or MIT-SCREEN-SAVER. released is called when the last wish has gone.
    static std::unique_ptr<X11Wishes> connect(xcb_connection_t* control,
                                              std::function<void()> released);
    ~X11Wishes();
    X11Wishes(const X11Wishes&) = delete;
    X11Wishes& operator=(const X11Wishes&) = delete;

    void start(EventLoop& loop);
    bool held() const { return wishes_.held(); }

private:
    X11Wishes(xcb_connection_t* control, xcb_connection_t* data, uint32_t context,
              uint8_t saverOpcode, std::function<void()> released);
    void readData();
    void handle(const xcb_record_enable_context_reply_t& reply);
    int serverTimeout();
    void stop();

    xcb_connection_t* control_;
    xcb_connection_t* data_;
    uint32_t context_;
    uint8_t saverOpcode_;
    unsigned int sequence_ = 0;
    std::function<void()> released_;
    ScreenSaverWishes wishes_;
    EventLoop* loop_ = nullptr;
    int watch_ = 0;
};
