// The built program under pressure: many copies at once and a killed winner, another user's
// files where the lock could live, termination signals while the dialog is open, the X server
// going away under a running program, and bad pictures, settings files and command lines.
#include "harness/Harness.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

// Settings for the tests in which the settings file itself is sound. Several of them compare the
// file's state before and after a run, so they also check that the program leaves it alone.
constexpr const char* StoredSettings = "; kept by hand\n"
                                       "[Bitmap]\n"
                                       "BitmapXScaling=50\n"
                                       "BitmapYScaling=100\n"
                                       "BitmapFileName=quarn4.bmp\n"
                                       "[Input]\n"
                                       "MouseSensitivity=30\n"
                                       "RespondToMouse=1\n"
                                       "RespondToKeyboard=1\n"
                                       "[Animation]\n"
                                       "AnimationStepSize=2\n"
                                       "TimerInterval=10\n";

enum class Mode { Saver, Dialog };

// Started without arguments the program runs as the saver; with /C it opens the dialog.
std::vector<std::string> argsFor(Mode mode) {
    return mode == Mode::Saver ? std::vector<std::string>{} : std::vector<std::string>{"/C"};
}

// ---- Single copy under pressure ----

TEST(SingleCopyUnderPressure, AfterTwentyStartedTogetherAKilledWinnerFreesTheNextStart) {
    XServer server;
    ASSERT_TRUE(server.ok());
    ProgramDir dir;
    ASSERT_TRUE(dir.ok());
    dir.writeIni(StoredSettings);
    constexpr std::size_t Copies = 20;
    std::vector<std::unique_ptr<Process>> copies;
    for (std::size_t i = 0; i < Copies; ++i) {
        // Odd indices open the dialog and even ones the saver, ten of each, so the two modes
        // compete with each other and not just among themselves.
        copies.push_back(dir.start(server, {.args = argsFor(i % 2 ? Mode::Dialog : Mode::Saver)}));
    }
    // Asks every copy afresh on each call. The pointers belong to copies, which must outlive the
    // returned list.
    auto running = [&] {
        std::vector<Process*> alive;
        for (auto& copy : copies) {
            if (copy->running()) {
                alive.push_back(copy.get());
            }
        }
        return alive;
    };
    // Waits for at most one rather than exactly one, so that if all twenty give up the wait still
    // ends at once and the count below reports it.
    ASSERT_TRUE(waitUntil([&] { return running().size() <= 1; }, 10000ms));
    const std::vector<Process*> winners = running();
    ASSERT_EQ(winners.size(), 1u);
    for (auto& copy : copies) {
        if (copy.get() != winners[0]) {
            // A loser has to bow out with code 0; a crash or an error code would also leave a
            // single winner, but fails here.
            EXPECT_TRUE(copy->status()->exited && copy->status()->code == 0) << *copy->status();
        }
    }
    // Either mode may have won, so the windows of both are counted together. The about message
    // that comes with the dialog has its own caption and is left out.
    auto mainWindows = [&] {
        return server.findViewableWindows(SaverCaption).size() +
               server.findViewableWindows(DialogCaption).size();
    };
    // The losers can be gone before the winner has shown its window, hence another wait instead of
    // a plain check.
    ASSERT_TRUE(waitUntil([&] { return mainWindows() == 1; }));

    winners[0]->kill();
    // Both captions must be gone before the next start, or the wait for the new saver's window
    // could be met by one left from the killed copy.
    ASSERT_TRUE(server.waitForWindowGone(SaverCaption));
    ASSERT_TRUE(server.waitForWindowGone(DialogCaption));
    auto next = dir.start(server);
    EXPECT_TRUE(server.waitForWindow(SaverCaption)) << "stderr: " << next->standardError();
    EXPECT_TRUE(next->running());
}

// A directory like /tmp: everyone may create files in it, and another user has made the lock's
// file there first, held open and locked by a process of theirs, or left a link in its place.
struct ForeignFile {
    const char* name;
    // True plants a symbolic link to the victim file and locks nothing; false plants a regular
    // file that the holder process keeps locked.
    bool link;
};

void PrintTo(const ForeignFile& file, std::ostream* out) {
    *out << file.name;
}

