/*
 * Asks the X server about windows and image formats over the connection that Qt already has.
 * BitsPerPixel, LeastSignificantFirst and the visual lookup read the setup data that xcb holds
 * since connecting and cost no round trip, while AskWindow and Sync wait for the server. Replies
 * are freed here, so callers get plain values.
 */
#include "platform/backend/x11/Xcb.h"

#include <QGuiApplication>

#include <cstdlib>

namespace xcb {

xcb_connection_t* QtConnection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

namespace {

// Visuals are listed per depth and depths per screen, so the search walks all three levels. The
// result points into the connection's setup data and must not be freed.
const xcb_visualtype_t* findVisual(xcb_connection_t* connection, xcb_visualid_t id) {
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen)) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth)) {
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
                 xcb_visualtype_next(&visual)) {
                if (visual.data->visual_id == id) {
                    return visual.data;
                }
            }
        }
    }
    return nullptr;
}

} // namespace

WindowFacts AskWindow(xcb_connection_t* connection, xcb_window_t window) {
    // Both questions go out before either answer is awaited: one round trip.
    const auto attributesAsked = xcb_get_window_attributes(connection, window);
    const auto geometryAsked = xcb_get_geometry(connection, window);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, attributesAsked, nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, geometryAsked, nullptr);
    WindowFacts facts;
    // If either reply is missing, as for a window already destroyed, the facts keep their defaults
    // and Exists is false.
    if (attributes != nullptr && geometry != nullptr) {
        facts.Exists = true;
        facts.InputOutput = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        facts.Depth = geometry->depth;
        facts.Visual = attributes->visual;
        facts.Size = QSize(geometry->width, geometry->height);
        const xcb_visualtype_t* visual = findVisual(connection, attributes->visual);
        // With these masks 0x336699 is red 0x33, green 0x66 and blue 0x99; a visual with red and
        // blue swapped fails the test.
        facts.RgbPixels = visual != nullptr && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                          visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                          visual->blue_mask == 0xFF;
    }
    std::free(attributes);
    std::free(geometry);
    return facts;
}

int BitsPerPixel(xcb_connection_t* connection, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        if (format.data->depth == depth) {
            return format.data->bits_per_pixel;
        }
    }
    return 0;
}

bool LeastSignificantFirst(xcb_connection_t* connection) {
    return xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
}

void Sync(xcb_connection_t* connection) {
    // The server handles a connection's requests in order, so the answer to this small one shows
    // that the earlier ones are done. Its content is dropped.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace xcb
