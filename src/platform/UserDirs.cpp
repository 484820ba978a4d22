#include "platform/UserDirs.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

bool DirectoryWritable(const std::string& dir) {
    // access() checks the real user, so a program started with another effective user still
    // keeps its settings where its user may write them. Replacing a file needs both write and
    // search permission on its directory.
    return access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
}

std::string UserConfigDir() {
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and counts as unset.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return config;
    }
    std::string home;
    const char* homeVariable = std::getenv("HOME");
    if (homeVariable != nullptr && homeVariable[0] == '/') {
        home = homeVariable;
    } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir) {
        home = entry->pw_dir;
    }
    if (home.empty()) {
        return {};
    }
    if (home.back() != '/') {
        home += '/';
    }
    return home + ".config";
}

void ForceDirectories(const std::string& dir) {
    // The base-directory rules ask that a missing configuration directory be made with mode
    // 0700; the same holds for every parent made on the way.
    constexpr mode_t privateMode = 0700;
    for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        const std::string part = dir.substr(0, end);
        if (!part.empty() && mkdir(part.c_str(), privateMode) != 0 && errno != EEXIST) {
            return;
        }
        if (end == std::string::npos) {
            return;
        }
    }
}
