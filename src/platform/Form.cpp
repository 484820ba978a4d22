#include "platform/Form.h"

#include "platform/Application.h"
#include "platform/Canvas.h"
#include "platform/FormSurface.h"
#include "platform/FormWidget.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

struct TForm::Private {
    FormWidget* widget = nullptr;
    QEventLoop* modalLoop = nullptr;
};

FormWidget::FormWidget(TForm* form) : form_(form) {
    // The form paints its own background, and only where the update region asks for an erase;
    // the backing store keeps the rest, which lets the animation leave old pixels in place.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

namespace {

int ticksUnderWay = 0;
// Forms whose direct paint waits for the end of the tick under way.
std::vector<FormWidget*> paintsAfterTick;

} // namespace

FormWidget::~FormWidget() {
    paintsAfterTick.erase(std::remove(paintsAfterTick.begin(), paintsAfterTick.end(), this),
                          paintsAfterTick.end());
}

PaintsAfterTick::PaintsAfterTick() {
    ++ticksUnderWay;
}

PaintsAfterTick::~PaintsAfterTick() {
    --ticksUnderWay;
    // A paint may free a form or invalidate again; each is taken off the list before it paints.
    while (!paintsAfterTick.empty()) {
        FormWidget* widget = paintsAfterTick.back();
        paintsAfterTick.pop_back();
        widget->DirectPaintPosted = false;
        widget->Form()->DoDirectPaint();
    }
}

namespace {

// Delivered after every other posted event, like the system's paint message, which comes only
// once the queue holds nothing else.
const QEvent::Type DirectPaintEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr int DirectPaintPriority = std::numeric_limits<int>::min();

} // namespace

bool FormWidget::event(QEvent* event) {
    if (event->type() == DirectPaintEvent) {
        DirectPaintPosted = false;
        form_->DoDirectPaint();
        return true;
    }
    if (event->type() == QEvent::UpdateRequest) {
        if (!DirectRegion.isEmpty()) {
            // Qt paints now anyway: what waits for the direct paint joins this paint instead,
            // so that invalidations before one paint still give one paint.
            NoErase += DirectRegion;
            update(std::exchange(DirectRegion, QRegion()));
        }
        // Qt flushes from the backing store after painting.
        if (Surface != nullptr) {
            Surface->Settle();
        }
    }
    return QWidget::event(event);
}

void FormWidget::paintEvent(QPaintEvent* event) {
    form_->DoPaint(&event->region());
}

void FormWidget::keyPressEvent(QKeyEvent* event) {
    form_->DoKeyDown(VirtualKeyOf(event), ShiftOf(event->modifiers()));
}

void FormWidget::closeEvent(QCloseEvent* event) {
    // A close from outside (a window manager's close button) takes the form's own road.
    event->ignore();
    form_->Close();
}

void FormWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (TControl* control : form_->CreationOrder()) {
        if (auto* label = dynamic_cast<TLabel*>(control)) {
            label->Realign();
        }
    }
}

TForm* FormOfWidget(const QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    auto* window = dynamic_cast<const FormWidget*>(widget->window());
    return window != nullptr ? window->Form() : nullptr;
}

TControl* ControlOfWidget(const QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<TControl*>(widget->property("kelvaroControl").value<quintptr>());
}

void SetControlOfWidget(QWidget* widget, TControl* control) {
    widget->setProperty("kelvaroControl", QVariant::fromValue(reinterpret_cast<quintptr>(control)));
}

uint16_t VirtualKeyOf(const QKeyEvent* event) {
    const int key = event->key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<uint16_t>(key);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return static_cast<uint16_t>(0x70 + (key - Qt::Key_F1));
    }
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        return static_cast<uint16_t>(event->nativeVirtualKey() & 0xFF);
    }
}

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers) {
    TShiftState shift;
    shift.Shift = modifiers.testFlag(Qt::ShiftModifier);
    shift.Alt = modifiers.testFlag(Qt::AltModifier);
    shift.Ctrl = modifiers.testFlag(Qt::ControlModifier);
    return shift;
}

QColor QColorOf(int color) {
    const unsigned rgb = ColorToRgb(color);
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

TForm::TForm(TComponent* owner) : TControl(owner, new FormWidget(this)), impl_(new Private) {
    impl_->widget = static_cast<FormWidget*>(Widget());
    canvas_ = std::make_unique<TCanvas>(static_cast<QPainter*>(nullptr));
    SetColor(clBtnFace);
}

TForm::~TForm() {
    // A later form must not pass for this one as the active form, should it get its address.
    if (Application != nullptr && Application->ActiveForm() == this) {
        Application->SetActiveForm(nullptr);
    }
    // The controls' widgets are children of the form's; they go before it.
    DestroyComponents();
}

void TForm::AfterConstruction() {
    if (OnCreate) {
        Application->Guard([this] { OnCreate(this); });
    }
}

void TForm::BeforeDestruction() {
    if (visible_) {
        Hide();
    }
    if (OnDestroy) {
        Application->Guard([this] { OnDestroy(this); });
    }
}

void TForm::SetCaption(const std::string& caption) {
    caption_ = caption;
    impl_->widget->setWindowTitle(QString::fromStdString(caption));
}

void TForm::SetClientSize(int width, int height) {
    SetBounds(Left(), Top(), width, height);
}

void TForm::SetColor(TColor color) {
    TControl::SetColor(color);
    impl_->widget->Background = QColorOf(color);
}

void TForm::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    ApplyStyle();
}

