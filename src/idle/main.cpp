// kelvaro-idle: starts the screen saver when the user is idle, on whichever desktop runs.
#include "idle/IdleLoop.h"
#include "idle/IdleUnit.h"
#include "idle/Options.h"
#include "idle/Signals.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

// The saver installed beside this program, found through the program's real path so that a
// link to kelvaro-idle elsewhere still finds it.
std::string saverBesideProgram() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "kelvaro";
    }
    std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/') + 1) + "kelvaro";
}

} // namespace

int main(int argc, char** argv) {
    std::variant<IdleOptions, OptionsError> parsed =
        ParseIdleOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const OptionsError* error = std::get_if<OptionsError>(&parsed)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 2;
    }
    const IdleOptions& options = std::get<IdleOptions>(parsed);
    if (options.help) {
        std::fputs(IdleUsage().c_str(), stdout);
        return 0;
    }
    if (options.autostart && IdleUnitEnabled(UserUnitFolders())) {
        std::fprintf(stderr, "kelvaro-idle: the systemd user unit kelvaro-idle.service is "
                             "enabled and runs the watcher; the autostart entry stands aside\n");
        return 0;
    }
    BlockWatchedSignals();
    IdleLoop loop(options, options.saver.empty() ? saverBesideProgram() : options.saver);
    return loop.run();
}
