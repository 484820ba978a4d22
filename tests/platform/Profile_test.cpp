/*
 * Exercises reading one value from an ini-style settings file with ReadProfileValue and changing
 * one with WriteProfileValue, always on real files in a fresh temporary directory. Two tables
 * drive the layout rules: read rows pair a file text with the value expected, edit rows pair a
 * file text with the exact bytes expected after one write. Single tests then cover odd paths,
 * large and binary input, permissions and symbolic links. The last suite makes a chosen step of
 * the write fail and checks that the old file survives. Directory listings after writes show
 * whether a temporary file was left behind.
 */
#include "platform/profile/Profile.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "support/TestName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ASSERT_TRUE returns from this helper alone, so a test goes on after a failed write, though it is
// still marked as failed. The macro also forces the return type to be void.
void writeFile(const std::string& path, const std::string& content) {
    ASSERT_TRUE(writeFileText(path, content)) << path;
}

// A file that cannot be read gives the same empty text as an empty file, so tests that must tell
// the two apart also look at the directory listing.
std::string readFile(const std::string& path) {
    return readFileText(path).value_or("");
}

// Hidden names are listed too, so a temporary file left by a write shows up whatever it is called.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // The order of directory_iterator is unspecified; sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Makes line ends and NULs visible in failure messages, so that CR, LF and CRLF can be told apart.
// Other bytes, the backslash included, pass through as they are.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    return out;
}

// Repeats a whole string, which the std::string fill constructor cannot do for a character of
// several bytes such as "\xC3\xA9". A count of zero or less gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// ---- Reading ----

struct ReadCase {
    // Becomes part of the test's name through testName. googletest needs these to be unique within
    // one instantiation, so two rows must not share a name.
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    // An empty string means the key is there with nothing after the equals sign; nullopt means the
    // key was not found. The rows "empty value is present" and "missing section" rest on this
    // difference.
    std::optional<std::string> value;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type. Without it a failing row would be shown as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValueAsHandEditorsExpect) {
    const ReadCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("k.ini"), c.file);
    EXPECT_EQ(ReadProfileValue(dir.file("k.ini"), c.section, c.key), c.value) << escaped(c.file);
}

using namespace std::string_literals;

