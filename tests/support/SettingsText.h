// The settings file a test starts the saver with: its picture, the input keys and the
// animation keys, in the order the dialog writes them. A key left empty is not written, so the
// program's own default applies.
#pragma once

#include <optional>
#include <string>

struct SaverSettings {
    std::string picture = "green.bmp";
    int sensitivity = 100;
    std::optional<int> mouse = std::nullopt;
    std::optional<int> keyboard = std::nullopt;
    int step = 1;
    int interval = 10;
};

std::string settingsText(const SaverSettings& settings);
