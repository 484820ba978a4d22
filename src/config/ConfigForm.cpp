#include "config/ConfigForm.h"

TScrConfigFRM::TScrConfigFRM(TComponent* owner) : TForm(owner) {
    SetCaption("Configure Kelvaro Screensaver");
    SetBorderStyle(TBorderStyle::bsNone);
    SetClientSize(528, 327);
    SetPosition(TPosition::poScreenCenter);
    SetColor(clBlack);
}
