// How the harness starts the processes it watches: servers, helpers and the program itself.
#pragma once

#include "Wait.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

struct SpawnRequest {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string cwd;
    std::string outPath; // empty: /dev/null
    std::string errPath;
    int passFd = -1; // handed to the child as descriptor 3
};

// Starts the request; the child dies with the test process, so a crashed test leaves nothing
// running. Gives its process id, or -1 (and the test has failed).
pid_t spawn(const SpawnRequest& request);

// The test process's environment, without the variables whose names are given.
std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& without = {});

// Asks a process to end with SIGTERM, kills it after grace, and reaps it.
void stopProcess(pid_t pid, Duration grace);

// Starts an X server that writes its display number on descriptor 3 (-displayfd 3) and waits
// for that number; gives ":N", or nullopt (and the test has failed) when none came.
std::optional<std::string> startDisplayServer(const std::vector<std::string>& argv,
                                              const std::string& errPath, pid_t& pid);

} // namespace e2e
