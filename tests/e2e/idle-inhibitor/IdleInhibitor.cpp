// Shows a small window titled "Kelvaro idle inhibitor" and holds a zwp_idle_inhibit_manager_v1
// inhibitor on it until it is killed. It says "inhibiting" on stdout once the compositor has
// the window and the inhibitor.
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

constexpr int Width = 200;
constexpr int Height = 150;
// In XRGB8888 the top byte is ignored; the rest is red 0x20, green 0xa0, blue 0x40.
constexpr uint32_t Colour = 0xff20a040;

// Shared by main and the listeners, which get it as their data pointer. A global stays null until
// the registry announces it; configured turns true at the first configure event and is not reset.
struct Globals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    zwp_idle_inhibit_manager_v1* inhibitors = nullptr;
    bool configured = false;
};

// Runs once for each global the compositor announces and skips those not needed. Binding at
// version 1 limits the events to those of that version.
void global(void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        globals->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, id, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        globals->shell =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, id, &xdg_wm_base_interface, 1));
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
        globals->inhibitors = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, id, &zwp_idle_inhibit_manager_v1_interface, 1));
    }
}

const wl_registry_listener registryListener{global, [](void*, wl_registry*, uint32_t) {}};
// A compositor may take a client that leaves its pings unanswered for hung.
const xdg_wm_base_listener shellListener{
    [](void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }};
// A configure has to be acknowledged before the commit that answers it, here the one that attaches
// the buffer.
const xdg_surface_listener surfaceListener{[](void* data, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<Globals*>(data)->configured = true;
}};
// Suggested sizes are ignored, as the buffer has a fixed size, and so are close requests, so the
// window stays.
const xdg_toplevel_listener toplevelListener{
    [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}, [](void*, xdg_toplevel*) {},
    [](void*, xdg_toplevel*, int32_t, int32_t) {}, [](void*, xdg_toplevel*, wl_array*) {}};

// Makes a buffer filled with Colour in memory shared with the compositor: 200 * 4 = 800 bytes a
// row, 800 * 150 = 120000 in all. Gives null when the memory cannot be made or mapped.
wl_buffer* solidBuffer(wl_shm* shm) {
    const int stride = Width * 4;
    const int size = stride * Height;
    int fd = memfd_create("kelvaro-idle-inhibitor", MFD_CLOEXEC);
    // A new memfd is empty, and touching mapped pages beyond its end would raise SIGBUS, so it is
    // sized first.
    if (fd < 0 || ftruncate(fd, size) != 0) {
        return nullptr;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        return nullptr;
    }
    for (int i = 0; i < Width * Height; ++i) {
        static_cast<uint32_t*>(pixels)[i] = Colour;
    }
    // The pixels live in the file, not in this mapping. The pool and the descriptor can go below
    // as well: the buffer keeps the pool's memory alive, and libwayland duplicates the descriptor
    // when it queues the request.
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, Width, Height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    // The registry's announcements come before the answer to this round trip, so a global that is
    // still null afterwards is not offered.
    wl_display_roundtrip(display);
    if (globals.compositor == nullptr || globals.shm == nullptr || globals.shell == nullptr ||
        globals.inhibitors == nullptr) {
        std::fprintf(stderr, "the compositor lacks a global this client needs\n");
        return 1;
    }
    xdg_wm_base_add_listener(globals.shell, &shellListener, nullptr);
    wl_surface* surface = wl_compositor_create_surface(globals.compositor);
    xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(globals.shell, surface);
    xdg_surface_add_listener(shellSurface, &surfaceListener, &globals);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shellSurface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, nullptr);
    xdg_toplevel_set_title(toplevel, "Kelvaro idle inhibitor");
    // This commit carries no buffer on purpose: xdg-shell demands it to bring the first configure,
    // and attaching a buffer before that is a protocol error.
    wl_surface_commit(surface);
    // Each dispatch blocks for events; a lost connection gives -1 and ends the loop.
    while (!globals.configured && wl_display_dispatch(display) >= 0) {
    }
    wl_buffer* buffer = solidBuffer(globals.shm);
    if (buffer == nullptr) {
        std::fprintf(stderr, "no buffer\n");
        return 1;
    }
    // Created before the commit that maps the window, so the inhibitor is in place as soon as the
    // window shows.
    zwp_idle_inhibitor_v1* inhibitor =
        zwp_idle_inhibit_manager_v1_create_inhibitor(globals.inhibitors, surface);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, Width, Height);
    wl_surface_commit(surface);
    // Once this returns the compositor has handled the requests above, so the line on stdout does
    // not come too early.
    wl_display_roundtrip(display);
    std::printf("inhibiting\n");
    // stdout is fully buffered when it is a pipe, and a reader would otherwise wait for the line
    // in vain.
    std::fflush(stdout);
    // Keeps the connection, and with it the inhibitor, alive and goes on answering pings until the
    // connection fails.
    while (wl_display_dispatch(display) >= 0) {
    }
    zwp_idle_inhibitor_v1_destroy(inhibitor);
    return 0;
}
