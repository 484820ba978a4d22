/*
 * Follows one child process to its end, turns its wait status into an ExitStatus, and reads a
 * process's counters from /proc. After construction reap is what fills status_, and running,
 * waitForExit, wait and kill all go through it. Once status_ is set, a Process no longer signals
 * or waits for its pid, since the kernel may have given the number to another process.
 */
#include "Process.h"

#include "Spawn.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

namespace e2e {

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    if (status.timedOut) {
        out << "timed out, ";
    }
    if (status.exited) {
        return out << "exit code " << status.code;
    }
    if (status.signal != 0) {
        return out << "signal " << status.signal << (status.coreDumped ? " (core dumped)" : "");
    }
    return out << "unknown end";
}

// An exit with code 3 arrives on Linux as 0x0300 and gives exited and code 3; a death by SIGKILL
// arrives as 9 and gives signal 9. A status that is neither keeps the defaults, which print as
// "unknown end".
ExitStatus toExitStatus(int waitStatus) {
    ExitStatus result;
    if (WIFEXITED(waitStatus)) {
        result.exited = true;
        result.code = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.signal = WTERMSIG(waitStatus);
        result.coreDumped = WCOREDUMP(waitStatus);
    }
    return result;
}

Process::Process(pid_t pid, std::string outPath, std::string errPath)
    : pid_(pid), outPath_(std::move(outPath)), errPath_(std::move(errPath)) {
    // A failed start counts as ended from the beginning. Otherwise ::kill would get -1 or 0, which
    // address every process it may signal or the test's own process group.
    if (pid_ <= 0) {
        status_ = ExitStatus{};
    }
}

Process::~Process() {
    if (!status_) {
        kill();
    }
}

bool Process::reap(bool block) {
    if (status_) {
        return true;
    }
    int status = 0;
    pid_t got;
    do {
        // With WNOHANG waitpid gives 0 while the child still runs, which ends in the false below.
        // EINTR only means that a signal cut the call short.
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        status_ = toExitStatus(status);
        return true;
    }
    if (got < 0) {
        // Someone else reaped it; its status is lost.
        status_ = ExitStatus{};
        return true;
    }
    return false;
}

bool Process::running() {
    return !reap(false);
}

std::optional<ExitStatus> Process::waitForExit(Duration timeout) {
    if (waitUntil([&] { return reap(false); }, timeout)) {
        return status_;
    }
    return std::nullopt;
}

ExitStatus Process::wait(Duration timeout) {
    if (std::optional<ExitStatus> status = waitForExit(timeout)) {
        return *status;
    }
    ADD_FAILURE() << "process " << pid_ << " did not end within " << timeout.count()
                  << " ms; killed it";
    // kill reaps with blocking, so status_ holds a value when timedOut is set, even if the process
    // ended by itself just before the SIGKILL.
    kill();
    status_->timedOut = true;
    return *status_;
}

void Process::signal(int number) {
    if (!status_) {
        ::kill(pid_, number);
    }
}

void Process::kill() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

std::string Process::standardOutput() const {
    return readFileText(outPath_).value_or("");
}

std::string Process::standardError() const {
    return readFileText(errPath_).value_or("");
}

pid_t startHelper(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& outPath, const std::string& errPath) {
    SpawnRequest request;
    request.argv = argv;
    request.env = env;
    request.outPath = outPath;
    request.errPath = errPath;
    return spawn(request);
}

void stopHelper(pid_t pid, Duration grace) {
    stopProcess(pid, grace);
}

ProcessState processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ProcessState result;
    // The command name stands in parentheses and may itself hold spaces or ")", so the fields
    // count from the last one: in "42 (a) b) S 1" the state S lies two characters after it.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return result;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    fields >> result.state;
    // After the state: ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
    // stime.
    for (int i = 0; i < 10; ++i) {
        fields >> field;
    }
    long user = 0;
    long system = 0;
    fields >> user >> system;
    result.ticks = user + system;
    return result;
}

long wakeUps(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long total = 0;
    std::string line;
    while (std::getline(status, line)) {
        // Matches the voluntary and the nonvoluntary line alike: 120 and 5 give 125. A process
        // that is gone gives 0.
        if (line.find("ctxt_switches:") != std::string::npos) {
            std::istringstream words(line.substr(line.find(':') + 1));
            long count = 0;
            words >> count;
            total += count;
        }
    }
    return total;
}

} // namespace e2e
