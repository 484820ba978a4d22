/*
 * Picks the settings file's path and carries typed values between that file and its callers. Each
 * typed reader or writer first fetches its table row through entryOfKind, so a setting of the
 * wrong kind raises before the file is touched. The row then supplies section and key, and for a
 * reader the default. Values pass through without a range check.
 */
#include "settings/SettingsSchema.h"

#include "platform/System.h"
#include "platform/UserDirs.h"

#include <stdexcept>

namespace {

// The check also protects the defaults: rows of numbers and flags hold null texts, which ReadText
// would otherwise pass on.
const SettingEntry& entryOfKind(Setting setting, SettingKind kind) {
    const SettingEntry& entry = SettingInfo(setting);
    if (entry.kind != kind) {
        throw std::logic_error(std::string("setting ") + entry.key + " is of another kind");
    }
    return entry;
}

} // namespace

std::string SettingsFilePath(const std::string& programDir) {
    const bool writable = DirectoryWritable(programDir);
    return SettingsFilePath(programDir, writable, writable ? std::string() : UserConfigDir());
}

std::string SettingsFilePath(const std::string& programDir, bool programDirWritable,
                             const std::string& userConfigDir) {
    std::string dir = programDir;
    // With "/opt/k/" not writable and "/home/u/cfg" given, the path becomes
    // "/home/u/cfg/kelvaro/kelvaro.ini"; the directory is not created here.
    if (!programDirWritable && !userConfigDir.empty()) {
        dir = userConfigDir + "/" + std::string(SettingsDirName) + "/";
    }
    return CutChars(dir + std::string(SettingsFileName), MaxStringChars);
}

const SettingEntry& SettingInfo(Setting setting) {
    // Matching by value lets the rows stand in another order than the enumerators; a new
    // enumerator without a row raises at its first use.
    for (const SettingEntry& entry : SettingsTable) {
        if (entry.setting == setting) {
            return entry;
        }
    }
    throw std::logic_error("setting missing from the settings table");
}

int32_t ReadNumber(const TIniFile& file, Setting setting, Reader reader) {
    const SettingEntry& entry = entryOfKind(setting, SettingKind::WholeNumber);
    return file.ReadInteger(entry.section, entry.key,
                            reader == Reader::Dialog ? entry.dialogNumber : entry.saverNumber);
}

bool ReadFlag(const TIniFile& file, Setting setting, Reader reader) {
    const SettingEntry& entry = entryOfKind(setting, SettingKind::Flag);
    return file.ReadBool(entry.section, entry.key,
                         (reader == Reader::Dialog ? entry.dialogNumber : entry.saverNumber) != 0);
}

std::string ReadText(const TIniFile& file, Setting setting, Reader reader) {
    const SettingEntry& entry = entryOfKind(setting, SettingKind::Text);
    return file.ReadString(entry.section, entry.key,
                           reader == Reader::Dialog ? entry.dialogText : entry.saverText);
}

bool ReadSpanAllMonitors(const TIniFile& file) {
    // Both sides are upper case, so "all" and "All" match; a missing key yields "Primary" and thus
    // false.
    return UpperCase(ReadText(file, Setting::Monitors, Reader::Saver)) == "ALL";
}

void WriteNumber(TIniFile& file, Setting setting, int32_t value) {
    const SettingEntry& entry = entryOfKind(setting, SettingKind::WholeNumber);
    file.WriteInteger(entry.section, entry.key, value);
}

void WriteFlag(TIniFile& file, Setting setting, bool value) {
    const SettingEntry& entry = entryOfKind(setting, SettingKind::Flag);
    file.WriteBool(entry.section, entry.key, value);
}

void WriteText(TIniFile& file, Setting setting, const std::string& value) {
    const SettingEntry& entry = entryOfKind(setting, SettingKind::Text);
    file.WriteString(entry.section, entry.key, value);
}
