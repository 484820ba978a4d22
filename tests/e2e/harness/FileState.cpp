/*
 * Turns files and directories into plain strings that a test can compare for equality.
 */
#include "FileState.h"

#include "support/FileText.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace e2e {

std::string fileState(const std::string& path) {
    struct stat info {};
    // lstat describes a symbolic link itself, so a link put in a file's place shows as a change.
    if (lstat(path.c_str(), &info) != 0) {
        return "(none)";
    }
    return std::to_string(info.st_ino) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_mode) + " " +
           readFileText(path).value_or("");
}

std::vector<std::string> directoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // The iterator's order is unspecified, so two listings compare equal only once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace e2e
