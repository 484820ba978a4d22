// Stands in for the class library's control base and its label: position, size, visibility,
// enabled state, caption, font, colour and tab order of a control that lives on a form or a
// panel, and the keyboard hooks that dialog navigation asks each control about.
#pragma once

#include "platform/Classes.h"
#include "platform/Types.h"

#include <string>

class QWidget;
class TForm;

enum class TAlign { alNone, alTop };
enum class TAlignment { taLeftJustify, taCenter };

class TControl : public TComponent {
public:
    ~TControl() override;

    QWidget* Widget() const { return widget_; }
    // The form this control sits on, through any panels.
    TForm* ParentForm() const;
    TControl* Parent() const { return parent_; }
    void SetParent(TControl* parent);

    virtual void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    bool Visible() const;
    virtual void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);

    void SetFont(const TFont& font);
    const TFont& Font() const { return font_; }
    virtual void SetColor(TColor color);
    TColor Color() const { return color_; }

    // What dialog navigation needs to know of a control.
    virtual bool CanFocus() const;
    virtual bool TakesTypedChars() const { return false; }
    // Buttons and check boxes: arrows move the focus from them, and a letter typed on them is
    // offered as an accelerator.
    virtual bool IsButtonLike() const { return false; }
    // Only a button is clicked by Enter.
    virtual bool IsButton() const { return false; }
    // The accelerator letter of the caption ("&Apply" gives 'a'), or 0.
    virtual char Accelerator() const { return 0; }
    virtual void Click() {}
    void SetFocus();
    bool Focused() const;

    TNotifyEvent OnClick;

protected:
    // widget is taken over; the control deletes it.
    TControl(TComponent* owner, QWidget* widget);
    void ApplyFont();
    virtual void FontChanged() {}

private:
    QWidget* widget_;
    TControl* parent_ = nullptr;
    TFont font_;
    TColor color_ = clBtnFace;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    void SetAlign(TAlign align);
    void SetAlignment(TAlignment alignment);
    void SetTransparent(bool transparent);
    void SetColor(TColor color) override;

    void SetBounds(int left, int top, int width, int height) override;
    // Keeps an alTop label as wide as its parent.
    void Realign();

protected:
    void FontChanged() override { AutoSize(); }

private:
    // A label is at least as wide as its caption, so that a face wider than the one the layout
    // was made with never cuts its text.
    void AutoSize();

    std::string caption_;
    TAlign align_ = TAlign::alNone;
};

// Which control a Qt widget stands for, or null; and the form whose window holds a widget.
TControl* ControlOfWidget(const QWidget* widget);
void SetControlOfWidget(QWidget* widget, TControl* control);
TForm* FormOfWidget(const QWidget* widget);
