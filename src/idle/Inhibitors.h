// Whether a program asks that the screen stay on: on GNOME the session manager's answer, where
// its inhibitors gather; elsewhere inhibitions served by our own org.freedesktop.ScreenSaver
// where nobody else owns that name. Without a session bus, none are seen.
#pragma once

#include <functional>
#include <memory>
#include <string>

class ScreenSaverService;
class SessionBus;
struct sd_bus_slot;

class Inhibitors {
public:
    // released is called when the last inhibition has gone, served here or GNOME's.
    Inhibitors(SessionBus& bus, std::function<void()> released);
    ~Inhibitors();
    Inhibitors(const Inhibitors&) = delete;
    Inhibitors& operator=(const Inhibitors&) = delete;

    // Finds where inhibitions come from; gives the line that --verbose prints about it.
    std::string setUp();
    bool inhibited() const;
    // One of GNOME's inhibitors has ended.
    void gnomeInhibitorRemoved();

private:
    SessionBus& bus_;
    std::function<void()> released_;
    std::unique_ptr<ScreenSaverService> service_;
    sd_bus_slot* gnomeRemoved_ = nullptr;
    bool askGnome_ = false;
};
