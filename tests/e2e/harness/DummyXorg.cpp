/*
 * Builds the argument lists that start an Xorg on the dummy driver and that reshape its outputs
 * through xrandr. prepareDummyOutputs has to come before arrangeMonitors lights DUMMY1 to DUMMY3,
 * because xrandr sets a mode only on an output that has it. Both gather their arguments into a
 * single xrandr call and return what the server's run of it reports.
 */
#include "DummyXorg.h"

#include "XServer.h"

#include <algorithm>
#include <unistd.h>

namespace e2e {
namespace {

constexpr int Outputs = 16;
constexpr const char* MonitorModes[] = {"640x480", "800x600", "1024x768", "1280x1024"};

std::string output(int index) {
    return "DUMMY" + std::to_string(index);
}

} // namespace

std::vector<std::string> dummyXorgCommand(const std::string& directory) {
    // The configuration that the monitors benchmark starts its server with, too.
    return {"Xorg",        "-displayfd", "3",   "-config",  KELVARO_XORG_DUMMY_CONF,
            "-noreset",    "-nolisten",  "tcp", "-logfile", directory + "/xorg.log",
            "-novtswitch", "-sharevts"};
}

bool dummyXorgAvailable() {
    return geteuid() == 0 && access("/usr/lib/xorg/Xorg", X_OK) == 0 &&
           access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) == 0;
}

bool prepareDummyOutputs(const XServer& server) {
    // Only DUMMY0 starts with the driver's modes; the others take those the tests use, all at
    // once, since each run of xrandr waits for the server.
    std::vector<std::string> command{"xrandr"};
    for (int i = 1; i < MonitorOutputs; ++i) {
        for (const char* mode : MonitorModes) {
            command.insert(command.end(), {"--addmode", output(i), mode});
        }
    }
    return server.run(command);
}

bool arrangeMonitors(const XServer& server, const std::vector<Monitor>& monitors) {
    int width = 0;
    int height = 0;
    std::vector<std::string> command{"xrandr"};
    for (int i = 0; i < Outputs; ++i) {
        command.insert(command.end(), {"--output", output(i)});
        // Outputs past the end of the list count as unplugged: with two monitors, DUMMY2 to
        // DUMMY15 get --off. The size test stands first to keep the index in range.
        if (i >= static_cast<int>(monitors.size()) ||
            !monitors[static_cast<std::size_t>(i)].plugged) {
            command.emplace_back("--off");
            continue;
        }
        const Monitor& monitor = monitors[static_cast<std::size_t>(i)];
        command.insert(command.end(),
                       {"--mode",
                        std::to_string(monitor.width) + "x" + std::to_string(monitor.height),
                        "--pos", std::to_string(monitor.x) + "x" + std::to_string(monitor.y)});
        if (monitor.primary) {
            command.emplace_back("--primary");
        }
        // The screen reaches to the furthest right and bottom edges of the lit monitors: 1024x768
        // at 0,0 beside 800x600 at 1024,0 gives 1824x768.
        width = std::max(width, monitor.x + monitor.width);
        height = std::max(height, monitor.y + monitor.height);
    }
    // The size is known only after the loop, so it is inserted right behind the program name,
    // ahead of the first --output.
    command.insert(command.begin() + 1,
                   {"--fb", std::to_string(width) + "x" + std::to_string(height)});
    return server.run(command);
}

bool makePrimary(const XServer& server, int index) {
    return server.run({"xrandr", "--output", output(index), "--primary"});
}

} // namespace e2e
