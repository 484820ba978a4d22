// The Wayland presenter of the full-screen form, on the layer's own connection (OwnLink): the
// form is never shown through Qt's client; full-screen windows of the connection's own stand in
// for it (OutputWindow: one on its output, or one on each output while the screen spans them
// all, each showing its part of the form), take its input (OwnSeat), and show its frames through
// wl_shm buffers of that connection, each paint one frame on every window it reaches, committed
// together, the erased parts in the form's background. Every other form keeps Qt's presenter.
// Only the layer's own sources include it.
#pragma once

#include "platform/backend/DirectFrames.h"
#include "platform/backend/Presenter.h"
#include "platform/backend/wayland/CallbackWatch.h"

#include <QPainter>
#include <QPicture>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class OutputWindow;
class OwnLink;
class QScreen;

class OwnWindowPresenter : public Presenter {
public:
    // silent(true) when the window's frame callback is overdue, silent(false) when it comes.
    OwnWindowPresenter(QWidget* widget, std::function<void()> paint, OwnLink& link,
                       std::function<void(bool)> silent);
    ~OwnWindowPresenter() override;

    // The presenter that shows window on the layer's own connection, or null.
    static OwnWindowPresenter* Of(const QWidget* window);

    // The form's window is shown or about to be hidden.
    void Map();
    void Unmap();
    // The window goes full screen on monitor instead (the primary one changed); while the
    // screen spans every monitor, the windows follow the monitors instead.
    void MoveTo(QScreen* monitor);

    void Invalidate(const QRect& area, bool erase) override;
    void Shown() override;
    // Qt paints the widget it never shows into a backing store nobody sees.
    void Paint(const QRegion&) override {}
    bool WindowEvent(QEvent* event) override;
    QPainter* Painter() override;
    bool BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                   int sourceY) override;

private:
    void Frame();
    // Brings the windows up to the monitors: one on the form's monitor, or one on each monitor
    // while the screen spans them, each where its monitor lies in the screen.
    void Lay();
    void TakeSize();
    void ControlsChanged();
    // Whether the frames go without their callbacks: those of every window are overdue. A
    // window whose part of the form has not changed awaits none, and so tells nothing.
    bool Overdue();

    OwnLink& link_;
    // The monitor the window stands on, by Qt's name of it; empty for the primary one.
    QString monitor_;
    bool mapped_ = false;
    std::vector<std::unique_ptr<OutputWindow>> windows_;
    DirectFrames frames_;
    QTimer retry_;
    // Lays the windows out again soon: Qt knows of a monitor that the layer's connection has
    // not yet learnt of.
    QTimer relay_;
    int relays_ = 0;
    CallbackWatch callbacks_;

    // Where the form's visible controls stood at the last look.
    QRegion controls_;
    // Invalidated and waiting for the next frame; the part of it to be erased.
    QRegion pending_;
    QRegion erase_;

    // The frame under way, while the form draws it.
    std::optional<QRegion> frame_;
    // What the form draws with a painter while several windows show the frame: recorded once,
    // then played into each window's part.
    std::optional<QPicture> recorded_;
    std::optional<QPainter> recorder_;
    // The window's pixels where no buffer shows them: none, as the first frame of a shown
    // window erases all of it.
    QImage none_;
};
