// Tells whoever made a Wayland presenter when the frame callbacks of its buffers are overdue
// (the window went from view) and when one comes. While the compositor is silent nothing
// paints, so the callback is looked for whenever the loop is about to wait (a connection's
// reader wakes the loop for what it reads) and once a second in case nothing does.
// Only the layer's own sources include it.
#pragma once

#include <QMetaObject>
#include <QTimer>

#include <functional>

class CallbackWatch {
public:
    // overdue says whether a frame's callback is overdue now; tell hears each change.
    CallbackWatch(std::function<bool()> overdue, std::function<void(bool)> tell);
    ~CallbackWatch();
    CallbackWatch(const CallbackWatch&) = delete;
    CallbackWatch& operator=(const CallbackWatch&) = delete;

    // Asks anew.
    void Check();
    bool Silent() const { return silent_; }
    // The window is gone: whoever heard of the silence hears that it is over.
    void Reset();

private:
    void Set(bool silent);

    std::function<bool()> overdue_;
    std::function<void(bool)> tell_;
    bool silent_ = false;
    QMetaObject::Connection beforeWait_;
    QTimer fallback_;
};
