// Writes values into an arbitrary settings file and reads them back. The first bytes choose up
// to four writes, each either one key of the schema through its writer, or any section, key and
// value through the profile function itself; the rest of the input is the file as it was. After
// every write: the value reads back unchanged (texts cut to their limit), every other value of
// the schema reads as before, only the key's own line changed or whole lines were added, and no
// temporary file is left behind. A refused write must have had a reason and changes nothing.
#include "FuzzSupport.h"
#include "ReferenceLayout.h"

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/NumberText.h"
#include "platform/System.h"
#include "platform/profile/Profile.h"
#include "settings/SettingsSchema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using fuzz::Check;
using fuzz::Printable;

struct Write {
    std::optional<Setting> setting; // none: a raw write of section, key and value
    std::string section;
    std::string key;
    std::string value; // as text, the way it lands in the file
    int32_t number = 0;
};

Write nextWrite(fuzz::InputReader& input) {
    constexpr std::size_t MaxName = 140;  // past the 127-character cut
    constexpr std::size_t MaxValue = 300; // past the 255-character cut
    Write write;
    const unsigned choice = input.Byte() % 10;
    if (choice >= SettingsTable.size()) {
        write.section = input.Text(MaxName);
        write.key = input.Text(MaxName);
        write.value = input.Text(MaxValue);
        return write;
    }
    const SettingEntry& entry = SettingsTable[choice];
    write.setting = entry.setting;
    write.section = entry.section;
    write.key = entry.key;
    switch (entry.kind) {
    case SettingKind::WholeNumber:
        write.number = input.Int32();
        write.value = IntToStr(write.number);
        break;
    case SettingKind::Flag:
        write.number = input.Byte() & 1;
        write.value = write.number != 0 ? "1" : "0";
        break;
    case SettingKind::Text:
        write.value = input.Text(MaxValue);
        break;
    }
    return write;
}

bool hasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Whether the profile function has a reason to refuse: a line break anywhere, or a name that
// would not read back as itself.
bool refusable(const Write& write) {
    const std::string section = fuzz::TrimBlanks(CutChars(fuzz::TrimBlanks(write.section), 127));
    const std::string key = fuzz::TrimBlanks(CutChars(fuzz::TrimBlanks(write.key), 127));
    return hasLineBreak(write.value) || hasLineBreak(section) || hasLineBreak(key) ||
           section.empty() || section.find(']') != std::string::npos || key.empty() ||
           key.find('=') != std::string::npos || key[0] == ';' || key[0] == '[';
}

// Performs the write; false when it was refused.
bool perform(const Write& write, const std::string& path) {
    if (!write.setting) {
        return WriteProfileValue(path, write.section, write.key, write.value) == 0;
    }
    TIniFile file(path);
    try {
        switch (SettingInfo(*write.setting).kind) {
        case SettingKind::WholeNumber:
            WriteNumber(file, *write.setting, write.number);
            break;
        case SettingKind::Flag:
            WriteFlag(file, *write.setting, write.number != 0);
            break;
        case SettingKind::Text:
            WriteText(file, *write.setting, write.value);
            break;
        }
    } catch (const EIniFileException& error) {
        Check(error.Message() == "Unable to write to " + path,
              "the write error reads \"" + error.Message() + "\"");
        return false;
    }
    return true;
}

// What the schema's readers make of the value just written.
void checkSchemaReadBack(const Write& write, const std::string& path) {
    const TIniFile file(path);
    for (const Reader reader : {Reader::Dialog, Reader::Saver}) {
        switch (SettingInfo(*write.setting).kind) {
        case SettingKind::WholeNumber:
            Check(ReadNumber(file, *write.setting, reader) == write.number,
                  write.key + " does not read back as " + write.value);
            break;
        case SettingKind::Flag:
            Check(ReadFlag(file, *write.setting, reader) == (write.number != 0),
                  write.key + " does not read back as " + write.value);
            break;
        case SettingKind::Text:
            Check(ReadText(file, *write.setting, reader) == CutChars(write.value, MaxStringChars),
                  write.key + " does not read back");
            break;
        }
    }
}

bool isOurKeyLine(const fuzz::RefLine& line, const Write& write) {
    return line.kind == fuzz::RefLine::Key &&
           fuzz::ComparableName(line.name) == fuzz::ComparableName(write.key) &&
           CutChars(fuzz::Unquoted(line.value), MaxStringChars) ==
               CutChars(write.value, MaxStringChars);
}

