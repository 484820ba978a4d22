/*
 * Runs a top-level window on a FormWidget, whose callbacks bring in painting, keys, closing and
 * label realignment; the form's event handlers run inside Application->Guard. Border style, form
 * style and window state are stored, and ApplyStyle turns them into window flags and placement,
 * both when one is set and when the form is shown. SetVisible carries out the show and hide
 * sequence, and ShowModal wraps it in a nested event loop that Close ends. DialogKey moves the
 * focus along the tab order and looks for accelerators in creation order.
 */
#include "platform/Form.h"

#include "platform/Application.h"
#include "platform/Canvas.h"
#include "platform/Screen.h"
#include "platform/backend/WindowSystem.h"
#include "platform/qt/QtBridge.h"
#include "platform/session/DesktopLock.h"
#include "platform/windows/FormWidget.h"
#include "platform/windows/MonitorCovers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

struct TForm::Private {
    FormWidget* widget = nullptr;
    // Points at the loop on ShowModal's stack, and is null whenever that loop does not exist.
    QEventLoop* modalLoop = nullptr;
    std::unique_ptr<MonitorCovers> covers;
    std::unique_ptr<DesktopLock> desktopLock;
};

TForm::TForm(TComponent* owner)
    : TControl(owner, new FormWidget(this, {[this] { DoPaint(); },
                                            [this](QKeyEvent* key) {
                                                DoKeyDown(VirtualKeyOf(key),
                                                          ShiftOf(key->modifiers()));
                                            },
                                            [this] { Close(); }, [this] { RealignLabels(); }})),
      impl_(new Private) {
    // Must be set before SetColor below, which reaches the presenter through it.
    impl_->widget = static_cast<FormWidget*>(Widget());
    canvas_ = std::make_unique<TCanvas>();
    SetColor(clBtnFace);
}

// The owned controls are destroyed while this object is still a TForm: each finds its form by
// casting its owner and takes itself off the form's lists.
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
    // Hiding comes first, so OnHide runs before OnDestroy and both still see the complete derived
    // object.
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
    // Calls the base version because Left() and Top() already contain the screen origin; the
    // form's own SetBounds would add it a second time.
    TControl::SetBounds(Left(), Top(), width, height);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    // Callers count from ScreenOrigin(), Qt from its desktop's origin: with a screen origin of
    // (1920, 0), a left of 10 becomes 1930.
    const QPoint at = QPoint(left, top) + ScreenOrigin();
    TControl::SetBounds(at.x(), at.y(), width, height);
}

void TForm::SetColor(TColor color) {
    TControl::SetColor(color);
    impl_->widget->presenter().SetBackground(QColorOf(color));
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
    // Setting the flags hides the window, so it is done only when they differ, and a visible
    // window is shown again.
    if (widget->windowFlags() != flags) {
        const bool wasVisible = widget->isVisible();
        widget->setWindowFlags(flags); // hides the window
        if (wasVisible) {
            widget->show();
        }
    }
    // Placement is repeated on each call while the form is maximised, even when the flags have not
    // changed.
    if (windowState_ == TWindowState::wsMaximized) {
        const bool frameless = borderStyle_ == TBorderStyle::bsNone;
        if (frameless) {
            widget->GoingFullScreen();
        }
        WindowSystem::Current().PlaceMaximised(widget, frameless);
    }
}

void TForm::SetVisible(bool visible) {
    if (visible == visible_) {
        return;
    }
    FormWidget* widget = impl_->widget;
    // Changed before the handlers run, so a handler that asks for the same state again returns at
    // the check above.
    visible_ = visible;
    if (visible) {
        // OnShow comes before the centring, so a size set by the handler is the one that gets
        // centred.
        if (OnShow) {
            Application->Guard([this] { OnShow(this); });
        }
        // Only the first showing centres the form; later ones keep its position. A 400 x 300 form
        // on a 1920 x 1080 screen goes to (760, 390), and max keeps the top left corner of an
        // oversized form on the screen.
        if (!shownOnce_ && position_ == TPosition::poScreenCenter) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const int left = std::max(0, (screen->geometry().width() - Width()) / 2);
                const int top = std::max(0, (screen->geometry().height() - Height()) / 2);
                widget->move(screen->geometry().topLeft() + QPoint(left, top));
            }
        }
        shownOnce_ = true;
        widget->presenter().Shown();
        ApplyStyle();
        widget->show();
        widget->raise();
        // Showing a form activates it, so that its first control receives the focus.
        widget->activateWindow();
        // The full-screen form stands on the primary monitor and blacks out the others.
        if (borderStyle_ == TBorderStyle::bsNone && windowState_ == TWindowState::wsMaximized &&
            WindowSystem::Current().CoversMonitors()) {
            impl_->covers = std::make_unique<MonitorCovers>(widget);
            // The saver gives way to the desktop's own lock; the dialog's preview is left alone.
            if (Application->MainForm() == this) {
                impl_->desktopLock =
                    std::make_unique<DesktopLock>([] { Application->Terminate(); });
            }
        }
    } else {
        WindowSystem::Current().BeforeHide(widget);
        widget->hide();
        impl_->covers.reset();
        impl_->desktopLock.reset();
        if (OnHide) {
            Application->Guard([this] { OnHide(this); });
        }
    }
}

