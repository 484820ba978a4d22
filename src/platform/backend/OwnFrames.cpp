/*
 * Keeps at most one frame pending, which arrives by one of two routes: TickEnded when
 * PaintsAfterTick accepts the enlistment in Post, otherwise a lowest-priority event that has to be
 * passed to Take.
 */
#include "platform/backend/OwnFrames.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <limits>
#include <utility>

namespace {

const QEvent::Type OwnFrameEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr int OwnFramePriority = std::numeric_limits<int>::min();

} // namespace

OwnFrames::OwnFrames(QWidget* window, std::function<void()> frame)
    : window_(window), frame_(std::move(frame)) {}

OwnFrames::~OwnFrames() = default;

void OwnFrames::Post() {
    if (posted_) {
        return;
    }
    posted_ = true;
    if (!PaintsAfterTick::Enlist(this)) {
        QCoreApplication::postEvent(window_, new QEvent(OwnFrameEvent), OwnFramePriority);
    }
}

bool OwnFrames::Take(const QEvent* event) {
    if (event->type() != OwnFrameEvent) {
        return false;
    }
    posted_ = false;
    frame_();
    return true;
}

void OwnFrames::TickEnded() {
    // Cleared first, so that a Post from within the frame is not dropped.
    posted_ = false;
    frame_();
}
