/*
 * Merges repeated requests into one pending frame, and tells whether child controls lie over given
 * areas. Post enlists Run with PaintsAfterTick or, if that declines, queues an event on the
 * window, which has to be handed to Take; both routes end in Run.
 */
#include "platform/backend/DirectFrames.h"

#include "platform/loop/PaintsAfterTick.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <limits>
#include <utility>

namespace {

const QEvent::Type DirectFrameEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr int DirectFramePriority = std::numeric_limits<int>::min();

} // namespace

bool HasChildWidgets(const QWidget* window) {
    for (const QObject* child : window->children()) {
        if (child->isWidgetType()) {
            return true;
        }
    }
    return false;
}

bool ChildWidgetIn(const QWidget* window, const QRect* begin, const QRect* end) {
    for (const QObject* child : window->children()) {
        if (!child->isWidgetType()) {
            continue;
        }
        const auto* control = static_cast<const QWidget*>(child);
        if (!control->isVisible()) {
            continue;
        }
        const QRect geometry = control->geometry();
        for (const QRect* part = begin; part != end; ++part) {
            // Child geometry is in the window's coordinates, so the rects must be too. Adjacent
            // areas do not intersect: columns 0 to 9 miss a control that starts at 10.
            if (part->intersects(geometry)) {
                return true;
            }
        }
    }
    return false;
}

DirectFrames::DirectFrames(QWidget* window, std::function<void()> frame)
    : window_(window), frame_(std::move(frame)) {}

DirectFrames::~DirectFrames() {
    // The enlisted callback captures this, so it must not outlive the object.
    PaintsAfterTick::Withdraw(this);
}

void DirectFrames::Post() {
    if (posted_) {
        return;
    }
    posted_ = true;
    if (!PaintsAfterTick::Enlist(this, [this] { Run(); })) {
        QCoreApplication::postEvent(window_, new QEvent(DirectFrameEvent), DirectFramePriority);
    }
}

bool DirectFrames::Take(const QEvent* event) {
    if (event->type() != DirectFrameEvent) {
        return false;
    }
    Run();
    return true;
}

void DirectFrames::Run() {
    // Cleared before the frame runs, so a Post made while drawing asks for another frame.
    posted_ = false;
    frame_();
}
