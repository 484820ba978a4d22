// The org.freedesktop.ScreenSaver inhibition calls that video players and browsers make, served
// on the session bus where no desktop serves them: a program keeps the saver away from Inhibit
// until its UnInhibit, or until it leaves the bus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <systemd/sd-bus.h>

class SessionBus;

class ScreenSaverService {
public:
    // released is called when the last inhibition has gone.
    ScreenSaverService(SessionBus& bus, std::function<void()> released);
    ~ScreenSaverService();
    ScreenSaverService(const ScreenSaverService&) = delete;
    ScreenSaverService& operator=(const ScreenSaverService&) = delete;

    // Takes the name and both object paths the callers use; false when someone else has it.
    bool serve();
    bool inhibited() const { return !inhibitions_.empty(); }

    // The methods, as the bus's object table calls them.
    int inhibit(sd_bus_message* call, sd_bus_error* error);
    int unInhibit(sd_bus_message* call, sd_bus_error* error);
    // A watched caller's name has changed owner: it has left the bus.
    void callerLeft(const std::string& caller);

private:
    struct Inhibition {
        std::string caller; // the caller's unique bus name
        std::string application;
    };
    bool watchCaller(const std::string& caller);
    void drop(uint32_t cookie);
    void unserve();

    SessionBus& bus_;
    std::function<void()> released_;
    std::map<uint32_t, Inhibition> inhibitions_;
    // Per caller that holds inhibitions, the match of its leaving the bus.
    std::map<std::string, sd_bus_slot*> callers_;
    sd_bus_slot* objects_[2] = {nullptr, nullptr};
    uint32_t lastCookie_ = 0;
};
