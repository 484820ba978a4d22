// A fresh directory of the test's own, removed with everything in it when the object goes.
#pragma once

#include <string>

class TempDir {
public:
    // The directory is made as base/prefixXXXXXX; an empty base is the system's temporary
    // directory, as TMPDIR names it. Throws std::runtime_error when it cannot be made.
    explicit TempDir(const std::string& prefix = "kelvaro-test-", const std::string& base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
