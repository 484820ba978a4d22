/*
 * Turns pointer, button and key requests into XTest fake events on one display connection and
 * syncs after each batch. Presses and releases of keys share keyEvent, which finds the keycode and
 * the modifier keys around it. No state of held keys is kept, so a release needs the same keysym
 * and modifiers as its press to let go of the same keys.
 */
#include "XInput.h"

#include <gtest/gtest.h>

// After GoogleTest, whose headers the X macros would break.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <utility>
#include <vector>

namespace e2e {

// Does nothing while no display is attached; the other methods need one.
void XInput::sync() const {
    if (display_ != nullptr) {
        XSync(display_, False);
    }
}

void XInput::movePointer(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    sync();
}

void XInput::movePointerBy(int dx, int dy) {
    XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
    sync();
}

// Xlib wants a place for every result, but only the position relative to the root window is used.
Point XInput::pointer() const {
    Window rootReturn = None;
    Window child = None;
    int x = 0;
    int y = 0;
    int winX = 0;
    int winY = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &rootReturn, &child, &x, &y, &winX, &winY,
                  &mask);
    return {x, y};
}

void XInput::keyEvent(unsigned long keysym, unsigned modifiers, bool press) {
    KeyCode code = XKeysymToKeycode(display_, keysym);
    // Keycode 0 means that no key carries the keysym, so nothing is sent and the test fails.
    if (code == 0) {
        ADD_FAILURE() << "no key on the server's keyboard gives keysym 0x" << std::hex << keysym;
        return;
    }
    // Level 0 is the plain key, level 1 the shifted one. On a US layout "A" (0x41) sits at level 1
    // of the key whose level 0 is "a", so modifiers 0 becomes 1 (ShiftKey). A keysym found at
    // level 0 gets no Shift added.
    if (XkbKeycodeToKeysym(display_, code, 0, 0) != keysym &&
        XkbKeycodeToKeysym(display_, code, 0, 1) == keysym) {
        modifiers |= ShiftKey;
    }
    const std::pair<Modifier, KeySym> modifierKeys[] = {
        {ControlKey, XK_Control_L}, {AltKey, XK_Alt_L}, {ShiftKey, XK_Shift_L}};
    std::vector<KeyCode> held;
    for (const auto& [flag, sym] : modifierKeys) {
        if ((modifiers & flag) != 0) {
            held.push_back(XKeysymToKeycode(display_, sym));
        }
    }
    // Modifiers go down before the key and come up after it, in reverse: Control+Shift+C is
    // Control, Shift, C down, then C, Shift, Control up.
    if (press) {
        for (KeyCode modifier : held) {
            XTestFakeKeyEvent(display_, modifier, True, CurrentTime);
        }
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
    } else {
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            XTestFakeKeyEvent(display_, *it, False, CurrentTime);
        }
    }
    sync();
}

void XInput::pressKey(unsigned long keysym, unsigned modifiers) {
    keyEvent(keysym, modifiers, true);
}

void XInput::releaseKey(unsigned long keysym, unsigned modifiers) {
    keyEvent(keysym, modifiers, false);
}

void XInput::tapKey(unsigned long keysym, unsigned modifiers) {
    pressKey(keysym, modifiers);
    releaseKey(keysym, modifiers);
}

void XInput::pressButton(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    sync();
}

void XInput::releaseButton(unsigned button) {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

void XInput::click(unsigned button) {
    pressButton(button);
    releaseButton(button);
}

} // namespace e2e
