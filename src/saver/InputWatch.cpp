// Ends the saver on mouse travel or a key press, and the hidden chord.
#include "saver/SaverForm.h"

#include "platform/System.h"
#include "saver/TravelRule.h"

namespace {

// The hidden chord: Ctrl+Shift+K.
constexpr uint16_t ChordKey = 'K';

} // namespace

void TSaverFRM::AppMessageFilter(TMsg& message, bool&) {
    if (message.Message == WM_MOUSEMOVE) {
        if (RespondToMouseFlag && TravelExceeded(message.LParam, StartCursor, MouseThreshold)) {
            Close();
        }
        return;
    }
    switch (message.Message) {
    case WM_KEYDOWN:
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NCACTIVATE:
        if (RespondToKeyboardFlag) {
            Close();
        }
        break;
    default:
        break;
    }
}

void TSaverFRM::FormKeyDown(TObject*, uint16_t& key, TShiftState shift) {
    if (key == ChordKey && shift.Ctrl && shift.Shift) {
        MessageBeep(MB_ICONEXCLAMATION);
        Label1->SetVisible(!Label1->Visible());
        RespondToMouseFlag = true;
        RespondToKeyboardFlag = false;
    }
}
