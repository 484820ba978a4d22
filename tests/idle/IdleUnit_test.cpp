/*
 * Lays small systemd folder trees in a temporary directory and checks what IdleUnitEnabled answers
 * for each, then checks the folder list UserUnitFolders builds from the environment. The folders
 * go in as a list whose order matters: the user's first, then the one for every user, then the
 * package's. No systemctl runs, since links and files on disk are the whole input.
 */
#include "idle/IdleUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What stands in each of the three folders (the user's, /etc's, the package's), as systemctl
// leaves it: "enabled" a link in graphical-session.target.wants, "masked" the unit linked to
// /dev/null, "copy" a unit file of the user's own; several joined with "+".
struct Layout {
    const char* name;
    std::vector<std::string> folders;
    bool enabled;
};

void lay(const fs::path& folder, const std::string& what) {
    fs::create_directories(folder);
    // The words are looked for separately, so "enabled+copy" makes both the link and the unit
    // file. The link's target need not exist for the link to be made.
    if (what.find("enabled") != std::string::npos) {
        fs::create_directories(folder / "graphical-session.target.wants");
        fs::create_symlink("/usr/lib/systemd/user/kelvaro-idle.service",
                           folder / "graphical-session.target.wants" / "kelvaro-idle.service");
    }
    // A mask and a copy take the same path, so one folder can hold one or the other but not both.
    if (what.find("masked") != std::string::npos) {
        fs::create_symlink("/dev/null", folder / "kelvaro-idle.service");
    }
    if (what.find("copy") != std::string::npos) {
        std::ofstream(folder / "kelvaro-idle.service") << "[Service]\nExecStart=/bin/true\n";
    }
}

TEST(IdleUnit, IsEnabledByALinkInTheGraphicalSessionsWantsUnlessTheFirstUnitFileMasksIt) {
    // An enabling link counts from any folder, but the first unit file in folder order decides
    // about masking. In the last row the user's copy comes before the mask in the second folder,
    // so the answer is true.
    const std::vector<Layout> setups{
        {"nothing", {"", "", ""}, false},
        {"the package's unit alone", {"", "", "copy"}, false},
        {"enabled by the user", {"enabled", "", "copy"}, true},
        {"enabled for every user", {"", "enabled", "copy"}, true},
        {"enabled by the package", {"", "", "enabled+copy"}, true},
        {"enabled for every user, masked by the user", {"masked", "enabled", "copy"}, false},
        {"enabled and masked by the user", {"enabled+masked", "", "copy"}, false},
        {"masked for every user", {"", "masked", "enabled+copy"}, false},
        {"the user's own copy over a mask", {"copy+enabled", "masked", "copy"}, true},
    };
    for (const Layout& setup : setups) {
        TempDir dir;
        std::vector<std::string> folders;
        for (std::size_t i = 0; i < setup.folders.size(); ++i) {
            folders.push_back(dir.file("folder" + std::to_string(i)));
            lay(folders.back(), setup.folders[i]);
        }
        EXPECT_EQ(IdleUnitEnabled(folders), setup.enabled) << setup.name;
    }
}

TEST(IdleUnit, FoldersStartWithTheUsersConfiguration) {
    const char* home = std::getenv("HOME");
    // Copied because the setenv below may invalidate the pointer that getenv gave.
    const std::string savedHome = home != nullptr ? home : "";
    ::setenv("XDG_CONFIG_HOME", "/home/u/cfg", 1);
    EXPECT_EQ(UserUnitFolders(),
              (std::vector<std::string>{"/home/u/cfg/systemd/user", "/etc/systemd/user",
                                        "/usr/lib/systemd/user"}));
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/u", 1);
    // With XDG_CONFIG_HOME gone, the user's folder is derived from HOME.
    EXPECT_EQ(UserUnitFolders().front(), "/home/u/.config/systemd/user");
    ::setenv("HOME", savedHome.c_str(), 1);
}

} // namespace
