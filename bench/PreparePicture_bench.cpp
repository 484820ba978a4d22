// Picture preparation against the floor of reading the same file into memory: the time of
// TSaverFRM::ReloadPicture and its peak memory above the program's baseline, each run in a fresh
// process so that one run's peak does not hide the next one's. Prints medians and ratios.
#include "platform/Application.h"
#include "saver/SaverForm.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#include "Measure.h"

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

// Runs each case several times, every run in a forked child that sends its Sample back to the
// parent through a pipe. The child times a plain read of the bitmap and then the preparation of
// the picture, and takes the memory peak over the preparation alone. The parent waits for one
// child before starting the next, collects the three figures separately and prints a line of
// medians per case. Sample crosses the pipe as raw bytes, so it has to stay a plain struct without
// pointers.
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

// A bottom-up 24-bit file with a pattern that changes along both axes.
bool writeBmp24(const std::string& path, int width, int height) {
    return bmpfile::writeRgb24(path, width, height, [height](int x, int y) {
        const int stored = height - 1 - y;
        return uint32_t((stored * 3) & 0xFF) << 16 | uint32_t((x ^ stored) & 0xFF) << 8 |
               ((x * 7 + stored) & 0xFF);
    });
}

// The time covers opening, sizing, allocating the buffer and reading, but not freeing the buffer,
// since the clock is read before the return. A short read gives -1 instead of a time.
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
    // Has to come before Create, which is handed the global Application.
    TApplication application(argc, argv);
    TSaverFRM* saver = Create<TSaverFRM>(Application);
    saver->SetPictureFile(file);
    saver->SetScaling(percent, percent);
    saver->SetStepSize(1);
    Sample sample;
    readWhole(file); // the file comes from the page cache for both figures
    sample.readMs = readWhole(file);
    {
        // The reset comes after the two plain reads; otherwise their whole-file buffers could set
        // the peak. The temporary stream closes at the end of the statement, so the write is done
        // before the baseline is taken.
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
    }
    const long baseline = statusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    saver->ReloadPicture();
    sample.prepareMs = msSince(start);
    // Both figures are in kB: a peak of 180224 over a baseline of 77824 gives 100 MB.
    sample.peakMb = static_cast<double>(statusKb("VmHWM:") - baseline) / 1024.0;
    FreeAndNil(saver);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Takes the middle of the sorted copy, the third of five values; for an even count it is the
    // upper of the two middle ones. The list must not be empty, which main ensures by making at
    // least one run.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Text that is not a number becomes 0 in atoi and is raised to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const TempDir temp("kelvaro-bench-");
    const std::string dir = temp.path();
    const std::vector<Case> cases{{"1920x1080 at 100%", 1920, 1080, 100},
                                  {"1920x1080 at 50%", 1920, 1080, 50},
                                  {"8192x8192 at 10%", 8192, 8192, 10}};
    std::printf("%-20s %12s %12s %8s %14s\n", "PreparePicture", "prepare ms", "read ms", "ratio",
                "peak MB above");
    for (const Case& c : cases) {
        const std::string file = dir + "/" + std::to_string(c.width) + ".bmp";
        // Files are named by width alone, so both 1920 cases share 1920.bmp and the second finds
        // it already there. A new case with the same width but another height would need a
        // different name.
        if (access(file.c_str(), R_OK) != 0 && !writeBmp24(file, c.width, c.height)) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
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
                [[maybe_unused]] const ssize_t written = write(channel[1], &sample, sizeof sample);
                // Leaves without flushing stdio, so table text still buffered from the parent is
                // not printed a second time.
                _exit(0);
            }
            // With the parent's write end closed, a child that dies before writing makes read
            // return 0 instead of blocking forever.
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
        // The ratio is that of the two medians, not the median of each run's ratio.
        std::printf("%-20s %12.2f %12.2f %8.2f %14.1f\n", c.name, p, r, p / r, median(peak));
    }
    return 0;
}
