// What the picture benchmarks read off their own process: a field of its status in kB (VmRSS,
// VmHWM), and the milliseconds since a moment.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

inline long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::string(field).size());
        }
    }
    return 0;
}

inline double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}
