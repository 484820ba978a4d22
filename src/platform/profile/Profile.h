// Stands in for the system's profile functions, which read and write one key of an INI-layout
// text file. Only the private-file forms are given: read one value, write one value.
//
// The layout is the one people who edit such files by hand rely on. Section and key names
// compare without regard to ASCII letter case and are cut to 127 characters; blanks and tabs
// around names and values are ignored; one pair of matching double or single quotes around a
// value is removed; lines starting with ";" are comments; the first of two equal sections or
// keys counts; lines before the first section, lines without "=" and unclosed section headers
// are ignored; LF, CRLF and CR line ends and a UTF-8 byte order mark are accepted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Longest section or key name, in characters; longer names are cut.
constexpr std::size_t MaxProfileNameChars = 127;

// The value of key in section, cut to MaxStringChars characters, or nothing when the file, the
// section or the key is missing. A key present with an empty value gives the empty text. A
// file that cannot be read counts as missing.
std::optional<std::string> ReadProfileValue(const std::string& fileName, const std::string& section,
                                            const std::string& key);

// Stores value as the value of key in section. Only the line of the key changes; a missing key
// is added at the end of its section, a missing section at the end of the file, in the file's
// own line-end style, and a missing file is created. The file is replaced as a whole through a
// temporary file beside it, so a failed write leaves the old file as it was. A file reached
// through a symbolic link is replaced at the link's final target, and keeps its permission
// bits. A value that would not read back unchanged is written in double quotes; a value or
// name holding a line break, or a name that cannot be read back, is refused.
// Returns 0, or the errno value of the failure.
int WriteProfileValue(const std::string& fileName, const std::string& section,
                      const std::string& key, const std::string& value);

// The steps of a write, for SetProfileWriteFault.
enum class ProfileWriteStep { CreateTemporary, Write, Flush, Rename };

// Test hook: makes every following write fail at step with the errno value error, as if the
// system had refused it there (a full disk at Write, an I/O error at Flush, ...). An error of
// 0 removes the fault again. Not for use by the program.
void SetProfileWriteFault(ProfileWriteStep step, int error);
