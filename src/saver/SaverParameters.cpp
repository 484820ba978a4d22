// The six setters: each forces its raw value into the range the saver relies on, and stores it.
#include "saver/SaverForm.h"

#include "platform/System.h"
#include "saver/ParameterRules.h"

void TSaverFRM::SetPictureFile(const std::string& fileName) {
    // A bare name lies in the program's directory; a name with a directory part, even a
    // relative one, is used as it stands.
    std::string path = fileName;
    if (ExtractFilePath(fileName).empty()) {
        path = ExtractFilePath(ProgramFullPath()) + fileName;
    }
    PictureFile = CutChars(path, MaxStringChars);
}

void TSaverFRM::SetTimerInterval(int16_t interval) {
    TimerIntervalMs = TimerIntervalRule(interval);
    Timer1->SetInterval(TimerIntervalMs);
}

void TSaverFRM::SetStepSize(int16_t step) {
    StepSize = StepSizeRule(step);
}

void TSaverFRM::SetMouseSensitivity(int16_t percent) {
    MouseThreshold = MouseThresholdRule(percent);
}

void TSaverFRM::SetInputResponse(bool respondToMouse, bool respondToKeyboard) {
    RespondToMouseFlag = respondToMouse;
    RespondToKeyboardFlag = respondToKeyboard;
}

void TSaverFRM::SetScaling(double xPercent, double yPercent) {
    XScale = ScaleFactorRule(xPercent);
    YScale = ScaleFactorRule(yPercent);
}
