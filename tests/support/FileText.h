// Whole files as text, byte for byte: how the tests write the settings files they start from
// and read back what the program wrote.
#pragma once

#include <optional>
#include <string>

// nullopt when the file cannot be opened.
std::optional<std::string> readFileText(const std::string& path);
// Replaces the file's content; false when it cannot be written.
bool writeFileText(const std::string& path, const std::string& text);
