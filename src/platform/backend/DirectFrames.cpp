#include "platform/backend/DirectFrames.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <limits>
#include <utility>

namespace {

const QEvent::Type OwnFrameEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr int OwnFramePriority = std::numeric_limits<int>::min();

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
            if (part->intersects(geometry)) {
                return true;
            }
        }
    }
    return false;
}

DirectFrames::DirectFrames(QWidget* window, std::function<void()> frame)
    : window_(window), frame_(std::move(frame)) {}

DirectFrames::~DirectFrames() = default;

void DirectFrames::Post() {
    if (posted_) {
        return;
    }
    posted_ = true;
    if (!PaintsAfterTick::Enlist(this)) {
        QCoreApplication::postEvent(window_, new QEvent(OwnFrameEvent), OwnFramePriority);
    }
}

bool DirectFrames::Take(const QEvent* event) {
    if (event->type() != OwnFrameEvent) {
        return false;
    }
    posted_ = false;
    frame_();
    return true;
}

void DirectFrames::TickEnded() {
    posted_ = false;
    frame_();
}
