/*
 * Layers typed settings on text: flags pass through the integer methods or straight to text,
 * integers through ReadString and WriteString, and only those two reach the profile functions. A
 * failed write of any type therefore throws from one place, while an unreadable number quietly
 * becomes the caller's default.
 */
#include "platform/IniFile.h"

#include "platform/Exceptions.h"
#include "platform/NumberText.h"
#include "platform/System.h"
#include "platform/profile/Profile.h"

#include <utility>

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    if (auto value = ReadProfileValue(fileName_, section, key)) {
        return std::move(*value);
    }
    // The length limit binds the caller's default too, so an overlong one comes back shortened.
    return CutChars(def, MaxStringChars);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t def) const {
    std::string text = ReadString(section, key, "");
    // C-style hexadecimal is accepted only right at the start; the number rule itself knows
    // only "$".
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // "0x1F" becomes "$1F" and reads as 31; " 0x1F" or "-0x1F" stays as it is, fails to parse
        // and gives def.
        text.replace(0, 2, "$");
    }
    int32_t value = def;
    return TryStrToInt(text, value) ? value : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    // Any nonzero number counts as true, so "2" and "-1" do, but the word "true" is no number and
    // yields def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    if (WriteProfileValue(fileName_, section, key, value) != 0) {
        throw EIniFileException("Unable to write to " + fileName_);
    }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}
