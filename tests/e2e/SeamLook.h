// One look at a picture that lies across the seam between two outputs side by side, as the
// saver shows it with [Display] Monitors=All. The saver commits each frame to every output's
// window at once, but each output shows it at its own next refresh, which a compositor may run
// out of step with the other's: a look may catch one output a frame ahead of the other, never
// more, and never a part out of place.
#pragma once

#include "harness/Harness.h"

#include <cstdlib>

namespace e2e {

struct SeamLook {
    ColourArea left;
    ColourArea right;
    // Each part a clean rectangle of the picture's height, reaching the seam from its side:
    // no trail, no strip of another frame, no gap.
    bool clean = false;
    // The parts of one frame: at the same height, the picture's width together.
    bool oneFrame = false;
    // The parts of two frames one step apart (the compositor's refreshes out of step).
    bool nextFrames = false;
};

inline SeamLook lookAtSeam(const Screenshot& shot, const Geometry& first, const Geometry& second,
                           Rgb colour, int width, int height, int step) {
    SeamLook look;
    look.left = colourArea(shot, colour, first);
    look.right = colourArea(shot, colour, second);
    const Geometry& l = look.left.box;
    const Geometry& r = look.right.box;
    look.clean = l.height == height && look.left.count == l.width * height && r.height == height &&
                 look.right.count == r.width * height && l.x + l.width == first.x + first.width &&
                 r.x == second.x;
    const int dy = r.y - l.y;
    const int together = l.width + r.width;
    look.oneFrame = look.clean && dy == 0 && together == width;
    look.nextFrames = look.clean && std::abs(dy) == step && std::abs(together - width) == step;
    return look;
}

inline std::ostream& operator<<(std::ostream& os, const SeamLook& look) {
    return os << look.left.box << " (" << look.left.count << " pixels) beside " << look.right.box
              << " (" << look.right.count << " pixels)";
}

} // namespace e2e
