// Picture preparation against the floor of reading the same file into memory: the time of
// TSaverFRM::ReloadPicture and its peak memory above the program's baseline, each run in a fresh
// process so that one run's peak does not hide the next one's. Prints medians and ratios.
#include "platform/Application.h"
#include "saver/SaverForm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Case {
    const char* name;
    int width;
    int height;
    int percent;
};

struct Sample {
    double prepareMs = 0;
    double readMs = 0;
    double peakMb = 0;
};

void writeBmp24(const std::string& path, int width, int height) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint64_t data = static_cast<uint64_t>(stride) * static_cast<uint32_t>(height);
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&header](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            header[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    put32(2, static_cast<uint32_t>(54 + data));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    header[26] = 1;
    header[28] = 24;
    put32(34, static_cast<uint32_t>(data));
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(header, 1, sizeof header, out);
    std::vector<uint8_t> row(stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(x * 7 + y);
            row[3 * x + 1] = static_cast<uint8_t>(x ^ y);
            row[3 * x + 2] = static_cast<uint8_t>(y * 3);
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    std::fclose(out);
}

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::string(field).size());
        }
    }
    return 0;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double readWhole(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    FILE* in = std::fopen(path.c_str(), "rb");
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    std::vector<char> bytes(static_cast<std::size_t>(size));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
    std::fclose(in);
    const double ms = msSince(start);
    return got == bytes.size() ? ms : -1;
}

// One measurement, in this (child) process.
Sample measure(int argc, char** argv, const std::string& file, int percent) {
    TApplication application(argc, argv);
    TSaverFRM* saver = Create<TSaverFRM>(Application);
    saver->SetPictureFile(file);
    saver->SetScaling(percent, percent);
    saver->SetStepSize(1);
    Sample sample;
    readWhole(file); // the file comes from the page cache for both figures
    sample.readMs = readWhole(file);
    {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
    }
    const long baseline = statusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    saver->ReloadPicture();
    sample.prepareMs = msSince(start);
    sample.peakMb = static_cast<double>(statusKb("VmHWM:") - baseline) / 1024.0;
    FreeAndNil(saver);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char dirTemplate[] = "/tmp/kelvaro-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::vector<Case> cases{{"1920x1080 at 100%", 1920, 1080, 100},
                                  {"1920x1080 at 50%", 1920, 1080, 50},
                                  {"8192x8192 at 10%", 8192, 8192, 10}};
    std::printf("%-20s %12s %12s %8s %14s\n", "PreparePicture", "prepare ms", "read ms", "ratio",
                "peak MB above");
    for (const Case& c : cases) {
        const std::string file = dir + "/" + std::to_string(c.width) + ".bmp";
        if (access(file.c_str(), R_OK) != 0) {
            writeBmp24(file, c.width, c.height);
        }
        std::vector<double> prepare, reads, peak;
        for (int run = 0; run < runs; ++run) {
            int channel[2];
            if (pipe(channel) != 0) {
                return 1;
            }
            const pid_t child = fork();
            if (child == 0) {
                close(channel[0]);
                const Sample sample = measure(argc, argv, file, c.percent);
                [[maybe_unused]] const ssize_t written =
                    write(channel[1], &sample, sizeof sample);
                _exit(0);
            }
            close(channel[1]);
            Sample sample;
            const ssize_t got = read(channel[0], &sample, sizeof sample);
            close(channel[0]);
            waitpid(child, nullptr, 0);
            if (got != static_cast<ssize_t>(sizeof sample)) {
                std::fprintf(stderr, "a run failed\n");
                return 1;
            }
            prepare.push_back(sample.prepareMs);
            reads.push_back(sample.readMs);
            peak.push_back(sample.peakMb);
        }
        const double p = median(prepare);
        const double r = median(reads);
        std::printf("%-20s %12.2f %12.2f %8.2f %14.1f\n", c.name, p, r, p / r, median(peak));
    }
    for (const Case& c : cases) {
        std::remove((dir + "/" + std::to_string(c.width) + ".bmp").c_str());
    }
    rmdir(dir.c_str());
    return 0;
}
