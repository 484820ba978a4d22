/*
 * Drives a helper process through a named pipe and reads its answers from a plain file. The
 * constructor makes the pipe, starts the helper, and counts the session as up only after the pipe
 * has a reader and the line "ready" has appeared. From then on each command is one line written to
 * the pipe, followed by a wait for its numbered "done" line, so commands run strictly one after
 * the other. commands_ doubles as the state: -1 means there is no session, and sending then fails
 * at once.
 */
#include "RemotePointer.h"

#include "Process.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

RemotePointer::RemotePointer(const std::vector<std::string>& asUser,
                             const std::vector<std::string>& env, const std::string& dir,
                             Duration timeout, bool report)
    : dir_(dir) {
    const std::string pipe = dir_ + "/pointer.commands";
    const std::string replies = dir_ + "/pointer.replies";
    // What an earlier helper of the session left.
    unlink(pipe.c_str());
    // A leftover pipe would make mkfifo fail, and old replies could pass for this helper's "ready"
    // or "done 1".
    unlink(replies.c_str());
    struct stat info {};
    // The pipe is open to its owner alone, so it is given to the directory's owner, the user the
    // helper runs as.
    if (mkfifo(pipe.c_str(), 0600) != 0 || stat(dir_.c_str(), &info) != 0 ||
        chown(pipe.c_str(), info.st_uid, info.st_gid) != 0) {
        ADD_FAILURE() << "cannot make " << pipe << ": " << std::strerror(errno);
        return;
    }
    // A copy of the helper, since the build tree may lie where the session's user cannot reach.
    const std::string helper = dir_ + "/remote-pointer";
    std::error_code error;
    std::filesystem::copy_file(KELVARO_REMOTE_POINTER, helper,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error || chmod(helper.c_str(), 0755) != 0) {
        ADD_FAILURE() << "cannot copy the pointer's helper: " << error.message();
        return;
    }
    std::vector<std::string> argv = asUser;
    argv.insert(argv.end(), {helper, pipe, replies});
    pid_ = startHelper(argv, env, {}, dir_ + "/pointer.log");
    // The helper opens the pipe once its session has started; until a reader is there, opening
    // it for writing without blocking fails.
    const bool opened = waitUntil(
        [&] {
            if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != 0) {
                return true;
            }
            // Close-on-exec keeps the write end out of programs started later; a copy held there
            // would keep the helper from seeing the pipe's end.
            commands_ = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return commands_ >= 0;
        },
        timeout, 20ms);
    // opened is also true when the helper failed to start or has ended, hence the test of
    // commands_. The wait for "ready" has its own default timeout on top of the one passed in.
    if (!opened || commands_ < 0 || !waitForReply("ready")) {
        if (report) {
            ADD_FAILURE() << "no remote desktop session: " << log();
        }
        if (commands_ >= 0) {
            close(commands_);
            commands_ = -1;
        }
    }
}

RemotePointer::~RemotePointer() {
    // The helper ends at the pipe's end, and its session with it.
    if (commands_ >= 0) {
        close(commands_);
    }
    stopHelper(pid_, 1000ms);
}

bool RemotePointer::moveBy(int dx, int dy) {
    return send(std::to_string(dx) + " " + std::to_string(dy) + "\n");
}

bool RemotePointer::click(int button) {
    return send("click " + std::to_string(button) + "\n");
}

bool RemotePointer::send(const std::string& line) {
    if (commands_ < 0) {
        return false;
    }
    // The pipe is non-blocking, so a full one gives an error here instead of a hang, and the
    // command is not counted.
    if (write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return false;
    }
    // The first command waits for "done 1", the second for "done 2". The count rises even if the
    // reply is late, so a late "done 2" cannot answer the third command.
    return waitForReply("done " + std::to_string(++sent_));
}

bool RemotePointer::waitForReply(const std::string& line, Duration timeout) const {
    return waitUntil(
        [&] {
            // The file is read afresh on each poll, and whole lines are compared, so "done 10"
            // does not match "done 1".
            std::istringstream lines(readFileText(dir_ + "/pointer.replies").value_or(""));
            for (std::string text; std::getline(lines, text);) {
                if (text == line) {
                    return true;
                }
            }
            return false;
        },
        timeout, 5ms);
}

std::string RemotePointer::log() const {
    return readFileText(dir_ + "/pointer.log").value_or("");
}

} // namespace e2e
