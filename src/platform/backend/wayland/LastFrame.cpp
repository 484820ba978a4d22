#include "platform/backend/wayland/LastFrame.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <chrono>
#include <thread>

namespace wayland {

namespace {

// As long as Qt's own wait for a frame callback before it takes a window for hidden.
constexpr int CallbackWaitMs = 100;

// Takes the window's update requests while the wait runs: each one tells that Qt has the
// frame callback it waited for. The window is about to go, so nothing is painted for them.
class UpdateRequests : public QObject {
public:
    explicit UpdateRequests(QWindow* window) : window_(window) {
        window_->installEventFilter(this);
    }
    ~UpdateRequests() override { window_->removeEventFilter(this); }
    UpdateRequests(const UpdateRequests&) = delete;
    UpdateRequests& operator=(const UpdateRequests&) = delete;

    bool Delivered() const { return delivered_; }
    void Ask() {
        delivered_ = false;
        window_->requestUpdate();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest) {
            return false;
        }
        delivered_ = true;
        return true;
    }

private:
    QWindow* window_;
    bool delivered_ = false;
};

} // namespace

void AwaitLastFrame(QWidget* window) {
    if (!window->isVisible()) {
        return;
    }
    QWindow* shown = window->windowHandle();
    // Qt's Wayland window is a QObject too: its replies to update requests are calls posted to
    // it, which can be delivered here without running anything of the program's.
    auto* native = shown != nullptr && shown->handle() != nullptr
                       ? dynamic_cast<QObject*>(shown->handle())
                       : nullptr;
    if (native == nullptr) {
        return;
    }
    // Qt delivers an update request at once when no frame callback is outstanding, else once the
    // frame callback has come. The first one delivered may call back a frame before the last: a
    // second one, asked for after it, with nothing sent in between, comes only once nothing is
    // outstanding.
    UpdateRequests requests(shown);
    const QDeadlineTimer deadline(CallbackWaitMs);
    for (int round = 0; round < 2; ++round) {
        requests.Ask();
        while (!requests.Delivered() && !deadline.hasExpired()) {
            QCoreApplication::sendPostedEvents(native, QEvent::MetaCall);
            if (!requests.Delivered()) {
                // The frame callback comes on Qt's thread, which posts the call when it has it;
                // short naps until then keep the program's own events and timers out of the wait.
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            }
        }
    }
}

} // namespace wayland
