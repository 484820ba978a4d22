/*
 * Runs a callable in a forked child and passes its result back as the exit status, so just the low
 * eight bits arrive.
 */
#include "support/ChildProcess.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

int inChild(const std::function<int()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        // The child must never return into the test program, whatever happens in it.
        int code = ThrewInChild;
        try {
            code = work();
        } catch (...) {
        }
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(code);
    }
    int status = 0;
    // A child killed by a signal also gives -1.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool becomeUser(uid_t uid) {
    // setuid comes last: without root the groups could no longer be changed.
    return setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(uid)) == 0 && setuid(uid) == 0;
}

int asOrdinaryUser(const std::function<int()>& work) {
    if (geteuid() != 0) {
        return work();
    }
    return inChild([&] {
        constexpr uid_t nobody = 65534;
        return becomeUser(nobody) ? work() : CannotSetUp;
    });
}
