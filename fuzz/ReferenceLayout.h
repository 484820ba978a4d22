// A second reader of the settings file's layout, written from its rules alone and kept as plain
// as possible: every line is split off first, then each is classified on its own. The fuzz
// targets hold the program's reader and writer against it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct RefLine {
    enum Kind { Other, Section, Key };
    Kind kind = Other;
    std::string text;  // the line without its line end
    std::string end;   // "\n", "\r\n", "\r", or empty for a last line without one
    std::string name;  // of a section or key, untrimmed
    std::string value; // of a key: trimmed, quotes still on
};

struct RefFile {
    bool byteOrderMark = false;
    std::vector<RefLine> lines;
};

RefFile ParseReference(std::string_view content);

std::string TrimBlanks(std::string_view text);
// A name as it compares: trimmed, cut to the name limit, trimmed again, in lower case.
std::string ComparableName(const std::string& name);
// One pair of matching quotes taken off.
std::string Unquoted(const std::string& value);

// The value of key in the first section named section, cut to the text limit.
std::optional<std::string> RefLookup(const RefFile& file, const std::string& section,
                                     const std::string& key);
// Whether a section of that name exists.
bool RefHasSection(const RefFile& file, const std::string& section);
// The whole-number rule, with the leading "0x" of C taken as "$".
std::optional<int32_t> RefNumber(std::string text);

} // namespace fuzz
