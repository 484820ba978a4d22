// The Wayland presenter of a full-screen form on the layer's own connection (OwnLink): once the
// window system hands it the form, the form is never shown through Qt's client; a window of
// the connection's own stands in for it (OwnToplevel), takes its input (OwnSeat), and shows its
// frames through wl_shm buffers of that connection (ShmBuffers), each paint one frame, the
// erased parts in the form's background. Until then, and for every other form, it is the
// Wayland presenter on Qt's connection. Only the layer's own sources include it.
#pragma once

#include "platform/backend/OwnFrames.h"
#include "platform/backend/wayland/AnswerWatch.h"
#include "platform/backend/wayland/BufferFrame.h"
#include "platform/backend/wayland/ShmBuffers.h"
#include "platform/backend/wayland/WaylandShmPresenter.h"

#include <QTimer>

#include <memory>

class OwnLink;
class OwnToplevel;
class QScreen;

class OwnWindowPresenter : public WaylandShmPresenter {
public:
    OwnWindowPresenter(QWidget* widget, std::function<void()> paint,
                       std::function<void(bool)> unanswered);
    ~OwnWindowPresenter() override;

    // The form is to show full screen: from now on it shows on the layer's own connection.
    // False, with nothing changed, when that connection cannot be had.
    bool TakeOwn();
    bool IsOwn() const { return link_ != nullptr; }
    // The form's window is shown or about to be hidden.
    void Map();
    void Unmap();
    // The window goes full screen on monitor instead (the primary one changed).
    void MoveTo(QScreen* monitor);

    void Invalidate(const QRect& area, bool erase) override;
    void Shown() override;
    void Paint(const QRegion& region) override;
    bool WindowEvent(QEvent* event) override;
    void Settle() override;
    QPainter* Painter() override;
    bool BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                   int sourceY) override;

private:
    void Frame();
    void Resized();
    void ControlsChanged();

    OwnLink* link_ = nullptr;
    // The monitor the window stands on, by Qt's name of it; empty for the primary one.
    QString monitor_;
    std::unique_ptr<OwnToplevel> toplevel_;
    std::unique_ptr<ShmBuffers> buffers_;
    OwnFrames frames_;
    QTimer retry_;
    AnswerWatch answer_;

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
