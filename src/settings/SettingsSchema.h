// The settings file: where it lies, its sections and keys in the order the dialog writes
// them, the form of each value and the default each reader applies when a value is missing or
// unreadable. The saver's and the dialog's readers and the dialog's writer all walk this one
// table.
#pragma once

#include "platform/IniFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The file's fixed name; it lies in the program's own directory, or in a directory of that
// name in the user's configuration directory.
constexpr std::string_view SettingsFileName = "kelvaro.ini";
constexpr std::string_view SettingsDirName = "kelvaro";

// The settings file's full path for a program directory (ending in its separator), cut to the
// text limit. The file lies beside the program where the user may write there, as in a copy of
// the user's own; in a program directory the user may not change, such as a system-wide
// install, each user keeps a file of their own in their configuration directory. The dialog and
// the saver both ask here, so they always meet in the same file.
std::string SettingsFilePath(const std::string& programDir);
// The same choice from the system's two answers: whether the user may write in the program's
// directory, and the user's configuration directory (empty when the user has none, which
// leaves the file beside the program).
std::string SettingsFilePath(const std::string& programDir, bool programDirWritable,
                             const std::string& userConfigDir);

// The keys, in the order the dialog writes them. The dialog neither shows nor writes Monitors,
// a choice of the file alone, and keeps it as it stands when it writes the others.
enum class Setting {
    BitmapXScaling,
    BitmapYScaling,
    BitmapFileName,
    MouseSensitivity,
    RespondToMouse,
    RespondToKeyboard,
    AnimationStepSize,
    TimerInterval,
    Monitors
};

enum class SettingKind { WholeNumber, Flag, Text };

// Who reads: each has its own defaults.
enum class Reader { Dialog, Saver };

struct SettingEntry {
    Setting setting;
    const char* section;
    const char* key;
    SettingKind kind;
    // Defaults of a whole number or a flag (1 for true, 0 for false).
    int32_t dialogNumber;
    int32_t saverNumber;
    // Defaults of a text.
    const char* dialogText;
    const char* saverText;
};

// The picture file shown when the settings name none.
constexpr const char* DefaultPictureFile = "quarn4.bmp";

inline constexpr std::array<SettingEntry, 9> SettingsTable{{
    {Setting::BitmapXScaling, "Bitmap", "BitmapXScaling", SettingKind::WholeNumber, 100, 100,
     nullptr, nullptr},
    {Setting::BitmapYScaling, "Bitmap", "BitmapYScaling", SettingKind::WholeNumber, 100, 100,
     nullptr, nullptr},
    {Setting::BitmapFileName, "Bitmap", "BitmapFileName", SettingKind::Text, 0, 0,
     DefaultPictureFile, DefaultPictureFile},
    // The saver's own default is less sensitive than the one the dialog proposes.
    {Setting::MouseSensitivity, "Input", "MouseSensitivity", SettingKind::WholeNumber, 90, 30,
     nullptr, nullptr},
    {Setting::RespondToMouse, "Input", "RespondToMouse", SettingKind::Flag, 1, 1, nullptr, nullptr},
    {Setting::RespondToKeyboard, "Input", "RespondToKeyboard", SettingKind::Flag, 1, 1, nullptr,
     nullptr},
    {Setting::AnimationStepSize, "Animation", "AnimationStepSize", SettingKind::WholeNumber, 1, 1,
     nullptr, nullptr},
    {Setting::TimerInterval, "Animation", "TimerInterval", SettingKind::WholeNumber, 10, 10,
     nullptr, nullptr},
    // Primary: the saver's screen is the primary monitor; All: the rectangle that holds every
    // monitor.
    {Setting::Monitors, "Display", "Monitors", SettingKind::Text, 0, 0, "Primary", "Primary"},
}};

const SettingEntry& SettingInfo(Setting setting);

// Readers with the given reader's default. Each raises std::logic_error when the setting is
// of another kind, which is a fault of the caller, not of the file.
int32_t ReadNumber(const TIniFile& file, Setting setting, Reader reader);
bool ReadFlag(const TIniFile& file, Setting setting, Reader reader);
std::string ReadText(const TIniFile& file, Setting setting, Reader reader);

// Whether the screen is to hold every monitor: Monitors is All, in any case; any other value,
// an empty one or none at all keeps the primary monitor.
bool ReadSpanAllMonitors(const TIniFile& file);

// Writers; they raise EIniFileException when the file refuses the write.
void WriteNumber(TIniFile& file, Setting setting, int32_t value);
void WriteFlag(TIniFile& file, Setting setting, bool value);
void WriteText(TIniFile& file, Setting setting, const std::string& value);
