// Stands in for the class library's basic value types: rectangles, points, colours, the queued
// message record, the shift state and the font description. Only the members the program reads
// are given.
#pragma once

#include <cstdint>
#include <string>

struct TPoint {
    int16_t X = 0;
    int16_t Y = 0;
};

// Right and bottom are exclusive.
struct TRect {
    int16_t Left = 0;
    int16_t Top = 0;
    int16_t Right = 0;
    int16_t Bottom = 0;
};

inline TRect Rect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return TRect{left, top, right, bottom};
}

// The queued message as the message filter sees it: the identifier and the second parameter.
struct TMsg {
    uint16_t Message = 0;
    uint32_t WParam = 0;
    int32_t LParam = 0;
};

constexpr uint16_t WM_ACTIVATE = 0x0006;
constexpr uint16_t WM_ACTIVATEAPP = 0x001C;
constexpr uint16_t WM_NCACTIVATE = 0x0086;
constexpr uint16_t WM_KEYDOWN = 0x0100;
constexpr uint16_t WM_KEYUP = 0x0101;
constexpr uint16_t WM_CHAR = 0x0102;
constexpr uint16_t WM_SYSKEYDOWN = 0x0104;
constexpr uint16_t WM_SYSKEYUP = 0x0105;
constexpr uint16_t WM_MOUSEMOVE = 0x0200;
constexpr uint16_t WM_LBUTTONDOWN = 0x0201;
constexpr uint16_t WM_LBUTTONUP = 0x0202;
constexpr uint16_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint16_t WM_RBUTTONDOWN = 0x0204;
constexpr uint16_t WM_RBUTTONUP = 0x0205;
constexpr uint16_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint16_t WM_MBUTTONDOWN = 0x0207;
constexpr uint16_t WM_MBUTTONUP = 0x0208;
constexpr uint16_t WM_MBUTTONDBLCLK = 0x0209;

// Colours as 0x00BBGGRR.
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// System colours carry the high byte; the layer resolves them to the palette in use.
constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);

// Raster operation of the block copies.
constexpr uint32_t SRCCOPY = 0x00CC0020;

// Modifier keys held during a key event.
struct TShiftState {
    bool Shift = false;
    bool Alt = false;
    bool Ctrl = false;
};

// Virtual-key codes the program names.
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_SHIFT = 0x10;
constexpr uint16_t VK_CONTROL = 0x11;
constexpr uint16_t VK_MENU = 0x12;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_F10 = 0x79;

// The sound of MessageBeep.
constexpr uint16_t MB_ICONEXCLAMATION = 0x0030;

struct TFont {
    std::string Name = "System";
    // Negative: the character height in pixels.
    int Height = -13;
    TColor Color = clWindowText;
    bool Bold = false;
    bool Italic = false;
};
