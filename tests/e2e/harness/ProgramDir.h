// Where a test runs the program: a fresh directory holding a copy of it, its settings file and
// pictures, and a private runtime, home and working directory for its runs.
#pragma once

#include "Process.h"
#include "support/TempDir.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace e2e {

class XServer;

struct LaunchOptions {
    // The command-line words after the program's name, each as one argument.
    std::vector<std::string> args{};
    // Set (a value) or unset (nullopt) on top of the environment every run gets: the test's own,
    // with DISPLAY naming the harness's server, XDG_RUNTIME_DIR and HOME private to the
    // directory, QT_QPA_PLATFORM=xcb and no WAYLAND_DISPLAY or SESSION_MANAGER.
    std::map<std::string, std::optional<std::string>> env{};
    // XDG_RUNTIME_DIR; empty gives the directory's own, which all its runs share.
    std::string runtimeDir{};
    // A file of the directory to run instead of the program's copy.
    std::string program{};
    // Words run in front of the program, which becomes their last arguments (setpriv, to run it
    // as another user).
    std::vector<std::string> wrapper{};
};

// A fresh temporary directory holding a copy of the program, where a test writes the settings
// file and pictures beside it. Also holds a private runtime directory, home directory and
// working directory for the runs, and their output. All of it is removed with the object.
class ProgramDir {
public:
#ifdef KELVARO_BINARY
    explicit ProgramDir(const std::string& binary = KELVARO_BINARY);
#else
    explicit ProgramDir(const std::string& binary);
#endif
    ~ProgramDir();
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

    bool ok() const {
        return ok_;
    }
    // The directory the program lies in.
    const std::string& path() const {
        return dir_;
    }
    std::string filePath(const std::string& name) const {
        return dir_ + "/" + name;
    }
    // The program's copy: the binary's own file name, in path().
    const std::string& programPath() const {
        return program_;
    }
    const std::string& runtimeDir() const {
        return runtime_;
    }
    // Another fresh runtime directory (0700), for a run that must not share the lock.
    std::string makeRuntimeDir();
    // Hands everything of the directory, and every file written into it later, to another
    // user, for runs as that user: the program's own directory stays writable for its Apply.
    void giveTo(uid_t uid, gid_t gid);

    void writeFile(const std::string& name, const std::string& contents,
                   bool executable = false) const;
    void writeIni(const std::string& contents) const {
        writeFile("kelvaro.ini", contents);
    }
    void copyFile(const std::string& source, const std::string& name) const;
    std::optional<std::string> readFile(const std::string& name) const;
    bool exists(const std::string& name) const;

    // Starts a run on the server (whose display the run gets unless options.env says else).
    std::unique_ptr<Process> start(const XServer& server, const LaunchOptions& options = {});
    // Starts a run without a display, unless options.env names one.
    std::unique_ptr<Process> start(const LaunchOptions& options);

private:
    bool ok_ = false;
    std::optional<TempDir> temp_;
    std::string root_;
    std::string dir_;
    std::string program_;
    std::string runtime_;
    std::string home_;
    std::string work_;
    int runs_ = 0;
    std::optional<std::pair<uid_t, gid_t>> owner_;
};

} // namespace e2e
