// The user's session bus, through sd-bus, read and written inside kelvaro-idle's loop. Its end
// is told to whoever asked; without a session bus the program goes on without it.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class EventLoop;
struct sd_bus;
struct sd_bus_message;

class SessionBus {
public:
    // Connects to DBUS_SESSION_BUS_ADDRESS (or the runtime directory's bus without it).
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool connected() const { return bus_ != nullptr; }
    sd_bus* bus() const { return bus_; }
    // Reads and writes the bus in the loop from now on.
    void attach(EventLoop& loop);
    // gone is called once if the bus ends.
    void onGone(std::function<void()> gone) { gone_.push_back(std::move(gone)); }

    // Whether a name has an owner on the bus; false when the bus does not answer.
    bool hasOwner(const std::string& name) const;
    // Takes a name for this connection alone, unqueued. False only when another connection
    // owns it; ownerPid is then that one's process, or 0 where the bus does not tell.
    bool claim(const std::string& name, pid_t& ownerPid);

private:
    void process();
    int timeoutMs() const;
    void close();

    sd_bus* bus_ = nullptr;
    EventLoop* loop_ = nullptr;
    int watch_ = 0;
    std::vector<std::function<void()>> gone_;
};

// A method call whose reply is awaited at most timeoutMs; nullptr on an error or no reply. The
// caller frees the reply with sd_bus_message_unref.
sd_bus_message* CallAndWait(sd_bus* bus, sd_bus_message* call, int timeoutMs);
