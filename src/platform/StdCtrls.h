// Stands in for the class library's standard controls that the dialog uses: the edit field (text,
// a limit on typed input, change, exit, click and key-press events, selecting on focus), the
// check box (checked state and its click event) and the push button (caption with accelerator).
#pragma once

#include "platform/Controls.h"

#include <functional>
#include <memory>
#include <string>

// Called for each character typed into a field, before the field sees it. Setting key to 0
// drops the character. Backspace arrives as 8, Enter as 13, Esc as 27, Ctrl with a letter as 1
// to 26; a character beyond ASCII arrives as the first byte of its UTF-8 form.
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

class TEdit : public TControl {
public:
    explicit TEdit(TComponent* owner);
    ~TEdit() override;

    std::string Text() const;
    // Fires OnChange when the text differs from the one the field holds; never cut to MaxLength.
    void SetText(const std::string& text);
    // The number of characters the user can enter; 0 for no limit of the field's own.
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int maxLength) { maxLength_ = maxLength; }

    bool TakesTypedChars() const override { return true; }

    TNotifyEvent OnChange;
    // The focus moved from this field to another control of the same form.
    TNotifyEvent OnExit;
    TKeyPressEvent OnKeyPress;
    // OnClick (of TControl) fires on a mouse click into the field.

    struct Private;

private:
    std::unique_ptr<Private> impl_;
    int maxLength_ = 0;
};

class TCheckBox : public TControl {
public:
    explicit TCheckBox(TComponent* owner);
    ~TCheckBox() override;

    void SetCaption(const std::string& caption);
    bool Checked() const;
    // Fires OnClick when the state changes, by the program as by the user.
    void SetChecked(bool checked);

    bool IsButtonLike() const override { return true; }
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);
    ~TButton() override;

    std::string Caption() const { return caption_; }
    // "&" marks the next letter as the accelerator and shows it underlined; "&&" is one "&".
    void SetCaption(const std::string& caption);

    bool IsButtonLike() const override { return true; }
    bool IsButton() const override { return true; }
    char Accelerator() const override;
    // Fires OnClick, as a mouse click, Space, Enter on the focused button or its accelerator do.
    void Click() override;

private:
    std::string caption_;
};
