/*
 * Feeds word lists to ParseIdleOptions and checks which side of the returned variant comes back:
 * IdleOptions with its values and defaults, or an OptionsError with a message. Tables hold the
 * good and the bad command lines, and the usage text is checked for the defaults it states. The
 * words are the arguments alone, without a program name in front.
 */
#include "idle/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One accepted command line and the values it must give; options the line leaves out are listed
// with their defaults, 300 seconds and an empty saver.
struct Good {
    std::vector<std::string> words;
    int afterSeconds;
    std::string saver;
    bool verbose;
};

TEST(IdleOptions, ValidCommandLinesGiveTheirValuesAndTheDefaultsForTheRest) {
    // 1 and 86400 are the ends of the accepted range. An option that needs a value takes the next
    // word whatever it looks like, so "--saver" "--after" gives a saver named "--after". When an
    // option is repeated the last one counts: 5 and then 9 gives 9.
    const std::vector<Good> lines{
        {{}, 300, "", false},
        {{"--after", "2"}, 2, "", false},
        {{"--after=60"}, 60, "", false},
        {{"--after", "86400"}, 86400, "", false},
        {{"--after", "1"}, 1, "", false},
        {{"--after", "007"}, 7, "", false},
        {{"--saver", "/opt/k/kelvaro"}, 300, "/opt/k/kelvaro", false},
        {{"--saver=relative path"}, 300, "relative path", false},
        {{"--saver", "--after"}, 300, "--after", false},
        {{"--verbose", "--after", "5", "--saver", "s"}, 5, "s", true},
        {{"-v"}, 300, "", true},
        {{"--after", "5", "--after", "9"}, 9, "", false},
    };
    for (const Good& line : lines) {
        auto parsed = ParseIdleOptions(line.words);
        // The message after the assertion is evaluated only when it fails, so std::get finds an
        // OptionsError there and does not throw.
        ASSERT_TRUE(std::holds_alternative<IdleOptions>(parsed))
            << ::testing::PrintToString(line.words) << ": "
            << std::get<OptionsError>(parsed).message;
        const IdleOptions& options = std::get<IdleOptions>(parsed);
        EXPECT_EQ(options.afterSeconds, line.afterSeconds) << ::testing::PrintToString(line.words);
        EXPECT_EQ(options.saver, line.saver) << ::testing::PrintToString(line.words);
        EXPECT_EQ(options.verbose, line.verbose) << ::testing::PrintToString(line.words);
        EXPECT_FALSE(options.help);
        EXPECT_FALSE(options.autostart);
    }
    // Good has no field for autostart, so this line is checked on its own, together with a value
    // given before it.
    auto parsed = ParseIdleOptions({"--after", "60", "--autostart"});
    ASSERT_TRUE(std::holds_alternative<IdleOptions>(parsed));
    EXPECT_TRUE(std::get<IdleOptions>(parsed).autostart);
    EXPECT_EQ(std::get<IdleOptions>(parsed).afterSeconds, 60);
}

TEST(IdleOptions, HelpIsAskedForInEitherSpellingAndSaysTheDefaults) {
    for (const char* word : {"--help", "-h"}) {
        // The help word comes last, which shows that it is still seen after another option has
        // been read.
        auto parsed = ParseIdleOptions({"--after", "3", word});
        ASSERT_TRUE(std::holds_alternative<IdleOptions>(parsed)) << word;
        EXPECT_TRUE(std::get<IdleOptions>(parsed).help) << word;
    }
    const std::string usage = IdleUsage();
    EXPECT_NE(usage.find("kelvaro-idle [--after SECONDS] [--saver PATH]"), std::string::npos);
    EXPECT_NE(usage.find("default 300"), std::string::npos);
    EXPECT_NE(usage.find("the kelvaro beside this program"), std::string::npos);
}

struct Bad {
    std::vector<std::string> words;
    std::string says; // a part of the one line on stderr
};

TEST(IdleOptions, BadCommandLinesAreOneLineNamingTheFault) {
    // An empty value counts as given: "--after=" complains about "" while a bare "--after" says
    // that a value is missing. 0 and 86401 lie just outside the range, and the twenty nines do not
    // fit in 64 bits, yet must be quoted back unchanged.
    const std::vector<Bad> lines{
        {{"--after"}, "--after needs a value"},
        {{"--saver"}, "--saver needs a value"},
        {{"--after", "0"}, "not \"0\""},
        {{"--after", "-5"}, "not \"-5\""},
        {{"--after", "+5"}, "not \"+5\""},
        {{"--after", "5s"}, "not \"5s\""},
        {{"--after", " 5"}, "not \" 5\""},
        {{"--after", "2.5"}, "not \"2.5\""},
        {{"--after", ""}, "not \"\""},
        {{"--after", "86401"}, "not \"86401\""},
        {{"--after", "99999999999999999999"}, "not \"99999999999999999999\""},
        {{"--after="}, "not \"\""},
        {{"--saver="}, "--saver needs a path"},
        {{"--saver", ""}, "--saver needs a path"},
        {{"--verbose=yes"}, "--verbose takes no value"},
        {{"--help=1"}, "--help takes no value"},
        {{"--autostart=yes"}, "--autostart takes no value"},
        {{"--idle", "5"}, "unknown argument \"--idle\""},
        {{"-after", "5"}, "unknown argument \"-after\""},
        {{"300"}, "unknown argument \"300\""},
        {{"/S"}, "unknown argument \"/S\""},
        {{"--after", "5", "extra"}, "unknown argument \"extra\""},
    };
    for (const Bad& line : lines) {
        auto parsed = ParseIdleOptions(line.words);
        ASSERT_TRUE(std::holds_alternative<OptionsError>(parsed))
            << ::testing::PrintToString(line.words);
        const std::string& message = std::get<OptionsError>(parsed).message;
        // Just a part is compared, so the rest of the wording may change without touching the
        // table.
        EXPECT_NE(message.find(line.says), std::string::npos)
            << ::testing::PrintToString(line.words) << ": " << message;
        EXPECT_TRUE(message.starts_with("kelvaro-idle: ")) << message;
        // The message must not even end in a newline.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

} // namespace
