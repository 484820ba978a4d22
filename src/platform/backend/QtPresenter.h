// The presenter that keeps Qt's paint protocol and works on every Qt platform: each paint is a
// paint event of Qt's, asked for with QWidget::update and paced by Qt, drawn with a painter on
// the widget. Only the layer's own sources include it.
#pragma once

#include "platform/backend/Presenter.h"
#include "platform/backend/QtPaint.h"

class QtPresenter : public Presenter {
public:
    QtPresenter(QWidget* widget, std::function<void()> paint);

    void Invalidate(const QRect& area, bool erase) override { qt_.Invalidate(area, erase); }
    void Shown() override { qt_.Shown(); }
    void Paint(const QRegion& region) override;
    bool WindowEvent(QEvent*) override { return false; }

    QPainter* Painter() override { return qt_.Painter(); }
    bool BlockCopy(const QImage&, int, int, int, int, int, int) override { return false; }

private:
    QtPaint qt_;
};
