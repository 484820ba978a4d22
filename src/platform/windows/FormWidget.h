// The Qt window of a form: it hands Qt's events to the form's handlers and to the form's
// presenter, which the window system makes for it. Only the layer's own sources include it.
#pragma once

#include "platform/backend/Presenter.h"

#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class TForm;

class FormWidget : public QWidget {
public:
    // What the window hands on to its form.
    struct Handlers {
        // Draws the form during one paint of the presenter.
        std::function<void()> paint;
        std::function<void(QKeyEvent*)> keyDown;
        // A close from outside (a window manager's close button).
        std::function<void()> close;
        std::function<void()> resized;
    };

    FormWidget(TForm* form, Handlers handlers);
    ~FormWidget() override;

    TForm* Form() const { return form_; }
    Presenter& presenter() const { return *presenter_; }
    // The form is about to go full screen: the window system may give it a presenter of its
    // own for that, once.
    void GoingFullScreen();
    // A key pressed on the form or on one of its monitor covers.
    void KeyDown(QKeyEvent* key) { handlers_.keyDown(key); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TForm* form_;
    Handlers handlers_;
    std::unique_ptr<Presenter> presenter_;
    bool fullScreenAsked_ = false;
};