// Every line of before is in after with its bytes, except the key's own line, whose text up to
// the value stays; what is new is whole lines: the key's, a header of its section, blank lines.
// A last line without a line end may gain one.
void checkLines(const std::string& before, const std::string& after, const Write& write) {
    const fuzz::RefFile old = fuzz::ParseReference(before);
    const fuzz::RefFile now = fuzz::ParseReference(after);
    const std::string context =
        "\nbefore: \"" + Printable(before) + "\"\nafter:  \"" + Printable(after) + "\"";
    Check(old.byteOrderMark == now.byteOrderMark, "the byte order mark changed" + context);
    auto same = [](const fuzz::RefLine& a, const fuzz::RefLine& b) {
        return a.text == b.text && a.end == b.end;
    };
    const std::vector<fuzz::RefLine>& o = old.lines;
    const std::vector<fuzz::RefLine>& n = now.lines;
    std::size_t prefix = 0;
    while (prefix < o.size() && prefix < n.size() && same(o[prefix], n[prefix])) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < o.size() - prefix && suffix < n.size() - prefix &&
           same(o[o.size() - 1 - suffix], n[n.size() - 1 - suffix])) {
        ++suffix;
    }
    const std::size_t oldCount = o.size() - prefix - suffix;
    const std::size_t newCount = n.size() - prefix - suffix;
    if (oldCount == 0 && newCount == 0) {
        return; // the value was there already, written the same way
    }
    if (oldCount == 1 && newCount == 1 && o[prefix].kind == fuzz::RefLine::Key &&
        isOurKeyLine(n[prefix], write)) {
        const fuzz::RefLine& was = o[prefix];
        const fuzz::RefLine& is = n[prefix];
        std::size_t valueBegin = was.text.find('=') + 1;
        while (valueBegin < was.text.size() &&
               (was.text[valueBegin] == ' ' || was.text[valueBegin] == '\t')) {
            ++valueBegin;
        }
        Check(fuzz::ComparableName(was.name) == fuzz::ComparableName(write.key) &&
                  is.end == was.end && is.text.compare(0, valueBegin, was.text, 0, valueBegin) == 0,
              "a line other than the key's changed" + context);
        return;
    }
    std::size_t first = prefix;
    if (oldCount == 1) {
        // Only the last line may change, and only by gaining a line end.
        const fuzz::RefLine& was = o[prefix];
        const fuzz::RefLine& is = n[prefix];
        Check(suffix == 0 && prefix + 1 == o.size() && is.text == was.text && was.end.empty(),
              "a line of the file changed" + context);
        ++first;
    } else {
        Check(oldCount == 0, "lines of the file changed" + context);
    }
    int keyLines = 0;
    int headers = 0;
    for (std::size_t i = first; i < prefix + newCount; ++i) {
        const fuzz::RefLine& line = n[i];
        Check(!line.end.empty(), "an added line has no line end" + context);
        if (line.text.empty()) {
            continue;
        }
        if (line.kind == fuzz::RefLine::Section &&
            fuzz::ComparableName(line.name) == fuzz::ComparableName(write.section) &&
            line.text == "[" + line.name + "]") {
            ++headers;
            Check(!fuzz::RefHasSection(old, write.section),
                  "a header was added for a section that exists" + context);
            continue;
        }
        Check(isOurKeyLine(line, write),
              "an added line is not the key's: \"" + Printable(line.text) + "\"" + context);
        ++keyLines;
    }
    Check(keyLines == 1 && headers <= 1, "not one key line was added" + context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const int count = 1 + input.Byte() % 4;
    std::vector<Write> writes;
    for (int i = 0; i < count; ++i) {
        writes.push_back(nextWrite(input));
    }
    const std::string dir = fuzz::ScratchDir();
    const std::string path = dir + "/kelvaro.ini";
    fuzz::WriteWholeFile(path, input.Rest());

    for (const Write& write : writes) {
        const std::string before = fuzz::ReadWholeFile(path);
        const fuzz::RefFile old = fuzz::ParseReference(before);
        const bool written = perform(write, path);
        const std::string after = fuzz::ReadWholeFile(path);
        Check(fuzz::DirectoryEntries(dir) == std::vector<std::string>{"kelvaro.ini"},
              "the write left other files behind");
        const std::string what = "[" + Printable(write.section) + "] " + Printable(write.key) +
                                 "=\"" + Printable(write.value) + "\"";
        if (!written) {
            Check(refusable(write), "the write of " + what + " was refused");
            Check(after == before, "a refused write changed the file");
            continue;
        }
        Check(!refusable(write), "the write of " + what + " was not refused");
        const std::optional<std::string> back = ReadProfileValue(path, write.section, write.key);
        Check(back == CutChars(write.value, MaxStringChars),
              what + " reads back as \"" + Printable(back.value_or("(missing)")) + "\"");
        if (write.setting) {
            checkSchemaReadBack(write, path);
        }
        for (const SettingEntry& entry : SettingsTable) {
            if (fuzz::ComparableName(entry.section) == fuzz::ComparableName(write.section) &&
                fuzz::ComparableName(entry.key) == fuzz::ComparableName(write.key)) {
                continue;
            }
            Check(fuzz::RefLookup(fuzz::ParseReference(after), entry.section, entry.key) ==
                      fuzz::RefLookup(old, entry.section, entry.key),
                  std::string("writing ") + what + " changed " + entry.key);
        }
        checkLines(before, after, write);
    }
    return 0;
}
