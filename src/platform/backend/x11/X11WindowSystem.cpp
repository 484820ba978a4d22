#include "platform/backend/x11/X11WindowSystem.h"

#include "platform/backend/QtPresenter.h"
#include "platform/backend/x11/ShmPresenter.h"

#include <QtGlobal>

std::unique_ptr<Presenter> X11WindowSystem::MakePresenter(QWidget* widget,
                                                          std::function<void()> paint) {
    if (qEnvironmentVariable("KELVARO_PRESENTER") != QLatin1String("qt") &&
        ShmPresenter::Available()) {
        return std::make_unique<ShmPresenter>(widget, std::move(paint));
    }
    return std::make_unique<QtPresenter>(widget, std::move(paint));
}
