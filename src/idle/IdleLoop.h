// What kelvaro-idle does between start and end: waits for each idle period and starts the
// saver then, unless a program keeps the screen on or a saver runs already.
#pragma once

#include "idle/EventLoop.h"
#include "idle/IdleSource.h"
#include "idle/Inhibitors.h"
#include "idle/Options.h"
#include "idle/SaverProcess.h"
#include "idle/SessionBus.h"
#include "idle/SessionLock.h"

#include <memory>

// The line said when no source of idle time answers, naming the variables that were tried.
std::string NoIdleSource();

class IdleLoop {
public:
    IdleLoop(const IdleOptions& options, const std::string& saverPath);
    // Runs until a signal ends it (0), another watcher of the session runs already (0), or the
    // desktop goes away, offers no idle time or the saver is gone (1).
    int run();

private:
    std::unique_ptr<IdleSource> chooseSource();
    void onIdle();
    void onResumed();
    void onReleased();
    bool keptOn() const;
    void say(const std::string& line) const;

    IdleOptions options_;
    EventLoop loop_;
    SessionBus bus_;
    SaverProcess saver_;
    Inhibitors inhibitors_;
    SessionLock lock_{bus_};
    std::unique_ptr<IdleSource> source_;
    // An idle period came while the screen was kept on; once the last inhibition goes, the user
    // gets a full idle period from then before the saver starts.
    bool heldBack_ = false;
};
