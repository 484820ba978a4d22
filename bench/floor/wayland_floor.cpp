// The floor of the Wayland animation figures: the least a plain libwayland client does to show
// the saver's picture moving the saver's way. One full-screen xdg toplevel, three wl_shm
// buffers, and per frame, in a buffer the compositor has released, only what changed since
// that buffer was last shown (the picture where that buffer held it, blackened, and the framed
// picture at the new place), the old and the new rectangle damaged, one commit; then one step
// and the bounce. Frames are due on a fixed schedule, like the saver's precise timer; between
// them the client sleeps in poll on the connection, reading the compositor's releases.
//
// Usage: kelvaro_wayland_floor PICTURE.bmp [INTERVAL_MS [STEP]]
// SIGUSR1 prints "frames N" (frames committed so far) on standard output; SIGTERM ends it.
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <sys/mman.h>

#include <poll.h>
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
#include <iterator>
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

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Rect clipped(Rect r, int width, int height) {
    const int left = r.x < 0 ? 0 : r.x;
    const int top = r.y < 0 ? 0 : r.y;
    const int right = r.x + r.width > width ? width : r.x + r.width;
    const int bottom = r.y + r.height > height ? height : r.y + r.height;
    return right > left && bottom > top ? Rect{left, top, right - left, bottom - top} : Rect{};
}

struct Globals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_output* output = nullptr;
    int outputWidth = 0;
    int outputHeight = 0;
};

struct Toplevel {
    int width = 0;
    int height = 0;
    bool configured = false;
    bool closed = false;
};

struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    bool held = false;
    bool drawn = false; // holds anything at all
    Rect picture;       // where it holds the picture
};

const wl_output_listener outputListener = {
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t) {},
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            static_cast<Globals*>(data)->outputWidth = width;
            static_cast<Globals*>(data)->outputHeight = height;
        }
    },
    [](void*, wl_output*) {},
    [](void*, wl_output*, int32_t) {},
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const wl_registry_listener registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* globals = static_cast<Globals*>(data);
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            globals->compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            globals->shm =
                static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0 &&
                   globals->output == nullptr) {
            globals->output =
                static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
            wl_output_add_listener(globals->output, &outputListener, globals);
        } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
            globals->shell = static_cast<xdg_wm_base*>(
                wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

const xdg_wm_base_listener shellListener = {
    [](void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); },
};

const xdg_surface_listener surfaceListener = {
    [](void* data, xdg_surface* surface, uint32_t serial) {
        xdg_surface_ack_configure(surface, serial);
        static_cast<Toplevel*>(data)->configured = true;
    },
};

