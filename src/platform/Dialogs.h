// Stands in for the class library's message boxes: the plain message with an OK button and the
// program file's name as caption, and the warning confirmation with Yes and No.
#pragma once

#include <string>

enum class TMsgDlgType { mtWarning };
constexpr int mrYes = 6;
constexpr int mrNo = 7;

// "\r" breaks lines. Modal: returns when the user closes the box.
void ShowMessage(const std::string& text);
// The warning box: caption "Warning", exclamation icon, "&Yes" and "&No". Returns mrYes or mrNo.
int MessageDlgYesNo(const std::string& text, TMsgDlgType type);
