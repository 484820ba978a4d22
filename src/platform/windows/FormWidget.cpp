#include "platform/windows/FormWidget.h"

#include "platform/backend/WindowSystem.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPaintEvent>

#include <utility>

FormWidget::FormWidget(TForm* form, Handlers handlers)
    : form_(form), handlers_(std::move(handlers)),
      presenter_(WindowSystem::Current().MakePresenter(this, handlers_.paint)) {
    // The form paints its own background, and only where the update region asks for an erase;
    // the backing store keeps the rest, which lets the animation leave old pixels in place.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

FormWidget::~FormWidget() = default;

void FormWidget::GoingFullScreen() {
    if (fullScreenAsked_) {
        return;
    }
    fullScreenAsked_ = true;
    if (std::unique_ptr<Presenter> presenter =
            WindowSystem::Current().FullScreenPresenter(this, handlers_.paint)) {
        presenter->SetBackground(presenter_->Background());
        presenter_ = std::move(presenter);
    }
}

bool FormWidget::event(QEvent* event) {
    return presenter_->WindowEvent(event) || QWidget::event(event);
}

void FormWidget::paintEvent(QPaintEvent* event) {
    presenter_->Paint(event->region());
}

void FormWidget::keyPressEvent(QKeyEvent* event) {
    handlers_.keyDown(event);
}

void FormWidget::closeEvent(QCloseEvent* event) {
    // The close takes the form's own road.
    event->ignore();
    handlers_.close();
}

void FormWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    handlers_.resized();
}
