// The stored layout of the saver window: its properties, its two components and the handlers
// its events are bound to, by name.
#pragma once

#include "platform/Controls.h"
#include "platform/Types.h"

#include <string>
#include <vector>

struct TEventBinding {
    std::string Component; // empty for the form itself
    std::string Event;
    std::string Handler;
};

struct TLabelLayout {
    TAlign Align = TAlign::alNone;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    TAlignment Alignment = TAlignment::taLeftJustify;
    TFont Font;
    bool Transparent = false;
    bool Visible = true;
};

struct TTimerLayout {
    int Interval = 1000;
};

struct TSaverLayout {
    std::string Caption;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    TFont Font;
    TLabelLayout Label1;
    TTimerLayout Timer1;
    std::vector<TEventBinding> Events;
};

const TSaverLayout& SaverLayout();
