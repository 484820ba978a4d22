/*
 * Collects invalidations for Qt's next paint event and paints them with a QPainter that lives from
 * BeginFrame to EndFrame. NoErase carries over from Invalidate to BeginFrame, which fills the rest
 * of the region with the background.
 */
#include "platform/backend/QtPresenter.h"

#include <QWidget>

void QtPresenter::Invalidate(const QRect& area, bool erase) {
    if (erase) {
        // The latest call decides for an area: an erase asked for later cancels an earlier one
        // without.
        NoErase -= area;
    } else {
        NoErase += area;
    }
    Window()->update(area);
}

void QtPresenter::Shown() {
    NoErase = QRegion();
}

void QtPresenter::Paint(const QRegion& region) {
    BeginFrame(region);
    RunPaint();
    EndFrame();
}

bool QtPresenter::WindowEvent(QEvent*) {
    return false;
}

void QtPresenter::BeginFrame(const QRegion& region) {
    // The form paints its own background, and only where the update region asks for an erase.
    painter_.emplace(Window());
    const QRegion erase = region.subtracted(NoErase);
    NoErase = QRegion();
    for (const QRect& rect : erase) {
        painter_->fillRect(rect, Background());
    }
}

void QtPresenter::EndFrame() {
    painter_.reset();
}

QPainter* QtPresenter::Painter() {
    return painter_ ? &*painter_ : nullptr;
}

bool QtPresenter::BlockCopy(const QImage&, int, int, int, int, int, int) {
    return false;
}