// Names are matched after trimming, ignoring case and cutting to 127 characters: 127 times 's'
// plus "file" equals 127 times 's' plus "lookup", while two names that differ in character 127
// stay distinct. Values are cut to 255 characters, not bytes, so 300 two-byte characters give 255
// of them, 510 bytes. Rows with a NUL need the s suffix, since a plain literal would end at the
// first NUL. The UTF-8 key is split before "e" because a hex escape would otherwise take that
// letter as another digit.
INSTANTIATE_TEST_SUITE_P(
    Layout, ProfileRead,
    testing::Values(
        ReadCase{"plain", "[Input]\nMouseSensitivity=50\n", "Input", "MouseSensitivity", "50"},
        ReadCase{"names ignore case", "[iNPUT]\nmousesensitivity=50\n", "Input", "MouseSensitivity",
                 "50"},
        ReadCase{"lookup names ignore case", "[Input]\nMouseSensitivity=50\n", "INPUT",
                 "mousesensitivity", "50"},
        ReadCase{"blanks and tabs around everything", " \t[ \tInput\t ] \n \tKey \t=\t 5 0 \t\n",
                 "Input", "Key", "5 0"},
        ReadCase{"lookup names are trimmed", "[Input]\nKey=1\n", " Input\t", "\tKey ", "1"},
        ReadCase{"double quotes", "[S]\nK=\"  a b  \"\n", "S", "K", "  a b  "},
        ReadCase{"single quotes", "[S]\nK='x'\n", "S", "K", "x"},
        ReadCase{"only one pair of quotes", "[S]\nK=\"\"x\"\"\n", "S", "K", "\"x\""},
        ReadCase{"unmatched quotes stay", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
        ReadCase{"a lone quote stays", "[S]\nK=\"\n", "S", "K", "\""},
        ReadCase{"empty quotes", "[S]\nK=\"\"\n", "S", "K", ""},
        ReadCase{"empty value is present", "[S]\nK=\nL=2\n", "S", "K", ""},
        ReadCase{"blank value is present", "[S]\nK= \t \n", "S", "K", ""},
        ReadCase{"equals sign inside the value", "[S]\nK=a=b\n", "S", "K", "a=b"},
        ReadCase{"no comments after a value", "[S]\nK=a ;b\n", "S", "K", "a ;b"},
        ReadCase{"comment line", "[S]\n;K=1\n  ; K=2\nK=3\n", "S", "K", "3"},
        ReadCase{"commented-out key only", "[S]\n;K=1\n", "S", "K", std::nullopt},
        ReadCase{"commented-out section", ";[S]\nK=1\n", "S", "K", std::nullopt},
        ReadCase{"first of two keys", "[S]\nK=1\nk=2\n", "S", "K", "1"},
        ReadCase{"first of two sections", "[S]\nA=1\n[T]\nB=2\n[s]\nA=3\nC=4\n", "S", "A", "1"},
        ReadCase{"keys of a repeated section do not count", "[S]\nA=1\n[T]\n[S]\nC=4\n", "S", "C",
                 std::nullopt},
        ReadCase{"a section repeated at once", "[S]\n[S]\nA=1\n", "S", "A", std::nullopt},
        ReadCase{"lines before the first section", "K=1\n[S]\n", "S", "K", std::nullopt},
        ReadCase{"lines without equals sign", "[S]\nK\nK 5\nK=5\n", "S", "K", "5"},
        ReadCase{"unclosed header is ignored", "[S]\n[T\nK=5\n", "S", "K", "5"},
        ReadCase{"unclosed header names no section", "[S]\n[T\nK=5\n", "T", "K", std::nullopt},
        ReadCase{"unclosed header is no key", "[S]\n[K=5\n", "S", "[K", std::nullopt},
        ReadCase{"text after a header", "[S] junk\nK=5\n", "S", "K", "5"},
        ReadCase{"key of another section", "[S]\nA=1\n[T]\nK=2\n", "S", "K", std::nullopt},
        ReadCase{"missing section", "[S]\nK=1\n", "T", "K", std::nullopt},
        ReadCase{"empty key name is no key", "[S]\n=1\n", "S", "", std::nullopt},
        ReadCase{"CRLF", "[A]\r\nX=1\r\n[S]\r\nK=2\r\n", "S", "K", "2"},
        ReadCase{"CR", "[A]\rX=1\r[S]\rK=2\r", "S", "K", "2"},
        ReadCase{"mixed line ends", "[A]\r\nX=1\r[S]\nK=2\r\n", "S", "K", "2"},
        ReadCase{"blank lines of every kind", "\r\n\r\r\n\n[S]\r\r\nK=2", "S", "K", "2"},
        ReadCase{"no line end at the end", "[S]\nK=2", "S", "K", "2"},
        ReadCase{"byte order mark", "\xEF\xBB\xBF[S]\nK=2\n", "S", "K", "2"},
        ReadCase{"UTF-8 names and values",
                 "[Bild]\nGr\xC3\xB6\xC3\x9F"
                 "e=\xC3\xA9t\xC3\xA9\n",
                 "Bild",
                 "Gr\xC3\xB6\xC3\x9F"
                 "e",
                 "\xC3\xA9t\xC3\xA9"},
        ReadCase{"NUL inside a value", "[S]\nK=a\0b\nL=2\n"s, "S", "K", "a\0b"s},
        ReadCase{"NUL in another line", "[S]\n\0\0=\0\nL=2\n"s, "S", "L", "2"},
        ReadCase{"empty file", "", "S", "K", std::nullopt},
        ReadCase{"value cut to 255 characters", "[S]\nK=" + std::string(300, 'a') + "\n", "S", "K",
                 std::string(255, 'a')},
        ReadCase{"cut never splits a character", "[S]\nK=" + repeated("\xC3\xA9", 300) + "\n", "S",
                 "K", repeated("\xC3\xA9", 255)},
        ReadCase{"names cut to 127 characters",
                 "[" + std::string(127, 's') + "file]\n" + std::string(127, 'k') + "file=1\n",
                 std::string(127, 's') + "lookup", std::string(127, 'k') + "lookup", "1"},
        ReadCase{"names of 127 characters are whole", "[S]\n" + std::string(126, 'k') + "a=1\n",
                 "S", std::string(126, 'k') + "b", std::nullopt}),
    [](const auto& info) { return testName(info.param.name); });

TEST(ProfileReadFiles, MissingOrOddFilesCountAsMissing) {
    TempDir dir;
    EXPECT_EQ(ReadProfileValue(dir.file("none.ini"), "S", "K"), std::nullopt);
    EXPECT_EQ(ReadProfileValue(dir.file("no/such/dir.ini"), "S", "K"), std::nullopt);
    // This is the directory itself. On POSIX systems open can succeed on a directory for reading
    // and fail at the first read, so a check of the open alone would not be enough.
    EXPECT_EQ(ReadProfileValue(dir.path(), "S", "K"), std::nullopt);
    EXPECT_EQ(ReadProfileValue("", "S", "K"), std::nullopt);
    // A FIFO must not block the reader waiting for a writer.
    ASSERT_EQ(mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
    EXPECT_EQ(ReadProfileValue(dir.file("fifo.ini"), "S", "K"), std::nullopt);
}

TEST(ProfileReadFiles, BinaryFileReadsWithoutHarm) {
    TempDir dir;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string junk(1 << 20, '\0');
    for (char& c : junk) {
        c = static_cast<char>(random());
    }
    // The line break in front puts the header at the start of a line whatever byte the junk ends
    // with, and the one after "found" keeps the second block of junk out of the value.
    writeFile(dir.file("k.ini"), junk + "\n[Kelvaro Test]\nTheKey=found\n" + junk);
    EXPECT_EQ(ReadProfileValue(dir.file("k.ini"), "Kelvaro Test", "TheKey"), "found");
    EXPECT_EQ(ReadProfileValue(dir.file("k.ini"), "Kelvaro Test", "Other"), std::nullopt);
    writeFile(dir.file("j.ini"), junk);
    EXPECT_EQ(ReadProfileValue(dir.file("j.ini"), "Kelvaro Test", "TheKey"), std::nullopt);
    EXPECT_EQ(WriteProfileValue(dir.file("j.ini"), "Kelvaro Test", "TheKey", "v"), 0);
    // The new section has to go behind the junk, with each old byte still in place, even where the
    // junk happens to contain line ends, quotes or brackets.
    EXPECT_TRUE(readFile(dir.file("j.ini")).starts_with(junk));
    EXPECT_EQ(ReadProfileValue(dir.file("j.ini"), "Kelvaro Test", "TheKey"), "v");
}

TEST(ProfileReadFiles, HugeFileAndLongLines) {
    TempDir dir;
    std::string content = "[S]\n";
    // A line of this length without an equals sign is no key, and must neither end the section nor
    // hide the keys after it.
    content += std::string(200000, 'x') + "\n";
    content += "Long=" + std::string(150000, 'v') + "\n";
    for (int i = 0; i < 1000000; ++i) {
        content += "Key" + std::to_string(i) + "=v\n";
    }
    content += "[T]\nLast=end";
    // Guards the test's own premise: the million key lines alone come to 11,888,890 bytes, above
    // the 10,485,760 asked for here.
    ASSERT_GT(content.size(), 10u << 20);
    writeFile(dir.file("k.ini"), content);
    EXPECT_EQ(ReadProfileValue(dir.file("k.ini"), "T", "Last"), "end");
    EXPECT_EQ(ReadProfileValue(dir.file("k.ini"), "S", "Key999999"), "v");
    // The stored line holds 150000 characters; the reader hands back the first 255.
    EXPECT_EQ(ReadProfileValue(dir.file("k.ini"), "S", "Long"), std::string(255, 'v'));

    // The key sits in the middle of the file and its value grows from one byte to three, so
    // everything behind it has to move by two bytes without loss.
    ASSERT_EQ(WriteProfileValue(dir.file("k.ini"), "S", "Key500000", "new"), 0);
    std::string expected = content;
    // The leading line break, the nine characters of "Key500000" and the equals sign make 11, so
    // this is the offset of the old value "v".
    const std::size_t at = expected.find("\nKey500000=v\n") + 11;
    expected.replace(at, 1, "new");
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of more than ten
    // megabytes.
    EXPECT_TRUE(readFile(dir.file("k.ini")) == expected);
}

// ---- Writing ----

struct EditCase {
    const char* name;
    std::optional<std::string> before; // nothing: no file yet
    std::string section;
    std::string key;
    std::string value;
    // The whole file after the write, byte for byte, so a changed line end or a lost blank
    // elsewhere fails the row.
    std::string after;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileEdit : public testing::TestWithParam<EditCase> {};

// Each row makes one write and checks it three ways: the exact text, the value read back through
// the same names, and the directory listing. Reading back with the names as given matters for rows
// whose names are trimmed or cut on the way into the file.
TEST_P(ProfileEdit, ChangesOnlyWhatItMust) {
    const EditCase& c = GetParam();
    TempDir dir;
    // Without a before text no file is made, which leaves its creation to the write itself. An
    // empty text is a different case: the file exists with no bytes.
    if (c.before) {
        writeFile(dir.file("k.ini"), *c.before);
    }
    ASSERT_EQ(WriteProfileValue(dir.file("k.ini"), c.section, c.key, c.value), 0);
    EXPECT_EQ(escaped(readFile(dir.file("k.ini"))), escaped(c.after));
    EXPECT_EQ(ReadProfileValue(dir.file("k.ini"), c.section, c.key), c.value);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"k.ini"});
}

// A replaced value keeps the text up to and including the blanks after the equals sign, but loses
// trailing blanks: "  K \t= old  " becomes "  K \t= new". A new key goes after the last line of
// the first matching section that is neither blank nor a comment. A new section is set off by one
// blank line, unless the file is empty or already ends in one. Quotes are added where reading
// would strip something: " a" would lose its blank and "'a'" its quotes, while "\"a" has no
// matching pair and is stored bare.
INSTANTIATE_TEST_SUITE_P(
    Layout, ProfileEdit,
    testing::Values(
        EditCase{"new file", std::nullopt, "S", "K", "v", "[S]\nK=v\n"},
        EditCase{"empty file", "", "S", "K", "v", "[S]\nK=v\n"},
        EditCase{"replace keeps the rest", "; settings\n[S]\n  K \t= old  \nOther=1\n\n[T]\nK=t\n",
                 "S", "K", "new", "; settings\n[S]\n  K \t= new\nOther=1\n\n[T]\nK=t\n"},
        EditCase{"replace keeps the key's own spelling", "[s]\nk=1\n", "S", "K", "2", "[s]\nk=2\n"},
        EditCase{"replace an empty value", "[S]\nK=\nL=1\n", "S", "K", "5", "[S]\nK=5\nL=1\n"},
        EditCase{"replace with empty", "[S]\nK=abc\n", "S", "K", "", "[S]\nK=\n"},
        EditCase{"replace the last line without line end", "[S]\nK=1", "S", "K", "22", "[S]\nK=22"},
        EditCase{"replace the first of two keys", "[S]\nK=1\nK=2\n", "S", "K", "9",
                 "[S]\nK=9\nK=2\n"},
        EditCase{"replace in the first of two sections", "[S]\nA=1\n[T]\n[S]\nK=2\n", "S", "K", "9",
                 "[S]\nA=1\nK=9\n[T]\n[S]\nK=2\n"},
        EditCase{"add a key after the section's last line", "[S]\nA=1\n\n\n[T]\nB=2\n", "S", "K",
                 "v", "[S]\nA=1\nK=v\n\n\n[T]\nB=2\n"},
        EditCase{"add a key above the comment that leads the next section",
                 "[S]\nA=1\n; pictures below\n[T]\n", "S", "K", "v",
                 "[S]\nA=1\nK=v\n; pictures below\n[T]\n"},
        EditCase{"add a key after an odd line of the section", "[S]\nA=1\njunk\n\n[T]\n", "S", "K",
                 "v", "[S]\nA=1\njunk\nK=v\n\n[T]\n"},
        EditCase{"add a key right after the header", "[S]\n\n[T]\n", "S", "K", "v",
                 "[S]\nK=v\n\n[T]\n"},
        EditCase{"add a key to a header without line end", "[S]", "S", "K", "v", "[S]\nK=v\n"},
        EditCase{"add a key to a last line without line end", "[S]\nA=1", "S", "K", "v",
                 "[S]\nA=1\nK=v\n"},
        EditCase{"add a key where only a comment follows", "[S]\nA=1\n;c", "S", "K", "v",
                 "[S]\nA=1\nK=v\n;c"},
        EditCase{"add a key in CRLF style", "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n", "S", "K", "v",
                 "[S]\r\nA=1\r\nK=v\r\n\r\n[T]\r\nB=2\r\n"},
        EditCase{"add a key in CR style", "[S]\rA=1\r[T]\r", "S", "K", "v", "[S]\rA=1\rK=v\r[T]\r"},
        EditCase{"add a section", "[S]\nA=1\n", "T", "K", "v", "[S]\nA=1\n\n[T]\nK=v\n"},
        EditCase{"add a section after a blank line", "[S]\nA=1\n\n", "T", "K", "v",
                 "[S]\nA=1\n\n[T]\nK=v\n"},
        EditCase{"add a section to a file without line end", "[S]\nA=1", "T", "K", "v",
                 "[S]\nA=1\n\n[T]\nK=v\n"},
        EditCase{"add a section in CRLF style", "[S]\r\nA=1", "T", "K", "v",
                 "[S]\r\nA=1\r\n\r\n[T]\r\nK=v\r\n"},
        EditCase{"add a section in CR style", ";c\r", "T", "K", "v", ";c\r\r[T]\rK=v\r"},
        // With mixed line ends a new line ends as the line before it, so that its end never
        // joins an LF that follows into one CRLF and swallows a blank line.
        EditCase{"add a key between mixed line ends", ";c\r[S]\nA=1\n\n[T]\n", "S", "K", "v",
                 ";c\r[S]\nA=1\nK=v\n\n[T]\n"},
        EditCase{"add a section after a bare CR in LF style", "[S]\nA=1\r", "T", "K", "v",
                 "[S]\nA=1\r\r[T]\rK=v\r"},
        EditCase{"add a section to blank lines", "\n\n", "T", "K", "v", "\n\n[T]\nK=v\n"},
        EditCase{"an unclosed header is no section", "[T\nK=1\n", "T", "K", "v",
                 "[T\nK=1\n\n[T]\nK=v\n"},
        EditCase{"byte order mark stays", "\xEF\xBB\xBF[S]\nK=1\n", "S", "K", "2",
                 "\xEF\xBB\xBF[S]\nK=2\n"},
        EditCase{"byte order mark alone", "\xEF\xBB\xBF", "S", "K", "v", "\xEF\xBB\xBF[S]\nK=v\n"},
        EditCase{"NUL and odd bytes elsewhere stay", "\0\xFF\n[S]\nK=1\n\x80\0=\0\n"s, "S", "K",
                 "2", "\0\xFF\n[S]\nK=2\n\x80\0=\0\n"s},
        EditCase{"lookup names are trimmed", "", " S\t", "\tK ", "v", "[S]\nK=v\n"},
        EditCase{"long names are written cut", "", "S", std::string(130, 'k'), "v",
                 "[S]\n" + std::string(127, 'k') + "=v\n"},
        EditCase{"leading blank is quoted", "", "S", "K", " a", "[S]\nK=\" a\"\n"},
        EditCase{"trailing tab is quoted", "", "S", "K", "a\t", "[S]\nK=\"a\t\"\n"},
        EditCase{"quoted value is quoted again", "", "S", "K", "\"a\"", "[S]\nK=\"\"a\"\"\n"},
        EditCase{"single-quoted value is quoted", "", "S", "K", "'a'", "[S]\nK=\"'a'\"\n"},
        EditCase{"a lone quote needs none", "", "S", "K", "\"a", "[S]\nK=\"a\n"},
        EditCase{"inner blanks need none", "", "S", "K", "a b", "[S]\nK=a b\n"}),
    [](const auto& info) { return testName(info.param.name); });

TEST(ProfileWrite, EveryValueReadsBackUnchanged) {
    TempDir dir;
    const std::string file = dir.file("k.ini");
    // One file serves the whole list, so the first value creates it and each later one replaces
    // its predecessor, going back and forth between quoted and bare forms. The last value has 255
    // characters, the longest that reads back whole; the check after the loop expects it to stay
    // last.
    const std::vector<std::string> values = {"",        " ",
                                             "\t",      "  lead",
                                             "trail  ", "\"",
                                             "\"\"",    "''",
                                             "'a'",     "\"a'",
                                             "\" a \"", "a=b",
                                             ";x",      "[x]",
                                             "=",       "\xC3\xA9t\xC3\xA9",
                                             "a\0b"s,   std::string(255, 'z')};
    for (const std::string& value : values) {
        ASSERT_EQ(WriteProfileValue(file, "S", "K", value), 0) << escaped(value);
        EXPECT_EQ(ReadProfileValue(file, "S", "K"), value) << escaped(value);
    }
    // Rewriting the same key never leaves more than its one line.
    EXPECT_EQ(readFile(file), "[S]\nK=" + std::string(255, 'z') + "\n");
}

TEST(ProfileWrite, RefusesLineBreaksAndUnreadableNames) {
    TempDir dir;
    const std::string file = dir.file("k.ini");
    const std::string before = "[S]\nA=1\n; note\n";
    writeFile(file, before);
    struct Refused {
        std::string section, key, value;
    };
    // Each row would be read back as something else if it were written. The value "a\nB=2" would
    // add a second key, "a]b" would close its header early, "a=b" would split at the first equals
    // sign, ";K" would be a comment and "[K" a header. A name that trims to nothing is refused as
    // well, and a line break at the end of a name is refused, not trimmed away like a blank.
    for (const Refused& r : std::vector<Refused>{{"S", "K", "a\nB=2"},
                                                 {"S", "K", "a\rB=2"},
                                                 {"S", "K", "\r\n"},
                                                 {"S", "K", "x\n"},
                                                 {"S", "A", "a\nA=3"},
                                                 {"S\n", "K", "v"},
                                                 {"S", "K\r", "v"},
                                                 {"", "K", "v"},
                                                 {"S", " ", "v"},
                                                 {"a]b", "K", "v"},
                                                 {"S", "a=b", "v"},
                                                 {"S", ";K", "v"},
                                                 {"S", "[K", "v"}}) {
        EXPECT_EQ(WriteProfileValue(file, r.section, r.key, r.value), EINVAL)
            << escaped(r.section) << "/" << escaped(r.key) << "=" << escaped(r.value);
    }
    // Checked once after the loop: a single refused write that touched the file would still show
    // here, as no later row restores it.
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"k.ini"});
}

