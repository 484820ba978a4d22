// Reading the dialog's stored layout: the window's properties, the components in the layout's
// order, the fields that name them, the tab order and the event bindings. Also the digit filter
// of the number fields, which belongs to the layout.
#include "config/ConfigForm.h"

#include "platform/Exceptions.h"
#include "resources/ConfigLayout.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

using NotifyHandler = void (TScrConfigFRM::*)(TObject*);
using KeyPressHandler = void (TScrConfigFRM::*)(TObject*, char&);

// Ties the handler names used in the layout to the methods they stand for. The names are compared
// exactly, letter case included, and one that is not in this map makes ReadLayout throw, so a
// handler that is added or renamed must be changed here and in the layout together. The map is
// built on the first call and shared by later ones.
const std::map<std::string, NotifyHandler>& notifyHandlers() {
    static const std::map<std::string, NotifyHandler> handlers{
        {"FormCreate", &TScrConfigFRM::FormCreate},
        {"FormDestroy", &TScrConfigFRM::FormDestroy},
        {"FormActivate", &TScrConfigFRM::FormActivate},
        {"AboutButtonClick", &TScrConfigFRM::AboutButtonClick},
        {"EditChange", &TScrConfigFRM::EditChange},
        {"RestoreButtonClick", &TScrConfigFRM::RestoreButtonClick},
        {"DefaultButtonClick", &TScrConfigFRM::DefaultButtonClick},
        {"ApplyButtonClick", &TScrConfigFRM::ApplyButtonClick},
        {"CloseButtonClick", &TScrConfigFRM::CloseButtonClick},
        {"BitmapFileNameEditClick", &TScrConfigFRM::BitmapFileNameEditClick},
        {"MEditExit", &TScrConfigFRM::MEditExit},
        {"PreviewButtonClick", &TScrConfigFRM::PreviewButtonClick},
    };
    return handlers;
}

// Key handlers need a map of their own because their signature differs: they take the key by
// reference and can change it.
const std::map<std::string, KeyPressHandler>& keyPressHandlers() {
    static const std::map<std::string, KeyPressHandler> handlers{
        {"EditKeyPress", &TScrConfigFRM::EditKeyPress},
    };
    return handlers;
}

// The text continues the sentence begun here, so callers pass a phrase that starts with a verb, as
// in "names two components Label1". Since this does not return, callers may use the result of a
// search right after their check, and createComponent may end without a return value.
[[noreturn]] void layoutFault(const std::string& what) {
    throw Exception("The dialog's layout " + what);
}

TNotifyEvent notifyHandler(TScrConfigFRM* form, const std::string& name) {
    const auto found = notifyHandlers().find(name);
    if (found == notifyHandlers().end()) {
        layoutFault("names an unknown handler: " + name);
    }
    return Method(form, found->second);
}

TKeyPressEvent keyPressHandler(TScrConfigFRM* form, const std::string& name) {
    const auto found = keyPressHandlers().find(name);
    if (found == keyPressHandlers().end()) {
        layoutFault("names an unknown key handler: " + name);
    }
    // The method pointer is copied into the lambda, while the form is held as a plain pointer and
    // must outlive the event. The key passes through by reference, so a key the handler sets to 0
    // is 0 for the caller as well.
    const KeyPressHandler handler = found->second;
    return [form, handler](TObject* sender, char& key) { (form->*handler)(sender, key); };
}

// Compares names exactly and returns null when there is no match. Callers read that differently:
// for ReadLayout's duplicate check null is the good case, for a parent or a field it is a fault.
TComponent* componentNamed(const TComponent& owner, const std::string& name) {
    const auto& all = owner.Components();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const TComponent* c) { return c->Name == name; });
    return found != all.end() ? *found : nullptr;
}

// The form is passed as owner. That puts the component into the form's Components list, where
// componentNamed finds it, and leaves its deletion to the form, so callers must not delete it.
TComponent* createComponent(TScrConfigFRM* form, const TComponentRow& row) {
    switch (row.Kind) {
    case TComponentKind::Panel:
        return new TPanel(form);
    case TComponentKind::Label:
        return new TLabel(form);
    case TComponentKind::Edit:
        return new TEdit(form);
    case TComponentKind::CheckBox:
        return new TCheckBox(form);
    case TComponentKind::Button:
        return new TButton(form);
    case TComponentKind::OpenDialog:
        return new TOpenDialog(form);
    }
    // Reached only when Kind holds a value outside the cases above.
    layoutFault("has a component of an unknown kind: " + row.Name);
}

