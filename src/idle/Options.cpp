#include "idle/Options.h"

#include <charconv>
#include <optional>

namespace {

// Digits only: a sign, blanks or a unit would make the number mean something else than it says.
std::optional<int> parseSeconds(const std::string& text) {
    // from_chars would accept a leading minus and stop quietly at a unit, so "-5" and "60s" are
    // turned away here.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for int sets error; 0 and 86401 parse but fall outside the range, while 1
    // and 86400 pass.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > IdleOptions::MaxAfterSeconds) {
        return std::nullopt;
    }
    return value;
}

OptionsError error(const std::string& message) {
    return {"kelvaro-idle: " + message + " (see --help)"};
}

} // namespace

std::variant<IdleOptions, OptionsError> ParseIdleOptions(const std::vector<std::string>& words) {
    IdleOptions options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        std::optional<std::string> value;
        if (std::size_t equals = word.find('='); word.starts_with("--") && equals != word.npos) {
            value = word.substr(equals + 1);
            word.resize(equals);
        }
        if (word == "--help" || word == "-h" || word == "--verbose" || word == "-v" ||
            word == "--autostart") {
            if (value) {
                return error(word + " takes no value");
            }
            (word == "--help" || word == "-h" ? options.help
             : word == "--autostart"          ? options.autostart
                                              : options.verbose) = true;
            continue;
        }
        if (word != "--after" && word != "--saver") {
            return error("unknown argument \"" + words[i] + "\"");
        }
        if (!value) {
            if (i + 1 == words.size()) {
                return error(word + " needs a value");
            }
            value = words[++i];
        }
        if (word == "--after") {
            std::optional<int> seconds = parseSeconds(*value);
            if (!seconds) {
                return error("--after takes whole seconds from 1 to " +
                             std::to_string(IdleOptions::MaxAfterSeconds) + ", not \"" + *value +
                             "\"");
            }
            options.afterSeconds = *seconds;
        } else {
            if (value->empty()) {
                return error("--saver needs a path");
            }
            options.saver = *value;
        }
    }
    return options;
}

std::string IdleUsage() {
    return "Usage: kelvaro-idle [--after SECONDS] [--saver PATH] [--verbose] [--autostart]\n"
           "Starts the screen saver once the user has been idle, waits for it to end, and waits\n"
           "again. It starts nothing while a program keeps the screen on (a film, a call).\n"
           "\n"
           "  --after SECONDS  idle time before the saver starts (default " +
           std::to_string(IdleOptions::DefaultAfterSeconds) + ", from 1 to " +
           std::to_string(IdleOptions::MaxAfterSeconds) +
           ")\n"
           "  --saver PATH     the saver to start (default: the kelvaro beside this program)\n"
           "  --verbose        say on stderr where idle time and inhibitions come from\n"
           "  --autostart      end at once where the systemd user unit kelvaro-idle.service\n"
           "                   is enabled, which runs the watcher instead (the autostart entry's)\n"
           "  --help           show this text\n";
}
