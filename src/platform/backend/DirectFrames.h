// The frames that a presenter draws itself, outside Qt's repaint: asked for once however often
// the form is invalidated before one runs, and run at the end of the timer tick under way or,
// without one, from an event posted to the form's window that comes after everything else
// queued, like the system's paint message. Only the layer's own sources include it.
#pragma once

#include <functional>

class QEvent;
class QRect;
class QWidget;

// A frame over a visible control of the window is left to Qt, which paints the control with it:
// whether the window has controls at all, and whether a visible one lies over any of the rects.
bool HasChildWidgets(const QWidget* window);
bool ChildWidgetIn(const QWidget* window, const QRect* begin, const QRect* end);

class DirectFrames {
public:
    DirectFrames(QWidget* window, std::function<void()> frame);
    ~DirectFrames();
    DirectFrames(const DirectFrames&) = delete;
    DirectFrames& operator=(const DirectFrames&) = delete;

    // Asks for a frame, unless one is asked for already.
    void Post();
    // True, with the frame run, when event is the one that Post sent to the window.
    bool Take(const QEvent* event);

private:
    void Run();

    QWidget* window_;
    std::function<void()> frame_;
    bool posted_ = false;
};
