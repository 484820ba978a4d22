#include "DummyXorg.h"

#include "Harness.h"

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace e2e {
namespace {

// No input devices of its own (XTest still gives the tests a pointer and a keyboard), no
// console of its own, room for sixteen 2048-pixel monitors side by side in video memory.
constexpr const char* Config = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 4096 2048
    EndSubSection
EndSection
)";

constexpr int Outputs = 16;
constexpr const char* MonitorModes[] = {"640x480", "800x600", "1024x768", "1280x1024"};

std::string output(int index) {
    return "DUMMY" + std::to_string(index);
}

} // namespace

std::vector<std::string> dummyXorgCommand(const std::string& directory) {
    const std::string config = directory + "/xorg.conf";
    std::ofstream(config) << Config;
    return {"Xorg",        "-displayfd", "3",   "-config",  config,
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
        width = std::max(width, monitor.x + monitor.width);
        height = std::max(height, monitor.y + monitor.height);
    }
    command.insert(command.begin() + 1,
                   {"--fb", std::to_string(width) + "x" + std::to_string(height)});
    return server.run(command);
}

bool makePrimary(const XServer& server, int index) {
    return server.run({"xrandr", "--output", output(index), "--primary"});
}

} // namespace e2e