// plant() forks a process that acts as the other user and stays alive for the whole test;
// TearDown() ends it. The temporary directory is created in SetUp() only after the root check, so
// a skipped test makes none.
class SharedRuntimeDir : public ::testing::TestWithParam<ForeignFile> {
protected:
    void SetUp() override {
        // Root is needed because the forked process changes its user and group ids to another
        // user's.
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to make another user's files";
        }
        temp_.emplace("kelvaro-shared-");
        shared_ = temp_->path();
        // 01777 lets everyone create files, while the sticky bit keeps ordinary users from
        // removing or renaming each other's. Setting it with chmod keeps the umask out of it.
        ASSERT_EQ(chmod(shared_.c_str(), 01777), 0);
    }
    void TearDown() override {
        // This also runs after a skip or a failed fork, when holder_ is -1. The check matters:
        // kill(-1, SIGKILL) would signal every process the test may signal, which for root is
        // nearly the whole system.
        if (holder_ > 0) {
            kill(holder_, SIGKILL);
            // Reaps the holder, so that no zombie stays behind for the rest of the test run.
            waitpid(holder_, nullptr, 0);
        }
    }

    // Makes the other user's file in the shared directory, as that user, and keeps it locked
    // from a process of theirs; false when that user cannot be taken on here.
    bool plant(const std::string& victim) {
        // The child reports through this pipe with one byte: 'y' when the file is in place, 'n'
        // when any step failed.
        int ready[2];
        if (pipe(ready) != 0) {
            return false;
        }
        const std::string lock = shared_ + "/kelvaro.lock";
        holder_ = fork();
        if (holder_ == 0) {
            // 65534 is the usual user and group id of nobody on Linux.
            constexpr uid_t nobody = 65534;
            close(ready[0]);
            char result = 'n';
            // The order matters: the groups go first and the user id last, because after setuid()
            // the process is no longer root and could not change its groups any more.
            if (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0) {
                if (GetParam().link) {
                    result = symlink(victim.c_str(), lock.c_str()) == 0 ? 'y' : 'n';
                } else {
                    // O_EXCL makes this fail when something already has that name, so the file is
                    // sure to be the other user's own.
                    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                    // The umask may have taken write permission from the 0666 given to open();
                    // this puts it back. If open() failed, fd is -1, this call merely fails too,
                    // and the next line reports 'n'.
                    fchmod(fd, 0666);
                    // A flock lock lasts as long as the open file does, so fd is deliberately left
                    // open in the child.
                    result = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
                }
            }
            [[maybe_unused]] const ssize_t sent = write(ready[1], &result, 1);
            // The child must neither return into the test framework, where it would run the tests
            // a second time, nor exit, which would drop the lock. It sleeps here until TearDown()
            // kills it.
            for (;;) {
                pause();
            }
        }
        // With the parent's copy of the write end closed, a child that dies early ends the pipe:
        // poll() returns, read() gives 0 bytes and the answer is false without sitting out the
        // five seconds. A failed fork ends the same way.
        close(ready[1]);
        pollfd entry{ready[0], POLLIN, 0};
        char result = 'n';
        const bool answered = poll(&entry, 1, 5000) == 1 && read(ready[0], &result, 1) == 1;
        close(ready[0]);
        return answered && result == 'y';
    }

    std::optional<TempDir> temp_;
    std::string shared_;
    // The process acting as the other user, or -1 while there is none.
    pid_t holder_ = -1;
};

