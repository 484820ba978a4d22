// Stands in for the system services and run-time routines the program calls: its own path,
// command-line words, upper-casing, file-path parts, the pseudo-random generator, and the
// cursor and sound calls of the window system.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Keeps the command line for ParamCount and ParamStr. The arguments are joined with blanks, so
// that the word rule sees one line as the system hands it to a program elsewhere.
void SetCommandLine(int argc, char** argv);
// Words of the command line: runs of characters above code 32; anything from 0 to 32 separates.
int ParamCount();
std::string ParamStr(int index);

// Turns a to z into A to Z and leaves every other byte as it is.
std::string UpperCase(const std::string& text);

// The running program's full path, with links resolved.
std::string ProgramFullPath();
// Everything up to and including the last directory separator ("/" on POSIX systems; "\" and
// ":" on Windows), or the empty text when there is none.
std::string ExtractFilePath(const std::string& path);
// The last component: everything after the last directory separator.
std::string ExtractFileName(const std::string& path);
// The first maxChars characters of a UTF-8 text, never splitting a character.
std::string CutChars(const std::string& text, std::size_t maxChars);

// Texts and file names are limited to this many characters.
constexpr std::size_t MaxStringChars = 255;

void Randomize();
// A whole number from 0 to range - 1, each with equal chance.
int Random(int range);

// The cursor display count: the cursor is visible while it is 0 or more. Returns the new count.
int16_t ShowCursor(bool show);
// The cursor position in screen pixels, counted from the primary monitor's top-left corner.
bool GetCursorPos(TPoint& point);
void MessageBeep(uint16_t type);
// How many times MessageBeep has sounded; the window system gives no other way to observe it.
int MessageBeepCount();