// Puts the row's stored properties into its component. Nothing is bound yet, so setting the
// stored texts and states fires no handler.
void readProperties(TScrConfigFRM* form, TComponent* component, const TComponentRow& row) {
    // The file dialog is a component but not a control. It takes the row's text as its filter and
    // must leave here, before the cast to TControl below.
    if (auto* dialog = dynamic_cast<TOpenDialog*>(component)) {
        dialog->SetFilter(row.Text);
        return;
    }
    auto* control = static_cast<TControl*>(component);
    TControl* parent = form;
    // An empty parent name means the form itself. A named parent must stand earlier in the layout
    // than its children, because rows are created one by one and a later one cannot be found yet.
    // The cast also turns down a parent that is not a control.
    if (!row.Parent.empty()) {
        parent = dynamic_cast<TControl*>(componentNamed(*form, row.Parent));
        if (parent == nullptr) {
            layoutFault("puts " + row.Name + " on an unknown parent: " + row.Parent);
        }
    }
    control->SetParent(parent);
    control->SetBounds(row.Left, row.Top, row.Width, row.Height);
    // Relies on ReadLayout having set the form's font before it reads the first row.
    control->SetFont(row.ParentFont ? form->Font() : row.Font);
    switch (row.Kind) {
    case TComponentKind::Panel:
        control->SetColor(row.Color);
        break;
    case TComponentKind::Label: {
        // A label is drawn on its parent's colour.
        auto* label = static_cast<TLabel*>(control);
        // The colour is copied at this moment, so the parent's own colour must be set already. Its
        // earlier row, or ReadLayout in the case of the form, has seen to that.
        label->SetColor(parent->Color());
        label->SetTransparent(false);
        label->SetCaption(row.Text);
        break;
    }
    case TComponentKind::Edit: {
        auto* edit = static_cast<TEdit*>(control);
        edit->SetText(row.Text);
        edit->SetMaxLength(row.MaxLength);
        break;
    }
    case TComponentKind::CheckBox: {
        auto* box = static_cast<TCheckBox*>(control);
        box->SetCaption(row.Text);
        box->SetChecked(row.Checked);
        break;
    }
    case TComponentKind::Button:
        static_cast<TButton*>(control)->SetCaption(row.Text);
        break;
    // Such rows have returned at the top; the case completes the switch.
    case TComponentKind::OpenDialog:
        break;
    }
}

// Edit fields have three events of their own; anything else falls through to the shared OnClick
// test. OnClick on an edit field therefore passes the first block and is bound further down, while
// OnClick on a label ends in the layout fault.
void bindEvent(TScrConfigFRM* form, TComponent* component, const TComponentRow& row,
               const TLayoutEvent& event) {
    if (auto* edit = dynamic_cast<TEdit*>(component)) {
        if (event.Event == "OnKeyPress") {
            edit->OnKeyPress = keyPressHandler(form, event.Handler);
            return;
        }
        if (event.Event == "OnChange") {
            edit->OnChange = notifyHandler(form, event.Handler);
            return;
        }
        if (event.Event == "OnExit") {
            edit->OnExit = notifyHandler(form, event.Handler);
            return;
        }
    }
    // The test of the kind also secures the cast, as these three kinds are controls.
    if (event.Event == "OnClick" &&
        (row.Kind == TComponentKind::Edit || row.Kind == TComponentKind::CheckBox ||
         row.Kind == TComponentKind::Button)) {
        static_cast<TControl*>(component)->OnClick = notifyHandler(form, event.Handler);
        return;
    }
    layoutFault("binds an unknown event: " + row.Name + "." + event.Event);
}

void bindFormEvent(TScrConfigFRM* form, const TLayoutEvent& event) {
    // The handler is looked up before the event name is examined, so a row with both names wrong
    // is reported for its handler.
    TNotifyEvent handler = notifyHandler(form, event.Handler);
    if (event.Event == "OnActivate") {
        form->OnActivate = std::move(handler);
    } else if (event.Event == "OnCreate") {
        form->OnCreate = std::move(handler);
    } else if (event.Event == "OnDestroy") {
        form->OnDestroy = std::move(handler);
    } else {
        layoutFault("binds an unknown event of the form: " + event.Event);
    }
}

// Sets a field to the layout's component of that name, which must be of the field's kind.
template <class T> void claim(TScrConfigFRM* form, const char* name, T*& field, int& claimed) {
    // A missing component and one of another type both give null here and end in the same fault.
    field = dynamic_cast<T*>(componentNamed(*form, name));
    if (field == nullptr) {
        layoutFault(std::string("has no component for the field ") + name);
    }
    ++claimed;
}

} // namespace

// Reading the layout in the constructor means that the fields are set and OnCreate is bound once
// the form exists. A layout fault leaves the constructor as an exception, and no form comes into
// being.
TScrConfigFRM::TScrConfigFRM(TComponent* owner) : TForm(owner) {
    ReadLayout();
}

