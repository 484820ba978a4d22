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

struct TSaverLayout {
    std::string Caption;
    int Left, Top, Width, Height;
    TFont Font;
    int PixelsPerInch, TextHeight;

    struct {
        TAlign Align;
        int Left, Top, Width, Height;
        TAlignment Alignment;
        TFont Font;
        bool Transparent;
        bool Visible;
    } Label1;

    struct {
        int Interval;
    } Timer1;

    std::vector<TEventBinding> Events;
};

const TSaverLayout& SaverLayout();