TEST_P(SharedRuntimeDir, AnotherUsersLockFileNeitherBlocksNorRedirects) {
    XServer server;
    ASSERT_TRUE(server.ok());
    ProgramDir dir;
    ASSERT_TRUE(dir.ok());
    dir.writeIni(StoredSettings);
    // A link would point the lock at a file of the user's own, here the settings file.
    const std::string victim = dir.filePath("kelvaro.ini");
    // Planting comes before the first start so that the program finds the name taken. The victim
    // must exist by then too, which writeIni() above sees to.
    ASSERT_TRUE(plant(victim)) << "cannot act as the nobody user here";
    // Both states are taken after planting and before any copy runs, so that a later difference
    // can only come from the program.
    const std::string victimBefore = fileState(victim);
    const std::string plantedBefore = fileState(shared_ + "/kelvaro.lock");

    auto first = dir.start(server, {.runtimeDir = shared_});
    // The saver's window shows that the planted file did not keep the first copy from starting.
    ASSERT_TRUE(server.waitForWindow(SaverCaption)) << "stderr: " << first->standardError();
    // The lock is held elsewhere, by the first copy: a second one ends at once.
    auto second = dir.start(server, {.args = {"/C"}, .runtimeDir = shared_});
    const ExitStatus status = second->wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status;
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(server.findViewableWindows(DialogCaption).empty());

    // Checked while the first copy still runs and holds its lock: neither the link's target nor
    // the planted file has changed, and the shared directory has gained no entry under another
    // name.
    EXPECT_EQ(fileState(victim), victimBefore);
    EXPECT_EQ(fileState(shared_ + "/kelvaro.lock"), plantedBefore);
    EXPECT_EQ(directoryEntries(shared_), std::vector<std::string>{"kelvaro.lock"});
}

