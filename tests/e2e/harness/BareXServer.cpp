/*
 * Runs a private Xvfb that picks its own display number, and ends it at destruction at the latest.
 */
#include "BareXServer.h"

#include "Spawn.h"

#include <csignal>
#include <sys/wait.h>

namespace e2e {

BareXServer::BareXServer() {
    name_ = startDisplayServer({"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-noreset",
                                "-nolisten", "tcp"},
                               {}, pid_)
                .value_or("");
}

BareXServer::~BareXServer() {
    stop(SIGKILL);
}

void BareXServer::stop(int signal) {
    if (pid_ > 0) {
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        // Makes the destructor's stop do nothing after an explicit one.
        pid_ = -1;
    }
}

} // namespace e2e
