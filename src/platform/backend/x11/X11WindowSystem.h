// The window system of an X server: windows placed by the layer itself on the monitors that
// RandR reports, frames through MIT-SHM where the server has it, and the server's word on
// whether anything of the program can be seen (X11Sight). The screen may span every monitor,
// with the full-screen form across them all. Only the layer's own sources include it.
#pragma once

#include "platform/backend/WindowSystem.h"
#include "platform/backend/x11/FullScreenMonitors.h"

class AllMonitors;
class X11Sight;
namespace x11 {
class MonitorChanges;
}

class X11WindowSystem : public WindowSystem {
public:
    // sharedMemory: forms show through the X11 shared-memory presenter where MIT-SHM works;
    // else, or without it, through Qt's presenter.
    explicit X11WindowSystem(bool sharedMemory);
    ~X11WindowSystem() override;

    std::unique_ptr<Presenter> MakePresenter(QWidget* widget, std::function<void()> paint) override;
    bool CoversMonitors() const override { return true; }
    // The X server's RandR events, which come before the input that follows a change.
    void WatchMonitors(std::function<void()> changed) override;
    bool CatchUpMonitors() override;

    void SpanAllMonitors(bool all) override;
    bool SpansMonitors() const override { return allMonitors_ != nullptr; }
    void PlaceMaximised(QWidget* window, bool frameless) override;
    void MoveFullScreen(QWidget* window, QScreen* monitor) override;
    QRect FullScreenArea() const override;
    void WindowShown(QWidget* window) override;
    QSize ScreenSize() const override;
    QPoint ScreenOrigin() const override;

private:
    // The full-screen form over the rectangle around every monitor.
    void PlaceAcross(QWidget* window);

    bool sharedMemory_;
    // While the screen spans every monitor: their rectangle.
    std::unique_ptr<AllMonitors> allMonitors_;
    // What placed the form across them last, asked anew at each placement: a window manager
    // may start or go while the program runs.
    x11::WindowManager manager_ = x11::WindowManager::None;
    std::unique_ptr<X11Sight> sight_;
    std::unique_ptr<x11::MonitorChanges> monitorChanges_;
};
