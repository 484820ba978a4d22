/*
 * Builds the saver form from its stored layout and connects its events. The constructor applies
 * the form's properties, creates the label and the timer, then walks the layout's bindings,
 * turning each handler name into a member function of the form. The components must exist before
 * that walk, because a binding may refer to the timer. A component, event or handler name that is
 * not known raises an exception instead of being skipped.
 */
#include "saver/SaverForm.h"

#include "platform/Exceptions.h"
#include "resources/SaverLayout.h"

#include <map>

namespace {

using NotifyHandler = void (TSaverFRM::*)(TObject*);

// Built on the first call and shared afterwards. A handler that takes just the sender needs an
// entry here before the layout can name it.
const std::map<std::string, NotifyHandler>& notifyHandlers() {
    static const std::map<std::string, NotifyHandler> handlers{
        {"FormCreate", &TSaverFRM::FormCreate}, {"FormDestroy", &TSaverFRM::FormDestroy},
        {"FormHide", &TSaverFRM::FormHide},     {"FormPaint", &TSaverFRM::FormPaint},
        {"FormShow", &TSaverFRM::FormShow},     {"Timer1Timer", &TSaverFRM::Timer1Timer},
    };
    return handlers;
}

// Turns a layout's text into a member pointer; the match is exact, including letter case.
NotifyHandler notifyHandler(const std::string& name) {
    const auto found = notifyHandlers().find(name);
    if (found == notifyHandlers().end()) {
        throw Exception("The saver layout names an unknown handler: " + name);
    }
    return found->second;
}

} // namespace

TSaverFRM::TSaverFRM(TComponent* owner) : TForm(owner) {
    const TSaverLayout& layout = SaverLayout();
    SetCaption(layout.Caption);
    SetBounds(layout.Left, layout.Top, layout.Width, layout.Height);
    SetFont(layout.Font);

    Label1 = new TLabel(this);
    Label1->Name = "Label1";
    Label1->SetParent(this);
    Label1->SetVisible(layout.Label1.Visible);
    Label1->SetBounds(layout.Label1.Left, layout.Label1.Top, layout.Label1.Width,
                      layout.Label1.Height);
    Label1->SetAlign(layout.Label1.Align);
    Label1->SetAlignment(layout.Label1.Alignment);
    Label1->SetFont(layout.Label1.Font);
    Label1->SetTransparent(layout.Label1.Transparent);

    // The timer runs from here on: its Enabled is not stored and stays at its default.
    Timer1 = new TTimer(this);
    Timer1->Name = "Timer1";
    Timer1->SetInterval(layout.Timer1.Interval);

    for (const TEventBinding& binding : layout.Events) {
        // Timer1 with any event other than OnTimer falls to the next branch and is reported as an
        // unknown component.
        if (binding.Component == "Timer1" && binding.Event == "OnTimer") {
            Timer1->SetOnTimer(Method(this, notifyHandler(binding.Handler)));
        } else if (!binding.Component.empty()) {
            // Past this test the component name is empty, which means the form itself.
            throw Exception("The saver layout binds an unknown component: " + binding.Component);
        } else if (binding.Event == "OnKeyDown") {
            // FormKeyDown takes a key and a shift state, so it cannot sit in the handler map and
            // its name is compared directly.
            if (binding.Handler != "FormKeyDown") {
                throw Exception("The saver layout names an unknown handler: " + binding.Handler);
            }
            // The key is passed on by reference, so a change made by the handler would reach the
            // caller.
            OnKeyDown = [this](TObject* sender, uint16_t& key, TShiftState shift) {
                FormKeyDown(sender, key, shift);
            };
        } else {
            // The handler is looked up before the event is checked, so if both names are wrong the
            // handler is the one reported. If an event is bound twice, the later binding replaces
            // the earlier.
            TNotifyEvent handler = Method(this, notifyHandler(binding.Handler));
            if (binding.Event == "OnCreate") {
                OnCreate = handler;
            } else if (binding.Event == "OnDestroy") {
                OnDestroy = handler;
            } else if (binding.Event == "OnHide") {
                OnHide = handler;
            } else if (binding.Event == "OnPaint") {
                OnPaint = handler;
            } else if (binding.Event == "OnShow") {
                OnShow = handler;
            } else {
                throw Exception("The saver layout binds an unknown event: " + binding.Event);
            }
        }
    }
}
