/*
 * Ties the locker's window to the life of one window system: Take opens it and wires its handlers,
 * presenters draw into it through the shared reference, and the destructor closes it.
 */
#include "platform/backend/hosted/LockerWindowSystem.h"

#include "platform/backend/hosted/HostPresenter.h"
#include "platform/backend/hosted/HostWindow.h"
#include "platform/qt/Rest.h"

std::unique_ptr<WindowSystem> LockerWindowSystem::Take(std::function<void()> gone) {
    if (!HostWindow::Open()) {
        return nullptr;
    }
    HostWindow* host = HostWindow::Current();
    host->SetGoneHandler(std::move(gone));
    host->SetSightHandler([](bool unseen) { Rest::Set(Rest::Reason::Covered, unseen); });
    return std::make_unique<LockerWindowSystem>(*host);
}

LockerWindowSystem::~LockerWindowSystem() {
    HostWindow::Close();
    // The sight handler may have left Covered set, and once the window is closed no call comes to
    // lift it.
    Rest::Clear();
}

std::unique_ptr<Presenter> LockerWindowSystem::MakePresenter(QWidget* widget,
                                                             std::function<void()> paint) {
    return std::make_unique<HostPresenter>(widget, std::move(paint), host_);
}

QSize LockerWindowSystem::ScreenSize() const {
    return host_.Size();
}
