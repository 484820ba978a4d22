#include "platform/backend/Presenter.h"

#include "platform/backend/QtPresenter.h"
#include "platform/backend/hosted/HostPresenter.h"
#include "platform/backend/hosted/HostWindow.h"
#include "platform/backend/x11/ShmPresenter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

int ticksUnderWay = 0;
// Presenters whose paint waits for the end of the tick under way.
std::vector<Presenter*> waitingForTickEnd;

} // namespace

Presenter::Presenter(QWidget* widget, std::function<void()> paint)
    : widget_(widget), paint_(std::move(paint)) {}

Presenter::~Presenter() {
    waitingForTickEnd.erase(std::remove(waitingForTickEnd.begin(), waitingForTickEnd.end(), this),
                            waitingForTickEnd.end());
}

bool Presenter::WaitForTickEnd() {
    if (ticksUnderWay == 0) {
        return false;
    }
    waitingForTickEnd.push_back(this);
    return true;
}

QRect Presenter::ScreenBounds() const {
    const QScreen* screen = widget_->screen();
    return screen != nullptr ? screen->geometry().translated(-ScreenOrigin()) : QRect();
}

QPoint Presenter::ToClient(const QPoint& screen) const {
    return widget_->mapFromGlobal(screen + ScreenOrigin());
}

QPoint Presenter::ToScreen(const QPoint& client) const {
    return widget_->mapToGlobal(client) - ScreenOrigin();
}

QPoint ScreenOrigin() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry().topLeft() : QPoint();
}

std::unique_ptr<Presenter> MakePresenter(QWidget* widget, std::function<void()> paint) {
    if (HostWindow* host = HostWindow::Current()) {
        return std::make_unique<HostPresenter>(widget, std::move(paint), *host);
    }
    if (qEnvironmentVariable("KELVARO_PRESENTER") != QLatin1String("qt") &&
        ShmPresenter::Available()) {
        return std::make_unique<ShmPresenter>(widget, std::move(paint));
    }
    return std::make_unique<QtPresenter>(widget, std::move(paint));
}

PaintsAfterTick::PaintsAfterTick() {
    ++ticksUnderWay;
}

PaintsAfterTick::~PaintsAfterTick() {
    --ticksUnderWay;
    // A paint may free a form or invalidate again; each is taken off the list before it paints.
    while (!waitingForTickEnd.empty()) {
        Presenter* presenter = waitingForTickEnd.back();
        waitingForTickEnd.pop_back();
        presenter->TickEnded();
    }
}
