// A form's drawing surface for the paints it carries out itself, outside Qt's repaint: a block
// copy of a bitmap goes to the screen at once (ShmBlit), and reaches Qt's backing store only
// when something else needs the backing store; anything else is drawn with a painter on the
// backing store and flushed. Only the layer's own sources include it.
#pragma once

#include "platform/Canvas.h"

#include <memory>

class QBackingStore;
class QRegion;
class QWidget;
class QWindow;

class FormSurface : public TWindowSurface {
public:
    explicit FormSurface(QWidget* widget);
    ~FormSurface() override;

    // One paint of region (in the widget's coordinates, within it): Begin, the drawing, End.
    void Begin(const QRegion& region, QWindow* window, QBackingStore* store);
    void End();
    // Puts into the backing store what so far reached only the screen. Runs before Qt paints,
    // flushes or shows the backing store, since it shows what the backing store holds.
    void Settle();

    QPainter* Painter() override;
    bool BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                   int sourceY) override;

private:
    struct Private;
    std::unique_ptr<Private> impl_;
};