const xdg_toplevel_listener toplevelListener = {
    [](void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
        auto* toplevel = static_cast<Toplevel*>(data);
        if (width > 0 && height > 0) {
            toplevel->width = width;
            toplevel->height = height;
        }
    },
    [](void* data, xdg_toplevel*) { static_cast<Toplevel*>(data)->closed = true; },
    // Of later versions than the one bound: never sent.
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_buffer_listener bufferListener = {
    [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->held = false; },
};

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

    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: no Wayland display\n", argv[0]);
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    // The globals, then the output's mode.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (globals.compositor == nullptr || globals.shm == nullptr || globals.shell == nullptr) {
        std::fprintf(stderr, "%s: the compositor lacks wl_shm or xdg-shell\n", argv[0]);
        return 1;
    }
    xdg_wm_base_add_listener(globals.shell, &shellListener, nullptr);

    Toplevel state;
    wl_surface* surface = wl_compositor_create_surface(globals.compositor);
    xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(globals.shell, surface);
    xdg_surface_add_listener(shellSurface, &surfaceListener, &state);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shellSurface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, &state);
    xdg_toplevel_set_title(toplevel, "kelvaro wayland floor");
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    wl_surface_commit(surface);
    while (!state.configured && wl_display_dispatch(display) >= 0) {
    }
    if (state.width <= 0) {
        // sway gives no size before the surface has a buffer: the output's, which full screen
        // covers.
        state.width = globals.outputWidth;
        state.height = globals.outputHeight;
    }
    if (state.width <= 0 || state.height <= 0) {
        std::fprintf(stderr, "%s: the compositor gave no full-screen size\n", argv[0]);
        return 1;
    }
    const int screenWidth = state.width;
    const int screenHeight = state.height;

    // The framed picture as the saver prepares it at 100 per cent: the picture inside a black
    // frame of step + 1 pixels on the left and top and 2 * step + 1 on the right and bottom.
    const int width = source.width + 3 * step + 2;
    const int height = source.height + 3 * step + 2;
    std::vector<uint32_t> framed(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = x - (step + 1);
            const int sy = y - (step + 1);
            const bool inside = sx >= 0 && sy >= 0 && sx < source.width && sy < source.height;
            framed[static_cast<std::size_t>(y) * width + x] =
                inside ? source.pixels[static_cast<std::size_t>(sy) * source.width + sx] : 0;
        }
    }

    // Three buffers in one pool, black to begin with (a new memfd reads as zeroes).
    constexpr int BufferCount = 3;
    const std::size_t bufferBytes = static_cast<std::size_t>(screenWidth) * screenHeight * 4;
    const int fd = memfd_create("kelvaro-wayland-floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bufferBytes * BufferCount)) != 0) {
        std::fprintf(stderr, "%s: no shared memory\n", argv[0]);
        return 1;
    }
    auto* memory = static_cast<uint32_t*>(
        mmap(nullptr, bufferBytes * BufferCount, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    wl_shm_pool* pool =
        wl_shm_create_pool(globals.shm, fd, static_cast<int32_t>(bufferBytes * BufferCount));
    Buffer buffers[BufferCount];
    for (int i = 0; i < BufferCount; ++i) {
        buffers[i].pixels = memory + static_cast<std::size_t>(i) * screenWidth * screenHeight;
        buffers[i].buffer =
            wl_shm_pool_create_buffer(pool, static_cast<int32_t>(bufferBytes * i), screenWidth,
                                      screenHeight, screenWidth * 4, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffers[i].buffer, &bufferListener, &buffers[i]);
    }

    std::random_device seed;
    std::uniform_int_distribution<int> start(0, 199);
    int posX = start(seed);
    int posY = start(seed);
    int dirX = 1;
    int dirY = 1;
    long frames = 0;
    Rect shown; // where the last committed frame shows the picture
    bool anyShown = false;
    const auto frame = [&] {
        Buffer* buffer = nullptr;
        for (Buffer& candidate : buffers) {
            if (!candidate.held) {
                buffer = &candidate;
                break;
            }
        }
        if (buffer == nullptr) {
            return false;
        }
        const Rect now = clipped({posX, posY, width, height}, screenWidth, screenHeight);
        if (buffer->drawn) {
            // Where this buffer still holds the picture goes black; the new place is drawn.
            const Rect old = clipped(buffer->picture, screenWidth, screenHeight);
            for (int y = old.y; y < old.y + old.height; ++y) {
                std::memset(buffer->pixels + static_cast<std::size_t>(y) * screenWidth + old.x, 0,
                            static_cast<std::size_t>(old.width) * 4);
            }
        }
        for (int y = now.y; y < now.y + now.height; ++y) {
            std::memcpy(buffer->pixels + static_cast<std::size_t>(y) * screenWidth + now.x,
                        framed.data() + static_cast<std::size_t>(y - posY) * width + (now.x - posX),
                        static_cast<std::size_t>(now.width) * 4);
        }
        buffer->drawn = true;
        buffer->picture = now;
        buffer->held = true;
        wl_surface_attach(surface, buffer->buffer, 0, 0);
        if (anyShown) {
            wl_surface_damage_buffer(surface, shown.x, shown.y, shown.width, shown.height);
            wl_surface_damage_buffer(surface, now.x, now.y, now.width, now.height);
        } else {
            wl_surface_damage_buffer(surface, 0, 0, screenWidth, screenHeight);
        }
        wl_surface_commit(surface);
        wl_display_flush(display);
        shown = now;
        anyShown = true;
        ++frames;
        stepAndBounce(posX, dirX, step, width, screenWidth);
        stepAndBounce(posY, dirY, step, height, screenHeight);
        return true;
    };

    const int64_t period = static_cast<int64_t>(interval) * 1000000;
    int64_t due = nowNs();
    bool waiting = false; // a frame is due but every buffer is held
    while (!stopRequested && !state.closed) {
        if (reportRequested.exchange(false)) {
            std::printf("frames %ld\n", frames);
            std::fflush(stdout);
        }
        const int64_t now = nowNs();
        if (now >= due || waiting) {
            if (!waiting) {
                due += period;
                if (due < now) {
                    due = now + period;
                }
            }
            waiting = !frame();
        }
        // Sleeps until the next frame is due, reading whatever the compositor sends meanwhile.
        while (wl_display_prepare_read(display) != 0) {
            wl_display_dispatch_pending(display);
        }
        wl_display_flush(display);
        int64_t left = waiting ? 1000000 : due - nowNs();
        if (left < 0) {
            left = 0;
        }
        const timespec timeout{static_cast<time_t>(left / 1000000000),
                               static_cast<long>(left % 1000000000)};
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (ppoll(&fd, 1, &timeout, nullptr) > 0) {
            wl_display_read_events(display);
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) {
            break;
        }
    }
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(shellSurface);
    wl_surface_destroy(surface);
    for (Buffer& buffer : buffers) {
        wl_buffer_destroy(buffer.buffer);
    }
    wl_shm_pool_destroy(pool);
    munmap(memory, bufferBytes * BufferCount);
    close(fd);
    wl_display_disconnect(display);
    return 0;
}
