// The windows on an X server, found by their captions anywhere in the tree (a window manager
// reparents top-level windows into its frames), and what a test asks about them.
#pragma once

#include "Geometry.h"
#include "Wait.h"

#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace e2e {

class WindowList {
public:
    // Errors about windows that go while the list is walked are ignored from now on, for the
    // whole process, as they are no failure of a test.
    explicit WindowList(_XDisplay* display = nullptr);

    Window root() const;
    // Windows whose WM_NAME or _NET_WM_NAME equals caption, mapped or not.
    std::vector<Window> findWindows(const std::string& caption) const;
    // The viewable windows with the caption.
    std::vector<Window> findViewableWindows(const std::string& caption) const;
    // The first viewable window with the caption, waiting for one to appear.
    std::optional<Window> waitForWindow(const std::string& caption,
                                        Duration timeout = DefaultTimeout) const;
    // Waits until no window with the caption is viewable.
    bool waitForWindowGone(const std::string& caption, Duration timeout = DefaultTimeout) const;
    // Waits until the window is destroyed or unmapped.
    bool waitForWindowGone(Window window, Duration timeout = DefaultTimeout) const;

    std::string caption(Window window) const;
    std::optional<Geometry> geometry(Window window) const;
    // Viewable: mapped, and so are all its ancestors.
    bool isMapped(Window window) const;
    // Whether key presses go to the window now.
    bool hasFocus(Window window) const;
    bool waitForFocus(Window window, Duration timeout = DefaultTimeout) const;

protected:
    void attachWindows(_XDisplay* display);
    // From now on a window manager places the focus: see hasFocus.
    void leaveTheFocusToAWindowManager() { managerFocuses_ = true; }

private:
    void collect(Window window, const std::string& caption, std::vector<Window>& found) const;

    _XDisplay* display_ = nullptr;
    bool managerFocuses_ = false;
};

} // namespace e2e
