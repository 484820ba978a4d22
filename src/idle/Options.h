// The command line of kelvaro-idle: how long the user must be idle, which saver to start, and
// whether to say what it found.
#pragma once

#include <string>
#include <variant>
#include <vector>

struct IdleOptions {
    static constexpr int DefaultAfterSeconds = 300;
    // A day: longer idle times make no screen saver, and every idle protocol takes milliseconds
    // in 32 bits.
    static constexpr int MaxAfterSeconds = 86400;

    int afterSeconds = DefaultAfterSeconds;
    // Empty: the kelvaro beside this program.
    std::string saver;
    bool verbose = false;
    // Started by the autostart entry: it stands aside where the systemd user unit is enabled.
    bool autostart = false;
    bool help = false;
};

// What is wrong with a command line, as the one line that goes to stderr.
struct OptionsError {
    std::string message;
};

// The words after the program's name.
std::variant<IdleOptions, OptionsError> ParseIdleOptions(const std::vector<std::string>& words);

// What --help prints.
std::string IdleUsage();
