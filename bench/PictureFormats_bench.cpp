// Picture preparation of the formats that Qt reads, against the floor of Qt's own reader decoding
// the same file at full size: the time of TSaverFRM::ReloadPicture and of QImageReader::read,
// and each one's peak memory above the program's baseline, every run in a fresh process so that
// one run's peak does not hide the next one's. Prints medians and ratios.
#include "platform/Application.h"
#include "saver/SaverForm.h"
#include "support/TempDir.h"

#include "Measure.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Case {
    const char* name;
    const char* format;
    int width;
    int height;
    int percent;
};

struct Sample {
    double ms = 0;
    double peakMb = 0;
};

// A photo-like picture: smooth gradients with some fine detail, so that the encoders neither
// collapse it to nothing nor meet pure noise.
void writePicture(const std::string& path, const Case& c) {
    QImage image(c.width, c.height, QImage::Format_RGB32);
    for (int y = 0; y < c.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < c.width; ++x) {
            const int detail = ((x * 13) ^ (y * 7)) & 15;
            row[x] = qRgb((x * 255 / c.width + detail) & 255, (y * 255 / c.height) & 255,
                          ((x + y) / 16 + detail) & 255);
        }
    }
    image.save(QString::fromStdString(path), c.format, 90);
}

// Runs measure in a fresh process with the layer's application object, and returns its sample.
bool inChild(int argc, char** argv, const std::function<Sample()>& measure, Sample& sample) {
    int channel[2];
    if (pipe(channel) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        TApplication application(argc, argv);
        const Sample result = measure();
        [[maybe_unused]] const ssize_t written = write(channel[1], &result, sizeof result);
        _exit(0);
    }
    close(channel[1]);
    const ssize_t got = read(channel[0], &sample, sizeof sample);
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return got == static_cast<ssize_t>(sizeof sample);
}

// Measures work from a baseline taken after the file has been read once into the page cache.
Sample timed(const std::string& file, const std::function<void()>& work) {
    {
        std::ifstream warm(file, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        while (warm.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        }
    }
    {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
    }
    const long baseline = statusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    work();
    Sample sample;
    sample.ms = msSince(start);
    sample.peakMb = static_cast<double>(statusKb("VmHWM:") - baseline) / 1024.0;
    return sample;
}

Sample prepare(const std::string& file, int percent) {
    TSaverFRM* saver = Create<TSaverFRM>(Application);
    saver->SetPictureFile(file);
    saver->SetScaling(percent, percent);
    saver->SetStepSize(1);
    const Sample sample = timed(file, [saver] { saver->ReloadPicture(); });
    FreeAndNil(saver);
    return sample;
}

Sample qtRead(const std::string& file) {
    return timed(file, [&file] {
        QImageReader reader(QString::fromStdString(file));
        reader.setAllocationLimit(0);
        const QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "Qt cannot read %s\n", file.c_str());
        }
    });
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const TempDir temp("kelvaro-bench-");
    const std::string dir = temp.path();
    const std::vector<Case> cases{{"4000x3000 JPEG 10%", "jpeg", 4000, 3000, 10},
                                  {"4000x3000 JPEG 100%", "jpeg", 4000, 3000, 100},
                                  {"8192x8192 PNG 10%", "png", 8192, 8192, 10}};
    std::printf("%-20s %11s %11s %7s %11s %11s\n", "Formats", "prepare ms", "Qt read ms", "ratio",
                "prepare MB", "Qt read MB");
    for (const Case& c : cases) {
        const std::string file = dir + "/" + std::to_string(c.width) + "." + c.format;
        if (access(file.c_str(), R_OK) != 0) {
            Sample unused;
            inChild(
                argc, argv,
                [&] {
                    writePicture(file, c);
                    return Sample{};
                },
                unused);
        }
        std::vector<double> prepareMs, readMs, prepareMb, readMb;
        for (int run = 0; run < runs; ++run) {
            Sample p;
            Sample r;
            if (!inChild(
                    argc, argv, [&] { return prepare(file, c.percent); }, p) ||
                !inChild(
                    argc, argv, [&] { return qtRead(file); }, r)) {
                std::fprintf(stderr, "a run failed\n");
                return 1;
            }
            prepareMs.push_back(p.ms);
            readMs.push_back(r.ms);
            prepareMb.push_back(p.peakMb);
            readMb.push_back(r.peakMb);
        }
        const double p = median(prepareMs);
        const double r = median(readMs);
        std::printf("%-20s %11.1f %11.1f %7.2f %11.1f %11.1f\n", c.name, p, r, p / r,
                    median(prepareMb), median(readMb));
    }
    return 0;
}
