#include "GnomeSessionManager.h"

#include "Process.h"
#include "SessionEnvironment.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

namespace {

constexpr const char* Manager = "/usr/libexec/gnome-session-binary";
constexpr const char* Inhibitor = "/usr/bin/gnome-session-inhibit";
constexpr const char* SessionName = "kelvaro-e2e";
// The manager comes up within a second or two, slower beside other tests.
constexpr Duration StartTimeout = 30000ms;
const char* const NamespaceSetUp = "mount -t tmpfs none /run/systemd && mkdir -p /tmp/.ICE-unix && "
                                   "mount -t tmpfs -o mode=1777 none /tmp/.ICE-unix && \"$@\"";

} // namespace

std::string GnomeSessionManager::missing() {
    for (const char* program : {Manager, Inhibitor, "/usr/bin/gdbus", "/usr/bin/unshare"}) {
        if (access(program, X_OK) != 0) {
            return std::string(program) + " is not installed (scripts/setup.sh installs it)";
        }
    }
    if (geteuid() != 0) {
        return "gnome-session needs a mount namespace of its own, which needs root";
    }
    return {};
}

GnomeSessionManager::GnomeSessionManager(Options options) : options_(std::move(options)) {
    try {
        temp_.emplace("kelvaro-gsm-");
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return;
    }
    root_ = temp_->path();
    const std::string sessions = root_ + "/config/gnome-session/sessions";
    const std::string autostart = root_ + "/autostart";
    std::error_code error;
    std::filesystem::create_directories(sessions, error);
    std::filesystem::create_directories(autostart, error);
    std::ofstream(sessions + "/" + SessionName + ".session")
        << "[GNOME Session]\nName=Kelvaro tests\nRequiredComponents=\n";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
        lchown(entry.path().c_str(), options_.uid, options_.gid);
    }
    if (chmod(root_.c_str(), 0755) != 0 || chown(root_.c_str(), options_.uid, options_.gid) != 0) {
        ADD_FAILURE() << "cannot lay out " << root_ << ": " << std::strerror(errno);
        return;
    }

    // The manager talks to the host's logind where it finds its directory, and to systemd on
    // the system bus: it runs in a mount namespace where that directory is empty, with a bus of
    // its own as the system bus. A PID namespace of its own, whose first process is a root
    // shell that waits, ends that bus with it. Its session-management sockets are named after
    // its process id, the same in every such namespace: their directory is its own, and so is
    // the network namespace that holds their abstract twins. The buses' sockets are files,
    // which every namespace reaches. The words come in as arguments, never parsed again.
    const std::vector<std::string> namespaces{"unshare", "-m",           "-n",          "-p",
                                              "-f",      "--kill-child", "--mount-proc"};
    std::vector<std::string> argv = namespaces;
    argv.insert(argv.end(), {"sh", "-c", NamespaceSetUp, "sh"});
    const std::vector<std::string> inner = wrapped(
        {"sh", "-c",
         "bus=$1; shift; dbus-daemon --session --fork --nosyslog --nopidfile "
         "--address=\"unix:path=$bus\" && DBUS_SYSTEM_BUS_ADDRESS=\"unix:path=$bus\" exec \"$@\"",
         "sh", root_ + "/system_bus", Manager, "--builtin", std::string("--session=") + SessionName,
         "--disable-acceleration-check", "--autostart=" + autostart});
    argv.insert(argv.end(), inner.begin(), inner.end());
    std::vector<std::string> env = options_.env;
    env.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
    const pid_t pid = startHelper(argv, env, root_ + "/manager.log", root_ + "/manager.err");
    if (pid > 0 &&
        waitUntil([&] { return isInhibited(IdleFlag).has_value(); }, StartTimeout, 100ms)) {
        pid_ = pid;
    } else {
        ADD_FAILURE() << "gnome-session did not come up: " << log();
        stopHelper(pid, 1000ms);
    }
}

GnomeSessionManager::~GnomeSessionManager() {
    stopHelper(pid_, 2000ms);
}

std::vector<std::string> GnomeSessionManager::wrapped(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), options_.asUser.begin(), options_.asUser.end());
    return argv;
}

std::optional<bool> GnomeSessionManager::isInhibited(unsigned flags) const {
    std::string reply;
    if (!runCapturing(wrapped({"gdbus", "call", "--session", "--dest", "org.gnome.SessionManager",
                               "--object-path", "/org/gnome/SessionManager", "--method",
                               "org.gnome.SessionManager.IsInhibited", std::to_string(flags)}),
                      options_.env, root_ + "/reply", reply)) {
        return std::nullopt;
    }
    if (reply.starts_with("(true,)")) {
        return true;
    }
    if (reply.starts_with("(false,)")) {
        return false;
    }
    return std::nullopt;
}

std::string GnomeSessionManager::log() const {
    return readFileText(root_ + "/manager.err").value_or("") +
           readFileText(root_ + "/manager.log").value_or("");
}

GnomeSessionManager::Inhibition::Inhibition(GnomeSessionManager& manager, const std::string& what,
                                            unsigned flag) {
    const pid_t pid =
        startHelper(manager.wrapped({Inhibitor, "--app-id", "org.example.Player", "--reason",
                                     "a film", "--inhibit", what, "--inhibit-only"}),
                    manager.options_.env, {}, manager.root_ + "/inhibit-" + what + ".err");
    if (pid > 0 && waitUntil([&] { return manager.isInhibited(flag) == true; })) {
        pid_ = pid;
    } else {
        ADD_FAILURE() << "gnome-session-inhibit --inhibit " << what << " took no hold";
        stopHelper(pid, 1000ms);
    }
}

void GnomeSessionManager::Inhibition::release() {
    stopHelper(pid_, 1000ms);
    pid_ = -1;
}

} // namespace e2e
