// Writes small 24-bit BMP files for tests, from a function of the pixel position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// color(x, y) gives 0x00RRGGBB; rows are counted from the top.
void WriteBmp24(const std::string& path, int width, int height,
                const std::function<uint32_t(int x, int y)>& color);

// A fresh directory under the system's temporary directory, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