TEST(ProfileWrite, RefusesPlacesThatCannotBeWritten) {
    TempDir dir;
    writeFile(dir.file("plain"), "not a directory");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
    // Directories that do not exist are not created on the way; the caller gets ENOENT.
    EXPECT_EQ(WriteProfileValue(dir.file("missing/k.ini"), "S", "K", "v"), ENOENT);
    EXPECT_EQ(WriteProfileValue(dir.file("plain/k.ini"), "S", "K", "v"), ENOTDIR);
    EXPECT_EQ(WriteProfileValue(dir.file("sub"), "S", "K", "v"), EISDIR);
    // Only failure is required here, not a particular error. The call must also return, although
    // nobody has the other end of the FIFO open.
    EXPECT_NE(WriteProfileValue(dir.file("fifo.ini"), "S", "K", "v"), 0);
    EXPECT_EQ(readFile(dir.file("plain")), "not a directory");
    // The FIFO and the directory must still be there under their names, with no temporary file
    // beside them or inside "sub".
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"fifo.ini", "plain", "sub"}));
    EXPECT_TRUE(entries(dir.file("sub")).empty());
}

// Renaming a new file over an old one needs write permission on the directory, not on the old
// file. The write therefore has to respect the file's own mode separately, or a read-only file
// would be replaced here.
TEST(ProfileWrite, RefusesAReadOnlyFileInAWritableDirectory) {
    TempDir dir;
    const std::string file = dir.file("k.ini");
    writeFile(file, "[S]\nK=1\n");
    // Opens the directory to other users, so that the file's mode is what stands in the way.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    // Root passes the ordinary permission checks, so the write has to run as another user for the
    // mode bits to count.
    const int result = asOrdinaryUser([&] { return WriteProfileValue(file, "S", "K", "2"); });
    // If the change of user fails, the result says nothing about the write, so the test is skipped
    // and not failed.
    if (result == CannotSetUp) {
        GTEST_SKIP() << "cannot give up root here";
    }
    EXPECT_EQ(result, EACCES);
    EXPECT_EQ(readFile(file), "[S]\nK=1\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"k.ini"});
}

TEST(ProfileWrite, RefusesAFileInAReadOnlyDirectory) {
    TempDir dir;
    const std::string file = dir.file("k.ini");
    writeFile(file, "[S]\nK=1\n");
    // The file itself is writable by all, which leaves the directory's mode as the reason for
    // refusal. The directory is closed last because the file has to be created in it first.
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    const int result = asOrdinaryUser([&] {
        const int existing = WriteProfileValue(file, "S", "K", "2");
        const int created = WriteProfileValue(dir.file("new.ini"), "S", "K", "2");
        // One int has to carry both results. If they agree, that error is passed on; if they
        // differ, 0x7E comes back, which is not EACCES, so the check below fails.
        return existing == created ? existing : 0x7E;
    });
    if (result == CannotSetUp) {
        GTEST_SKIP() << "cannot give up root here";
    }
    EXPECT_EQ(result, EACCES);
    EXPECT_EQ(readFile(file), "[S]\nK=1\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"k.ini"});
}

TEST(ProfileWrite, WritesThroughSymbolicLinks) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("app").c_str(), 0700), 0);
    writeFile(dir.file("real/k.ini"), "[S]\nK=1\n");
    // app/k.ini -> middle.ini -> ../real/k.ini, both relative to the link's own directory.
    ASSERT_EQ(symlink("../real/k.ini", dir.file("app/middle.ini").c_str()), 0);
    // Two links in a row: the first resolves to app/middle.ini, the second to app/../real/k.ini.
    // Resolving either against the working directory would miss the file.
    ASSERT_EQ(symlink("middle.ini", dir.file("app/k.ini").c_str()), 0);

    ASSERT_EQ(WriteProfileValue(dir.file("app/k.ini"), "S", "K", "2"), 0);
    // A rename onto the link's own path would put a regular file in its place and leave real/k.ini
    // with the old value.
    EXPECT_TRUE(fs::is_symlink(dir.file("app/k.ini")));
    EXPECT_TRUE(fs::is_symlink(dir.file("app/middle.ini")));
    EXPECT_EQ(readFile(dir.file("real/k.ini")), "[S]\nK=2\n");
    // Both directories are listed, since a temporary file could be left beside the link as well as
    // beside its target.
    EXPECT_EQ(entries(dir.file("real")), std::vector<std::string>{"k.ini"});
    EXPECT_EQ(entries(dir.file("app")), (std::vector<std::string>{"k.ini", "middle.ini"}));

    // A link to a file not yet written creates the file at the link's target.
    ASSERT_EQ(symlink(dir.file("real/new.ini").c_str(), dir.file("app/new.ini").c_str()), 0);
    ASSERT_EQ(WriteProfileValue(dir.file("app/new.ini"), "S", "K", "v"), 0);
    EXPECT_TRUE(fs::is_symlink(dir.file("app/new.ini")));
    EXPECT_EQ(readFile(dir.file("real/new.ini")), "[S]\nK=v\n");

    // The link names itself, so following it never reaches a file; the write has to give up with
    // ELOOP instead of going round for ever.
    ASSERT_EQ(symlink("loop.ini", dir.file("app/loop.ini").c_str()), 0);
    EXPECT_EQ(WriteProfileValue(dir.file("app/loop.ini"), "S", "K", "v"), ELOOP);
}

