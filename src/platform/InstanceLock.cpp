#include "platform/InstanceLock.h"

#ifdef _WIN32

#include <windows.h>

// A named mutex lives as long as a handle to it is open, and the system closes the handles of a
// process that dies, so a killed copy never blocks the next start.
bool InstanceLock::TryAcquire() {
    if (mutex_ != nullptr) {
        return true;
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\Kelvaro");
    if (mutex == nullptr) {
        // Refusing to start because the lock cannot be made would be worse than a second copy.
        return true;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    mutex_ = mutex;
    path_ = "Local\\Kelvaro";
    return true;
}

bool InstanceLock::Held() const {
    return mutex_ != nullptr;
}

InstanceLock::~InstanceLock() {
    if (mutex_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(mutex_));
    }
}

#else

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* LockFileName = "kelvaro.lock";
constexpr const char* CacheDirName = ".cache";
constexpr const char* OwnDirName = "kelvaro";

// Another user who can write to the directory could swap the lock file for one of their own, so
// a directory counts only when it is ours and nobody else may write to it.
bool isPrivateDirectory(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Checks the opened directory rather than the path, so that nothing can be swapped in between.
int openPrivateDirectory(int parentFd, const char* path, int extraFlags) {
    int fd = openat(parentFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    if (fd < 0) {
        return -1;
    }
    if (!isPrivateDirectory(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

// The runtime directory is private to the user by its nature; it is taken only when it really
// is, since a value pointing into a shared place would let another user block or redirect the
// lock. Its last component must not be a link.
int openRuntimeDirectory(std::string& path) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        return -1;
    }
    int fd = openPrivateDirectory(AT_FDCWD, runtime, O_NOFOLLOW);
    if (fd >= 0) {
        path = runtime;
    }
    return fd;
}

// The cache directory may be a link of the user's own making, to another disk for example; the
// directory of our own that is made inside it is not followed.
int openCacheDirectory(std::string& path) {
    std::string home = homeDirectory();
    if (home.empty()) {
        return -1;
    }
    int homeFd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (homeFd < 0) {
        return -1;
    }
    mkdirat(homeFd, CacheDirName, 0700);
    int cacheFd = openPrivateDirectory(homeFd, CacheDirName, 0);
    close(homeFd);
    if (cacheFd < 0) {
        return -1;
    }
    mkdirat(cacheFd, OwnDirName, 0700);
    int ownFd = openPrivateDirectory(cacheFd, OwnDirName, O_NOFOLLOW);
    close(cacheFd);
    if (ownFd >= 0) {
        path = home + (home.back() == '/' ? "" : "/") + CacheDirName + "/" + OwnDirName;
    }
    return ownFd;
}

int openLockDirectory(std::string& path) {
    int fd = openRuntimeDirectory(path);
    return fd >= 0 ? fd : openCacheDirectory(path);
}

} // namespace

std::string InstanceLockDirectory() {
    std::string path;
    int fd = openLockDirectory(path);
    if (fd < 0) {
        return {};
    }
    close(fd);
    return path;
}

// Every failure to set up the lock lets the program run: a screen saver that refuses to start
// because of a file it cannot make helps nobody, while a second copy is only a nuisance.
bool InstanceLock::TryAcquire() {
    if (fd_ >= 0) {
        return true;
    }
    std::string directory;
    int dirFd = openLockDirectory(directory);
    if (dirFd < 0) {
        return true;
    }
    int fd =
        openat(dirFd, LockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    close(dirFd);
    if (fd < 0) {
        return true;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return true;
    }
    // The system drops a flock when the last descriptor of the open file goes, which happens
    // however the process ends, so a killed copy never leaves a stale lock behind.
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        bool heldElsewhere = errno == EWOULDBLOCK;
        close(fd);
        return !heldElsewhere;
    }
    fd_ = fd;
    path_ = directory + "/" + LockFileName;
    return true;
}

bool InstanceLock::Held() const {
    return fd_ >= 0;
}

// The file stays: removing it would let a copy that had opened it just before lock a file that
// no longer has a name, beside a newer copy that locks a new one.
InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

#endif
