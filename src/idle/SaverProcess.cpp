#include "idle/SaverProcess.h"

#include "idle/Signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A process group of its own keeps a Ctrl+C in the terminal that started kelvaro-idle, or the
// hangup of that terminal, from reaching the saver too.
SaverProcess::Start SaverProcess::start() {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    UnblockWatchedSignalsForChild(&attributes);
    char* argv[] = {path_.data(), nullptr};
    pid_t pid = -1;
    int error = posix_spawn(&pid, path_.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error == ENOENT) {
        std::fprintf(stderr,
                     "kelvaro-idle: cannot start %s: %s; with no saver left to start, "
                     "kelvaro-idle ends\n",
                     path_.c_str(), std::strerror(error));
        return Start::Gone;
    }
    if (error != 0) {
        std::fprintf(stderr, "kelvaro-idle: cannot start %s: %s\n", path_.c_str(),
                     std::strerror(error));
        return Start::Failed;
    }
    pid_ = pid;
    return Start::Started;
}

void SaverProcess::reap() {
    if (pid_ <= 0) {
        return;
    }
    int status = 0;
    // Asks for this one pid; with WNOHANG the result is 0 while the child still runs, and pid_
    // then stays as it is.
    pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended != pid_) {
        return;
    }
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kelvaro-idle: %s ended with exit code %d\n", path_.c_str(),
                     WEXITSTATUS(status));
    } else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM && WTERMSIG(status) != SIGINT &&
               WTERMSIG(status) != SIGHUP) {
        std::fprintf(stderr, "kelvaro-idle: %s ended by signal %d (%s)\n", path_.c_str(),
                     WTERMSIG(status), strsignal(WTERMSIG(status)));
    }
}
