// Settings writes that the system refuses, seen from the settings object: at each step of the
// replacement, on a full disk, in places that cannot be written, and through symbolic links.
// Every refusal raises "Unable to write to" with the path the object was made on, and leaves
// the directory exactly as it was: the old file whole, no temporary file, links still links.
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/profile/Profile.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* Settings = "; my settings\r\n[Bitmap]\r\nBitmapXScaling=50\r\n\r\n"
                                 "[Input]\r\nMouseSensitivity=\" 90 \"\r\n";

void writeFile(const std::string& path, const std::string& content) {
    writeFileText(path, content);
}

std::string readFile(const std::string& path) {
    return readFileText(path).value_or("");
}

// Everything a write could disturb in a directory tree: each entry's kind, permission bits and
// content, or a link's target.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string state = std::to_string(info.st_mode) + " ";
        if (S_ISLNK(info.st_mode)) {
            state += "-> " + fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(info.st_mode)) {
            state += readFile(entry.path());
        }
        entries[entry.path().lexically_relative(root).string()] = state;
    }
    return entries;
}

// The writes the program makes, of each kind, into a key that exists, a key that does not and
// a section that does not; each must be refused with the object's own path.
std::vector<std::function<void(TIniFile&)>> everyKindOfWrite() {
    return {
        [](TIniFile& f) { f.WriteInteger("Bitmap", "BitmapXScaling", 75); },
        [](TIniFile& f) { f.WriteString("Bitmap", "BitmapFileName", "other.bmp"); },
        [](TIniFile& f) { f.WriteBool("Animation", "RespondToMouse", false); },
    };
}

// The number of the first write that was not refused as it should be, or 0.
int refusedWrites(TIniFile& file) {
    int number = 0;
    for (const auto& write : everyKindOfWrite()) {
        ++number;
        try {
            write(file);
            return number;
        } catch (const EIniFileException& error) {
            if (error.Message() != "Unable to write to " + file.FileName()) {
                return number;
            }
        }
    }
    return 0;
}

// ---- A fault at each step of the replacement ----

enum class Target { ExistingFile, NoFileYet, LinkToFile, LinkToNoFileYet };

struct StepFault {
    const char* name;
    ProfileWriteStep step;
    int error;
};

const StepFault stepFaults[] = {
    {"CreateTemporary", ProfileWriteStep::CreateTemporary, EACCES},
    {"Write", ProfileWriteStep::Write, ENOSPC},
    {"Flush", ProfileWriteStep::Flush, EIO},
    {"Rename", ProfileWriteStep::Rename, EXDEV},
};

const char* targetName(Target target) {
    switch (target) {
    case Target::ExistingFile:
        return "ExistingFile";
    case Target::NoFileYet:
        return "NoFileYet";
    case Target::LinkToFile:
        return "LinkToFile";
    case Target::LinkToNoFileYet:
        return "LinkToNoFileYet";
    }
    return "";
}

void PrintTo(const StepFault& fault, std::ostream* out) {
    *out << fault.name;
}

void PrintTo(Target target, std::ostream* out) {
    *out << targetName(target);
}

class FaultAtEachStep : public testing::TestWithParam<std::tuple<StepFault, Target>> {
protected:
    void TearDown() override { SetProfileWriteFault(std::get<0>(GetParam()).step, 0); }
    TempDir dir;
};

