// Measures one program on the X server it is started under: the time from its start to its first
// painted frame, the CPU time per animation frame of the program and of the X server, the frame
// rate, the program's peak resident memory and how much its resident memory grew over the second
// half of the measured time (rss_growth_kb: a program that keeps something of every frame grows
// by it).
//
// Frames are counted with the DAMAGE extension on the root window: every drawing request that
// lands on the screen, in any window, reports its rectangle there, so the count needs no help
// from the program and costs every measured program the same. A program that draws one block
// per frame reports one rectangle per frame; for the floor, which counts its own frames, both
// counts are printed so that the method can be checked.
//
// The first frame is the moment a probe pixel first shows what the program draws: "picture"
// waits for a colour that is neither black nor white (the server's root is white, the windows
// black), "black" for black. The probe is read after every damage report and at least every
// millisecond.
//
// CPU time comes from the scheduler's per-thread run times (/proc/PID/task/*/schedstat, in
// nanoseconds), summed over the threads; utime + stime of /proc/PID/stat, in clock ticks, is
// printed beside it.
//
// Usage: kelvaro_frame_meter [options] -- PROGRAM [ARGS...]
//   --server-pid PID   the X server, for its CPU time
//   --probe X,Y        the probe pixel (default 0,0)
//   --want picture|black
//   --warmup SECONDS   after the first frame, before the measured window (default 1)
//   --seconds SECONDS  the measured window (default 5)
//   --self-count       the program prints "frames N" on SIGUSR1 (the floor does)
//   --steps            counts the picture's steps: its place (the top-left of the colours that
//                      are neither black nor white) read every 100 ms, each reading's steps the
//                      larger of its moves along the two axes, so that a bounce on one axis
//                      leaves the count to the other (steps_per_s)
//   --callgrind FILE   the program runs under valgrind's callgrind with its instrumentation off
//                      (--instr-atstart=no) and writes FILE: it is turned on for the measured
//                      window alone, and the instructions the program ran in it are printed
//                      (instructions, instr_per_frame, and instr_per_step with --steps). Unlike
//                      CPU time, a count of instructions does not change with what else runs
//                      on the machine; it leaves out the kernel's work on the program's behalf.
// Prints one line of key=value figures.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <sys/wait.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct CpuTime {
    int64_t runNs = 0; // from schedstat
    int64_t ticks = 0; // utime + stime
};

CpuTime cpuOf(pid_t pid) {
    CpuTime cpu;
    const std::string base = "/proc/" + std::to_string(pid);
    if (DIR* tasks = opendir((base + "/task").c_str())) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            std::ifstream in(base + "/task/" + entry->d_name + "/schedstat");
            int64_t run = 0;
            if (in >> run) {
                cpu.runNs += run;
            }
        }
        closedir(tasks);
    }
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int index = 3; index <= 15 && (fields >> field); ++index) {
            if (index == 14 || index == 15) {
                cpu.ticks += std::stoll(field);
            }
        }
    }
    return cpu;
}

// The first number of a line of /proc/PID/status (kB for the memory lines), or -1.
long statusValue(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':') {
            return std::atol(line.c_str() + length + 1);
        }
    }
    return -1;
}

struct Options {
    pid_t serverPid = 0;
    int probeX = 0;
    int probeY = 0;
    bool wantBlack = false;
    double warmup = 1.0;
    double seconds = 5.0;
    bool selfCount = false;
    bool steps = false;
    std::string callgrind;
    std::vector<char*> program;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--") {
            for (++i; i < argc; ++i) {
                options.program.push_back(argv[i]);
            }
        } else if (arg == "--server-pid") {
            options.serverPid = std::atoi(value());
        } else if (arg == "--probe") {
            if (std::sscanf(value(), "%d,%d", &options.probeX, &options.probeY) != 2) {
                return false;
            }
        } else if (arg == "--want") {
            options.wantBlack = std::string(value()) == "black";
        } else if (arg == "--warmup") {
            options.warmup = std::atof(value());
        } else if (arg == "--seconds") {
            options.seconds = std::atof(value());
        } else if (arg == "--self-count") {
            options.selfCount = true;
        } else if (arg == "--steps") {
            options.steps = true;
        } else if (arg == "--callgrind") {
            options.callgrind = value();
        } else {
            return false;
        }
    }
    if (options.program.empty()) {
        return false;
    }
    options.program.push_back(nullptr);
    return true;
}

