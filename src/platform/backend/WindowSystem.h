// What a window system does for the layer besides painting a form (that is the presenter's
// part): where the pointer is, a window's showing and hiding, full-screen placement on a
// monitor, whether the other monitors get covers, the screen's size and origin, and the
// program's exit. One implementation per system, chosen in Current; neither the stand-ins nor
// the program learn which runs. Only the layer's own sources include it.
#pragma once

#include "platform/Types.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

class Presenter;
class QScreen;
class QWidget;

class WindowSystem {
public:
    virtual ~WindowSystem();

    // The one that runs, chosen by the table of back ends (Backends.cpp): the locker's window
    // once TakeLockerWindow has taken one, else a window system of Qt's platform with the
    // presenter that the environment asks for, else Qt's own rules for a platform that places
    // windows itself (such as Qt's offscreen one in tests).
    static WindowSystem& Current();
    // A screen locker that shows the saver names the window to draw in by XSCREENSAVER_WINDOW:
    // takes it for every form created from now on, with gone called once the locker destroys
    // it. False when the variable is not set; throws ELockerWindow when it names no window that
    // the program can draw into.
    static bool TakeLockerWindow(std::function<void()> gone);
    // Lets go of what the system holds for the program, once no form draws any more.
    static void Release();

    // The presenter of a form's window; paint runs the form's drawing.
    virtual std::unique_ptr<Presenter> MakePresenter(QWidget* widget,
                                                     std::function<void()> paint) = 0;
    // A maximised frameless form is about to go full screen for the first time: a presenter
    // that shows it from now on in place of the one MakePresenter gave, or null to keep that.
    virtual std::unique_ptr<Presenter> FullScreenPresenter(QWidget* widget,
                                                           std::function<void()> paint);

    // The pointer's position as GetCursorPos reports it.
    virtual TPoint CursorPos() const;
    // A pointer event at client (the form's client coordinates): the pointer's entering the
    // window entered, or another event where entered is null. Gives the position reported for
    // it.
    virtual QPoint PointerAt(const QPoint& client, const QWidget* /*entered*/) { return client; }
    // Whether the pointer's entering a top-level window counts as a mouse move there.
    virtual bool EnterIsMove() const { return false; }

    // A form's top-level window is about to be shown; sizeFixed says whether it keeps the size
    // of its layout (everything but a maximised form).
    virtual void FormShowing(QWidget* window, bool sizeFixed);
    // A top-level window of the layer is about to be hidden or destroyed.
    virtual void BeforeHide(QWidget* window);
    // A top-level window of the program has been shown or hidden: the system watches whether
    // anything of the program can be seen, and lets the program rest (Rest) while nothing can.
    virtual void WindowShown(QWidget*) {}
    virtual void WindowHidden(QWidget*) {}

    // A maximised form: full screen on the primary monitor (frameless), else maximised.
    virtual void PlaceMaximised(QWidget* window, bool frameless);
    // The shown full-screen window moves to monitor, the primary one.
    virtual void MoveFullScreen(QWidget* window, QScreen* monitor);
    // Where the full-screen form stands, in Qt's global coordinates: the primary monitor, or
    // the rectangle around every monitor while the screen spans them.
    virtual QRect FullScreenArea() const;
    // Whether positions on the two windows can be compared as the monitors' layout has them.
    virtual bool PlacedApart(const QWidget* one, const QWidget* other) const;

    // Whether a shown full-screen form blacks out the other monitors with covers of its own.
    virtual bool CoversMonitors() const { return false; }
    // The program's choice of a screen that holds every monitor (all) or the primary one. A
    // system that cannot show the full-screen form across the monitors keeps the primary one.
    virtual void SpanAllMonitors(bool all) { (void)all; }
    // Whether the screen, and so the full-screen form, spans every monitor: no monitor is then
    // left to cover.
    virtual bool SpansMonitors() const { return false; }
    // Calls changed for each change of the monitors that the system reports ahead of Qt's
    // screen signals, until it is called with an empty function.
    virtual void WatchMonitors(std::function<void()> changed) { (void)changed; }
    // Brings Qt's screens up to where the system has the monitors now; true when any was
    // behind, which that screen's geometryChanged then reports.
    virtual bool CatchUpMonitors() { return false; }

    // The screen's size in pixels: the primary monitor's, or the rectangle's around every
    // monitor while the screen spans them.
    virtual QSize ScreenSize() const;
    // Where screen coordinates start among Qt's global ones: the top-left corner of the
    // primary monitor (other monitors may then lie at negative coordinates), or of the
    // rectangle around every monitor.
    virtual QPoint ScreenOrigin() const;

    // The program has done its work and its forms are gone: a system that must not take its
    // connection down leaves here with exitCode; the others return.
    virtual void Leave(int exitCode);
};

// Qt's own rules, for a platform that places windows itself: the plain Qt presenter and no
// covers.
class QtRulesWindowSystem : public WindowSystem {
public:
    std::unique_ptr<Presenter> MakePresenter(QWidget* widget, std::function<void()> paint) override;
};
