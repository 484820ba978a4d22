// The Qt side of the layer's forms and controls; only the layer's own sources include it.
#pragma once

#include <QRegion>
#include <QWidget>

#include <memory>

class FormSurface;
class TForm;
class TControl;

class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm* form);
    ~FormWidget() override;

    TForm* Form() const { return form_; }
    // The parts of the pending update region that were invalidated without erase.
    QRegion NoErase;
    // Invalidated without erase and waiting for the form's direct paint (see InvalidateRect).
    QRegion DirectRegion;
    bool DirectPaintPosted = false;
    // The surface of the direct paints, made by the first.
    std::unique_ptr<FormSurface> Surface;
    QColor Background = Qt::black;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TForm* form_;
};

// While one lives, the direct paints that InvalidateRect asks for wait for its end instead of
// an event of their own. A timer tick holds one: the system paints as soon as nothing else is
// queued, which after a tick is at once, and this spares each frame a wake-up of the loop.
class PaintsAfterTick {
public:
    PaintsAfterTick();
    ~PaintsAfterTick();
    PaintsAfterTick(const PaintsAfterTick&) = delete;
    PaintsAfterTick& operator=(const PaintsAfterTick&) = delete;
};

// The form whose window holds widget, or null.
TForm* FormOfWidget(const QWidget* widget);
// The control a widget stands for, or null.
TControl* ControlOfWidget(const QWidget* widget);
void SetControlOfWidget(QWidget* widget, TControl* control);

// Virtual-key code and shift state of a Qt key event.
uint16_t VirtualKeyOf(const class QKeyEvent* event);
struct TShiftState ShiftOf(Qt::KeyboardModifiers modifiers);
QColor QColorOf(int color);
class QFont QFontOf(const struct TFont& font);
