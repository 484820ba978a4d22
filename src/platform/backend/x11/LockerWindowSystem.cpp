/*
 * Makes the locker's window the program's screen: Take opens it and wires its signals, presenters
 * and screen size then come from that one window, and destruction closes it.
 */
#include "platform/backend/x11/LockerWindowSystem.h"

#include "platform/backend/x11/LockerPresenter.h"
#include "platform/backend/x11/LockerWindow.h"
#include "platform/loop/Rest.h"

std::unique_ptr<WindowSystem> LockerWindowSystem::Take(std::function<void()> gone) {
    if (!LockerWindow::Open()) {
        return nullptr;
    }
    // Not null here, since Open has just returned true.
    LockerWindow* locker = LockerWindow::Current();
    locker->SetGoneHandler(std::move(gone));
    locker->SetSightHandler([](bool unseen) { Rest::Set(Rest::Reason::Covered, unseen); });
    return std::make_unique<LockerWindowSystem>(*locker);
}

LockerWindowSystem::~LockerWindowSystem() {
    // Forms must have stopped drawing by now.
    LockerWindow::Close();
    // A Covered reason set by the sight handler must not outlast the window.
    Rest::Clear();
}

std::unique_ptr<Presenter> LockerWindowSystem::MakePresenter(QWidget* widget,
                                                             std::function<void()> paint) {
    return std::make_unique<LockerPresenter>(widget, std::move(paint), locker_);
}

QSize LockerWindowSystem::ScreenSize() const {
    return locker_.Size();
}