TEST_P(FaultAtEachStep, RaisesAndChangesNothing) {
    const auto& [fault, target] = GetParam();
    // The program's directory holds the settings file, or a link to one kept elsewhere.
    const bool linked = target == Target::LinkToFile || target == Target::LinkToNoFileYet;
    const bool exists = target == Target::ExistingFile || target == Target::LinkToFile;
    ASSERT_EQ(mkdir(dir.file("program").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("kept").c_str(), 0755), 0);
    const std::string path = dir.file("program/kelvaro.ini");
    const std::string real = linked ? dir.file("kept/kelvaro.ini") : path;
    if (linked) {
        ASSERT_EQ(symlink("../kept/kelvaro.ini", path.c_str()), 0);
    }
    if (exists) {
        writeFile(real, Settings);
    }
    writeFile(dir.file("program/other.ini"), "[Other]\nKey=1\n");
    const auto before = snapshot(dir.path());

    SetProfileWriteFault(fault.step, fault.error);
    TIniFile file(path);
    EXPECT_EQ(refusedWrites(file), 0);
    EXPECT_EQ(snapshot(dir.path()), before);

    // Once the system takes writes again, the same object writes, and a link stays a link.
    SetProfileWriteFault(fault.step, 0);
    file.WriteInteger("Bitmap", "BitmapXScaling", 75);
    EXPECT_EQ(file.ReadInteger("Bitmap", "BitmapXScaling", 0), 75);
    EXPECT_EQ(fs::is_symlink(path), linked);
    if (exists) {
        std::string expected = Settings;
        expected.replace(expected.find("=50"), 3, "=75");
        EXPECT_EQ(readFile(real), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(StepsAndTargets, FaultAtEachStep,
                         testing::Combine(testing::ValuesIn(stepFaults),
                                          testing::Values(Target::ExistingFile, Target::NoFileYet,
                                                          Target::LinkToFile,
                                                          Target::LinkToNoFileYet)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    targetName(std::get<1>(info.param));
                         });

// ---- Checks that need another process ----

// ---- A full disk ----

// A file system of 64 KiB, filled up to the last byte but for the settings file: mounted in a
// mount namespace of a child process of its own, so that it goes away with the child whatever
// happens. Needs root and a system that allows it; otherwise the disk filling up is injected at
// the step where it shows, the writing of the temporary file.
TEST(FullDisk, RaisesAndLeavesTheFileWholeUntilThereIsRoomAgain) {
    TempDir dir;
    const std::string mountPoint = dir.file("disk");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
    enum Result { Ok, FirstWriteFailed, NotRefused, FileChanged, LeftFiles, NoWriteAfterRoom };
    const int result = inChild([&]() -> int {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return CannotSetUp;
        }
        const std::string path = mountPoint + "/kelvaro.ini";
        TIniFile file(path);
        try {
            file.WriteString("Bitmap", "BitmapFileName", "quarn4.bmp");
        } catch (const EIniFileException&) {
            return FirstWriteFailed;
        }
        const std::string before = readFile(path);
        // Fill what is left, a page at a time and then byte by byte.
        const int filler = open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string page(4096, 'x');
        while (write(filler, page.data(), page.size()) > 0) {
        }
        while (write(filler, "x", 1) > 0) {
        }
        close(filler);
        if (refusedWrites(file) != 0) {
            return NotRefused;
        }
        if (readFile(path) != before) {
            return FileChanged;
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mountPoint)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        if (names != std::vector<std::string>{"filler", "kelvaro.ini"}) {
            return LeftFiles;
        }
        unlink((mountPoint + "/filler").c_str());
        try {
            file.WriteInteger("Bitmap", "BitmapXScaling", 75);
        } catch (const EIniFileException&) {
            return NoWriteAfterRoom;
        }
        return file.ReadInteger("Bitmap", "BitmapXScaling", 0) == 75 ? Ok : NoWriteAfterRoom;
    });
    if (result != CannotSetUp) {
        EXPECT_EQ(result, Ok);
        return;
    }
    // No file system of our own here: the same refusal, injected.
    const std::string path = dir.file("kelvaro.ini");
    writeFile(path, Settings);
    const auto before = snapshot(dir.path());
    SetProfileWriteFault(ProfileWriteStep::Write, ENOSPC);
    TIniFile file(path);
    const int refused = refusedWrites(file);
    SetProfileWriteFault(ProfileWriteStep::Write, 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(snapshot(dir.path()), before);
}

// ---- Places that cannot be written ----

struct Place {
    const char* name;
    // Prepares dir (writable by everyone, so that an ordinary user reaches into it) and gives
    // the settings file's path.
    std::function<std::string(const std::string& dir)> make;
    // Runs right before the writes, in the process that makes them.
    std::function<void(const std::string& dir)> beforeWrites = nullptr;
};

const Place places[] = {
    {"ReadOnlyFileInAWritableDirectory",
     [](const std::string& dir) {
         writeFile(dir + "/kelvaro.ini", Settings);
         chmod((dir + "/kelvaro.ini").c_str(), 0444);
         return dir + "/kelvaro.ini";
     }},
    {"LinkToAReadOnlyFile",
     [](const std::string& dir) {
         writeFile(dir + "/real.ini", Settings);
         chmod((dir + "/real.ini").c_str(), 0444);
         symlink("real.ini", (dir + "/kelvaro.ini").c_str());
         return dir + "/kelvaro.ini";
     }},
    {"DanglingLinkIntoAMissingDirectory",
     [](const std::string& dir) {
         symlink("gone/kelvaro.ini", (dir + "/kelvaro.ini").c_str());
         return dir + "/kelvaro.ini";
     }},
    // The program's directory is deleted while the program runs, after its settings object
    // was made on it.
    {"DirectoryGoneAfterTheObjectWasMade",
     [](const std::string& dir) {
         mkdir((dir + "/program").c_str(), 0700);
         chmod((dir + "/program").c_str(), 0777);
         writeFile(dir + "/program/kelvaro.ini", Settings);
         return dir + "/program/kelvaro.ini";
     },
     [](const std::string& dir) { fs::remove_all(dir + "/program"); }},
};

void PrintTo(const Place& place, std::ostream* out) {
    *out << place.name;
}

class UnwritablePlace : public testing::TestWithParam<Place> {};

TEST_P(UnwritablePlace, RaisesAndChangesNothing) {
    const Place& place = GetParam();
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string path = place.make(dir.path());
    enum Result { Ok = 0, NotRefused = 1, Changed = 2 };
    std::map<std::string, std::string> before;
    const int result = asOrdinaryUser([&]() -> int {
        TIniFile file(path);
        if (place.beforeWrites) {
            place.beforeWrites(dir.path());
        }
        before = snapshot(dir.path());
        if (refusedWrites(file) != 0) {
            return NotRefused;
        }
        return snapshot(dir.path()) == before ? Ok : Changed;
    });
    if (result == CannotSetUp) {
        GTEST_SKIP() << "cannot give up root here";
    }
    EXPECT_EQ(result, Ok) << "1: a write was not refused with the path; 2: something changed";
}

INSTANTIATE_TEST_SUITE_P(Places, UnwritablePlace, testing::ValuesIn(places),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
