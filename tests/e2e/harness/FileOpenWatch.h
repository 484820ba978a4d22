// Which files the program opens, seen from outside it: inotify on their directory.
#pragma once

#include <string>

namespace e2e {

// Counts the openings of one file of a directory by any process, from its creation on.
class FileOpenWatch {
public:
    FileOpenWatch(const std::string& directory, const std::string& name);
    ~FileOpenWatch();
    FileOpenWatch(const FileOpenWatch&) = delete;
    FileOpenWatch& operator=(const FileOpenWatch&) = delete;

    bool ok() const { return fd_ >= 0; }
    int opens();

private:
    int fd_ = -1;
    std::string name_;
    int opens_ = 0;
};

} // namespace e2e