INSTANTIATE_TEST_SUITE_P(Files, SharedRuntimeDir,
                         ::testing::Values(ForeignFile{"LockedFile", false},
                                           ForeignFile{"LinkToTheUsersFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Termination signals while the dialog is open ----

struct DialogSignal {
    const char* name;
    bool edit; // close the about message and change a field first
    int signal;
};

void PrintTo(const DialogSignal& row, std::ostream* out) {
    *out << row.name;
}

class DialogSignals : public ::testing::TestWithParam<DialogSignal> {};

TEST_P(DialogSignals, EndTheDialogWithExitCodeZeroWithoutWriting) {
    const DialogSignal& row = GetParam();
    XServer server;
    ASSERT_TRUE(server.ok());
    ProgramDir dir;
    ASSERT_TRUE(dir.ok());
    dir.writeIni(StoredSettings);
    const std::string ini = dir.filePath("kelvaro.ini");
    // Taken before the start, so that a write at startup would be caught as well as one on the
    // signal.
    const std::string before = fileState(ini);
    const std::vector<std::string> filesBefore = directoryEntries(dir.path());

    auto run = dir.start(server, {.args = {"/C"}});
    const std::optional<Window> dialog = server.waitForWindow(DialogCaption);
    ASSERT_TRUE(dialog) << "stderr: " << run->standardError();
    // Waited for in every row: one row needs the message open when the signal arrives, the others
    // have to close it before they can reach the dialog.
    const std::optional<Window> about = server.waitForWindow(AboutCaption);
    ASSERT_TRUE(about);
    if (row.edit) {
        // Typed keys go to whichever window has the focus, so each key waits until the intended
        // window has it.
        ASSERT_TRUE(server.waitForFocus(*about));
        server.tapKey(XK_Return);
        ASSERT_TRUE(server.waitForWindowGone(*about));
        ASSERT_TRUE(server.waitForFocus(*dialog));
        // A digit in whatever field has the focus; the dialog then enables Apply and Restore,
        // which shows on the screen.
        const std::optional<Geometry> area = server.geometry(*dialog);
        ASSERT_TRUE(area);
        // The reference picture has to be taken after the about message has gone and before the
        // digit is typed, or closing the message would count as the edit.
        const Screenshot unchanged = server.screenshot();
        server.tapKey(XK_7);
        // Compares only the dialog's rectangle and stops at the first pixel that differs, so it
        // does not depend on which field had the focus.
        const bool edited = waitUntil([&] {
            const Screenshot now = server.screenshot();
            for (int y = area->y; y < area->y + area->height; ++y) {
                for (int x = area->x; x < area->x + area->width; ++x) {
                    if (!(now.pixel(x, y) == unchanged.pixel(x, y))) {
                        return true;
                    }
                }
            }
            return false;
        });
        ASSERT_TRUE(edited) << "the dialog showed no change after a digit was typed";
    }
    run->signal(row.signal);
    const ExitStatus status = run->wait();
    // A process that a signal kills by its default action does not count as exited, so this tells
    // an orderly end from merely dying of the signal.
    EXPECT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 0) << "stderr: " << run->standardError();
    EXPECT_EQ(fileState(ini), before);
    // The same entries as before also means that no temporary or backup file was left beside the
    // settings.
    EXPECT_EQ(directoryEntries(dir.path()), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogSignals,
                         ::testing::Values(DialogSignal{"TermWithTheAboutMessageOpen", false,
                                                        SIGTERM},
                                           DialogSignal{"TermAfterAnEdit", true, SIGTERM},
                                           DialogSignal{"HangUpAfterAnEdit", true, SIGHUP},
                                           DialogSignal{"InterruptAfterAnEdit", true, SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The X server going away ----

struct DisplayLoss {
    const char* name;
    Mode mode;
    int signal; // how the server ends
};

void PrintTo(const DisplayLoss& row, std::ostream* out) {
    *out << row.name;
}

class DisplayGone : public ::testing::TestWithParam<DisplayLoss> {};

TEST_P(DisplayGone, EndsTheProgramWithinASecondWithoutSpinning) {
    const DisplayLoss& row = GetParam();
    // This test ends the server itself, with the signal its row names. The program is therefore
    // given the display through its environment instead of a server object.
    BareXServer server;
    ASSERT_TRUE(server.ok());
    ProgramDir dir;
    ASSERT_TRUE(dir.ok());
    dir.writeIni(StoredSettings);
    const std::string before = fileState(dir.filePath("kelvaro.ini"));
    auto run = dir.start({.args = argsFor(row.mode), .env = {{"DISPLAY", server.name()}}});

    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    // In dialog mode the about message is awaited, so the display is lost while that message is
    // open over the dialog.
    const char* caption = row.mode == Mode::Saver ? SaverCaption : AboutCaption;
    const bool shown = WindowList(display).waitForWindow(caption).has_value();
    // The test's own connection goes before the server does.
    XCloseDisplay(display);
    // Checked only after the connection is closed, since a failed assertion returns at once and
    // would otherwise leave it open.
    ASSERT_TRUE(shown) << "stderr: " << run->standardError();
    ASSERT_TRUE(run->running());
    std::this_thread::sleep_for(200ms); // let the saver animate

    // The baseline for the CPU time: what the program used for starting and animating is
    // subtracted below.
    const ProcessState alive = processState(run->pid());
    ASSERT_NE(alive.state, 'Z');
    const auto lost = std::chrono::steady_clock::now();
    server.stop(row.signal);
    ProcessState last = alive;
    // A finished child stays a zombie, state Z, until its parent waits for it, and its CPU ticks
    // stay readable that long. That is why this polls the state and leaves run->wait() until after
    // the last reading. The short 2 ms interval keeps the measured time close to the real one.
    const bool ended = waitUntil(
        [&] {
            last = processState(run->pid());
            return last.state == 'Z';
        },
        3000ms, 2ms);
    const auto took = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - lost);
    const long tick = sysconf(_SC_CLK_TCK);
    // Ticks become milliseconds: at 100 ticks per second, 12 ticks spent since the loss give 12 *
    // 1000 / 100 = 120 ms.
    const long cpuMs = (last.ticks - alive.ticks) * 1000 / tick;
    const ExitStatus status = run->wait();

    ASSERT_TRUE(ended) << "the program still runs 3 s after its display went";
    // The wait above allows 3 s although 1 s is the limit, so a program that ends late is told
    // apart from one that does not end.
    EXPECT_LT(took, 1000ms);
    // A program that retried the dead connection in a busy loop could stay within the time limit
    // and still be caught here.
    EXPECT_LT(cpuMs, 300) << "CPU time spent after the display went";
    // The exit code is left open on purpose: losing the display may count as an error, but it must
    // not end in a fatal signal or a core dump.
    EXPECT_TRUE(status.exited) << status;
    EXPECT_FALSE(status.coreDumped);
    EXPECT_EQ(fileState(dir.filePath("kelvaro.ini")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayGone,
    ::testing::Values(DisplayLoss{"SaverServerKilled", Mode::Saver, SIGKILL},
                      DisplayLoss{"SaverServerTerminated", Mode::Saver, SIGTERM},
                      DisplayLoss{"DialogWithAboutMessageServerKilled", Mode::Dialog, SIGKILL}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Bad inputs ----

constexpr Rgb Yellow{255, 255, 0};

// A BMP file with a 40-byte header: extra is its palette, or its colour masks when the
// compression is bit fields.
std::string bmp(int32_t width, int32_t height, int bits, uint32_t compression,
                const std::vector<uint32_t>& extra, const std::string& pixels) {
    bmpfile::Layout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = static_cast<uint16_t>(bits);
    layout.compression = compression;
    (compression == bmpfile::BiBitfields ? layout.masks : layout.palette) = extra;
    return bmpfile::text(bmpfile::build(layout, bmpfile::Bytes(pixels.begin(), pixels.end())));
}

// Two palette entries; each row of a 4-pixel 8-bit picture takes 4 bytes.
const std::vector<uint32_t> TwoColours = {0x00FF00, 0x0000FF};
// The length is given because the data holds zero bytes, at which a plain literal would end. The
// two rows are 0 1 1 0 and 1 0 0 1.
const std::string Palette8Pixels = std::string("\0\1\1\0\1\0\0\1", 8);
// The cuts below count on this layout: 14 bytes of file header, 40 of bitmap header, 8 of palette
// and 8 of pixels, 70 in all. Length 9 ends in the file header, 30 in the bitmap header, 58 after
// the first of two palette entries, and 67 leaves 5 of the 8 pixel bytes. It must stay above the
// table, as objects in one source file are initialised in order.
const std::string GoodPicture = bmp(4, 2, 8, 0, TwoColours, Palette8Pixels);

struct BadPicture {
    const char* name;
    std::string file; // empty: no file; "/" at the end: a directory; "|" at the end: a FIFO
    std::string contents;
};

void PrintTo(const BadPicture& row, std::ostream* out) {
    *out << row.name;
}

// In the run-length rows a pair is a count and a colour, and a zero count starts an escape. 6 1 is
// a run of six in a row of four; 0 2 1 5 moves one right and five up in a picture two rows high;
// the last one stops after a run of two without the closing 0 1. The bit field row overlaps
// because 0xF800 and 0x0FE0 share bit 11.
const BadPicture badPictures[] = {
    {"Empty", "bad.bmp", ""},
    {"WrongSignature", "bad.bmp", "GIF89a" + GoodPicture.substr(6)},
    {"CutInTheFileHeader", "bad.bmp", GoodPicture.substr(0, 9)},
    {"CutInTheBitmapHeader", "bad.bmp", GoodPicture.substr(0, 30)},
    {"CutInThePalette", "bad.bmp", GoodPicture.substr(0, 58)},
    {"CutInThePixels", "bad.bmp", GoodPicture.substr(0, GoodPicture.size() - 3)},
    {"WidthZero", "bad.bmp", bmp(0, 2, 8, 0, TwoColours, Palette8Pixels)},
    {"HeightZero", "bad.bmp", bmp(4, 0, 8, 0, TwoColours, Palette8Pixels)},
    {"WidthNegative", "bad.bmp", bmp(-4, 2, 8, 0, TwoColours, Palette8Pixels)},
    {"WidthTwoToThe31", "bad.bmp", bmp(INT32_MIN, 2, 8, 0, TwoColours, Palette8Pixels)},
    {"HeightMinusTwoToThe31", "bad.bmp", bmp(4, INT32_MIN, 8, 0, TwoColours, Palette8Pixels)},
    {"PaletteIndexOutOfRange", "bad.bmp",
     bmp(4, 2, 8, 0, TwoColours, std::string("\0\1\7\0\1\0\0\1", 8))},
    {"RunLengthOverrunsTheRow", "bad.bmp",
     bmp(4, 2, 8, 1, TwoColours, std::string("\6\1\0\0\4\0\0\1", 8))},
    {"RunLengthDeltaLeavesThePicture", "bad.bmp",
     bmp(4, 2, 8, 1, TwoColours, std::string("\0\2\1\5\0\1", 6))},
    {"RunLengthEndsWithoutEndOfPicture", "bad.bmp",
     bmp(4, 2, 8, 1, TwoColours, std::string("\4\1\0\0\2\0", 6))},
    {"BitFieldsOverlap", "bad.bmp",
     bmp(2, 1, 16, 3, {0xF800, 0x0FE0, 0x001F}, std::string(4, '\x55'))},
    {"BitFieldZero", "bad.bmp", bmp(2, 1, 16, 3, {0xF800, 0, 0x001F}, std::string(4, '\x55'))},
    {"ADirectory", "bad.bmp/", ""},
    {"AFifo", "bad.bmp|", ""},
    {"InAMissingDirectory", "", ""},
};

class BadPictureTest : public ::testing::TestWithParam<BadPicture> {};

TEST_P(BadPictureTest, ShowsTheErrorPictureSilently) {
    const BadPicture& row = GetParam();
    XServer server;
    ASSERT_TRUE(server.ok());
    ProgramDir dir;
    ASSERT_TRUE(dir.ok());
    std::string name = row.file;
    // Nothing is created for this row, so not even the directory in the path exists.
    if (name.empty()) {
        name = "no-such-directory/picture.bmp";
    } else if (name.back() == '/') {
        // The last character only marks the kind of entry and must not become part of the name
        // written to the settings.
        name.pop_back();
        ASSERT_EQ(mkdir(dir.filePath(name).c_str(), 0755), 0);
    } else if (name.back() == '|') {
        name.pop_back();
        // Opening a FIFO for reading normally blocks until someone opens it for writing, which
        // nobody does here. A program that simply opened it would hang, and the wait for its
        // window would fail.
        ASSERT_EQ(mkfifo(dir.filePath(name).c_str(), 0644), 0);
    } else {
        dir.writeFile(name, row.contents);
    }
    dir.writeIni("[Bitmap]\nBitmapFileName=" + name + "\n");
    auto run = dir.start(server);
    ASSERT_TRUE(server.waitForWindow(SaverCaption)) << "stderr: " << run->standardError();
    EXPECT_TRUE(waitUntil([&] {
        // More than 5640 yellow pixels must show. A lower bound rather than an exact count leaves
        // room for whatever else the error picture contains.
        return server.screenshot().count(Geometry{0, 0, 640, 480}, Yellow) > 282 * 40 / 2;
    })) << "no error picture";
    EXPECT_TRUE(server.findViewableWindows(AboutCaption).empty()) << "a message came up";
    server.tapKey(XK_space);
    const ExitStatus status = run->wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status;
    EXPECT_EQ(run->standardError(), "");
}

INSTANTIATE_TEST_SUITE_P(Files, BadPictureTest, ::testing::ValuesIn(badPictures),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadSettings {
    const char* name;
    std::string contents;
};

void PrintTo(const BadSettings& row, std::ostream* out) {
    *out << row.name;
}

// A linear congruential generator with a fixed seed, so every run tests the same bytes. The
// unsigned state wraps at 32 bits by definition, and the top byte is used because the low bits of
// such a generator repeat after short periods.
std::string junk(std::size_t size) {
    std::string out(size, '\0');
    uint32_t state = 12345;
    for (char& c : out) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

// Some values would look harmless if cut to fewer bits: 0x100000000 and 4294967296 are both 2^32
// and become 0 in 32 bits, and 65546 is 65536 + 10 and becomes 10 in 16 bits. EveryKeyOutOfRange
// also turns off both mouse and keyboard, yet the test still expects a key to end the saver.
const BadSettings badSettings[] = {
    {"Empty", ""},
    {"Binary", junk(65536)},
    {"NulBytes",
     std::string("[Input]\0\nMouseSensitivity=\0\n\0[Animation]\nTimerInterval=1\0\n", 56)},
    {"LinesOfAHundredThousandCharacters",
     "[" + std::string(100000, 'S') + "]\n" + std::string(100000, 'k') + "=1\n[Bitmap]\n" +
         "BitmapFileName=" + std::string(100000, 'n') +
         "\n[Input]\nMouseSensitivity=" + std::string(100000, '9') + "\n"},
    {"EveryKeyOutOfRange", "[Bitmap]\nBitmapXScaling=-1\nBitmapYScaling=100000\n"
                           "BitmapFileName=" +
                               std::string(300, 'p') +
                               "\n[Input]\nMouseSensitivity=-5\nRespondToMouse=0\n"
                               "RespondToKeyboard=0\n[Animation]\nAnimationStepSize=-32768\n"
                               "TimerInterval=32767\n"},
    {"HexadecimalAnd32BitEdges",
     "[Bitmap]\nBitmapXScaling=0x7FFFFFFF\nBitmapYScaling=-2147483648\n[Input]\n"
     "MouseSensitivity=$FFFFFFFF\nRespondToMouse=0x100000000\nRespondToKeyboard=4294967296\n"
     "[Animation]\nAnimationStepSize=65546\nTimerInterval=-$80000000\n"},
};

class BadSettingsTest : public ::testing::TestWithParam<BadSettings> {};

// The saver runs with sane values whatever the file holds, ends on a key, and never writes.
TEST_P(BadSettingsTest, TheSaverRunsAndEndsOnAKeyWithoutWriting) {
    XServer server;
    ASSERT_TRUE(server.ok());
    ProgramDir dir;
    ASSERT_TRUE(dir.ok());
    dir.writeIni(GetParam().contents);
    const std::string before = fileState(dir.filePath("kelvaro.ini"));
    auto run = dir.start(server);
    const std::optional<Window> window = server.waitForWindow(SaverCaption);
    ASSERT_TRUE(window) << "stderr: " << run->standardError();
    // Without the focus the key below could go nowhere, and the wait for the exit would fail for
    // the wrong reason.
    ASSERT_TRUE(server.waitForFocus(*window));
    EXPECT_TRUE(run->running());
    server.tapKey(XK_space);
    const ExitStatus status = run->wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status;
    EXPECT_EQ(run->standardError(), "");
    EXPECT_EQ(fileState(dir.filePath("kelvaro.ini")), before);
}

INSTANTIATE_TEST_SUITE_P(Files, BadSettingsTest, ::testing::ValuesIn(badSettings),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCommandLine {
    const char* name;
    std::vector<std::string> args;
    Mode expected;
};

void PrintTo(const BadCommandLine& row, std::ostream* out) {
    *out << row.name;
}

// The long words stay below the 128 KiB that Linux allows for a single argument; longer ones would
// keep the program from starting at all. In the rows with bytes before the C, the slash also ends
// the hexadecimal escape, which would otherwise take the letter c as another digit.
const BadCommandLine badCommandLines[] = {
    {"AHundredThousandCharacterWord", {std::string(100000, 'x')}, Mode::Saver},
    {"DialogWithAHundredThousandCharacterSecondWord",
     {"/C", std::string(100000, 'y')},
     Mode::Dialog},
    {"FiveThousandWords", std::vector<std::string>(5000, "/S"), Mode::Saver},
    {"ControlBytesBeforeC", {"\x01\x02\x1f/c"}, Mode::Dialog},
    {"DeleteAfterC", {"/C\x7f"}, Mode::Saver},
    {"HighBytesBeforeC", {"\xff\xfe/C"}, Mode::Saver},
    {"UnicodeLetterAfterC", {"/C\xc3\xa9"}, Mode::Saver},
    {"InvalidUtf8", {"\x80\x81\xfe\xff"}, Mode::Saver},
};

class BadCommandLineTest : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(BadCommandLineTest, SelectsTheModeByTheFirstWord) {
    const BadCommandLine& row = GetParam();
    XServer server;
    ASSERT_TRUE(server.ok());
    ProgramDir dir;
    ASSERT_TRUE(dir.ok());
    dir.writeIni(StoredSettings);
    auto run = dir.start(server, {.args = row.args});
    const bool saver = row.expected == Mode::Saver;
    ASSERT_TRUE(server.waitForWindow(saver ? SaverCaption : DialogCaption))
        << "stderr: " << run->standardError();
    // Looked at once the expected window is up, so that a program showing both modes fails too.
    EXPECT_TRUE(server.findViewableWindows(saver ? DialogCaption : SaverCaption).empty());
    EXPECT_TRUE(run->running());
}

INSTANTIATE_TEST_SUITE_P(Lines, BadCommandLineTest, ::testing::ValuesIn(badCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
