// A screen locker's window as the program's whole screen (LockerWindow): every form draws into
// it and shows no window of its own, the screen's size is the window's, and the locker covers
// the monitors and keeps the input itself. Only the layer's own sources include it.
#pragma once

#include "platform/backend/WindowSystem.h"

class LockerWindow;

class LockerWindowSystem : public WindowSystem {
public:
    // The window named by XSCREENSAVER_WINDOW, or null when the variable is not set; throws
    // ELockerWindow when it names no window that the program can draw into.
    static std::unique_ptr<WindowSystem> Take(std::function<void()> gone);

    explicit LockerWindowSystem(LockerWindow& locker) : locker_(locker) {}
    // Lets go of the window.
    ~LockerWindowSystem() override;

    std::unique_ptr<Presenter> MakePresenter(QWidget* widget, std::function<void()> paint) override;
    // The form never reaches the screen, so it asks the window manager for no state either.
    void PlaceMaximised(QWidget*, bool) override {}
    QSize ScreenSize() const override;

private:
    LockerWindow& locker_;
};
