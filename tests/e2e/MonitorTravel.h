// The mouse travel on two monitors of 1024 pixels side by side, one table for every window
// system that has them: within either monitor, and across the edge between them both ways.
// Travel counts from where the pointer stood when the saver came up, whichever monitor it then
// goes on, so each case ends the saver after the same distance.
#pragma once

#include "harness/Geometry.h"

#include <ostream>
#include <string>
#include <vector>

namespace e2e {

// 65 per cent tolerates 81 pixels.
constexpr int TravelSensitivity = 65;
constexpr int TravelTolerated = 81;

struct MonitorTravel {
    // Where the pointer starts and where its moves go: the left monitor (0) or the right (1).
    int from;
    int onto;
    Point start;
    // The direction along each axis.
    int dx;
    int dy;

    // Exactly the tolerated distance along each axis, one after the other, then both.
    std::vector<Point> tolerated() const {
        return {{start.x + dx * TravelTolerated, start.y},
                {start.x, start.y + dy * TravelTolerated},
                {start.x + dx * TravelTolerated, start.y + dy * TravelTolerated}};
    }
    // One pixel further than tolerated.
    Point beyond() const { return {start.x + dx * (TravelTolerated + 1), start.y}; }

    // The case's name, with the two monitors named as the test calls them ("Primary", "Other")
    // and what they are ("Monitor"): OnTheOtherMonitor, FromThePrimaryOntoTheOther.
    std::string name(const char* left, const char* right, const char* kind) const {
        const char* names[] = {left, right};
        return from == onto ? std::string("OnThe") + names[from] + kind
                            : std::string("FromThe") + names[from] + "OntoThe" + names[onto];
    }
};

inline void PrintTo(const MonitorTravel& travel, std::ostream* out) {
    *out << "from " << travel.start << " by (" << travel.dx << ", " << travel.dy << ")";
}

inline const MonitorTravel TravelOnTwoMonitors[] = {
    {0, 0, {500, 400}, -1, 1},
    {1, 1, {1500, 400}, -1, 1},
    {1, 0, {1030, 400}, -1, -1},
    {0, 1, {1000, 400}, 1, 1},
};

} // namespace e2e