// Shows the form and blocks until Close sets a result or the application terminates, then makes
// the previously active form active again. Ended by termination alone, it returns mrNone.
int TForm::ShowModal() {
    TForm* previous = Application->ActiveForm();
    Application->SetActiveForm(this);
    modal_ = true;
    modalResult_ = mrNone;
    impl_->widget->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    impl_->modalLoop = &loop;
    // The result decides, not the loop: a Close from OnShow finds no loop yet but has set
    // mrCancel, so the loop is never entered, and a loop that exits without a result is started
    // again.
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

// A modal form ends with mrCancel, the main form terminates the application, and any other form is
// just hidden.
void TForm::Close() {
    if (modal_) {
        modalResult_ = mrCancel;
        if (impl_->modalLoop != nullptr) {
            impl_->modalLoop->exit();
        }
        return;
    }
    // While the main form is still being created MainForm() is null, so a close during that time
    // also counts as closing the main form.
    if (Application->MainForm() == this ||
        (Application->MainForm() == nullptr && Application->CreatingMainForm())) {
        Application->Terminate();
        return;
    }
    Hide();
}

HWND TForm::Handle() const {
    // The handle is the FormWidget pointer itself; InvalidateRect casts it back to that same type.
    return reinterpret_cast<HWND>(impl_->widget);
}

void TForm::RegisterControl(TControl* control) {
    creationOrder_.push_back(control);
}

// Takes the control off both lists, so that neither keeps a pointer to a destroyed control.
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
    // Qt links the controls in pairs, so the chain is built from front to back: A, B, C gives A to
    // B, then B to C.
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
    }
}

void TForm::RealignLabels() {
    for (TControl* control : creationOrder_) {
        if (auto* label = dynamic_cast<TLabel*>(control)) {
            label->Realign();
        }
    }
}

void TForm::DoPaint() {
    if (OnPaint) {
        // The canvas has the surface only while the handler runs; outside a paint it has no
        // painter, and drawing on it does nothing.
        canvas_->SetSurface(&impl_->widget->presenter());
        Application->Guard([this] { OnPaint(this); });
        canvas_->SetSurface(nullptr);
    }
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

// Returns true when the key has been used up. Arrows on a button-like control are tried first,
// then Enter, then letters as accelerators.
bool TForm::DialogKey(uint16_t key, TShiftState shift, char letter) {
    TControl* focused = ControlOfWidget(QApplication::focusWidget());
    // Focus in another form counts as no focus here.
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
                // Adding count keeps the remainder from going negative: of three controls, a step
                // back from index 0 gives (0 - 1 + 3) % 3 = 2. Controls that cannot take the focus
                // are passed over, and after count steps the search is back where it began.
                index = (index + step + count) % count;
                if (tabOrder_[static_cast<std::size_t>(index)]->CanFocus()) {
                    tabOrder_[static_cast<std::size_t>(index)]->SetFocus();
                    break;
                }
            }
        }
        // The arrow is used up even when the focus found nowhere to go.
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
        // A letter counts as an accelerator with Alt held, or by itself when the focus is on a
        // button-like control that takes no typed characters.
        const bool offered = shift.Alt || (focused != nullptr && !focused->TakesTypedChars() &&
                                           focused->IsButtonLike());
        if (!offered) {
            return false;
        }
        // With a letter used twice, the control created first wins, unless it cannot take the
        // focus, being disabled or hidden for example.
        for (TControl* control : creationOrder_) {
            if (control->Accelerator() == letter && control->CanFocus()) {
                control->Click();
                return true;
            }
        }
        // An Alt letter that matches nothing is still used up; a plain one is left for others to
        // handle.
        return shift.Alt;
    }
    return false;
}

void InvalidateRect(HWND window, const TRect* rect, bool erase) {
    auto* widget = reinterpret_cast<FormWidget*>(window);
    if (!widget->isVisible()) {
        return; // a hidden window gets no paint; showing it paints all of it
    }
    // A null rect stands for the whole widget.
    widget->presenter().Invalidate(rect != nullptr ? QRectOf(*rect) : widget->rect(), erase);
}
