// Stands in for the class library's timer component: Interval, Enabled and OnTimer. It ticks
// only while enabled, with a non-zero interval and a handler, through the event loop.
#pragma once

#include "platform/Classes.h"

#include <memory>

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    int Interval() const { return interval_; }
    // A change restarts the countdown while the timer runs.
    void SetInterval(int interval);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    void SetOnTimer(TNotifyEvent handler);

    struct Private;

private:
    void Update();

    std::unique_ptr<Private> impl_;
    int interval_ = 1000;
    bool enabled_ = true;
    TNotifyEvent onTimer_;
};
