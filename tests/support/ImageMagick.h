// ImageMagick's own reading of a picture file, the oracle of the decoder's tests: Debian's
// convert, where it is installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imagemagick {

extern const char* const Convert;

bool Installed();

// The file's pixels as red, green, blue and alpha, 8 bits each, top row first; nullopt when
// convert fails or gives another size.
std::optional<std::vector<uint8_t>> ReadRgba(const std::string& path, int width, int height);

} // namespace imagemagick
