/*
 * Answers questions about the program's command line, path and file names, and wraps the random
 * generator, the cursor count and the beep. SetCommandLine stores one joined line, which
 * ParamCount and ParamStr split afresh on each call, so both see no words until it has run. The
 * line, the random engine and the two counters are shared by the whole process without a lock.
 */
#include "platform/System.h"

#include "platform/backend/WindowSystem.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

#include <chrono>
#include <climits>
#include <random>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace {

std::string& commandLine() {
    static std::string line;
    return line;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::string word;
    for (char c : line) {
        // The cast matters where char is signed: UTF-8 bytes above 127 would be negative there and
        // count as separators.
        if (static_cast<unsigned char>(c) <= 32) {
            if (!word.empty()) {
                result.push_back(word);
                word.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    // The last word has no separator after it to push it.
    if (!word.empty()) {
        result.push_back(word);
    }
    return result;
}

bool isSeparator(char c) {
#if defined(_WIN32)
    return c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// Without a call to Randomize the engine keeps its default seed, so each run draws the same
// sequence.
std::mt19937& generator() {
    static std::mt19937 engine;
    return engine;
}

int16_t cursorCount = 0;
int beepCount = 0;

} // namespace

// Argument boundaries are lost: the two arguments "a b" and "c" become three words.
void SetCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line.push_back(' ');
        }
        line += argv[i];
    }
    commandLine() = line;
}

int ParamCount() {
    return static_cast<int>(words(commandLine()).size());
}

std::string ParamStr(int index) {
    if (index == 0) {
        return ProgramFullPath();
    }
    const std::vector<std::string> all = words(commandLine());
    if (index < 1 || index > static_cast<int>(all.size())) {
        return {};
    }
    return all[static_cast<std::size_t>(index - 1)];
}

std::string UpperCase(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

std::string ProgramFullPath() {
#if defined(__linux__)
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            break;
        }
        // readlink cuts a long path without an error, so a completely filled buffer may hold only
        // part of it: 4096 bytes read means another try with 8192.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
#endif
    return QCoreApplication::applicationFilePath().toStdString();
}

std::string ExtractFilePath(const std::string& path) {
    // i is one past the character looked at, so the unsigned index stops at 0 without wrapping.
    // With "/" as separator, "/usr/bin/x" matches at i = 9 and gives "/usr/bin/".
    for (std::size_t i = path.size(); i > 0; --i) {
        if (isSeparator(path[i - 1])) {
            return path.substr(0, i);
        }
    }
    return {};
}

std::string ExtractFileName(const std::string& path) {
    return path.substr(ExtractFilePath(path).size());
}

std::string CutChars(const std::string& text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte of the form 10xxxxxx continues the character before it.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The cut waits for the first byte of the next character: "aéb" with a limit of 2 is
            // cut at byte 3, after both bytes of "é".
            if (chars == maxChars) {
                return text.substr(0, i);
            }
            ++chars;
        }
    }
    return text;
}

void Randomize() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    generator().seed(static_cast<std::mt19937::result_type>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

int Random(int range) {
    // The distribution needs its lower bound to be no greater than its upper.
    if (range <= 0) {
        return 0;
    }
    std::uniform_int_distribution<int> pick(0, range - 1);
    return pick(generator());
}

// From 0, two hides give -1 and -2 and push one blank cursor; of two shows, only the second,
// reaching 0, pops it.
int16_t ShowCursor(bool show) {
    const int16_t before = cursorCount;
    cursorCount = static_cast<int16_t>(cursorCount + (show ? 1 : -1));
    // One blank override cursor stands for every hidden level, so it is pushed and popped only
    // where the count crosses from 0 to -1 and back.
    if (qApp != nullptr) {
        if (before >= 0 && cursorCount < 0) {
            QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        } else if (before < 0 && cursorCount >= 0) {
            QApplication::restoreOverrideCursor();
        }
    }
    return cursorCount;
}

bool GetCursorPos(TPoint& point) {
    point = WindowSystem::Current().CursorPos();
    return true;
}

void MessageBeep(uint16_t type) {
    (void)type; // The window system offers one sound only.
    ++beepCount;
    QApplication::beep();
}

int MessageBeepCount() {
    return beepCount;
}
