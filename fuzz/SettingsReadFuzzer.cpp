// Reads every key of the settings schema, with the dialog's and the saver's defaults, from an
// arbitrary settings file, and holds each result against the reference reader. Names found in
// the file itself are looked up the same way, so that the name rules (letter case, blanks, the
// 127-character cut) meet odd names too.
#include "FuzzSupport.h"
#include "ReferenceLayout.h"

#include "platform/IniFile.h"
#include "platform/profile/Profile.h"
#include "settings/SettingsSchema.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {

using fuzz::Printable;

void checkSchemaKey(const TIniFile& file, const fuzz::RefFile& reference,
                    const SettingEntry& entry) {
    const std::optional<std::string> raw = fuzz::RefLookup(reference, entry.section, entry.key);
    const std::string shown = raw ? "\"" + Printable(*raw) + "\"" : "(missing)";
    for (const Reader reader : {Reader::Dialog, Reader::Saver}) {
        const bool dialog = reader == Reader::Dialog;
        const std::string where = std::string(entry.section) + "/" + entry.key +
                                  (dialog ? " (dialog)" : " (saver)") + " from " + shown;
        if (entry.kind == SettingKind::Text) {
            const std::string expected = raw ? *raw : (dialog ? entry.dialogText : entry.saverText);
            const std::string got = ReadText(file, entry.setting, reader);
            fuzz::Check(got == expected, where + " reads \"" + Printable(got) + "\"");
            continue;
        }
        const int32_t def = dialog ? entry.dialogNumber : entry.saverNumber;
        const std::optional<int32_t> parsed = raw ? fuzz::RefNumber(*raw) : std::nullopt;
        const int32_t expected = parsed.value_or(def);
        if (entry.kind == SettingKind::WholeNumber) {
            const int32_t got = ReadNumber(file, entry.setting, reader);
            fuzz::Check(got == expected, where + " reads " + std::to_string(got) + ", not " +
                                             std::to_string(expected));
        } else {
            const bool got = ReadFlag(file, entry.setting, reader);
            fuzz::Check(got == (expected != 0), where + " reads the flag " + std::to_string(got));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::ScratchDir() + "/kelvaro.ini";
    fuzz::WriteWholeFile(path, content);
    const fuzz::RefFile reference = fuzz::ParseReference(content);

    const TIniFile file(path);
    for (const SettingEntry& entry : SettingsTable) {
        checkSchemaKey(file, reference, entry);
    }

    // The file's own names, each key under the section it stands in.
    constexpr int MaxLookups = 24;
    int lookups = 0;
    std::string section;
    for (const fuzz::RefLine& line : reference.lines) {
        if (lookups == MaxLookups) {
            break;
        }
        if (line.kind == fuzz::RefLine::Section) {
            section = line.name;
        } else if (line.kind == fuzz::RefLine::Key) {
            ++lookups;
            const std::optional<std::string> expected =
                fuzz::RefLookup(reference, section, line.name);
            const std::optional<std::string> got = ReadProfileValue(path, section, line.name);
            fuzz::Check(got == expected, "[" + Printable(section) + "] " + Printable(line.name) +
                                             " reads \"" + Printable(got.value_or("(missing)")) +
                                             "\", not \"" +
                                             Printable(expected.value_or("(missing)")) + "\"");
        }
    }
    return 0;
}
