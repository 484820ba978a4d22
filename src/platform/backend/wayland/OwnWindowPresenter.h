// The Wayland presenter of the full-screen form, on the layer's own connection (OwnLink): the
// form is never shown through Qt's client; a window of the connection's own stands in for it
// (OwnToplevel), takes its input (OwnSeat), and shows its frames through wl_shm buffers of that
// connection (ShmBuffers), each paint one frame, the erased parts in the form's background.
// Every other form keeps Qt's presenter. Only the layer's own sources include it.
#pragma once

#include "platform/backend/DirectFrames.h"
#include "platform/backend/Presenter.h"
#include "platform/backend/wayland/BufferFrame.h"
#include "platform/backend/wayland/CallbackWatch.h"
#include "platform/backend/wayland/ShmBuffers.h"

#include <QTimer>

#include <memory>

class OwnLink;
class OwnToplevel;
class PointerProbe;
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
    // The window goes full screen on monitor instead (the primary one changed).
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
    void TakeSize();
    void ControlsChanged();

    OwnLink& link_;
    // The monitor the window stands on, by Qt's name of it; empty for the primary one.
    QString monitor_;
    std::unique_ptr<OwnToplevel> toplevel_;
    std::unique_ptr<PointerProbe> probe_;
    std::unique_ptr<ShmBuffers> buffers_;
    DirectFrames frames_;
    QTimer retry_;
    CallbackWatch callbacks_;

    // Where the form's visible controls stood at the last look.
    QRegion controls_;
    // Invalidated and waiting for the next frame; the part of it to be erased.
    QRegion pending_;
    QRegion erase_;

    // The frame under way, and the window's pixels where no buffer shows them: none, as the
    // first frame of a shown window erases all of it.
    BufferFrame drawing_;
    QImage none_;
};
