/*
 * Gives the fuzz targets their file handling, their way to stop, and the decoding of input bytes
 * into values. A failure to set up the scratch directory or to write a file ends in Fail, which
 * prints and aborts, while a failed read gives an empty string. An InputReader moves one position
 * through its input, so the order of calls decides which bytes a value gets.
 */
#include "FuzzSupport.h"

#include "support/FileText.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fuzz {

namespace {

// A memory file system where there is one: the targets write a file on every run.
std::string scratchBase() {
    if (access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    return {};
}

} // namespace

const std::string& ScratchDir() {
    // Removed by its destructor when the process ends normally.
    static const TempDir* const scratch = [] {
        try {
            static const TempDir dir("kelvaro-fuzz-", scratchBase());
            return &dir;
        } catch (const std::exception& error) {
            Fail(error.what());
        }
    }();
    return scratch->path();
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory_iterator gives entries in no fixed order; sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteWholeFile(const std::string& path, const std::string& content) {
    Check(writeFileText(path, content), "cannot write " + path);
}

std::string ReadWholeFile(const std::string& path) {
    return readFileText(path).value_or("");
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "\n*** %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so that a \x in the output can only come from an
        // escape.
        if (byte < 32 || byte > 126 || c == '\\') {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

uint8_t InputReader::Byte() {
    return pos_ < size_ ? data_[pos_++] : 0;
}

int32_t InputReader::Int32() {
    uint32_t bits = 0;
    // Lowest byte first: 01 02 00 00 gives 513. Bytes past the end count as 0.
    for (int i = 0; i < 4; ++i) {
        bits |= uint32_t{Byte()} << (8 * i);
    }
    return static_cast<int32_t>(bits);
}

std::string InputReader::Text(std::size_t maxLength) {
    // Two bytes give the length, brought into 0 to maxLength by the remainder and then cut to what
    // is left: with maxLength 10, 25 becomes 3.
    const std::size_t wanted = (Byte() | std::size_t{Byte()} << 8) % (maxLength + 1);
    const std::size_t length = std::min(wanted, size_ - pos_);
    std::string text(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return text;
}

std::string InputReader::Rest() {
    std::string rest(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return rest;
}

} // namespace fuzz
