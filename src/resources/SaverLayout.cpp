/*
 * Fills the saver window's layout on the first call of SaverLayout() and hands out the same
 * constant object from then on. Values not set here keep the defaults of the layout structs.
 */
#include "resources/SaverLayout.h"

namespace {

TSaverLayout makeLayout() {
    TSaverLayout layout;
    layout.Caption = "Kelvaro Screensaver";
    layout.Left = 200;
    layout.Top = 99;
    layout.Width = 435;
    layout.Height = 300;
    layout.Font = TFont{"System", -13, clWindowText, false, false};

    layout.Label1.Align = TAlign::alTop;
    layout.Label1.Left = 0;
    layout.Label1.Top = 0;
    layout.Label1.Width = 427;
    layout.Label1.Height = 45;
    layout.Label1.Alignment = TAlignment::taCenter;
    layout.Label1.Font = TFont{"Times New Roman", -40, clRed, true, false};
    layout.Label1.Transparent = true;
    // Has to be set, because a label layout is visible by default.
    layout.Label1.Visible = false;

    layout.Timer1.Interval = 20;

    // An empty component name binds the form's own event; only the last row belongs to Timer1.
    layout.Events = {
        {"", "OnCreate", "FormCreate"},       {"", "OnDestroy", "FormDestroy"},
        {"", "OnHide", "FormHide"},           {"", "OnKeyDown", "FormKeyDown"},
        {"", "OnPaint", "FormPaint"},         {"", "OnShow", "FormShow"},
        {"Timer1", "OnTimer", "Timer1Timer"},
    };
    return layout;
}

} // namespace

const TSaverLayout& SaverLayout() {
    static const TSaverLayout layout = makeLayout();
    return layout;
}
