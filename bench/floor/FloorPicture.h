// What the animation floors share: the picture they read (an uncompressed 24- or 32-bit BMP,
// which the benchmarks write), the saver's bounce, and the clock their frames are due on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // top row first, 0x00RRGGBB
};

inline uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads an uncompressed 24- or 32-bit BMP, which is what the benchmark writes.
inline bool readBmp(const char* path, Picture& picture) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const uint32_t offset = le32(&data[10]);
    const auto width = static_cast<int32_t>(le32(&data[18]));
    const auto height = static_cast<int32_t>(le32(&data[22]));
    const int bits = data[28] | (data[29] << 8);
    const uint32_t compression = le32(&data[30]);
    if (width <= 0 || height == 0 || (bits != 24 && bits != 32) ||
        (compression != 0 && compression != 3)) {
        return false;
    }
    const int rows = height < 0 ? -height : height;
    const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    if (data.size() < offset + stride * rows) {
        return false;
    }
    picture.width = width;
    picture.height = rows;
    picture.pixels.resize(static_cast<std::size_t>(width) * rows);
    for (int y = 0; y < rows; ++y) {
        const int fileRow = height < 0 ? y : rows - 1 - y;
        const unsigned char* p = &data[offset + stride * fileRow];
        for (int x = 0; x < width; ++x, p += bits / 8) {
            picture.pixels[static_cast<std::size_t>(y) * width + x] =
                p[0] | (p[1] << 8) | (p[2] << 16);
        }
    }
    return true;
}

// The saver's bounce on one axis.
inline void stepAndBounce(int& pos, int& dir, int step, int size, int screen) {
    pos += step * dir;
    if (pos + size >= screen) {
        dir = -1;
    } else if (pos <= -step) {
        dir = 1;
    }
}

inline int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