class Meter {
public:
    Meter(Display* display, const Options& options) : display_(display), options_(options) {
        int error = 0;
        if (!XDamageQueryExtension(display_, &damageEvent_, &error)) {
            std::fprintf(stderr, "frame_meter: the X server has no DAMAGE extension\n");
            std::exit(1);
        }
        damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportRawRectangles);
        XSync(display_, False);
    }

    // Handles what the server sent; returns how many damage reports arrived.
    long Drain() {
        long reports = 0;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == damageEvent_ + XDamageNotify) {
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                ++reports;
                ++sizes_[std::to_string(damage.area.width) + "x" +
                         std::to_string(damage.area.height)];
            }
        }
        return reports;
    }

    // Waits up to timeoutMs for the server to send something.
    void Wait(int timeoutMs) {
        if (XPending(display_) > 0) {
            return;
        }
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, timeoutMs);
    }

    bool ProbeShows() {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), options_.probeX,
                                  options_.probeY, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return options_.wantBlack ? pixel == 0 : (pixel != 0 && pixel != 0xFFFFFF);
    }

    // Where the picture's top-left shows on the root, or (-1, -1).
    std::pair<int, int> PicturePlace() {
        XWindowAttributes root{};
        XGetWindowAttributes(display_, DefaultRootWindow(display_), &root);
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0,
                                  static_cast<unsigned>(root.width),
                                  static_cast<unsigned>(root.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return {-1, -1};
        }
        int left = -1;
        int top = -1;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
                if (pixel != 0 && pixel != 0xFFFFFF) {
                    if (top < 0) {
                        top = y;
                    }
                    if (left < 0 || x < left) {
                        left = x;
                    }
                    break;
                }
            }
        }
        XDestroyImage(image);
        return {left, top};
    }

    void ClearSizes() { sizes_.clear(); }
    // The most frequent damage rectangle size, to see what one frame draws.
    std::string CommonSize() const {
        std::string best;
        long count = 0;
        for (const auto& [size, n] : sizes_) {
            if (n > count) {
                best = size;
                count = n;
            }
        }
        return best + "(" + std::to_string(count) + ")";
    }
    long Kinds() const { return static_cast<long>(sizes_.size()); }

private:
    Display* display_;
    const Options& options_;
    int damageEvent_ = 0;
    Damage damage_ = 0;
    std::map<std::string, long> sizes_;
};