TEST(ProfileWrite, KeepsPermissionBits) {
    TempDir dir;
    const std::string file = dir.file("k.ini");
    // Replacing by rename puts a new file under the old name, so its mode has to be carried over
    // from the old one. The modes differ in the group and other bits, so one fixed default could
    // not satisfy them all.
    for (const mode_t mode : {0600, 0640, 0604, 0664}) {
        writeFile(file, "[S]\nK=1\n");
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        ASSERT_EQ(WriteProfileValue(file, "S", "K", "2"), 0);
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        // The mask 07777 drops the file type from st_mode and keeps the permission bits with
        // setuid, setgid and sticky.
        EXPECT_EQ(info.st_mode & 07777, mode);
    }
    // umask belongs to the whole process, so it is put back before the assertion, which would
    // leave the test early on failure and pass the changed mask to later tests.
    const mode_t old = umask(027);
    const int result = WriteProfileValue(dir.file("new.ini"), "S", "K", "v");
    umask(old);
    ASSERT_EQ(result, 0);
    struct stat info {};
    ASSERT_EQ(stat(dir.file("new.ini").c_str(), &info), 0);
    // A new file gets the usual 0666 less the umask: 027 takes write from the group and everything
    // from others, which leaves 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

struct FaultCase {
    ProfileWriteStep step;
    // The errno the step should fail with, expected back unchanged from WriteProfileValue. Zero is
    // used to switch the fault off.
    int error;
};

// The cast is needed because a scoped enum has no stream output of its own.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << "step " << static_cast<int>(c.step) << " errno " << c.error;
}

