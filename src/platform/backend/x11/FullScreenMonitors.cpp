/*
 * Reads from the X server whether a window manager runs and can stretch a full-screen window over
 * several monitors, and asks it to do so for a given window. AskWindowManager draws its answer
 * from two root window properties. SpanFullScreen first has edgeMonitors pick the outermost
 * monitors, then sends their indices both as a property on the window and as a message to the
 * root. Nothing is kept between calls, and replies from the server are freed here with std::free.
 */
#include "platform/backend/x11/FullScreenMonitors.h"

#include <xcb/xinerama.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace x11 {

namespace {

// Waits for the server's answer. The zero argument has the server create the name if nobody has
// used it yet, so XCB_ATOM_NONE comes back only when the request gets no reply.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

xcb_window_t rootOf(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The Xinerama indices of the monitors at the top, bottom, left and right edges of the
// rectangle that holds them all.
std::optional<std::array<uint32_t, 4>> edgeMonitors(xcb_connection_t* connection) {
    xcb_xinerama_query_screens_reply_t* reply = xcb_xinerama_query_screens_reply(
        connection, xcb_xinerama_query_screens(connection), nullptr);
    if (reply == nullptr) {
        return std::nullopt;
    }
    const xcb_xinerama_screen_info_t* screens = xcb_xinerama_query_screens_screen_info(reply);
    const int count = xcb_xinerama_query_screens_screen_info_length(reply);
    std::optional<std::array<uint32_t, 4>> edges;
    if (count > 0) {
        // Monitor 0 starts as the holder of all four edges, and a later one takes an edge only by
        // lying strictly further out, so ties stay with the lowest index. Two monitors of
        // 1920x1080 side by side at x 0 and 1920 give 0, 0, 0, 1: only the right edge moves, as
        // 3840 is more than 1920.
        std::array<uint32_t, 4> found{0, 0, 0, 0};
        for (int i = 1; i < count; ++i) {
            const auto index = static_cast<uint32_t>(i);
            const xcb_xinerama_screen_info_t& screen = screens[i];
            if (screen.y_org < screens[found[0]].y_org) {
                found[0] = index;
            }
            if (screen.y_org + screen.height > screens[found[1]].y_org + screens[found[1]].height) {
                found[1] = index;
            }
            if (screen.x_org < screens[found[2]].x_org) {
                found[2] = index;
            }
            if (screen.x_org + screen.width > screens[found[3]].x_org + screens[found[3]].width) {
                found[3] = index;
            }
        }
        edges = found;
    }
    std::free(reply);
    return edges;
}

} // namespace

WindowManager AskWindowManager(xcb_connection_t* connection) {
    const xcb_window_t root = rootOf(connection);
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED");
    const xcb_atom_t monitors = atom(connection, "_NET_WM_FULLSCREEN_MONITORS");
    // Both requests go out before either reply is awaited, so the two properties share one wait.
    const auto checkAsked = xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1);
    const auto supportedAsked =
        xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096);
    xcb_get_property_reply_t* checkReply = xcb_get_property_reply(connection, checkAsked, nullptr);
    xcb_get_property_reply_t* supportedReply =
        xcb_get_property_reply(connection, supportedAsked, nullptr);
    WindowManager manager = WindowManager::None;
    // A property that is unset or of another type comes back with no value, which leaves the
    // answer at None. Four bytes are one window id.
    if (checkReply != nullptr && xcb_get_property_value_length(checkReply) >= 4) {
        manager = WindowManager::OneMonitorFullScreen;
        if (supportedReply != nullptr && supportedReply->format == 32) {
            const auto* atoms =
                static_cast<const xcb_atom_t*>(xcb_get_property_value(supportedReply));
            const int count = xcb_get_property_value_length(supportedReply) / 4;
            for (int i = 0; i < count; ++i) {
                if (atoms[i] == monitors) {
                    manager = WindowManager::SpansFullScreen;
                }
            }
        }
    }
    std::free(checkReply);
    std::free(supportedReply);
    return manager;
}

void SpanFullScreen(xcb_connection_t* connection, xcb_window_t window) {
    const std::optional<std::array<uint32_t, 4>> edges = edgeMonitors(connection);
    if (!edges) {
        return;
    }
    const xcb_atom_t monitors = atom(connection, "_NET_WM_FULLSCREEN_MONITORS");
    // The order top, bottom, left, right is the one the manager expects, here and in the message
    // below.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, monitors, XCB_ATOM_CARDINAL, 32,
                        4, edges->data());
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = monitors;
    for (std::size_t i = 0; i < 4; ++i) {
        message.data.data32[i] = (*edges)[i];
    }
    // The source of the request: a normal application.
    message.data.data32[4] = 1;
    // The message goes to the root, where a window manager listens for such requests;
    // message.window says which window is meant.
    xcb_send_event(connection, 0, rootOf(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // No reply is awaited here, so without the flush the requests could stay in xcb's buffer.
    xcb_flush(connection);
}

} // namespace x11
