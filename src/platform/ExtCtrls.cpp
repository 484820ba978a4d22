#include "platform/ExtCtrls.h"

#include "platform/qt/QtBridge.h"

#include <QPainter>
#include <QWidget>

namespace {

// The system's 3-D colours of the default palette: the lit and the shaded edge of a bevel.
constexpr TColor BevelHighlight = clWhite;
constexpr TColor BevelShadow = 0x808080;

class PanelWidget : public QWidget {
public:
    PanelWidget() {
        setFocusPolicy(Qt::NoFocus);
        // The panel draws every pixel of itself; nothing of the form shows through.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    QColor Fill = QColorOf(clBtnFace);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int right = width() - 1;
        const int bottom = height() - 1;
        painter.fillRect(rect(), Fill);
        // Raised: light along the top and left, dark along the bottom and right; each corner
        // where the two meet belongs to the dark edge.
        painter.setPen(QColorOf(BevelHighlight));
        painter.drawLine(0, 0, right - 1, 0);
        painter.drawLine(0, 0, 0, bottom - 1);
        painter.setPen(QColorOf(BevelShadow));
        painter.drawLine(right, 0, right, bottom);
        painter.drawLine(0, bottom, right, bottom);
    }
};

} // namespace

TPanel::TPanel(TComponent* owner) : TControl(owner, new PanelWidget) {}

void TPanel::SetColor(TColor color) {
    TControl::SetColor(color);
    auto* panel = static_cast<PanelWidget*>(Widget());
    panel->Fill = QColorOf(color);
    panel->update();
}
