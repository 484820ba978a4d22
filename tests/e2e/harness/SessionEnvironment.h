// What the desktop sessions of the harness (KWin, GNOME Shell) give the processes they start:
// the test's environment without anything that would lead them to the test's own display or
// session, and LeakSanitizer's options in a form that another user can follow.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// The test process's environment without DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR, HOME and
// the like, plus extra.
std::vector<std::string> sessionBaseEnvironment(const std::vector<std::string>& extra);

// LSAN_OPTIONS for a run as another user, with the suppressions copied into shareDir (which
// that user can read); empty when the test has no LSAN_OPTIONS.
std::string lsanOptionsFor(const std::string& shareDir);

// Runs argv with env and waits for it; its standard output, or nothing when it failed. out is
// where the output goes meanwhile.
bool runCapturing(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& out, std::string& text);

} // namespace e2e
