// The captions of the program's windows, by which the end-to-end tests find them on a screen.
#pragma once

inline constexpr const char* SaverCaption = "Kelvaro Screensaver";
inline constexpr const char* DialogCaption = "Configure Kelvaro Screensaver";
// The black window the saver puts on every monitor but the primary one.
inline constexpr const char* CoverCaption = "Kelvaro Screensaver cover";
// The about message and the dialog's other plain messages bear the program file's name.
inline constexpr const char* AboutCaption = "kelvaro";
inline constexpr const char* WarningCaption = "Warning";
