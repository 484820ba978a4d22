#include "resources/MainIcon.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace {

constexpr int Size = 32;

// The standard 16-colour palette, in the order in which 16-colour icons index it.
constexpr std::array<uint32_t, 16> StandardPalette{
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// A monitor whose black screen shows a small picture, a dusk over hills and water, that has
// drifted down and to the right, leaving a dotted trail. One character per pixel: a hex digit
// is an index into the palette, "." lets the desktop show through.
constexpr std::array<std::string_view, Size> Art{
    "................................", "................................",
    ".000000000000000000000000000000.", ".0fffffffffffffffffffffffffff80.",
    ".0f7777777777777777777777777780.", ".0f7000800000000000000000000780.",
    ".0f7000000000000000000000000780.", ".0f7000008000000000000000000780.",
    ".0f7000000000000000000000000780.", ".0f7000000044444444444444000780.",
    ".0f700000004f444444444f44000780.", ".0f7000000044444444cbbc44000780.",
    ".0f70000000cccccccdbbbbdc000780.", ".0f70000000555ccccdbbbbdc000780.",
    ".0f7000000055555ccc5bb555000780.", ".0f7000000011555555555551000780.",
    ".0f7000000011111555511111000780.", ".0f700000006666666bb66666000780.",
    ".0f70000000666666b66b6666000780.", ".0f7000000000000000000000000780.",
    ".0f7000000000000000000000000780.", ".0f7000000000000000000000000780.",
    ".0f7777777777777777777777777780.", ".088888888888888888888888888880.",
    ".000000000000000000000000000000.", "............08888880............",
    "............08888880............", ".......000000000000000000.......",
    ".......077777777777777770.......", ".......088888888888888880.......",
    ".......000000000000000000.......", "................................",
};

int paletteIndex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c == '.') {
        return TIconImage::Transparent;
    }
    throw std::logic_error("MainIcon: unknown pixel character");
}

TIconImage decode() {
    TIconImage icon;
    icon.Width = Size;
    icon.Height = Size;
    icon.Palette.assign(StandardPalette.begin(), StandardPalette.end());
    for (std::string_view row : Art) {
        if (row.size() != Size) {
            throw std::logic_error("MainIcon: a row is not 32 pixels wide");
        }
        for (char c : row) {
            icon.Pixels.push_back(static_cast<uint8_t>(paletteIndex(c)));
        }
    }
    return icon;
}

} // namespace

const TIconImage& MainIcon() {
    static const TIconImage icon = decode();
    return icon;
}
