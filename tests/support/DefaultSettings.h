// What the program writes by itself, which the dialog's tests and the end-to-end tests compare
// a written file with.
#pragma once

// The settings file that the dialog's Default and Apply write where there was none: each new
// section after the others, with an empty line before it.
inline constexpr const char* DefaultsWritten = "[Bitmap]\n"
                                               "BitmapXScaling=100\n"
                                               "BitmapYScaling=100\n"
                                               "BitmapFileName=quarn4.bmp\n"
                                               "\n"
                                               "[Input]\n"
                                               "MouseSensitivity=90\n"
                                               "RespondToMouse=1\n"
                                               "RespondToKeyboard=1\n"
                                               "\n"
                                               "[Animation]\n"
                                               "AnimationStepSize=1\n"
                                               "TimerInterval=10\n";
