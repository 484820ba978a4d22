// What the fuzz targets share: a scratch directory for the files they write, whole-file reads
// and writes, a reader of the leading bytes that steer a run, and a check that stops the run
// with a message when the program breaks a rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// A directory of this process's own, on a memory file system where there is one, removed when
// the process ends normally.
const std::string& ScratchDir();
// The names in a directory, sorted.
std::vector<std::string> DirectoryEntries(const std::string& dir);

void WriteWholeFile(const std::string& path, const std::string& content);
std::string ReadWholeFile(const std::string& path);

// Prints what broke, with the text in a readable form, and aborts, which libFuzzer reports as a
// crash and saves the input for.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool condition, const std::string& what) {
    if (!condition) {
        Fail(what);
    }
}
// Control characters and bytes above 126 as \xNN, so that a failure message shows every byte.
std::string Printable(const std::string& text);

// Takes the steering bytes from the front of an input; once the input is used up every read
// gives 0 and the texts are empty.
class InputReader {
public:
    InputReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t Byte();
    int32_t Int32();
    // A text of up to maxLength bytes, its length given by one byte before it.
    std::string Text(std::size_t maxLength);
    // Everything not taken yet.
    std::string Rest();

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace fuzz
