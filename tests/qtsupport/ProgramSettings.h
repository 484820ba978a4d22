// The settings file beside the program, which in the widget tests is the test program itself.
// The tests of one folder take turns on the file (a resource lock of the test run).
#pragma once

#include <optional>
#include <string>

std::string settingsPath();
void removeSettings();
void writeSettings(const std::string& text);
std::optional<std::string> readSettings();

// Writes the settings file for one test and removes it when it goes.
class SettingsFile {
public:
    explicit SettingsFile(const std::string& text) { writeSettings(text); }
    ~SettingsFile() { removeSettings(); }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;
};
