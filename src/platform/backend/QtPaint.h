// Qt's own paint protocol for a form's window, which every presenter on a Qt window keeps for
// what it does not draw itself: paints asked for with QWidget::update and paced by Qt, the parts
// of the update region that are not to be erased, and a painter on the widget during Qt's paint
// event. Only the layer's own sources include it.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRegion>

#include <optional>

class QWidget;

class QtPaint {
public:
    explicit QtPaint(QWidget* widget) : widget_(widget) {}

    // Asks Qt for a paint of area; without erase the paint leaves what is there.
    void Invalidate(const QRect& area, bool erase);
    // Asks Qt for a paint of region, which keeps what is there.
    void Update(const QRegion& region);
    // Region joins the paint under way or next without erase, with no paint asked for.
    void KeepUnerased(const QRegion& region) { noErase_ += region; }
    // The window is about to be shown, and comes up erased whole.
    void Shown() { noErase_ = QRegion(); }

    // Qt's paint event for region: the parts to be erased take background, and between Begin
    // and End the form draws through Painter.
    void Begin(const QRegion& region, const QColor& background);
    void End() { painter_.reset(); }
    QPainter* Painter() { return painter_ ? &*painter_ : nullptr; }

private:
    QWidget* widget_;
    QRegion noErase_;
    std::optional<QPainter> painter_;
};