void TForm::SetFormStyle(TFormStyle style) {
    formStyle_ = style;
    ApplyStyle();
}

void TForm::SetWindowState(TWindowState state) {
    windowState_ = state;
    ApplyStyle();
}

void TForm::ApplyStyle() {
    FormWidget* widget = impl_->widget;
    Qt::WindowFlags flags = Qt::Window;
    if (borderStyle_ == TBorderStyle::bsNone) {
        flags |= Qt::FramelessWindowHint;
    }
    if (formStyle_ == TFormStyle::fsStayOnTop) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    if (widget->windowFlags() != flags) {
        const bool wasVisible = widget->isVisible();
        widget->setWindowFlags(flags); // hides the window
        if (wasVisible) {
            widget->show();
        }
    }
    if (windowState_ == TWindowState::wsMaximized) {
        // Without a window manager the state is only a hint, so the window takes the screen's
        // geometry itself; with one, the state keeps it there and above the others.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            widget->setGeometry(screen->geometry());
        }
        widget->setWindowState(borderStyle_ == TBorderStyle::bsNone ? Qt::WindowFullScreen
                                                                     : Qt::WindowMaximized);
    }
}

void TForm::SetVisible(bool visible) {
    if (visible == visible_) {
        return;
    }
    FormWidget* widget = impl_->widget;
    visible_ = visible;
    if (visible) {
        if (OnShow) {
            Application->Guard([this] { OnShow(this); });
        }
        if (!shownOnce_ && position_ == TPosition::poScreenCenter) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const int left = std::max(0, (screen->geometry().width() - Width()) / 2);
                const int top = std::max(0, (screen->geometry().height() - Height()) / 2);
                widget->move(left, top);
            }
        }
        shownOnce_ = true;
        // A window comes up with all of it erased, whatever was invalidated while it was hidden.
        widget->NoErase = QRegion();
        widget->DirectRegion = QRegion();
        ApplyStyle();
        widget->show();
        widget->raise();
        // Showing a form activates it, so that its first control receives the focus.
        widget->activateWindow();
    } else {
        widget->hide();
        if (OnHide) {
            Application->Guard([this] { OnHide(this); });
        }
    }
}

int TForm::ShowModal() {
    TForm* previous = Application->ActiveForm();
    Application->SetActiveForm(this);
    modal_ = true;
    modalResult_ = mrNone;
    impl_->widget->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    impl_->modalLoop = &loop;
    while (modalResult_ == mrNone && !Application->Terminated()) {
        loop.exec();
    }
    impl_->modalLoop = nullptr;
    Hide();
    impl_->widget->setWindowModality(Qt::NonModal);
    modal_ = false;
    Application->SetActiveForm(previous);
    return modalResult_;
}

void TForm::Close() {
    if (modal_) {
        modalResult_ = mrCancel;
        if (impl_->modalLoop != nullptr) {
            impl_->modalLoop->exit();
        }
        return;
    }
    if (Application->MainForm() == this ||
        (Application->MainForm() == nullptr && Application->CreatingMainForm())) {
        Application->Terminate();
        return;
    }
    Hide();
}

HWND TForm::Handle() const {
    return reinterpret_cast<HWND>(impl_->widget);
}

void TForm::RegisterControl(TControl* control) {
    creationOrder_.push_back(control);
}

void TForm::UnregisterControl(TControl* control) {
    creationOrder_.erase(std::remove(creationOrder_.begin(), creationOrder_.end(), control),
                         creationOrder_.end());
    tabOrder_.erase(std::remove(tabOrder_.begin(), tabOrder_.end(), control), tabOrder_.end());
}

void TForm::SetTabOrder(const std::vector<TControl*>& order) {
    tabOrder_ = order;
    // A form with controls to hold the focus never holds it itself, so Tab cycles through its
    // controls alone; a form without any takes the keys itself.
    impl_->widget->setFocusPolicy(order.empty() ? Qt::StrongFocus : Qt::NoFocus);
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
    }
}

void TForm::DoPaint(const void* region) {
    const QRegion& paintRegion = *static_cast<const QRegion*>(region);
    FormWidget* widget = impl_->widget;
    if (!widget->DirectRegion.isEmpty() && widget->DirectRegion.subtracted(paintRegion).isEmpty()) {
        // A paint of Qt's own (an exposure) that covers all that waits for the direct paint
        // takes its place.
        widget->NoErase += std::exchange(widget->DirectRegion, QRegion());
    }
    if (widget->Surface != nullptr) {
        widget->Surface->Settle();
    }
    QPainter painter(widget);
    const QRegion erase = paintRegion.subtracted(widget->NoErase);
    widget->NoErase = QRegion();
    for (const QRect& rect : erase) {
        painter.fillRect(rect, widget->Background);
    }
    if (OnPaint) {
        canvas_->SetPainter(&painter);
        Application->Guard([this] { OnPaint(this); });
        canvas_->SetPainter(nullptr);
    }
}

