#include "platform/Controls.h"

#include "platform/Form.h"
#include "platform/qt/QtBridge.h"

#include <QLabel>
#include <QVariant>
#include <QWidget>

#include <cstdlib>

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
    SetControlOfWidget(widget_, this);
    QObject::connect(widget_, &QObject::destroyed, [this] { widget_ = nullptr; });
    if (auto* form = dynamic_cast<TForm*>(owner); form != nullptr && form != this) {
        form->RegisterControl(this);
    }
}

TControl::~TControl() {
    if (auto* form = dynamic_cast<TForm*>(Owner())) {
        form->UnregisterControl(this);
    }
    if (widget_ != nullptr) {
        QWidget* doomed = widget_;
        QObject::disconnect(doomed, &QObject::destroyed, nullptr, nullptr);
        widget_ = nullptr;
        delete doomed;
    }
}

TForm* TControl::ParentForm() const {
    return FormOfWidget(widget_);
}

void TControl::SetParent(TControl* parent) {
    parent_ = parent;
    // A control is visible unless it was hidden; a widget that was never shown or hidden counts
    // as visible, though Qt calls it hidden while it has no parent.
    const bool hidden =
        widget_->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget_->isHidden();
    widget_->setParent(parent != nullptr ? parent->Widget() : nullptr);
    // A control has the bounds its layout gives it. Qt would size a child shown before it was
    // ever resized to fit its contents, and measuring a caption loads the font configuration,
    // which would cost every start of the saver several milliseconds for a hidden label.
    widget_->setAttribute(Qt::WA_Resized);
    widget_->setVisible(!hidden);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    widget_->setGeometry(left, top, width, height);
}

int TControl::Left() const {
    return widget_->x();
}

int TControl::Top() const {
    return widget_->y();
}

int TControl::Width() const {
    return widget_->width();
}

int TControl::Height() const {
    return widget_->height();
}

bool TControl::Visible() const {
    return !widget_->isHidden();
}

void TControl::SetVisible(bool visible) {
    widget_->setVisible(visible);
}

bool TControl::Enabled() const {
    return widget_->isEnabled();
}

void TControl::SetEnabled(bool enabled) {
    widget_->setEnabled(enabled);
}

void TControl::SetFont(const TFont& font) {
    font_ = font;
    ApplyFont();
}

void TControl::ApplyFont() {
    widget_->setFont(QFontOf(font_));
    // The colour is that of an enabled control; a disabled one keeps the style's grey text.
    QPalette palette = widget_->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, QColorOf(font_.Color));
        palette.setColor(group, QPalette::Text, QColorOf(font_.Color));
        palette.setColor(group, QPalette::ButtonText, QColorOf(font_.Color));
    }
    widget_->setPalette(palette);
    FontChanged();
}

void TControl::SetColor(TColor color) {
    color_ = color;
}

bool TControl::CanFocus() const {
    return widget_->isEnabled() && widget_->isVisible() && widget_->focusPolicy() != Qt::NoFocus;
}

void TControl::SetFocus() {
    widget_->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const {
    return widget_->hasFocus();
}

TLabel::TLabel(TComponent* owner) : TControl(owner, new QLabel) {
    auto* label = static_cast<QLabel*>(Widget());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    // Mouse input passes to the form below, as it does for a control without a window.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TLabel::SetCaption(const std::string& caption) {
    caption_ = caption;
    static_cast<QLabel*>(Widget())->setText(QString::fromStdString(caption));
    AutoSize();
}

void TLabel::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    AutoSize();
}

void TLabel::AutoSize() {
    if (align_ != TAlign::alNone || caption_.empty()) {
        return;
    }
    const int needed = Widget()->fontMetrics().horizontalAdvance(QString::fromStdString(caption_));
    if (needed > Widget()->width()) {
        Widget()->resize(needed, Widget()->height());
    }
}

void TLabel::SetAlign(TAlign align) {
    align_ = align;
    Realign();
}

void TLabel::SetAlignment(TAlignment alignment) {
    static_cast<QLabel*>(Widget())->setAlignment(
        Qt::AlignTop | (alignment == TAlignment::taCenter ? Qt::AlignHCenter : Qt::AlignLeft));
}

void TLabel::SetTransparent(bool transparent) {
    Widget()->setAutoFillBackground(!transparent);
}

void TLabel::SetColor(TColor color) {
    TControl::SetColor(color);
    QPalette palette = Widget()->palette();
    palette.setColor(QPalette::Window, QColorOf(color));
    Widget()->setPalette(palette);
}

void TLabel::Realign() {
    if (align_ == TAlign::alTop && Widget()->parentWidget() != nullptr) {
        Widget()->setGeometry(0, 0, Widget()->parentWidget()->width(), Widget()->height());
    }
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

TForm* FormOfWidget(const QWidget* widget) {
    return widget != nullptr ? dynamic_cast<TForm*>(ControlOfWidget(widget->window())) : nullptr;
}
