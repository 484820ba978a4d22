// The Qt window of a form: it hands Qt's events to the form and to the form's presenter. Only
// the layer's own sources include it.
#pragma once

#include "platform/backend/Presenter.h"

#include <QWidget>

#include <memory>

class TForm;

class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm* form);
    ~FormWidget() override;

    TForm* Form() const { return form_; }
    Presenter& presenter() const { return *presenter_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TForm* form_;
    std::unique_ptr<Presenter> presenter_;
};
