// The processes a test starts: one run of the program, watched to its end, and the helpers
// (servers, compositors, tools) that live as long as the test needs them.
#pragma once

#include "Wait.h"

#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

struct ExitStatus {
    bool exited = false; // ended through exit, with code
    int code = -1;
    int signal = 0; // the signal that ended it, or 0
    bool coreDumped = false;
    bool timedOut = false; // did not end in time and was killed
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);
ExitStatus toExitStatus(int waitStatus);

class ProgramDir;

// One run of a program. Declare it after its XServer and ProgramDir: it kills the program when it
// goes, and its output files live in the directory.
class Process {
public:
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // False once it has ended (and been reaped).
    bool running();
    // Waits for the end. When it does not come in time the test fails, the process is killed,
    // and the status says timedOut.
    ExitStatus wait(Duration timeout = DefaultTimeout);
    // Like wait, but a run that goes on is no failure: nullopt then, and it goes on running.
    std::optional<ExitStatus> waitForExit(Duration timeout);
    // The status once it has ended.
    const std::optional<ExitStatus>& status() const { return status_; }
    void signal(int number);
    // SIGKILL, then reap.
    void kill();

    std::string standardOutput() const;
    std::string standardError() const;

private:
    friend class ProgramDir;
    Process(pid_t pid, std::string outPath, std::string errPath);
    bool reap(bool block);

    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
    std::optional<ExitStatus> status_;
};

// Starts a helper (a server, a compositor, a tool) with exactly env, its output in the files
// (an empty name discards it); it dies with the test process. Gives its process id, or -1.
pid_t startHelper(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& outPath = {}, const std::string& errPath = {});
// Asks a helper to end with SIGTERM, kills it after grace, and reaps it.
void stopHelper(pid_t pid, Duration grace);

// A process's state letter and its CPU time so far, in clock ticks, from /proc; a zombie keeps
// both until it is reaped, so the moment it ended shows before anyone waits for it.
struct ProcessState {
    char state = '?';
    long ticks = 0;
};
ProcessState processState(pid_t pid);
// The process's context switches so far, from /proc: each wake-up of it is one.
long wakeUps(pid_t pid);

} // namespace e2e