// The order of the steps matters. The window's font and colour come first because rows take them
// over, then the components, the tab order and the fields, and the events last, when the handlers
// can rely on the fields.
void TScrConfigFRM::ReadLayout() {
    const TConfigLayout& layout = ConfigLayout();
    SetCaption(layout.Caption);
    SetBorderStyle(layout.BorderStyle);
    SetBounds(layout.Left, layout.Top, layout.ClientWidth, layout.ClientHeight);
    SetPosition(layout.Position);
    SetColor(layout.Color);
    SetFont(layout.Font);

    std::vector<std::pair<int, TControl*>> tabStops;
    for (const TComponentRow& row : layout.Components) {
        // Checked before the new component gets its name, as it would otherwise find itself.
        // Unique names also make the count of claimed fields below meaningful.
        if (componentNamed(*this, row.Name) != nullptr) {
            layoutFault("names two components " + row.Name);
        }
        TComponent* component = createComponent(this, row);
        // Named at once, so that later rows can refer to this component as their parent.
        component->Name = row.Name;
        readProperties(this, component, row);
        // A row with a tab stop must describe a control, since the cast depends on it.
        if (row.TabStop) {
            tabStops.emplace_back(row.TabOrder, static_cast<TControl*>(component));
        }
    }
    // Rows with equal numbers keep the layout's order: tab orders 2, 0, 2 give the second row,
    // then the first, then the third.
    std::stable_sort(tabStops.begin(), tabStops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TControl*> tabOrder;
    for (const auto& stop : tabStops) {
        tabOrder.push_back(stop.second);
    }
    SetTabOrder(tabOrder);

    int claimed = 0;
    claim(this, "Panel1", Panel1, claimed);
    claim(this, "Label1", Label1, claimed);
    claim(this, "Label2", Label2, claimed);
    claim(this, "Label3", Label3, claimed);
    claim(this, "Label5", Label5, claimed);
    claim(this, "Label6", Label6, claimed);
    claim(this, "Label7", Label7, claimed);
    claim(this, "CloseButton", CloseButton, claimed);
    claim(this, "MouseCheck", MouseCheck, claimed);
    claim(this, "KeyboardCheck", KeyboardCheck, claimed);
    claim(this, "PreviewButton", PreviewButton, claimed);
    claim(this, "XScaleEdit", XScaleEdit, claimed);
    claim(this, "YScaleEdit", YScaleEdit, claimed);
    claim(this, "MouseEdit", MouseEdit, claimed);
    claim(this, "DefaultButton", DefaultButton, claimed);
    claim(this, "ApplyButton", ApplyButton, claimed);
    claim(this, "RestoreButton", RestoreButton, claimed);
    claim(this, "OpenDialog1", OpenDialog1, claimed);
    claim(this, "BitmapFileNameEdit", BitmapFileNameEdit, claimed);
    claim(this, "TimerIntervalEdit", TimerIntervalEdit, claimed);
    claim(this, "Label4", Label4, claimed);
    claim(this, "Label9", Label9, claimed);
    claim(this, "AnimationStepSizeEdit", AnimationStepSizeEdit, claimed);
    claim(this, "Label10", Label10, claimed);
    claim(this, "Label11", Label11, claimed);
    claim(this, "Label8", Label8, claimed);
    claim(this, "Label12", Label12, claimed);
    claim(this, "AboutButton", AboutButton, claimed);
    // Every claim above either succeeds or throws, so claimed is 28 here. A layout with a 29th
    // component fails this test until it gets a field and a claim.
    if (claimed != static_cast<int>(layout.Components.size())) {
        layoutFault("holds components that no field of the dialog names");
    }

    // A second pass, after the fields are set: had the events been bound while the rows were read,
    // a stored text could have run EditChange with ApplyButton still unset.
    for (const TComponentRow& row : layout.Components) {
        TComponent* component = componentNamed(*this, row.Name);
        for (const TLayoutEvent& event : row.Events) {
            bindEvent(this, component, row, event);
        }
    }
    for (const TLayoutEvent& event : layout.Events) {
        bindFormEvent(this, event);
    }
}

// Lets digits and Backspace through and sets any other key to 0, which discards it: '7' arrives in
// the field, '-' and ',' do not. Text set by code does not come through here, so the number fields
// are still parsed when they are used.
void TScrConfigFRM::EditKeyPress(TObject*, char& key) {
    constexpr char Backspace = 8;
    if (key == Backspace) {
        return;
    }
    if (key >= '0' && key <= '9') {
        return;
    }
    key = 0;
}
