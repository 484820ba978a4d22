// Several monitors for the end-to-end tests: Xorg with its dummy video driver, whose sixteen
// outputs DUMMY0 to DUMMY15 are real RandR outputs that come and go as plugged monitors do,
// where an Xvfb can only be cut into monitors once, before its clients start. Runs as root.
#pragma once

#include <string>
#include <vector>

namespace e2e {

class XServer;

// The command that starts the server, with its log in directory. The server writes its display
// number on descriptor 3, as Xvfb does.
std::vector<std::string> dummyXorgCommand(const std::string& directory);

// Whether this machine can run it: the server and its driver installed, and root.
bool dummyXorgAvailable();

// One monitor: its output's place and size in the X screen.
struct Monitor {
    int x = 0;
    int y = 0;
    int width = 1024;
    int height = 768;
    bool primary = false;
    // False turns the output off, as unplugging the monitor does.
    bool plugged = true;
};

// How many outputs arrangeMonitors can light, in the sizes 640 x 480, 800 x 600, 1024 x 768 and
// 1280 x 1024.
constexpr int MonitorOutputs = 4;

// Gives the outputs the modes of those sizes; once, after the server has started.
bool prepareDummyOutputs(const XServer& server);

// Lights output DUMMYi for monitors[i] and turns every other one off, the X screen sized to
// hold them all, in one step, as a monitor plugged in or unplugged changes it.
bool arrangeMonitors(const XServer& server, const std::vector<Monitor>& monitors);

// Makes output DUMMYindex the primary one.
bool makePrimary(const XServer& server, int index);

} // namespace e2e
