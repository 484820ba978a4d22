/*
 * Checks the table of settings and the functions that read and write them through an INI file.
 * Each setting has a section, a key and a kind, and the typed functions refuse a setting of
 * another kind. Most reads say who asks, dialog or saver, since their defaults can differ; a write
 * changes its own key and leaves the rest of the file alone. The fixture puts the file in a
 * temporary directory, and the tests compare both the values read and the exact text on disk.
 */
#include "platform/Exceptions.h"
#include "settings/SettingsSchema.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SettingsSchemaTest : public testing::Test {
protected:
    std::string path() const { return SettingsFilePath(dir_); }
    void store(const std::string& content) { ASSERT_TRUE(writeFileText(path(), content)); }
    // A file that cannot be read counts as empty text.
    std::string stored() const { return readFileText(path()).value_or(""); }

    // Must stay above dir_, which is built from it: members are initialised in the order they are
    // declared.
    TempDir temp_{"settings-"};
    std::string dir_ = temp_.path() + "/";
};

TEST(SettingsTable, ListsTheKeysInTheWritersOrder) {
    struct Expected {
        Setting setting;
        const char* section;
        const char* key;
        SettingKind kind;
    };
    const Expected expected[] = {
        {Setting::BitmapXScaling, "Bitmap", "BitmapXScaling", SettingKind::WholeNumber},
        {Setting::BitmapYScaling, "Bitmap", "BitmapYScaling", SettingKind::WholeNumber},
        {Setting::BitmapFileName, "Bitmap", "BitmapFileName", SettingKind::Text},
        {Setting::MouseSensitivity, "Input", "MouseSensitivity", SettingKind::WholeNumber},
        {Setting::RespondToMouse, "Input", "RespondToMouse", SettingKind::Flag},
        {Setting::RespondToKeyboard, "Input", "RespondToKeyboard", SettingKind::Flag},
        {Setting::AnimationStepSize, "Animation", "AnimationStepSize", SettingKind::WholeNumber},
        {Setting::TimerInterval, "Animation", "TimerInterval", SettingKind::WholeNumber},
        {Setting::Monitors, "Display", "Monitors", SettingKind::Text},
    };
    // Stops on a different length, since the loop uses one index for both arrays.
    ASSERT_EQ(std::size(expected), SettingsTable.size());
    for (std::size_t i = 0; i < SettingsTable.size(); ++i) {
        EXPECT_EQ(SettingsTable[i].setting, expected[i].setting) << i;
        EXPECT_STREQ(SettingsTable[i].section, expected[i].section) << i;
        EXPECT_STREQ(SettingsTable[i].key, expected[i].key) << i;
        EXPECT_EQ(SettingsTable[i].kind, expected[i].kind) << i;
        // Compares addresses: SettingInfo has to return the table's own entry, not a copy.
        EXPECT_EQ(&SettingInfo(expected[i].setting), &SettingsTable[i]) << i;
    }
}

TEST_F(SettingsSchemaTest, NoFileGivesEachReadersDefaults) {
    const TIniFile file(path());
    EXPECT_EQ(ReadNumber(file, Setting::BitmapXScaling, Reader::Dialog), 100);
    EXPECT_EQ(ReadNumber(file, Setting::BitmapYScaling, Reader::Dialog), 100);
    EXPECT_EQ(ReadText(file, Setting::BitmapFileName, Reader::Dialog), "quarn4.bmp");
    // The only default checked here that differs between the two readers: 90 for the dialog, 30
    // for the saver.
    EXPECT_EQ(ReadNumber(file, Setting::MouseSensitivity, Reader::Dialog), 90);
    EXPECT_TRUE(ReadFlag(file, Setting::RespondToMouse, Reader::Dialog));
    EXPECT_TRUE(ReadFlag(file, Setting::RespondToKeyboard, Reader::Dialog));
    EXPECT_EQ(ReadNumber(file, Setting::AnimationStepSize, Reader::Dialog), 1);
    EXPECT_EQ(ReadNumber(file, Setting::TimerInterval, Reader::Dialog), 10);

    EXPECT_EQ(ReadNumber(file, Setting::MouseSensitivity, Reader::Saver), 30);
    EXPECT_TRUE(ReadFlag(file, Setting::RespondToMouse, Reader::Saver));
    EXPECT_TRUE(ReadFlag(file, Setting::RespondToKeyboard, Reader::Saver));
    EXPECT_EQ(ReadText(file, Setting::BitmapFileName, Reader::Saver), "quarn4.bmp");
    EXPECT_EQ(ReadNumber(file, Setting::BitmapXScaling, Reader::Saver), 100);
    EXPECT_EQ(ReadNumber(file, Setting::BitmapYScaling, Reader::Saver), 100);
    EXPECT_EQ(ReadNumber(file, Setting::AnimationStepSize, Reader::Saver), 1);
    EXPECT_EQ(ReadNumber(file, Setting::TimerInterval, Reader::Saver), 10);
    // Opening and reading must not create the file.
    EXPECT_FALSE(fs::exists(path()));
}

