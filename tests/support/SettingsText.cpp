/*
 * Joins the settings into INI text, one key per line under three section headings.
 */
#include "support/SettingsText.h"

std::string settingsText(const SaverSettings& settings) {
    std::string text = "[Bitmap]\nBitmapFileName=" + settings.picture + "\n[Input]\n";
    text += "MouseSensitivity=" + std::to_string(settings.sensitivity) + "\n";
    // Tests whether a value is present, not what it is: a mouse of 0 still writes
    // RespondToMouse=0.
    if (settings.mouse) {
        text += "RespondToMouse=" + std::to_string(*settings.mouse) + "\n";
    }
    if (settings.keyboard) {
        text += "RespondToKeyboard=" + std::to_string(*settings.keyboard) + "\n";
    }
    text += "[Animation]\nAnimationStepSize=" + std::to_string(settings.step) + "\n";
    text += "TimerInterval=" + std::to_string(settings.interval) + "\n";
    return text;
}
