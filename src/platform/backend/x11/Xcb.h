// What the layer asks of the X server itself, on Qt's own xcb connection: the connection, what
// a window is (its class, depth, visual and size), the server's image layout and a round trip.
// Only for X11 builds with the xcb headers; only the layer's own X11 sources include it.
//
// Everything the layer sends to the X server goes through xcb, none of it through Xlib: on
// Qt's display xcb owns the event queue, and Xlib then keeps a record of every request it sends
// until one of its own calls waits for a reply, which a running form never makes.
#pragma once

#include <QSize>

#include <xcb/xcb.h>

#include <cstdint>

namespace xcb {

// Qt's connection to the X server, or null when Qt does not run on xcb.
xcb_connection_t* QtConnection();

struct WindowFacts {
    bool Exists = false;
    bool InputOutput = false;
    uint8_t Depth = 0;
    xcb_visualid_t Visual = 0;
    // A true-colour visual whose pixels are 0xRRGGBB.
    bool RgbPixels = false;
    QSize Size;
};
// Asks the server what window is: one round trip.
WindowFacts AskWindow(xcb_connection_t* connection, xcb_window_t window);

// The bits a pixel of an image of depth takes on this server, 0 when it has no such format.
int BitsPerPixel(xcb_connection_t* connection, uint8_t depth);
// Whether the server's images hold their pixels least significant byte first.
bool LeastSignificantFirst(xcb_connection_t* connection);
// Waits until the server has carried out every request sent before.
void Sync(xcb_connection_t* connection);

} // namespace xcb
