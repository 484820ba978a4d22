/*
 * Builds environments for processes that must not reach the test's own display or session, and
 * runs short commands for their output. sessionBaseEnvironment filters the test's variables and
 * adds the caller's; lsanOptionsFor rewrites one of the variables filtered out, so a caller that
 * wants it passes it back through extra. runCapturing blocks until its command has ended and
 * collects the output through a file.
 */
#include "SessionEnvironment.h"

#include "Process.h"
#include "support/FileText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;

namespace e2e {

std::vector<std::string> sessionBaseEnvironment(const std::vector<std::string>& extra) {
    // Each prefix ends in '=', so that only the whole name matches: "HOME=" drops HOME but keeps a
    // variable such as HOMEPAGE.
    static const char* const dropped[] = {"DISPLAY=",
                                          "WAYLAND_DISPLAY=",
                                          "SWAYSOCK=",
                                          "XDG_RUNTIME_DIR=",
                                          "HOME=",
                                          "XDG_CONFIG_HOME=",
                                          "SESSION_MANAGER=",
                                          "QT_QPA_PLATFORM=",
                                          "XDG_SESSION_TYPE=",
                                          "DBUS_SESSION_BUS_ADDRESS=",
                                          "DBUS_SYSTEM_BUS_ADDRESS=",
                                          "LSAN_OPTIONS="};
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool keep = std::none_of(std::begin(dropped), std::end(dropped), [&](const char* prefix) {
            return std::strncmp(*entry, prefix, std::strlen(prefix)) == 0;
        });
        if (keep) {
            env.emplace_back(*entry);
        }
    }
    // Added after the filter, so extra can give a dropped name such as HOME a new value.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// LeakSanitizer stops the run when it cannot read its suppressions, and the test's copy may lie
// where the session's user cannot read it.
std::string lsanOptionsFor(const std::string& shareDir) {
    const char* options = std::getenv("LSAN_OPTIONS");
    if (options == nullptr) {
        return {};
    }
    std::string text = options;
    const std::string key = "suppressions=";
    std::size_t at = text.find(key);
    if (at != std::string::npos) {
        // Options are separated by colons, so the path ends at the next one or at the end of the
        // text: "a=1:suppressions=/x/s:b=2" gives "/x/s".
        std::size_t end = text.find(':', at);
        std::string path = text.substr(
            at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
        std::string copy = shareDir + "/lsan.supp";
        std::error_code error;
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error);
        chmod(copy.c_str(), 0644);
        text.replace(at + key.size(), path.size(), copy);
    }
    // Mesa's driver frames in a leak's stack, which its suppression matches, show only when
    // the stack is unwound the slow way.
    return text + ":fast_unwind_on_malloc=0";
}

// The output goes to a file rather than a pipe, so the command cannot block on a full pipe while
// waitpid waits for it. text gets what the file holds even after a failed run; only the return
// value tells success.
bool runCapturing(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& out, std::string& text) {
    pid_t pid = startHelper(argv, env, out, {});
    int status = 0;
    bool succeeded =
        pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    text = readFileText(out).value_or("");
    std::remove(out.c_str());
    return succeeded;
}

} // namespace e2e
