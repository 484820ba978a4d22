// Stands in for the class library's icon as the program uses it: one small image of palette
// indices with its palette, which the application shows as the icon of its windows.
#pragma once

#include <cstdint>
#include <vector>

struct TIconImage {
    // The index of a pixel through which the desktop shows.
    static constexpr uint8_t Transparent = 0xFF;

    int Width = 0;
    int Height = 0;
    // Width x Height palette indices, row by row from the top.
    std::vector<uint8_t> Pixels;
    // Colours as 0xRRGGBB.
    std::vector<uint32_t> Palette;
};
