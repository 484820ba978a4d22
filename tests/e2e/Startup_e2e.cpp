// Start-up of the built program: the mode that the command line selects, the single-copy rule,
// a start without a display, and the end of a saver by a key press.
#include "harness/Harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>

namespace e2e {
namespace {

// A second copy has to be gone long before a first copy could have shown anything.
constexpr Duration SecondCopyTimeout = 3000ms;

// Both what a copy is asked to show and what a test expects of it; captions, arguments and test
// names below are all derived from it.
enum class Mode { Saver, Dialog };

const char* captionOf(Mode mode) {
    return mode == Mode::Saver ? SaverCaption : DialogCaption;
}
const char* otherCaptionOf(Mode mode) {
    return mode == Mode::Saver ? DialogCaption : SaverCaption;
}
// The saver is asked for by no argument at all, the dialog by a single /C.
std::vector<std::string> argsFor(Mode mode) {
    return mode == Mode::Saver ? std::vector<std::string>{} : std::vector<std::string>{"/C"};
}
std::string modeName(Mode mode) {
    return mode == Mode::Saver ? "Saver" : "Dialog";
}

// Every key with its value, so that both modes read a complete file.
constexpr const char* StoredSettings = "[Bitmap]\n"
                                       "BitmapXScaling=100\n"
                                       "BitmapYScaling=100\n"
                                       "BitmapFileName=quarn4.bmp\n"
                                       "[Input]\n"
                                       "MouseSensitivity=30\n"
                                       "RespondToMouse=1\n"
                                       "RespondToKeyboard=1\n"
                                       "[Animation]\n"
                                       "AnimationStepSize=1\n"
                                       "TimerInterval=10\n";

// Holds one X server and one program directory for each test. The processes a test starts are
// locals of its body, so they are destroyed before both members.
class StartupTest : public ::testing::Test {
protected:
    // The options have to come in through the constructor, because server_ is built with the
    // fixture, before SetUp runs.
    explicit StartupTest(const XServer::Options& screen = {}) : server_(screen) {}

    // A fatal failure here makes GoogleTest skip the test body, so the tests can use server_ and
    // dir_ without asking again.
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(dir_.ok());
        dir_.writeIni(StoredSettings);
    }

    // How many main windows of either mode, and about messages, are on the screen.
    std::size_t mainWindows() const {
        // The sum takes in the saver's and the dialog's captions; the about message has a caption
        // of its own, which SecondCopyTest counts apart.
        return server_.findViewableWindows(SaverCaption).size() +
               server_.findViewableWindows(DialogCaption).size();
    }

    // Starts a copy in the mode and waits for its window.
    std::unique_ptr<Process> startUp(Mode mode) {
        auto run = dir_.start(server_, {.args = argsFor(mode)});
        std::optional<Window> window = server_.waitForWindow(captionOf(mode));
        // ASSERT_TRUE needs a function that returns void, so a missing window is recorded here
        // without ending the test. Callers check HasFailure() right after the call.
        EXPECT_TRUE(window) << modeName(mode)
                            << " window did not appear; stderr: " << run->standardError();
        return run;
    }

