/*
 * Checks reading and writing of settings through TIniFile against a real file in a temporary
 * directory. The fixture writes raw text with store() or storeValue() and reads it back with
 * stored(), so the parsing and the written layout are each checked without relying on the other.
 * Two value tables drive the integer and flag tests, where a text that is no number must yield the
 * caller's default. The last tests cover refused writes, which must raise an error and leave the
 * old content whole.
 */
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/profile/Profile.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class IniFileTest : public testing::Test {
protected:
    // A failed ASSERT returns from store() alone; the calling test is marked failed but goes on.
    void store(const std::string& content) { ASSERT_TRUE(writeFileText(path_, content)); }
    // A file that cannot be read gives an empty text, so this cannot tell a missing file from an
    // empty one; tests that care ask fs::exists.
    std::string stored() const { return readFileText(path_).value_or(""); }
    // The file with one key whose value is written exactly as given.
    void storeValue(const std::string& raw) { store("[S]\nK=" + raw + "\n"); }

    // Must stay declared before dir_ and path_, which are initialised from it in order of
    // declaration.
    TempDir temp_{"inifile-"};
    std::string dir_ = temp_.path();
    std::string path_ = temp_.file("kelvaro.ini");
};

// Neither the constructor nor a read of a missing key may create the file or its directory.
TEST_F(IniFileTest, CreatingTouchesNoFile) {
    const TIniFile file(dir_ + "/none/kelvaro.ini");
    EXPECT_EQ(file.FileName(), dir_ + "/none/kelvaro.ini");
    EXPECT_EQ(file.ReadString("S", "K", "def"), "def");
    EXPECT_FALSE(fs::exists(dir_ + "/none"));
    const TIniFile here(path_);
    EXPECT_FALSE(fs::exists(path_));
}

// One stored text, the default passed to the read and the number that must come back. The default
// 77 in the table differs from each parsed result, so falling back is always visible.
struct IntegerCase {
    const char* stored; // nullptr: no such key
    int32_t def;
    int32_t expected;
};

class IniFileInteger : public IniFileTest, public testing::WithParamInterface<IntegerCase> {};

TEST_P(IniFileInteger, ReadsByTheNumberRule) {
    const IntegerCase& c = GetParam();
    // For nullptr nothing is written at all, so this case reads from a file that does not exist.
    if (c.stored != nullptr) {
        storeValue(c.stored);
    }
    EXPECT_EQ(TIniFile(path_).ReadInteger("S", "K", c.def), c.expected)
        << (c.stored != nullptr ? c.stored : "(missing)");
}

// Hexadecimal fills 32 bits, so 0xFFFFFFFF reads as -1, while 0x100000000 needs a 33rd bit and
// gives the default. A leading zero does not mean octal: 090 is 90. 65626 is 65536 + 90, so
// cutting it to 16 bits would show up as 90.
INSTANTIATE_TEST_SUITE_P(
    Values, IniFileInteger,
    testing::Values(
        IntegerCase{nullptr, 77, 77}, IntegerCase{"", 77, 77}, IntegerCase{"90", 77, 90},
        IntegerCase{"-90", 77, -90}, IntegerCase{"+90", 77, 90}, IntegerCase{"090", 77, 90},
        IntegerCase{"0x5A", 77, 90}, IntegerCase{"0X5a", 77, 90}, IntegerCase{"$5A", 77, 90},
        IntegerCase{"0xFFFFFFFF", 77, -1}, IntegerCase{"0x100000000", 77, 77},
        IntegerCase{"0x", 77, 77}, IntegerCase{"0x-5", 77, 77}, IntegerCase{"0x$5", 77, 77},
        IntegerCase{"00x5", 77, 77}, IntegerCase{"-0x5", 77, 77}, IntegerCase{"x5", 77, 77},
        IntegerCase{"1x5", 77, 77},
        // The file's own blanks around a value are not part of it; quotes keep them.
        IntegerCase{"  12", 77, 12}, IntegerCase{"\" 12\"", 77, 12}, IntegerCase{"\"12 \"", 77, 77},
        IntegerCase{"\" 0x5A\"", 77, 77}, IntegerCase{"12a", 77, 77}, IntegerCase{"12 a", 77, 77},
        IntegerCase{"2147483647", 77, INT32_MAX}, IntegerCase{"2147483648", 77, 77},
        IntegerCase{"-2147483648", 77, INT32_MIN}, IntegerCase{"-2147483649", 77, 77},
        IntegerCase{"65626", 77, 65626}, IntegerCase{"yes", 77, 77}));

// Each text is read with both defaults. Equal results mean that the text decided; results that
// follow the default, as for "yes", mean that it was not taken as a number.
struct FlagCase {
    const char* stored; // nullptr: no such key
    bool expectedWithTrue;
    bool expectedWithFalse;
};

class IniFileFlag : public IniFileTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(IniFileFlag, IsTrueWhenTheNumberIsNotZero) {
    const FlagCase& c = GetParam();
    if (c.stored != nullptr) {
        storeValue(c.stored);
    }
    const TIniFile file(path_);
    EXPECT_EQ(file.ReadBool("S", "K", true), c.expectedWithTrue);
    EXPECT_EQ(file.ReadBool("S", "K", false), c.expectedWithFalse);
}

