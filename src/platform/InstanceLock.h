// Stands in for the previous-instance handle that the system hands a starting program: a lock
// that every running copy of the program holds, whichever mode it runs in, for as long as it lives.
#pragma once

#include <string>

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting. False means another copy holds it and this one must end.
    // True means this copy may run: it holds the lock now, or no safe place for the lock exists
    // (Held() then says false).
    bool TryAcquire();
    bool Held() const;
    // The lock file in use, or the empty text while none is held.
    const std::string& Path() const { return path_; }

private:
#ifdef _WIN32
    void* mutex_ = nullptr;
#else
    int fd_ = -1;
#endif
    std::string path_;
};

#ifndef _WIN32
// The directory the lock file lives in: the user's runtime directory when it is safe, else a
// private directory in the user's cache, created when missing. Empty when neither is safe.
std::string InstanceLockDirectory();
#endif
