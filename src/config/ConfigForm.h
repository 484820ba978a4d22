// The configuration dialog: edits the settings file through its controls.
#pragma once

#include "platform/Form.h"

class TScrConfigFRM : public TForm {
public:
    explicit TScrConfigFRM(TComponent* owner);
};
