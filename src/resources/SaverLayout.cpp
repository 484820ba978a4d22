#include "resources/SaverLayout.h"

const TSaverLayout& SaverLayout() {
    static const TSaverLayout layout{
        "Kelvaro Screensaver",
        200,
        99,
        435,
        300,
        TFont{"System", -13, clWindowText, false, false},
        96,
        16,
        {TAlign::alTop, 0, 0, 427, 45, TAlignment::taCenter,
         TFont{"Times New Roman", -40, clRed, true, false}, true, false},
        {20},
        {
            {"", "OnCreate", "FormCreate"},
            {"", "OnDestroy", "FormDestroy"},
            {"", "OnHide", "FormHide"},
            {"", "OnKeyDown", "FormKeyDown"},
            {"", "OnPaint", "FormPaint"},
            {"", "OnShow", "FormShow"},
            {"Timer1", "OnTimer", "Timer1Timer"},
        },
    };
    return layout;
}
