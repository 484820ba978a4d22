/*
 * Reads and writes whole files in binary mode, so line ends stay as they are.
 */
#include "support/FileText.h"

#include <fstream>
#include <sstream>

std::optional<std::string> readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer first, so good() also reports a late write error.
    out.close();
    return out.good();
}
