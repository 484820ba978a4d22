// The presenter of a form that draws into a screen locker's window (LockerWindow) instead of a
// window of its own: the form's window is never put on the screen, each paint is a frame of
// the form's own, block copies go to the locker's window (from shared memory where MIT-SHM
// works) and erasing fills it black. The locker's window is the form's whole screen. Only the
// layer's own sources include it.
#pragma once

#include "platform/backend/DirectFrames.h"
#include "platform/backend/Presenter.h"
#include "platform/backend/x11/Clip.h"

#include <QImage>
#include <QPainter>

#include <optional>

class LockerWindow;

class LockerPresenter : public Presenter {
public:
    LockerPresenter(QWidget* widget, std::function<void()> paint, LockerWindow& locker);
    ~LockerPresenter() override;

    void Invalidate(const QRect& area, bool erase) override;
    void Shown() override;
    void Paint(const QRegion& region) override;
    bool WindowEvent(QEvent* event) override;

    QRect ScreenBounds() const override;
    QPoint ToClient(const QPoint& screen) const override;
    QPoint ToScreen(const QPoint& client) const override;

    QPainter* Painter() override;
    bool BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                   int sourceY) override;

private:
    void Frame();
    void EndFrame();

    LockerWindow& locker_;
    // Waiting for the next frame, and the part of it invalidated without erase.
    Clip pending_;
    Clip noErase_;
    DirectFrames frames_;

    // The frame under way; what the painter draws goes to the window when it ends.
    Clip region_;
    QImage drawn_;
    std::optional<QPainter> painter_;
};
