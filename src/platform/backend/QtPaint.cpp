#include "platform/backend/QtPaint.h"

#include <QWidget>

void QtPaint::Invalidate(const QRect& area, bool erase) {
    if (erase) {
        noErase_ -= area;
    } else {
        noErase_ += area;
    }
    widget_->update(area);
}

void QtPaint::Update(const QRegion& region) {
    noErase_ += region;
    widget_->update(region);
}

void QtPaint::Begin(const QRegion& region, const QColor& background) {
    // The form paints its own background, and only where the update region asks for an erase.
    painter_.emplace(widget_);
    const QRegion erase = region.subtracted(noErase_);
    noErase_ = QRegion();
    for (const QRect& rect : erase) {
        painter_->fillRect(rect, background);
    }
}
