// How a form reaches the screen. Each form has one presenter, made by the window system when
// the form is created: it takes the form's invalidations, runs its paints (each one a frame:
// begin, the form's drawing through Painter and BlockCopy, end), and knows where the form
// stands on the screen. Neither the form nor the program learns which presenter it has. Only
// the layer's own sources include it.
#pragma once

#include "platform/Canvas.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <functional>
#include <memory>

class QEvent;
class QWidget;

class Presenter : public TWindowSurface {
public:
    // paint runs the form's drawing (its OnPaint) with this presenter as the surface.
    Presenter(QWidget* widget, std::function<void()> paint);
    ~Presenter() override;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Adds area (client coordinates) to the update region; without erase the paint leaves what
    // is there.
    virtual void Invalidate(const QRect& area, bool erase) = 0;
    // The window is about to be shown: it comes up erased whole, whatever was invalidated while
    // it was hidden.
    virtual void Shown() = 0;
    // Qt's paint event for region.
    virtual void Paint(const QRegion& region) = 0;
    // Events of the form's window on their way to it; true when the presenter used one up.
    virtual bool WindowEvent(QEvent* event) = 0;

    // The monitor the form stands on, in screen coordinates.
    virtual QRect ScreenBounds() const;
    // Screen coordinates to the form's client coordinates and back.
    virtual QPoint ToClient(const QPoint& screen) const;
    virtual QPoint ToScreen(const QPoint& client) const;

    // The colour that erases.
    void SetBackground(const QColor& color) { background_ = color; }
    const QColor& Background() const { return background_; }

protected:
    QWidget* Window() const { return widget_; }
    void RunPaint() { paint_(); }

private:
    QWidget* widget_;
    std::function<void()> paint_;
    QColor background_ = Qt::black;
};
