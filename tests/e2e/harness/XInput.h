// Real input on an X server through the XTest extension: the pointer, buttons and keys, as a
// user's devices give them.
#pragma once

#include "Geometry.h"

struct _XDisplay;

namespace e2e {

// Modifier keys held around a key press; they combine with |.
enum Modifier : unsigned { NoModifier = 0, ShiftKey = 1, ControlKey = 2, AltKey = 4 };

class XInput {
public:
    explicit XInput(_XDisplay* display = nullptr) : display_(display) {}

    // Every call waits until the server has taken the events (XSync); what the program makes
    // of them has to be waited for.
    void movePointer(int x, int y);
    void movePointerBy(int dx, int dy);
    Point pointer() const;
    // Keys by keysym. A keysym that needs Shift on the server's keyboard (an upper-case letter,
    // "!") gets it added.
    void pressKey(unsigned long keysym, unsigned modifiers = NoModifier);
    void releaseKey(unsigned long keysym, unsigned modifiers = NoModifier);
    void tapKey(unsigned long keysym, unsigned modifiers = NoModifier);
    void pressButton(unsigned button);
    void releaseButton(unsigned button);
    void click(unsigned button = 1);
    void sync() const;

protected:
    void attachInput(_XDisplay* display) { display_ = display; }

private:
    void keyEvent(unsigned long keysym, unsigned modifiers, bool press);

    _XDisplay* display_ = nullptr;
};

} // namespace e2e
