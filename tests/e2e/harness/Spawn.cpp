/*
 * Starts child processes with fork and exec, ends them, and learns an X server's display number
 * through a pipe. spawn builds the argument arrays and opens the files in the parent; the child
 * then only sets up descriptors, limits and signals before it becomes the program. The caller owns
 * the returned process id and has to reap it, with waitpid or stopProcess. startDisplayServer uses
 * spawn with the pipe's write end as the passed descriptor.
 */
#include "Spawn.h"

#include "support/FileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {

int openOutput(const std::string& path) {
    const char* name = path.empty() ? "/dev/null" : path.c_str();
    return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

} // namespace

// Everything the child needs is prepared before the fork, so that it only calls what is safe
// there.
pid_t spawn(const SpawnRequest& request) {
    std::vector<char*> argv;
    for (const std::string& word : request.argv) {
        // The pointers borrow the request's strings, which must stay unchanged until the fork.
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& entry : request.env) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = openOutput(request.outPath);
    int err = openOutput(request.errPath);
    pid_t parent = getpid();

    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl took effect, no death signal would come any more; a
        // changed parent id shows that case.
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (request.passFd >= 0) {
            dup2(request.passFd, 3);
        }
        // Closes whatever else the child inherited, starting at 4 when descriptor 3 is the passed
        // one and at 3 otherwise.
        close_range(request.passFd >= 0 ? 4 : 3, ~0U, 0);
        // A crash is seen in the exit status; no core file is wanted.
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        sigset_t none;
        sigemptyset(&none);
        // A blocked signal stays blocked across exec; with an empty mask the SIGTERM of
        // stopProcess can arrive.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) {
            _exit(127);
        }
        // A name without a slash is looked up in the test process's PATH, not in the one in env.
        execvpe(argv[0], argv.data(), env.data());
        // Reached only when exec failed. _exit leaves out the exit handlers and stdio buffers
        // copied from the test process.
        _exit(127);
    }
    close(in);
    close(out);
    close(err);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    }
    return pid;
}

std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& without) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::find(without.begin(), without.end(), name) == without.end()) {
            env.push_back(text);
        }
    }
    return env;
}

void stopProcess(pid_t pid, Duration grace) {
    // kill would take 0 as the whole process group and -1 as every process it may signal.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    // waitpid gives 0 while the process runs. Its id means it has ended and is now reaped, and -1
    // that there is nothing to wait for; both end the wait.
    bool ended = waitUntil([&] { return waitpid(pid, nullptr, WNOHANG) != 0; }, grace);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::optional<std::string> startDisplayServer(const std::vector<std::string>& argv,
                                              const std::string& errPath, pid_t& pid) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed: " << std::strerror(errno);
        return std::nullopt;
    }
    SpawnRequest request;
    request.argv = argv;
    request.env = inheritedEnvironment();
    request.errPath = errPath;
    request.passFd = fds[1];
    pid = spawn(request);
    // With the test's own write end still open, read would not see the end of the pipe when the
    // server dies.
    close(fds[1]);

    // The server writes its display number once it listens.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fds[0], POLLIN, 0};
        // Waits in steps of 100 ms so that the deadline is checked in between. The number may come
        // in pieces, hence the loop up to the newline.
        if (poll(&entry, 1, 100) == 1) {
            char buffer[32];
            ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fds[0]);
    // pid keeps what spawn gave even when no number came, so the caller still has a process to
    // stop.
    if (number.find('\n') == std::string::npos) {
        ADD_FAILURE() << argv.front()
                      << " did not start: " << readFileText(errPath).value_or("(no log)");
        return std::nullopt;
    }
    // "12\n" becomes ":12".
    return ":" + number.substr(0, number.find('\n'));
}

} // namespace e2e
