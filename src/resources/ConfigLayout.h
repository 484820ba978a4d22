// The stored layout of the configuration dialog: the window's properties and one row per
// component, in the order the dialog creates them, with what each row stores and the handlers
// its events are bound to, by name.
#pragma once

#include "platform/Controls.h"
#include "platform/Form.h"
#include "platform/Types.h"

#include <string>
#include <vector>

enum class TComponentKind { Panel, Label, Edit, CheckBox, Button, OpenDialog };

struct TLayoutEvent {
    std::string Event;
    std::string Handler;
};

// Not every field means something for every kind: Text is a label's or button's caption, an
// edit field's text, a check box's caption or a file dialog's filter; Color is stored for the
// panel alone (the others take their parent's or the system's); MaxLength and Checked belong to
// edit fields and check boxes.
struct TComponentRow {
    TComponentKind Kind = TComponentKind::Label;
    std::string Name;
    // The component whose window holds this one; empty for the form itself.
    std::string Parent;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::string Text;
    // False: the row's own Font; true: the form's.
    bool ParentFont = true;
    TFont Font;
    TColor Color = clBtnFace;
    int MaxLength = 0;
    bool Checked = false;
    // Place in the tab order among the controls of its parent.
    int TabOrder = -1;
    bool TabStop = false;
    std::vector<TLayoutEvent> Events;
};

struct TConfigLayout {
    std::string Caption;
    TBorderStyle BorderStyle;
    int ClientWidth, ClientHeight;
    int Left, Top;
    TPosition Position;
    TColor Color;
    TFont Font;
    std::vector<TLayoutEvent> Events;
    std::vector<TComponentRow> Components;
};

const TConfigLayout& ConfigLayout();
