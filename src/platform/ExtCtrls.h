// Stands in for the class library's panel: a control that carries other controls, filled with
// its colour and framed by the default raised bevel one pixel wide. It has no caption and takes
// no focus.
#pragma once

#include "platform/Controls.h"

class TPanel : public TControl {
public:
    explicit TPanel(TComponent* owner);

    void SetColor(TColor color) override;
};
