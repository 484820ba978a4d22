/*
 * Lays out a temporary tree with separate places for the program, its runtime directory, its home,
 * its working directory and its logs, and starts runs inside it. The constructor builds the tree
 * and sets ok_ only when that worked. Once giveTo has stored an owner, the functions that add
 * files or runtime directories hand these over too. A start merges the environment in layers,
 * builds the argument list, and wraps the spawned process id in a Process that knows its two log
 * files.
 */
#include "ProgramDir.h"

#include "Spawn.h"
#include "XServer.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace e2e {

namespace {

void chownAll(const std::string& path, uid_t uid, gid_t gid) {
    // lchown and symlink_status both look at a link itself, so a link in the tree neither has its
    // target given away nor leads the recursion out of the tree.
    if (lchown(path.c_str(), uid, gid) != 0) {
        ADD_FAILURE() << "cannot give " << path << " away: " << std::strerror(errno);
    }
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(path, error))) {
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
            chownAll(entry.path().string(), uid, gid);
        }
    }
}

} // namespace

ProgramDir::ProgramDir(const std::string& binary) {
    try {
        // temp_ is optional so that a failure to make the directory becomes a test failure with
        // ok_ still false, not an exception out of the constructor.
        temp_.emplace("kelvaro-e2e-");
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return;
    }
    root_ = temp_->path();
    dir_ = root_ + "/program";
    runtime_ = root_ + "/run";
    home_ = root_ + "/home";
    work_ = root_ + "/work";
    ok_ = mkdir(dir_.c_str(), 0755) == 0 && mkdir(runtime_.c_str(), 0700) == 0 &&
          mkdir(home_.c_str(), 0700) == 0 && mkdir(work_.c_str(), 0700) == 0 &&
          mkdir((root_ + "/logs").c_str(), 0700) == 0;
    if (!ok_) {
        ADD_FAILURE() << "cannot lay out " << root_;
        return;
    }
    // Without a binary the directory is still usable and ok_ stays true, but program_ is empty, so
    // a run has to name a file in options.program.
    if (binary.empty()) {
        return;
    }
    program_ = dir_ + "/" + fs::path(binary).filename().string();
    std::error_code error;
    fs::copy_file(binary, program_, error);
    if (error) {
        ADD_FAILURE() << "cannot copy the program " << binary << ": " << error.message();
        ok_ = false;
        return;
    }
    fs::permissions(program_, fs::perms(0755), error);
}

ProgramDir::~ProgramDir() = default;

std::string ProgramDir::makeRuntimeDir() {
    // The counter is shared with the log names in start, so numbers are unique across both but may
    // skip: run-1 here, then logs/run-2.out for the next run.
    std::string dir = root_ + "/run-" + std::to_string(++runs_);
    if (mkdir(dir.c_str(), 0700) != 0) {
        ADD_FAILURE() << "cannot make " << dir;
    } else if (owner_) {
        chownAll(dir, owner_->first, owner_->second);
    }
    return dir;
}

void ProgramDir::writeFile(const std::string& name, const std::string& contents,
                           bool executable) const {
    std::string path = filePath(name);
    {
        // The inner block closes the stream, which flushes it, before the mode and the owner are
        // changed.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
        if (!out) {
            ADD_FAILURE() << "cannot write " << path;
        }
    }
    std::error_code ignored;
    fs::permissions(path, fs::perms(executable ? 0755 : 0644), ignored);
    if (owner_) {
        chownAll(path, owner_->first, owner_->second);
    }
}

void ProgramDir::copyFile(const std::string& source, const std::string& name) const {
    std::error_code error;
    fs::copy_file(source, filePath(name), fs::copy_options::overwrite_existing, error);
    if (error) {
        ADD_FAILURE() << "cannot copy " << source << ": " << error.message();
    } else if (owner_) {
        chownAll(filePath(name), owner_->first, owner_->second);
    }
}

void ProgramDir::giveTo(uid_t uid, gid_t gid) {
    // Remembered as well as applied, because files written later start out owned by the test's
    // user.
    owner_ = {uid, gid};
    chownAll(root_, uid, gid);
}

std::optional<std::string> ProgramDir::readFile(const std::string& name) const {
    return readFileText(filePath(name));
}

bool ProgramDir::exists(const std::string& name) const {
    std::error_code ignored;
    // The link itself is examined, so a link whose target is gone still counts as existing.
    return fs::exists(fs::symlink_status(filePath(name), ignored));
}

std::unique_ptr<Process> ProgramDir::start(const XServer& server, const LaunchOptions& options) {
    LaunchOptions withDisplay = options;
    // The key is looked up, not its value: an entry of nullopt counts as the caller's choice and
    // leaves the run without DISPLAY.
    if (withDisplay.env.find("DISPLAY") == withDisplay.env.end()) {
        withDisplay.env["DISPLAY"] = server.displayName();
    }
    return start(withDisplay);
}

std::unique_ptr<Process> ProgramDir::start(const LaunchOptions& options) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        // Split at the first equals sign only, so A=b=c gives A the value b=c.
        std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            env[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    // Nothing of the test process's own display or session reaches the program.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env.erase("SESSION_MANAGER");
    env["XDG_RUNTIME_DIR"] = options.runtimeDir.empty() ? runtime_ : options.runtimeDir;
    env["HOME"] = home_;
    env["QT_QPA_PLATFORM"] = "xcb";
    // Applied last, so a test can override or unset even the private directories and the platform
    // set above.
    for (const auto& [name, value] : options.env) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }

    SpawnRequest request;
    // The wrapper's first word, if there is one, is what gets executed: wrapper {setpriv,
    // --reuid=1000} with args {-v} gives setpriv, --reuid=1000, the program's path, -v.
    request.argv = options.wrapper;
    request.argv.push_back(options.program.empty() ? program_ : filePath(options.program));
    request.argv.insert(request.argv.end(), options.args.begin(), options.args.end());
    for (const auto& [name, value] : env) {
        request.env.push_back(name + "=" + value);
    }
    // The program must find its files by its own path, not by the working directory.
    request.cwd = work_;
    std::string base = root_ + "/logs/run-" + std::to_string(++runs_);
    request.outPath = base + ".out";
    request.errPath = base + ".err";
    // Process has a private constructor open to this class as a friend, which std::make_unique
    // could not call.
    return std::unique_ptr<Process>(new Process(spawn(request), request.outPath, request.errPath));
}

} // namespace e2e
