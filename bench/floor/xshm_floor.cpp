// The floor for the animation figures: the least a program can do to show the saver's picture
// moving the saver's way on X. One black override-redirect window over the whole screen, the
// framed picture in a shared-memory image, and per frame one XShmPutImage at the position, then
// one step and the bounce. Frames are due on a fixed schedule, like the saver's precise timer.
//
// Built a second time as kelvaro_qt_timer_floor, with the frames due from a precise Qt timer in
// Qt's event loop instead: what the same frames cost a Qt program whose ticks take a turn of
// that loop, which the saver's own timers avoid by ticking inside the loop's wait.
//
// Usage: kelvaro_xshm_floor PICTURE.bmp [INTERVAL_MS [STEP]]
// SIGUSR1 prints "frames N" (frames drawn so far) on standard output; SIGTERM ends it.
#if defined(KELVARO_FLOOR_QT_TIMER)
#include <QCoreApplication>
#include <QTimer>
#endif
// Xlib's headers come after Qt's: their macros (None, Bool, Status, ...) would break Qt's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <vector>

#include "FloorPicture.h"

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<bool> reportRequested{false};

void onTerm(int) {
    stopRequested = true;
}
void onReport(int) {
    reportRequested = true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE.bmp [INTERVAL_MS [STEP]]\n", argv[0]);
        return 2;
    }
    const int interval = argc > 2 ? std::atoi(argv[2]) : 10;
    const int step = argc > 3 ? std::atoi(argv[3]) : 1;
    Picture source;
    if (!readBmp(argv[1], source)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::signal(SIGTERM, onTerm);
    std::signal(SIGINT, onTerm);
    std::signal(SIGUSR1, onReport);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "%s: no display with MIT-SHM\n", argv[0]);
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int screenWidth = DisplayWidth(display, screen);
    const int screenHeight = DisplayHeight(display, screen);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);

    // The framed picture as the saver prepares it at 100 per cent: the picture inside a black
    // frame of step + 1 pixels on the left and top and 2 * step + 1 on the right and bottom.
    const int width = source.width + 3 * step + 2;
    const int height = source.height + 3 * step + 2;
    XShmSegmentInfo segment{};
    XImage* image =
        XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &segment, width, height);
    segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                           IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = True;
    XShmAttach(display, &segment);
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image->data + y * image->bytes_per_line);
        for (int x = 0; x < width; ++x) {
            const int sx = x - (step + 1);
            const int sy = y - (step + 1);
            const bool inside = sx >= 0 && sy >= 0 && sx < source.width && sy < source.height;
            row[x] = inside ? source.pixels[static_cast<std::size_t>(sy) * source.width + sx] : 0;
        }
    }

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, screenWidth, screenHeight, 0,
                      depth, InputOutput, visual, CWOverrideRedirect | CWBackPixel, &attributes);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XMapRaised(display, window);
    XSync(display, False);

    std::random_device seed;
    std::uniform_int_distribution<int> start(0, 199);
    int posX = start(seed);
    int posY = start(seed);
    int dirX = 1;
    int dirY = 1;
    long frames = 0;
    const auto frame = [&] {
        XShmPutImage(display, window, gc, image, 0, 0, posX, posY, width, height, False);
        XFlush(display);
        ++frames;
        stepAndBounce(posX, dirX, step, width, screenWidth);
        stepAndBounce(posY, dirY, step, height, screenHeight);
    };
    const auto report = [&] {
        if (reportRequested.exchange(false)) {
            std::printf("frames %ld\n", frames);
            std::fflush(stdout);
        }
    };
#if defined(KELVARO_FLOOR_QT_TIMER)
    QCoreApplication application(argc, argv);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(interval);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (stopRequested) {
            QCoreApplication::quit();
            return;
        }
        report();
        frame();
    });
    timer.start();
    QCoreApplication::exec();
#else
    const int64_t period = static_cast<int64_t>(interval) * 1000000;
    int64_t due = nowNs();
    while (!stopRequested) {
        report();
        // The window selects no events, so there is nothing to read between frames: the
        // program only sleeps until the next frame is due.
        const int64_t now = nowNs();
        if (now < due) {
            timespec until{static_cast<time_t>(due / 1000000000),
                           static_cast<long>(due % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
            continue;
        }
        due += period;
        if (due < now) {
            due = now + period;
        }
        frame();
    }
#endif
    XShmDetach(display, &segment);
    image->data = nullptr; // the pixels are the shared segment, not Xlib's to free
    XDestroyImage(image);
    shmdt(segment.shmaddr);
    XCloseDisplay(display);
    return 0;
}