// One stored text and what each reader makes of it. The cases use numbers and flags only, as the
// test reads whatever is not a flag with ReadNumber, which throws for a text setting.
struct StoredCase {
    const char* name;
    const char* file;
    Setting setting;
    int32_t dialog; // a flag as 1 or 0
    int32_t saver;
};

void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SettingsStored : public SettingsSchemaTest, public testing::WithParamInterface<StoredCase> {};

TEST_P(SettingsStored, ReadsAsHandWritten) {
    const StoredCase& c = GetParam();
    store(c.file);
    const TIniFile file(path());
    if (SettingInfo(c.setting).kind == SettingKind::Flag) {
        EXPECT_EQ(ReadFlag(file, c.setting, Reader::Dialog), c.dialog != 0);
        EXPECT_EQ(ReadFlag(file, c.setting, Reader::Saver), c.saver != 0);
    } else {
        EXPECT_EQ(ReadNumber(file, c.setting, Reader::Dialog), c.dialog);
        EXPECT_EQ(ReadNumber(file, c.setting, Reader::Saver), c.saver);
    }
}

// 0x5A and $5A are 5 x 16 + 10 = 90; the saver's column proves the parsing, because its default is
// 30 while the dialog's is 90 anyway. 25a and an empty value give the default, not the leading
// digits. 4294967396 is 2^32 + 100, so a wrapped result would be 100 like the default; 2147483648,
// which is 2^31, tells the two apart, as it would wrap to a negative number. 65626 fits in 32 bits
// and comes back uncut.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, SettingsStored,
    testing::Values(
        StoredCase{"hex_0x", "[Input]\nMouseSensitivity=0x5A\n", Setting::MouseSensitivity, 90, 90},
        StoredCase{"hex_0X", "[Input]\nMouseSensitivity=0X5a\n", Setting::MouseSensitivity, 90, 90},
        StoredCase{"hex_dollar", "[input]\nmousesensitivity = $5A\n", Setting::MouseSensitivity, 90,
                   90},
        StoredCase{"blank_before_digits", "[Animation]\nTimerInterval=\" 25\"\n",
                   Setting::TimerInterval, 25, 25},
        StoredCase{"letter_after_digits", "[Animation]\nTimerInterval=25a\n",
                   Setting::TimerInterval, 10, 10},
        StoredCase{"empty_step", "[Animation]\nAnimationStepSize=\n", Setting::AnimationStepSize, 1,
                   1},
        StoredCase{"flag_yes", "[Input]\nRespondToMouse=yes\n", Setting::RespondToMouse, 1, 1},
        StoredCase{"flag_0", "[Input]\nRespondToMouse=0\n", Setting::RespondToMouse, 0, 0},
        StoredCase{"flag_2", "[Input]\nRespondToKeyboard=2\n", Setting::RespondToKeyboard, 1, 1},
        StoredCase{"beyond_32_bits", "[Bitmap]\nBitmapXScaling=4294967396\n",
                   Setting::BitmapXScaling, 100, 100},
        StoredCase{"just_beyond_32_bits", "[Bitmap]\nBitmapXScaling=2147483648\n",
                   Setting::BitmapXScaling, 100, 100},
        StoredCase{"above_16_bits_in_full", "[Input]\nMouseSensitivity=65626\n",
                   Setting::MouseSensitivity, 65626, 65626},
        StoredCase{"wrong_section", "[Bitmap]\nMouseSensitivity=50\n", Setting::MouseSensitivity,
                   90, 30}),
    [](const testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

struct MonitorsCase {
    const char* name;
    const char* file;
    bool all;
};

class MonitorsChoice : public SettingsSchemaTest,
                       public testing::WithParamInterface<MonitorsCase> {};

TEST_P(MonitorsChoice, OnlyAllInAnyCaseHoldsEveryMonitor) {
    store(GetParam().file);
    EXPECT_EQ(ReadSpanAllMonitors(TIniFile(path())), GetParam().all);
}

// The whole value has to match, so Allx fails, while letter case, blanks around it and quotes do
// not matter. An absent key, an empty file and the right key in the wrong section all mean false.
INSTANTIATE_TEST_SUITE_P(
    Values, MonitorsChoice,
    testing::Values(MonitorsCase{"All", "[Display]\nMonitors=All\n", true},
                    MonitorsCase{"all_lower", "[display]\nmonitors=all\n", true},
                    MonitorsCase{"ALL_upper_with_blanks", "[Display]\nMonitors = ALL \n", true},
                    MonitorsCase{"quoted", "[Display]\nMonitors=\"aLl\"\n", true},
                    MonitorsCase{"Primary", "[Display]\nMonitors=Primary\n", false},
                    MonitorsCase{"empty", "[Display]\nMonitors=\n", false},
                    MonitorsCase{"missing_key", "[Display]\nOther=All\n", false},
                    MonitorsCase{"missing_file", "", false},
                    MonitorsCase{"longer", "[Display]\nMonitors=Allx\n", false},
                    MonitorsCase{"a_number", "[Display]\nMonitors=2\n", false},
                    MonitorsCase{"wrong_section", "[Input]\nMonitors=All\n", false}),
    [](const testing::TestParamInfo<MonitorsCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsSchemaTest, FirstWriteOfAllEightMakesTheThreeSections) {
    // No file exists yet, so the first write makes it. Sections follow in the order they are first
    // written, with a blank line between them, and a true flag is stored as 1. Monitors is not
    // written, so no Display section appears.
    TIniFile file(path());
    WriteNumber(file, Setting::BitmapXScaling, 100);
    WriteNumber(file, Setting::BitmapYScaling, 100);
    WriteText(file, Setting::BitmapFileName, "quarn4.bmp");
    WriteNumber(file, Setting::MouseSensitivity, 90);
    WriteFlag(file, Setting::RespondToMouse, true);
    WriteFlag(file, Setting::RespondToKeyboard, true);
    WriteNumber(file, Setting::AnimationStepSize, 1);
    WriteNumber(file, Setting::TimerInterval, 10);
    // Read while the TIniFile is still alive, so the writes may not wait for its destructor.
    EXPECT_EQ(stored(), "[Bitmap]\nBitmapXScaling=100\nBitmapYScaling=100\n"
                        "BitmapFileName=quarn4.bmp\n\n"
                        "[Input]\nMouseSensitivity=90\nRespondToMouse=1\nRespondToKeyboard=1\n\n"
                        "[Animation]\nAnimationStepSize=1\nTimerInterval=10\n");
}

TEST_F(SettingsSchemaTest, WritingKeepsEverythingElse) {
    const std::string before = "; my saver\r\n"
                               "[Other]\r\nBitmapXScaling=5\r\n\r\n"
                               "[bitmap]\r\nbitmapxscaling = 50 ; half\r\nMine=yes\r\n\r\n"
                               "[Input]\r\nRespondToMouse=0\r\n";
    store(before);
    TIniFile file(path());
    // Lands in [bitmap], as names match in any case, and not in [Other], which has the same key.
    // The value is replaced together with the note behind it, while the key's spelling and the
    // blanks around the equals sign stay.
    WriteNumber(file, Setting::BitmapXScaling, -5);
    // The key is new, so it goes after the section's last entry and before the blank line, with
    // the line ends the file already uses.
    WriteText(file, Setting::BitmapFileName, "pic.bmp");
    WriteFlag(file, Setting::RespondToMouse, true);
    WriteFlag(file, Setting::RespondToKeyboard, false);
    // Neither key nor section is there yet, so [Animation] is added at the end after a blank line.
    WriteNumber(file, Setting::TimerInterval, 250);
    EXPECT_EQ(stored(), "; my saver\r\n"
                        "[Other]\r\nBitmapXScaling=5\r\n\r\n"
                        "[bitmap]\r\nbitmapxscaling = -5\r\nMine=yes\r\n"
                        "BitmapFileName=pic.bmp\r\n\r\n"
                        "[Input]\r\nRespondToMouse=1\r\nRespondToKeyboard=0\r\n\r\n"
                        "[Animation]\r\nTimerInterval=250\r\n");
    // The sign survives storing and reading; no bound is applied at this level.
    EXPECT_EQ(ReadNumber(file, Setting::BitmapXScaling, Reader::Saver), -5);
    EXPECT_EQ(ReadText(file, Setting::BitmapFileName, Reader::Saver), "pic.bmp");
    EXPECT_FALSE(ReadFlag(file, Setting::RespondToKeyboard, Reader::Dialog));
}

TEST_F(SettingsSchemaTest, RefusedWriteNamesTheFile) {
    // Nothing creates this directory, so the write cannot succeed. The three-argument form is
    // simply told that it is writable and keeps the path there.
    const std::string dir = dir_ + "missing/";
    TIniFile file(SettingsFilePath(dir, true, ""));
    try {
        WriteNumber(file, Setting::BitmapXScaling, 100);
        // Reached only when nothing was thrown; without it a silent success would pass.
        FAIL() << "the write was not refused";
    } catch (const EIniFileException& error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + dir + "kelvaro.ini");
    }
}

TEST_F(SettingsSchemaTest, ASettingOfAnotherKindIsAFault) {
    TIniFile file(path());
    // Each of the six functions gets a setting of another kind. The refusal has to come before any
    // output, or the last check would find a file.
    EXPECT_THROW(ReadNumber(file, Setting::BitmapFileName, Reader::Dialog), std::logic_error);
    EXPECT_THROW(ReadFlag(file, Setting::TimerInterval, Reader::Saver), std::logic_error);
    EXPECT_THROW(ReadText(file, Setting::RespondToMouse, Reader::Dialog), std::logic_error);
    EXPECT_THROW(WriteNumber(file, Setting::RespondToMouse, 1), std::logic_error);
    EXPECT_THROW(WriteFlag(file, Setting::BitmapFileName, true), std::logic_error);
    EXPECT_THROW(WriteText(file, Setting::MouseSensitivity, "1"), std::logic_error);
    EXPECT_FALSE(fs::exists(path()));
}

} // namespace