INSTANTIATE_TEST_SUITE_P(Values, IniFileFlag,
                         testing::Values(FlagCase{nullptr, true, false}, FlagCase{"", true, false},
                                         FlagCase{"0", false, false}, FlagCase{"1", true, true},
                                         FlagCase{"2", true, true}, FlagCase{"-1", true, true},
                                         FlagCase{"0x0", false, false}, FlagCase{"$10", true, true},
                                         FlagCase{"yes", true, false},
                                         FlagCase{"true", true, false},
                                         FlagCase{"0 ", false, false}));

// A key stored with an empty value counts as present and gives "", not the default; a missing key
// or section gives the default.
TEST_F(IniFileTest, ReadsTexts) {
    const TIniFile file(path_);
    EXPECT_EQ(file.ReadString("S", "K", "def"), "def");
    storeValue("");
    EXPECT_EQ(file.ReadString("S", "K", "def"), "");
    EXPECT_EQ(file.ReadString("S", "Other", "def"), "def");
    EXPECT_EQ(file.ReadString("T", "K", "def"), "def");
    // Texts are cut to 255 characters, and the next read shows that the default is cut in the same
    // way.
    storeValue(std::string(300, 'n'));
    EXPECT_EQ(file.ReadString("S", "K", "def"), std::string(255, 'n'));
    EXPECT_EQ(file.ReadString("S", "Other", std::string(300, 'd')), std::string(255, 'd'));
}

// Fixes the exact layout: keys in the order written, a blank line between sections, flags as 1 and
// 0.
TEST_F(IniFileTest, WritesNumbersAndFlagsAsPlainText) {
    TIniFile file(path_);
    file.WriteInteger("Bitmap", "Zero", 0);
    file.WriteInteger("Bitmap", "Negative", -32768);
    file.WriteInteger("Bitmap", "Low", INT32_MIN);
    file.WriteBool("Input", "Yes", true);
    file.WriteBool("Input", "No", false);
    // Blanks around a bare value are dropped on reading, so the writer has to add quotes to keep
    // these.
    file.WriteString("Input", "Text", " padded ");
    EXPECT_EQ(stored(), "[Bitmap]\nZero=0\nNegative=-32768\nLow=-2147483648\n\n"
                        "[Input]\nYes=1\nNo=0\nText=\" padded \"\n");
    EXPECT_EQ(file.ReadInteger("Bitmap", "Low", 0), INT32_MIN);
    EXPECT_TRUE(file.ReadBool("Input", "Yes", false));
    EXPECT_FALSE(file.ReadBool("Input", "No", true));
    EXPECT_EQ(file.ReadString("Input", "Text", ""), " padded ");
}

// Two objects on one path must see each other's writes, and also changes made to the file
// directly, including its removal.
TEST_F(IniFileTest, NothingIsCached) {
    TIniFile writer(path_);
    const TIniFile reader(path_);
    EXPECT_EQ(reader.ReadInteger("S", "K", 5), 5);
    writer.WriteInteger("S", "K", 6);
    EXPECT_EQ(reader.ReadInteger("S", "K", 5), 6);
    storeValue("7");
    EXPECT_EQ(reader.ReadInteger("S", "K", 5), 7);
    fs::remove(path_);
    EXPECT_EQ(reader.ReadInteger("S", "K", 5), 5);
}

// Runs a write that must raise EIniFileException naming the file as the object knows it. FAIL()
// only returns from this helper, so the caller's later steps, such as clearing a write fault,
// still run.
void expectRefused(TIniFile& file, const std::function<void()>& write) {
    try {
        write();
        FAIL() << "the write was not refused";
    } catch (const EIniFileException& error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + file.FileName());
    }
}

TEST_F(IniFileTest, RefusedWritesRaiseWithTheFullPath) {
    TIniFile nowhere(dir_ + "/missing/kelvaro.ini");
    expectRefused(nowhere, [&] { nowhere.WriteString("S", "K", "v"); });
    expectRefused(nowhere, [&] { nowhere.WriteInteger("S", "K", 1); });
    expectRefused(nowhere, [&] { nowhere.WriteBool("S", "K", true); });
    EXPECT_FALSE(fs::exists(dir_ + "/missing"));

    store("[S]\nA=1\nK=2\n");
    TIniFile file(path_);
    // Written as it stands, the line break would turn the rest of the value into a second line,
    // A=3. The write is refused whole, and K keeps its old value.
    expectRefused(file, [&] { file.WriteString("S", "K", "x\nA=3"); });
    EXPECT_EQ(stored(), "[S]\nA=1\nK=2\n");

    // The fault stays in force until it is set back to 0 below; left on, it would also fail the
    // later write that must succeed.
    SetProfileWriteFault(ProfileWriteStep::Flush, ENOSPC);
    expectRefused(file, [&] { file.WriteInteger("S", "K", 3); });
    SetProfileWriteFault(ProfileWriteStep::Flush, 0);
    EXPECT_EQ(stored(), "[S]\nA=1\nK=2\n");
    file.WriteInteger("S", "K", 3);
    EXPECT_EQ(stored(), "[S]\nA=1\nK=3\n");
}

} // namespace
