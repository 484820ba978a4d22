#include "platform/backend/wayland/WaylandPointer.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPoint>

#include <optional>

namespace wayland {

namespace {

// Far from both ends of the 16-bit coordinates, so that the travel up to any threshold in any
// direction from it stays a plain difference.
constexpr int Home = 0x4000;

struct PointerState {
    // Where the pointer stood at the first event since CursorPos, or at the last enter into
    // the same window before any other event, in client coordinates.
    std::optional<QPoint> origin;
    // The window of the first event while only enters into it have come, else null.
    const QWidget* entered = nullptr;
};

PointerState& pointer() {
    static PointerState state;
    return state;
}

} // namespace

TPoint CursorPos() {
    pointer() = PointerState();
    TPoint point;
    point.X = static_cast<int16_t>(Home);
    point.Y = static_cast<int16_t>(Home);
    return point;
}

QPoint PointerAt(const QPoint& client, const QWidget* entered) {
    PointerState& state = pointer();
    if (state.origin && state.entered != nullptr && entered == state.entered) {
        state.origin = client;
    } else if (state.origin) {
        state.entered = nullptr;
    }
    if (!state.origin) {
        state.origin = client;
        state.entered = entered;
        // Qt's Wayland client sets a cursor on the compositor only when its shape changes, and
        // a cursor set while the pointer was on no surface of ours never reached it: so the
        // blank cursor of a hidden count is set again here, by way of another shape.
        if (const QCursor* cursor = QGuiApplication::overrideCursor()) {
            const QCursor wanted = *cursor;
            QGuiApplication::changeOverrideCursor(QCursor(Qt::ArrowCursor));
            QGuiApplication::changeOverrideCursor(wanted);
        }
    }
    return QPoint(Home, Home) + (client - *state.origin);
}

} // namespace wayland