// Reads "frames N" lines that the program prints; returns the last N, or -1.
long readSelfCount(int fd, int64_t deadlineNs, std::string& buffer) {
    while (nowNs() < deadlineNs) {
        const auto newline = buffer.find('\n');
        if (newline != std::string::npos) {
            const std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            long frames = -1;
            if (std::sscanf(line.c_str(), "frames %ld", &frames) == 1) {
                return frames;
            }
            continue;
        }
        pollfd fd_{fd, POLLIN, 0};
        if (poll(&fd_, 1, 100) > 0) {
            char chunk[256];
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got <= 0) {
                return -1;
            }
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    return -1;
}

// Turns callgrind's instrumentation of pid on or off; false when callgrind_control failed. It
// reaches the program only as the program's own user, whoever runs the meter.
bool instrument(pid_t pid, bool on) {
    std::string command;
    const long uid = statusValue(pid, "Uid");
    const long gid = statusValue(pid, "Gid");
    if (uid >= 0 && gid >= 0 && static_cast<uid_t>(uid) != getuid()) {
        command = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) +
                  " --clear-groups ";
    }
    command += std::string("timeout 30 callgrind_control -i ") + (on ? "on " : "off ") +
               std::to_string(pid) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The instructions that callgrind counted in its output file, or -1.
long long callgrindTotal(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    long long total = -1;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "summary:") == 0 || line.compare(0, 7, "totals:") == 0) {
            total = std::atoll(line.c_str() + line.find(':') + 1);
        }
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--server-pid PID] [--probe X,Y] [--want picture|black] "
                     "[--warmup S] [--seconds S] [--self-count] [--steps] [--callgrind FILE] -- "
                     "PROGRAM [ARGS...]\n",
                     argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "frame_meter: cannot open the display\n");
        return 1;
    }
    Meter meter(display, options);

    int output[2];
    if (pipe(output) != 0) {
        return 1;
    }
    const int64_t started = nowNs();
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        close(ConnectionNumber(display));
        execv(options.program[0], options.program.data());
        std::perror("frame_meter: exec");
        _exit(127);
    }
    close(output[1]);
    std::string childOutput;

    // Start to first frame.
    int64_t firstFrame = -1;
    while (nowNs() - started < 20'000'000'000) {
        meter.Wait(1);
        meter.Drain();
        if (meter.ProbeShows()) {
            firstFrame = nowNs();
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "frame_meter: the program ended before its first frame\n");
            return 1;
        }
    }
    if (firstFrame < 0) {
        std::fprintf(stderr, "frame_meter: no first frame within 20 s\n");
        kill(child, SIGKILL);
        return 1;
    }

    const int64_t warmupEnd = firstFrame + static_cast<int64_t>(options.warmup * 1e9);
    while (nowNs() < warmupEnd) {
        meter.Wait(10);
        meter.Drain();
    }
    long selfStart = -1;
    if (options.selfCount) {
        kill(child, SIGUSR1);
        selfStart = readSelfCount(output[0], nowNs() + 2'000'000'000, childOutput);
    }
    meter.Drain();
    meter.ClearSizes();
    if (!options.callgrind.empty() && !instrument(child, true)) {
        std::fprintf(stderr, "frame_meter: callgrind_control cannot reach the program\n");
        kill(child, SIGKILL);
        return 1;
    }
    const CpuTime programBefore = cpuOf(child);
    const CpuTime serverBefore = options.serverPid > 0 ? cpuOf(options.serverPid) : CpuTime{};
    const int64_t windowStart = nowNs();
    const int64_t windowEnd = windowStart + static_cast<int64_t>(options.seconds * 1e9);
    // Growth is looked at over the second half only: the first lets the program fill whatever
    // it keeps of a bounded number of frames.
    const int64_t windowMiddle = windowStart + (windowEnd - windowStart) / 2;
    long rssMiddleKb = -1;
    long reports = 0;
    long steps = 0;
    std::pair<int, int> place = options.steps ? meter.PicturePlace() : std::pair<int, int>{};
    int64_t nextPlace = windowStart + 100'000'000;
    while (nowNs() < windowEnd) {
        meter.Wait(10);
        reports += meter.Drain();
        if (options.steps && nowNs() >= nextPlace) {
            nextPlace += 100'000'000;
            const std::pair<int, int> now = meter.PicturePlace();
            if (now.first >= 0 && place.first >= 0) {
                steps += std::max(std::abs(now.first - place.first),
                                  std::abs(now.second - place.second));
            }
            place = now;
        }
        if (rssMiddleKb < 0 && nowNs() >= windowMiddle) {
            rssMiddleKb = statusValue(child, "VmRSS");
        }
    }
    const CpuTime programAfter = cpuOf(child);
    const CpuTime serverAfter = options.serverPid > 0 ? cpuOf(options.serverPid) : CpuTime{};
    const int64_t windowNs = nowNs() - windowStart;
    if (!options.callgrind.empty()) {
        instrument(child, false);
    }
    long selfFrames = -1;
    if (options.selfCount) {
        kill(child, SIGUSR1);
        const long selfEnd = readSelfCount(output[0], nowNs() + 2'000'000'000, childOutput);
        if (selfStart >= 0 && selfEnd >= 0) {
            selfFrames = selfEnd - selfStart;
        }
    }
    reports += meter.Drain();
    const long peakKb = statusValue(child, "VmHWM");
    const long rssKb = statusValue(child, "VmRSS");
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(output[0]);
    // Callgrind writes its file as the program ends.
    const long long instructions =
        options.callgrind.empty() ? -1 : callgrindTotal(options.callgrind);

    const long frames = reports > 0 ? reports : 1;
    const double tick = 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("start_ms=%.2f frames=%ld fps=%.2f cpu_us_per_frame=%.3f "
                "server_us_per_frame=%.3f cpu_ticks_us_per_frame=%.3f "
                "server_ticks_us_per_frame=%.3f peak_kb=%ld rss_kb=%ld rss_growth_kb=%ld "
                "self_frames=%ld steps_per_s=%.2f "
                "damage_size=%s damage_kinds=%ld",
                (firstFrame - started) / 1e6, reports, reports * 1e9 / windowNs,
                (programAfter.runNs - programBefore.runNs) / 1e3 / frames,
                (serverAfter.runNs - serverBefore.runNs) / 1e3 / frames,
                (programAfter.ticks - programBefore.ticks) * tick / 1e3 / frames,
                (serverAfter.ticks - serverBefore.ticks) * tick / 1e3 / frames, peakKb, rssKb,
                rssKb - rssMiddleKb, selfFrames, options.steps ? steps * 1e9 / windowNs : -1.0,
                meter.CommonSize().c_str(), meter.Kinds());
    if (instructions >= 0) {
        const double stepCount = static_cast<double>(steps);
        std::printf(" instructions=%lld instr_per_frame=%.0f instr_per_step=%.0f", instructions,
                    static_cast<double>(instructions) / static_cast<double>(frames),
                    options.steps && steps > 0 ? static_cast<double>(instructions) / stepCount
                                               : -1.0);
    }
    std::printf("\n");
    XCloseDisplay(display);
    return 0;
}
