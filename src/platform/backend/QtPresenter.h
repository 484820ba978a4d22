// The presenter that keeps Qt's paint protocol and works on every Qt platform: each paint is a
// paint event of Qt's, asked for with QWidget::update and paced by Qt, drawn with a painter on
// the widget. Only the layer's own sources include it.
#pragma once

#include "platform/backend/Presenter.h"

#include <QPainter>

#include <optional>

class QtPresenter : public Presenter {
public:
    using Presenter::Presenter;

    void Invalidate(const QRect& area, bool erase) override;
    void Shown() override;
    void Paint(const QRegion& region) override;
    bool WindowEvent(QEvent* event) override;
    void BeginFrame(const QRegion& region) override;
    void EndFrame() override;
    void Settle() override {}

    QPainter* Painter() override;
    bool BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                   int sourceY) override;

protected:
    // Parts of the pending update region that were invalidated without erase.
    QRegion NoErase;

private:
    std::optional<QPainter> painter_;
};
