#include "idle/IdleUnit.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr const char* UnitName = "kelvaro-idle.service";
constexpr const char* WantsFolder = "graphical-session.target.wants";

} // namespace

std::vector<std::string> UserUnitFolders() {
    std::vector<std::string> folders;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
        folders.push_back(std::string(config) + "/systemd/user");
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folders.push_back(std::string(home) + "/.config/systemd/user");
    }
    folders.push_back("/etc/systemd/user");
    folders.push_back("/usr/lib/systemd/user");
    return folders;
}

bool IdleUnitEnabled(const std::vector<std::string>& folders) {
    std::error_code ignored;
    for (const std::string& folder : folders) {
        const fs::path unit = fs::path(folder) / UnitName;
        if (fs::exists(fs::symlink_status(unit, ignored))) {
            if (fs::is_symlink(fs::symlink_status(unit, ignored)) &&
                fs::read_symlink(unit, ignored) == "/dev/null") {
                return false;
            }
            break;
        }
    }
    for (const std::string& folder : folders) {
        if (fs::exists(fs::symlink_status(fs::path(folder) / WantsFolder / UnitName, ignored))) {
            return true;
        }
    }
    return false;
}
