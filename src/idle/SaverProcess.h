// The saver that kelvaro-idle starts: one at a time, in a process group of its own, reaped when
// it ends and otherwise left alone, also when kelvaro-idle itself ends.
#pragma once

#include <string>
#include <sys/types.h>

class SaverProcess {
public:
    explicit SaverProcess(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    bool running() const { return pid_ > 0; }
    enum class Start { Started, Failed, Gone };
    // Starts it; a failure is one line on stderr. Gone: no program is at the path (any more),
    // as after the package was removed, so later tries would fail alike.
    Start start();
    // Reaps it if it has ended (called on SIGCHLD); an end other than exit code 0 or the
    // signals that end it normally is one line on stderr.
    void reap();

private:
    std::string path_;
    pid_t pid_ = -1;
};
