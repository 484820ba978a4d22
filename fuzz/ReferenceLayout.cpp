/*
 * Parses settings text into lines that keep their text and line ends, and answers lookups by
 * scanning those lines from the top. ParseReference splits first and classifies afterwards;
 * RefLookup and RefHasSection then pass both sides of a comparison through ComparableName, so case
 * and outer blanks make no difference. RefNumber stands apart: it turns a text into a 32-bit
 * number, or into nothing.
 */
#include "ReferenceLayout.h"

#include "platform/System.h"
#include "platform/profile/Profile.h"

namespace fuzz {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Leaves the kind at Other for blank lines, comments, a [ without a ], and lines with no = or only
// blanks before it. Text after the ] is ignored, and only the first = splits: a=b=c has the value
// b=c.
void classify(RefLine& line) {
    const std::string t = TrimBlanks(line.text);
    if (t.empty() || t[0] == ';') {
        return;
    }
    if (t[0] == '[') {
        const std::size_t close = t.find(']');
        if (close != std::string::npos) {
            line.kind = RefLine::Section;
            line.name = t.substr(1, close - 1);
        }
        return;
    }
    const std::size_t eq = line.text.find('=');
    if (eq == std::string::npos || TrimBlanks(line.text.substr(0, eq)).empty()) {
        return;
    }
    line.kind = RefLine::Key;
    line.name = line.text.substr(0, eq);
    line.value = TrimBlanks(line.text.substr(eq + 1));
}

// The index of the first section named section, or lines.size().
std::size_t findSection(const RefFile& file, const std::string& section) {
    const std::string wanted = ComparableName(section);
    std::size_t i = 0;
    while (i < file.lines.size() && !(file.lines[i].kind == RefLine::Section &&
                                      ComparableName(file.lines[i].name) == wanted)) {
        ++i;
    }
    return i;
}

} // namespace

RefFile ParseReference(std::string_view text) {
    RefFile file;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        file.byteOrderMark = true;
        text.remove_prefix(3);
    }
    RefLine current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') {
            current.text += text[i];
            continue;
        }
        current.end = text[i];
        // CR LF is one line end, not two; a lone CR ends a line as well.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            current.end += '\n';
            ++i;
        }
        file.lines.push_back(std::move(current));
        current = RefLine{};
    }
    if (!current.text.empty()) {
        file.lines.push_back(std::move(current));
    }
    for (RefLine& line : file.lines) {
        classify(line);
    }
    return file;
}

std::string TrimBlanks(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && blank(s[b])) {
        ++b;
    }
    while (e > b && blank(s[e - 1])) {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

std::string ComparableName(const std::string& name) {
    // The cut can leave a blank at the end, hence the second trim.
    std::string cut = TrimBlanks(CutChars(TrimBlanks(name), MaxProfileNameChars));
    for (char& c : cut) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return cut;
}

std::string Unquoted(const std::string& value) {
    // The size test keeps a lone quote, which is its own first and last character, from passing as
    // a pair.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::optional<std::string> RefLookup(const RefFile& file, const std::string& section,
                                     const std::string& key) {
    const std::string wantedKey = ComparableName(key);
    // With no such section the start is lines.size() + 1, so the loop does not run. The scan stops
    // at the next section line: a later section of the same name is not searched, and the first
    // matching key wins.
    for (std::size_t i = findSection(file, section) + 1;
         i < file.lines.size() && file.lines[i].kind != RefLine::Section; ++i) {
        const RefLine& line = file.lines[i];
        if (line.kind == RefLine::Key && ComparableName(line.name) == wantedKey) {
            return CutChars(Unquoted(line.value), MaxStringChars);
        }
    }
    return std::nullopt;
}

bool RefHasSection(const RefFile& file, const std::string& section) {
    return findSection(file, section) < file.lines.size();
}

std::optional<int32_t> RefNumber(std::string text) {
    // Only at the very start: 0x32 becomes $32 and gives 50, but -0x32 is refused for its x.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text = "$" + text.substr(2);
    }
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) {
        return std::nullopt;
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i++] == '-';
    }
    const bool hex = i < text.size() && text[i] == '$';
    i += hex ? 1 : 0;
    const std::string digits = text.substr(i);
    const std::string allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) {
        return std::nullopt;
    }
    const std::size_t first = digits.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
    // Leading zeros are gone by now, so the digit count bounds the value before stoull, which
    // throws on one out of its range.
    if (significant.size() > (hex ? 8u : 10u)) {
        return std::nullopt;
    }
    const uint64_t magnitude = std::stoull(significant, nullptr, hex ? 16 : 10);
    // Decimals must fit int32_t, with one more allowed below zero; hex may fill all 32 bits, so
    // $FFFFFFFF gives -1.
    if (!hex && magnitude > (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) {
        return std::nullopt;
    }
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
}

} // namespace fuzz
