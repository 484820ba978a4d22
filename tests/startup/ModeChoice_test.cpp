/*
 * Feeds made-up command lines to the startup code and checks how they split into words and whether
 * the first word asks for the dialog.
 */
#include "platform/System.h"
#include "startup/Startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Line {
    std::vector<std::string> args;
    bool dialog;
};

// The program sees the command line as one text split at characters 0 to 32.
bool dialogFor(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>("kelvaro")};
    for (std::string& arg : args) {
        // These pointers end with this call, yet a later test uses ParamStr after it returns, so
        // SetCommandLine must not keep them.
        argv.push_back(arg.data());
    }
    SetCommandLine(static_cast<int>(argv.size()), argv.data());
    return ConfigurationModeRequested();
}

TEST(ModeChoice, OnlyAFirstWordOfSlashCInEitherCaseOpensTheDialog) {
    const std::vector<Line> lines{
        {{}, false},           {{"   \t  "}, false},
        {{"/c"}, true},        {{"/C"}, true},
        {{"  \t/C"}, true},    {{"/C", "/S"}, true},
        {{"/C /S"}, true},     {{"\x01/C\x1f"}, true},
        {{"/S"}, false},       {{"/C:123"}, false},
        {{"/CX"}, false},      {{"C"}, false},
        {{"-c"}, false},       {{"/S", "/C"}, false},
        {{"\xc3\xa7"}, false}, {{"/\xc3\x87"}, false}, // only a to z are upper-cased
    };
    for (const Line& line : lines) {
        std::string shown;
        for (const std::string& arg : line.args) {
            shown += "[" + arg + "]";
        }
        EXPECT_EQ(dialogFor(line.args), line.dialog) << shown;
    }
}

TEST(ModeChoice, WordsSplitAtEveryControlCharacterAndBlank) {
    std::string all;
    for (int c = 1; c <= 32; ++c) {
        all.push_back(static_cast<char>(c));
    }
    dialogFor({"a" + all + "b", "c"});
    EXPECT_EQ(ParamCount(), 3);
    EXPECT_EQ(ParamStr(1), "a");
    EXPECT_EQ(ParamStr(2), "b");
    EXPECT_EQ(ParamStr(3), "c");
    EXPECT_EQ(ParamStr(4), "");
    // The backtick and the brace are the neighbours of a and z in ASCII, so a range one too wide
    // shows.
    EXPECT_EQ(UpperCase("a/z\xe4{`"), "A/Z\xe4{`");
}

TEST(ModeChoice, ALongBinaryCommandLineIsHarmless) {
    std::string junk;
    for (int i = 0; i < 1 << 20; ++i) {
        // The values run from 1 to 255 and never reach 0, which would end the argument early. The
        // first word starts with "&" (1 + 37 = 38).
        junk.push_back(static_cast<char>(1 + (i * 37) % 255));
    }
    EXPECT_FALSE(dialogFor({junk}));
    EXPECT_TRUE(dialogFor({"/c", junk}));
}

} // namespace
