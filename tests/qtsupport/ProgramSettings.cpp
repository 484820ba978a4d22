/*
 * Keeps the path in one function, so that writing, reading and removing the settings all act on
 * the same file beside the program.
 */
#include "qtsupport/ProgramSettings.h"

#include "platform/System.h"
#include "support/FileText.h"

#include <filesystem>

std::string settingsPath() {
    return ExtractFilePath(ProgramFullPath()) + "kelvaro.ini";
}

void removeSettings() {
    std::error_code ignored;
    std::filesystem::remove_all(settingsPath(), ignored);
}

void writeSettings(const std::string& text) {
    writeFileText(settingsPath(), text);
}

std::optional<std::string> readSettings() {
    return readFileText(settingsPath());
}
