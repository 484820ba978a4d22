// The presenter of X11 with MIT-SHM. A paint of a region invalidated without erase is a frame
// of the form's own, outside Qt's repaint: a block copy of a bitmap goes to the X server at once
// from shared memory (ShmBlit) and reaches Qt's backing store only when Qt next shows the backing
// store; anything else is drawn with a painter on the backing store and flushed. Everything
// else is Qt's paint (QtPaint). Only the layer's own sources include it.
#pragma once

#include "platform/backend/DirectFrames.h"
#include "platform/backend/Presenter.h"
#include "platform/backend/QtPaint.h"
#include "platform/backend/x11/Clip.h"
#include "platform/backend/x11/ShmBlit.h"

#include <QImage>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QBackingStore;
class QWindow;

class ShmPresenter : public Presenter {
public:
    // Whether this program's display speaks MIT-SHM in a pixel layout the blits can use.
    static bool Available();

    ShmPresenter(QWidget* widget, std::function<void()> paint);
    ~ShmPresenter() override;

    void Invalidate(const QRect& area, bool erase) override;
    void Shown() override;
    void Paint(const QRegion& region) override;
    bool WindowEvent(QEvent* event) override;
    // Puts into Qt's backing store whatever reached the screen past it, before Qt shows the
    // backing store by itself.
    void Settle();
    // Something reached the widget or its window: what Learn found may have changed.
    void Forget();

    QPainter* Painter() override;
    bool BlockCopy(const QImage& image, int x, int y, int width, int height, int sourceX,
                   int sourceY) override;

private:
    struct Copy {
        std::size_t image; // in images_
        QRect from;
        QPoint to;
        Clip clip;
    };

    void DirectFrame();
    void EndFrame();
    // The backing store's pixels when they are an image of the bitmaps' layout, or null.
    QImage* BackingImage() const;
    // Asks Qt for what a frame needs to know; the answers hold until Forget.
    void Learn();
    void WriteStrips(QImage* backing);

    QtPaint qt_;
    ShmBlitter blitter_;
    std::unique_ptr<QObject> exposeWatch_;
    QPointer<QWindow> watched_;

    // Invalidated without erase and waiting for the form's own frame.
    Clip direct_;
    DirectFrames frames_;

    // What Learn found: the widget's state, its window and backing store (the latter's
    // pixels when they are an image, and whether of the bitmaps' layout), the native window
    // that copies go to and whether it shows the backing store one to one.
    bool known_ = false;
    bool visible_ = false;
    QRect rect_;
    QWindow* window_ = nullptr;
    QBackingStore* store_ = nullptr;
    QImage* backing_ = nullptr;
    bool layout_ = false;
    bool exposed_ = false;
    bool children_ = false;
    quintptr nativeWindow_ = 0;
    bool unscaled_ = false;

    // The frame of the form's own under way.
    bool inFrame_ = false;
    Clip frame_;
    std::optional<QPainter> painter_;

    // Block copies that are on the screen but not yet in the backing store. Of each copy but
    // the newest only the part that the next one did not cover is kept, oldest first: with the
    // picture moving a step at a time, a strip along two of its edges. Written in order, later
    // strips over earlier ones and the newest copy last, they leave each pixel as the screen
    // shows it. They are written together, a few hundred at a time: one strip after another
    // is a column of pixels one row apart, a cache miss a row, which costs far less in one pass
    // over rows still in the cache.
    std::vector<Copy> strips_;
    std::optional<Copy> newest_;
    // The images that strips_ and newest_ copy from, each once, sharing the bitmaps' pixels as
    // they were: a picture copied frame after frame is one image.
    std::vector<QImage> images_;
};
