// Tells whoever made a Wayland presenter when the frames of its buffers go unanswered (the
// window went from view) and when the answer comes. While the compositor is silent nothing
// paints, so the answer is looked for whenever the loop is about to wait (a connection's reader
// wakes the loop for what it reads) and once a second in case nothing does. Only the layer's
// own sources include it.
#pragma once

#include <QMetaObject>
#include <QTimer>

#include <functional>

class CallbackWatch {
public:
    // unanswered says whether the frames go unanswered now; tell hears each change.
    CallbackWatch(std::function<bool()> unanswered, std::function<void(bool)> tell);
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

    std::function<bool()> unanswered_;
    std::function<void(bool)> tell_;
    bool silent_ = false;
    QMetaObject::Connection beforeWait_;
    QTimer fallback_;
};
