// The window system of a Wayland compositor, with Qt's Wayland client: no global pointer
// position, full screen as the compositor's state on an output, or the full-screen form on a
// connection of the layer's own (OwnWindowPresenter), windows that go only once their last
// frame is called back, rest while no frame is called back (WaylandSight), and an exit without Qt's
// teardown of the connection. On the layer's own connection the screen may span every output,
// with one full-screen window of the form on each. Only the layer's own sources include it.
#pragma once

#include "platform/backend/WindowSystem.h"

#include <QPointer>
#include <QWidget>

class AllMonitors;
class WaylandSight;

class WaylandWindowSystem : public WindowSystem {
public:
    // ownConnection: the full-screen form shows on the layer's own connection where that can be
    // opened; else every form keeps Qt's presenter on Qt's connection.
    explicit WaylandWindowSystem(bool ownConnection);
    ~WaylandWindowSystem() override;

    std::unique_ptr<Presenter> MakePresenter(QWidget* widget, std::function<void()> paint) override;
    std::unique_ptr<Presenter> FullScreenPresenter(QWidget* widget,
                                                   std::function<void()> paint) override;

    TPoint CursorPos() const override;
    QPoint PointerAt(const QPoint& client, const QWidget* entered) override;
    // The enter alone tells the pointer's position on a surface, often with no move after it:
    // the first position the saver learns, and the one where the pointer lands on another
    // output.
    bool EnterIsMove() const override { return true; }

    void FormShowing(QWidget* window, bool sizeFixed) override;
    void BeforeHide(QWidget* window) override;
    void WindowShown(QWidget* window) override;
    void WindowHidden(QWidget* window) override;

    void PlaceMaximised(QWidget* window, bool frameless) override;
    void MoveFullScreen(QWidget* window, QScreen* monitor) override;
    bool PlacedApart(const QWidget* one, const QWidget* other) const override;
    bool CoversMonitors() const override { return true; }
    // Only where the full-screen form shows on the layer's own connection, which can put a
    // window on each output; through Qt's client it stays on the primary one.
    void SpanAllMonitors(bool all) override;
    bool SpansMonitors() const override { return allMonitors_ != nullptr; }
    QRect FullScreenArea() const override;

    // The size the compositor gave the shown full-screen form, else the primary monitor's or,
    // while the screen spans every output, the rectangle's around them.
    QSize ScreenSize() const override;
    QPoint ScreenOrigin() const override;

    [[noreturn]] void Leave(int exitCode) override;

private:
    bool ownConnection_;
    // While the screen spans every output: their rectangle.
    std::unique_ptr<AllMonitors> allMonitors_;
    std::unique_ptr<WaylandSight> sight_;
    QPointer<QWidget> fullScreen_;
    // Whether that form shows on the layer's own connection.
    bool fullScreenOwn_ = false;
};