namespace {

bool childWidgetIn(const QWidget* widget, const QRegion& region) {
    for (const QObject* child : widget->children()) {
        if (child->isWidgetType()) {
            const auto* control = static_cast<const QWidget*>(child);
            if (control->isVisible() && region.intersects(control->geometry())) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

void TForm::DoDirectPaint() {
    FormWidget* widget = impl_->widget;
    QRegion region = std::exchange(widget->DirectRegion, QRegion());
    if (!widget->isVisible()) {
        return;
    }
    region &= widget->rect();
    if (region.isEmpty()) {
        return;
    }
    QWindow* window = widget->windowHandle();
    QBackingStore* store = widget->backingStore();
    QPaintDevice* device = store != nullptr ? store->paintDevice() : nullptr;
    if (window == nullptr || !window->isExposed() || device == nullptr ||
        device->devType() != QInternal::Image || childWidgetIn(widget, region)) {
        // Controls over the region are painted with it, by Qt.
        widget->NoErase += region;
        widget->update(region);
        return;
    }
    if (!OnPaint) {
        return;
    }
    if (widget->Surface == nullptr) {
        widget->Surface = std::make_unique<FormSurface>(widget);
    }
    FormSurface& surface = *widget->Surface;
    surface.Begin(region, window, store);
    canvas_->SetSurface(&surface);
    Application->Guard([this] { OnPaint(this); });
    canvas_->SetSurface(nullptr);
    surface.End();
}

void TForm::DoKeyDown(uint16_t key, TShiftState shift) {
    if (OnKeyDown) {
        Application->Guard([&] { OnKeyDown(this, key, shift); });
    }
}

void TForm::DoActivate() {
    if (OnActivate) {
        Application->Guard([this] { OnActivate(this); });
    }
}

bool TForm::DialogKey(uint16_t key, TShiftState shift, char letter) {
    TControl* focused = ControlOfWidget(QApplication::focusWidget());
    if (focused != nullptr && focused->ParentForm() != this) {
        focused = nullptr;
    }
    if (focused != nullptr && focused->IsButtonLike() && !shift.Alt && !shift.Ctrl &&
        (key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN)) {
        const int step = (key == VK_RIGHT || key == VK_DOWN) ? 1 : -1;
        const auto here = std::find(tabOrder_.begin(), tabOrder_.end(), focused);
        if (here != tabOrder_.end()) {
            const int count = static_cast<int>(tabOrder_.size());
            int index = static_cast<int>(here - tabOrder_.begin());
            for (int tried = 0; tried < count; ++tried) {
                index = (index + step + count) % count;
                if (tabOrder_[static_cast<std::size_t>(index)]->CanFocus()) {
                    tabOrder_[static_cast<std::size_t>(index)]->SetFocus();
                    break;
                }
            }
        }
        return true;
    }
    if (key == VK_RETURN && !shift.Alt && !shift.Ctrl) {
        // No button is a default button: Enter clicks only a focused button.
        if (focused != nullptr && focused->IsButton()) {
            focused->Click();
            return true;
        }
        return false;
    }
    if (letter != 0 && !shift.Ctrl) {
        const bool offered =
            shift.Alt || (focused != nullptr && !focused->TakesTypedChars() && focused->IsButtonLike());
        if (!offered) {
            return false;
        }
        for (TControl* control : creationOrder_) {
            if (control->Accelerator() == letter && control->CanFocus()) {
                control->Click();
                return true;
            }
        }
        return shift.Alt;
    }
    return false;
}

void InvalidateRect(HWND window, const TRect* rect, bool erase) {
    auto* widget = reinterpret_cast<FormWidget*>(window);
    if (!widget->isVisible()) {
        return; // a hidden window gets no paint; showing it paints all of it
    }
    const QRect area = rect != nullptr ? QRect(rect->Left, rect->Top, rect->Right - rect->Left,
                                               rect->Bottom - rect->Top)
                                       : widget->rect();
    if (erase) {
        widget->NoErase -= area;
        widget->DirectRegion -= area;
        widget->update(area);
        return;
    }
    // Without erase the form paints the region itself, into the backing store, and flushes
    // it: Qt's own repaint would make the X server confirm that it has read the previous
    // frame's pixels before every frame, a round trip that costs more than the frame itself.
    widget->DirectRegion += area;
    if (!widget->DirectPaintPosted) {
        widget->DirectPaintPosted = true;
        if (ticksUnderWay > 0) {
            paintsAfterTick.push_back(widget);
        } else {
            QCoreApplication::postEvent(widget, new QEvent(DirectPaintEvent), DirectPaintPriority);
        }
    }
}
