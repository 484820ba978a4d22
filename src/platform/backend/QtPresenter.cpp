/*
 * Runs the form's drawing between Begin and End, the span in which Painter is non-null.
 */
#include "platform/backend/QtPresenter.h"

#include <utility>

QtPresenter::QtPresenter(QWidget* widget, std::function<void()> paint)
    : Presenter(widget, std::move(paint)), qt_(widget) {}

void QtPresenter::Paint(const QRegion& region) {
    qt_.Begin(region, Background());
    RunPaint();
    qt_.End();
}
