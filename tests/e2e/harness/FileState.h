// What a test compares of files before and after a run, to see that the program left them alone.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// What a write would change about a file: its bytes, its inode (a replacement is a new one),
// its modification time and its permission bits; "(none)" when there is no such file.
std::string fileState(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> directoryEntries(const std::string& dir);

} // namespace e2e
