#include "LoginStandIn.h"

#include "Process.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

namespace e2e {

LoginStandIn::LoginStandIn(const std::vector<std::string>& asUser,
                           const std::vector<std::string>& env, const std::string& dir)
    : dir_(dir) {
    // A copy, since the build tree may lie where the session's user cannot reach.
    const std::string copy = dir + "/login-stand-in";
    std::error_code error;
    std::filesystem::copy_file(KELVARO_LOGIN_STAND_IN, copy,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error || chmod(copy.c_str(), 0755) != 0) {
        ADD_FAILURE() << "cannot copy the login stand-in: " << error.message();
        return;
    }
    std::vector<std::string> argv = asUser;
    argv.insert(argv.end(), {copy, SessionId});
    const pid_t pid =
        startHelper(argv, env, dir + "/login-stand-in.out", dir + "/login-stand-in.err");
    // The output goes to a file, which is polled until "ready" appears in it.
    if (pid > 0 && waitUntil([&] {
            return readFileText(dir + "/login-stand-in.out").value_or("").find("ready") !=
                   std::string::npos;
        })) {
        pid_ = pid;
        return;
    }
    ADD_FAILURE() << "the login stand-in did not come up: " << log();
    stopHelper(pid, 1000ms);
}

LoginStandIn::~LoginStandIn() {
    stopHelper(pid_, 1000ms);
}

void LoginStandIn::unlock() const {
    // The check matters: kill() with -1 would signal every process the test may signal. Nothing
    // waits here for the unlock to take effect; KWinSession::unlock() does that.
    if (pid_ > 0) {
        kill(pid_, SIGUSR1);
    }
}

std::string LoginStandIn::log() const {
    return readFileText(dir_ + "/login-stand-in.err").value_or("");
}

} // namespace e2e
