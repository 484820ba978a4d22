/*
 * Runs convert through a shell pipe and collects the raw RGBA bytes it prints, accepting them only
 * if both exit status and size fit.
 */
#include "support/ImageMagick.h"

#include <cstdio>
#include <unistd.h>

namespace imagemagick {

const char* const Convert = "/usr/bin/convert";

bool Installed() {
    return access(Convert, X_OK) == 0;
}

std::optional<std::vector<uint8_t>> ReadRgba(const std::string& path, int width, int height) {
    const std::string command =
        std::string(Convert) + " '" + path + "' -depth 8 rgba:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::vector<uint8_t> rgba;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        rgba.insert(rgba.end(), chunk, chunk + got);
    }
    // A 2 x 2 picture must give 16 bytes; starting with size_t keeps the product out of int
    // arithmetic.
    if (pclose(pipe) != 0 || rgba.size() != size_t{4} * width * height) {
        return std::nullopt;
    }
    return rgba;
}

} // namespace imagemagick