    XServer server_;
    ProgramDir dir_;
};

struct CommandLineCase {
    // Becomes part of the test's name, so it has to be unique in its table and made of letters and
    // digits.
    const char* name;
    std::vector<std::string> args;
    Mode expected;
};

// The rows together set the rule: leading blanks and tabs are skipped, and the first word selects
// the dialog if it is exactly /c or /C. "/C\tone" has the word /C and gives the dialog; "/CX" and
// "/C:123" are longer words and give the saver. What follows the first word changes nothing, so /C
// then /S is the dialog and /S then /C the saver.
const CommandLineCase commandLines[] = {
    {"NoWord", {}, Mode::Saver},
    {"EmptyArgument", {""}, Mode::Saver},
    {"BlanksOnly", {"   "}, Mode::Saver},
    {"BlanksAndTabs", {" \t \t"}, Mode::Saver},
    {"BlankAndTabArguments", {" ", "\t"}, Mode::Saver},
    {"LowerC", {"/c"}, Mode::Dialog},
    {"UpperC", {"/C"}, Mode::Dialog},
    {"BlanksBeforeC", {"  /C"}, Mode::Dialog},
    {"TabBeforeC", {"\t/c"}, Mode::Dialog},
    {"CThenSInOneArgument", {"/C /S"}, Mode::Dialog},
    {"CThenS", {"/C", "/S"}, Mode::Dialog},
    {"CThenTabAndWords", {"/C\tone", "two"}, Mode::Dialog},
    {"S", {"/S"}, Mode::Saver},
    {"CColonNumber", {"/C:123"}, Mode::Saver},
    {"CX", {"/CX"}, Mode::Saver},
    {"SThenC", {"/S", "/C"}, Mode::Saver},
    {"C", {"C"}, Mode::Saver},
    {"Slash", {"/"}, Mode::Saver},
    {"DashC", {"-c"}, Mode::Saver},
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside the type; without it
// a failing case is printed as raw bytes.
void PrintTo(const CommandLineCase& line, std::ostream* out) {
    *out << line.name;
}

// StartupTest is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CommandLineTest : public StartupTest,
                        public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, SelectsTheMode) {
    const CommandLineCase& line = GetParam();
    auto run = dir_.start(server_, {.args = line.args});
    std::optional<Window> window = server_.waitForWindow(captionOf(line.expected));
    ASSERT_TRUE(window) << "no " << modeName(line.expected)
                        << " window; stderr: " << run->standardError();
    EXPECT_TRUE(server_.findViewableWindows(otherCaptionOf(line.expected)).empty());
    // Also rules out two windows of the expected mode, which the check of the other caption would
    // let pass.
    EXPECT_EQ(mainWindows(), 1u);
    EXPECT_TRUE(run->running());
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, ::testing::ValuesIn(commandLines),
                         [](const auto& info) { return std::string(info.param.name); });

struct CopyPair {
    Mode first;
    Mode second;
};

void PrintTo(const CopyPair& pair, std::ostream* out) {
    *out << modeName(pair.first) << " then " << modeName(pair.second);
}

// Both TEST_P bodies of this suite run for each of the four pairs, which makes eight tests.
class SecondCopyTest : public StartupTest, public ::testing::WithParamInterface<CopyPair> {};

// The second copy ends without a window, without a word, and without opening the settings.
TEST_P(SecondCopyTest, EndsAtOnceWithoutAnyEffect) {
    auto first = startUp(GetParam().first);
    ASSERT_FALSE(HasFailure());
    // The first dialog shows its about message when it becomes active, at a moment of its own.
    std::size_t aboutAllowed = GetParam().first == Mode::Dialog ? 1 : 0;
    // Set up after the first copy's window has appeared and before the second copy starts, so that
    // the first one's reading at its start is not counted.
    FileOpenWatch settingsWatch(dir_.path(), "kelvaro.ini");
    ASSERT_TRUE(settingsWatch.ok());

    auto second = dir_.start(server_, {.args = argsFor(GetParam().second)});
    std::size_t mostWindows = 0;
    std::size_t mostAbouts = 0;
    bool ended = waitUntil(
        [&] {
            // The windows are sampled before the process is asked, so even the last poll takes a
            // look. The maximum keeps a window that came and went between the start and the end,
            // if a poll saw it.
            mostWindows = std::max(mostWindows, mainWindows());
            mostAbouts = std::max(mostAbouts, server_.findViewableWindows(AboutCaption).size());
            return !second->running();
        },
        SecondCopyTimeout);
    ASSERT_TRUE(ended) << "the second copy is still running";
    EXPECT_TRUE(second->status()->exited) << *second->status();
    EXPECT_EQ(second->status()->code, 0);
    // Exactly one: 2 would mean that the second copy showed a window beside the first, 0 that the
    // first one's was gone at every poll.
    EXPECT_EQ(mostWindows, 1u);
    EXPECT_EQ(mainWindows(), 1u);
    EXPECT_LE(mostAbouts, aboutAllowed);
    EXPECT_LE(server_.findViewableWindows(AboutCaption).size(), aboutAllowed);
    EXPECT_EQ(settingsWatch.opens(), 0) << "the second copy read the settings file";
    EXPECT_EQ(second->standardError(), "");
    EXPECT_EQ(second->standardOutput(), "");
    EXPECT_TRUE(first->running());
    // With no time to wait, the first copy's window has to be there already.
    EXPECT_TRUE(server_.waitForWindow(captionOf(GetParam().first), 0ms));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SecondCopyTest,
    ::testing::Values(CopyPair{Mode::Saver, Mode::Saver}, CopyPair{Mode::Saver, Mode::Dialog},
                      CopyPair{Mode::Dialog, Mode::Saver}, CopyPair{Mode::Dialog, Mode::Dialog}),
    [](const auto& info) {
        return modeName(info.param.first) + "Then" + modeName(info.param.second);
    });

// A copy killed outright leaves nothing that keeps the next one from starting.
TEST_P(SecondCopyTest, StartsAtOnceAfterTheFirstWasKilled) {
    auto first = startUp(GetParam().first);
    ASSERT_FALSE(HasFailure());
    // SIGKILL cannot be caught, so the program gets no chance to tidy up after itself.
    first->kill();
    // The status is read without a wait, so this relies on kill() having collected it.
    EXPECT_EQ(first->status()->signal, SIGKILL);

    auto next = dir_.start(server_, {.args = argsFor(GetParam().second)});
    EXPECT_TRUE(server_.waitForWindow(captionOf(GetParam().second)))
        << "stderr: " << next->standardError();
    EXPECT_TRUE(next->running());
}

TEST_F(StartupTest, OfTwentyCopiesStartedTogetherExactlyOneRuns) {
    constexpr std::size_t Copies = 20;
    std::vector<std::unique_ptr<Process>> copies;
    // Even numbers start savers and odd ones dialogs, ten of each, so the rule is tried across the
    // modes as well as within one.
    for (std::size_t i = 0; i < Copies; ++i) {
        copies.push_back(
            dir_.start(server_, {.args = argsFor(i % 2 ? Mode::Dialog : Mode::Saver)}));
    }
    auto ended = [&] {
        std::size_t count = 0;
        for (auto& copy : copies) {
            count += !copy->running();
        }
        return count;
    };
    // At least 19, not exactly: if all 20 ended, the wait would still finish at once and the
    // checks below would report it, instead of a timeout.
    ASSERT_TRUE(waitUntil([&] { return ended() >= Copies - 1; }, 8000ms))
        << ended() << " copies ended";
    // The copy that stays may not have shown its window yet when the others have ended.
    ASSERT_TRUE(waitUntil([&] { return mainWindows() == 1; }));
    EXPECT_EQ(ended(), Copies - 1);
    for (auto& copy : copies) {
        // The copy still running has no status and is passed over.
        if (copy->status()) {
            EXPECT_TRUE(copy->status()->exited) << *copy->status();
            EXPECT_EQ(copy->status()->code, 0);
        }
    }
    EXPECT_EQ(mainWindows(), 1u);
}

// With or without a window manager, which then places the focus.
struct KeyPressCase {
    const char* name;
    bool windowManager;
};

void PrintTo(const KeyPressCase& row, std::ostream* out) {
    *out << row.name;
}

class KeyPressTest : public StartupTest, public ::testing::WithParamInterface<KeyPressCase> {
protected:
    // GetParam() can be used this early because GoogleTest sets the parameter before it builds the
    // fixture.
    KeyPressTest() : StartupTest({.windowManager = GetParam().windowManager}) {}
};

TEST_P(KeyPressTest, AKeyPressEndsTheSaver) {
    auto saver = dir_.start(server_);
    std::optional<Window> window = server_.waitForWindow(SaverCaption);
    ASSERT_TRUE(window) << "stderr: " << saver->standardError();
    // The key goes to the window that has the focus, so tapping it earlier could miss the saver.
    ASSERT_TRUE(server_.waitForFocus(*window));
    server_.tapKey(XK_x);
    ExitStatus status = saver->wait();
    EXPECT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 0) << "stderr: " << saver->standardError();
    // The process has ended by now, so its window has to be gone without further waiting.
    EXPECT_TRUE(server_.waitForWindowGone(SaverCaption, 0ms));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KeyPressTest,
                         ::testing::Values(KeyPressCase{"WithoutWindowManager", false},
                                           KeyPressCase{"UnderWindowManager", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoDisplayCase {
    const char* name;
    // No value and an empty string are different cases, hence the optional.
    std::optional<std::string> display;
    Mode mode;
};

// Display 999 has its local socket at /tmp/.X11-unix/X999, the path the test looks for; change the
// two together.
constexpr const char* UnusedDisplay = ":999";

const NoDisplayCase noDisplays[] = {
    {"UnreachableSaver", UnusedDisplay, Mode::Saver},
    {"UnreachableDialog", UnusedDisplay, Mode::Dialog},
    {"Unset", std::nullopt, Mode::Saver},
    {"Empty", std::string(), Mode::Dialog},
};

void PrintTo(const NoDisplayCase& row, std::ostream* out) {
    *out << row.name;
}

// Not built on StartupTest, which would start an X server that these cases have no use for.
class NoDisplayTest : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, PrintsOneLineAndEndsWithCodeOne) {
    // The check comes before the parameter is looked at, so a socket there skips all four cases,
    // those without a display number too.
    if (std::filesystem::exists("/tmp/.X11-unix/X999")) {
        GTEST_SKIP() << "display " << UnusedDisplay << " is in use here";
    }
    ProgramDir dir;
    ASSERT_TRUE(dir.ok());
    dir.writeIni(StoredSettings);
    auto run =
        dir.start({.args = argsFor(GetParam().mode), .env = {{"DISPLAY", GetParam().display}}});
    ExitStatus status = run->wait();
    EXPECT_TRUE(status.exited) << status;
    EXPECT_FALSE(status.coreDumped);
    EXPECT_EQ(status.code, 1);
    std::string error = run->standardError();
    // One newline, and the next check wants it last with something before it: "a\nb" passes here
    // and fails there, as does a bare "\n". The size is tested first, so back() is not called on
    // an empty string.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_TRUE(error.size() > 1 && error.back() == '\n') << error;
    EXPECT_EQ(run->standardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDisplayTest, ::testing::ValuesIn(noDisplays),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