class ProfileWriteFault : public testing::TestWithParam<FaultCase> {
protected:
    // A fault set once stays for the writes that follow and lives outside the test object.
    // Clearing it here also covers a test body that ends early, so later tests do not inherit it.
    void TearDown() override { SetProfileWriteFault(GetParam().step, 0); }
};

TEST_P(ProfileWriteFault, LeavesTheOldFileWhole) {
    const FaultCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.file("k.ini");
    // Holds CRLF line ends, a comment and blanks around a value, so even a rewrite that keeps the
    // meaning but tidies the text would be noticed.
    const std::string before = "; mine\r\n[S]\r\nK=1\r\n\r\n[T]\r\nX= y \r\n";
    writeFile(file, before);
    SetProfileWriteFault(c.step, c.error);
    // The three calls take different ways through the writer: replacing a value, appending a
    // section and creating a file. The fault is set once and has to hit each of them.
    EXPECT_EQ(WriteProfileValue(file, "S", "K", "2"), c.error);
    EXPECT_EQ(WriteProfileValue(file, "U", "New", "2"), c.error);
    EXPECT_EQ(WriteProfileValue(dir.file("new.ini"), "S", "K", "2"), c.error);
    EXPECT_EQ(readFile(file), before);
    // Shows two things at once: new.ini was not created, and no temporary file stayed behind, even
    // when the failure came after it had been made.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"k.ini"});

    SetProfileWriteFault(c.step, 0);
    // The same write succeeds once the fault is cleared, so the failed attempts left nothing that
    // blocks a later one.
    EXPECT_EQ(WriteProfileValue(file, "S", "K", "2"), 0);
    EXPECT_EQ(ReadProfileValue(file, "S", "K"), "2");
}

// Each step is tried with two errors, so a fixed error code per step would not pass. EXDEV from
// the rename must come back as it is; a fallback that copied the data instead would return 0 and
// fail the row.
INSTANTIATE_TEST_SUITE_P(EachStep, ProfileWriteFault,
                         testing::Values(FaultCase{ProfileWriteStep::CreateTemporary, EACCES},
                                         FaultCase{ProfileWriteStep::CreateTemporary, ENOSPC},
                                         FaultCase{ProfileWriteStep::Write, ENOSPC},
                                         FaultCase{ProfileWriteStep::Write, EIO},
                                         FaultCase{ProfileWriteStep::Flush, EIO},
                                         FaultCase{ProfileWriteStep::Flush, ENOSPC},
                                         FaultCase{ProfileWriteStep::Rename, EIO},
                                         FaultCase{ProfileWriteStep::Rename, EXDEV}));

} // namespace
