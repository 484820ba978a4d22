// Asks for the power of every output of the compositor every 10 ms for SECONDS, holding each for
// a moment as a program that sets an output's power would, and prints "asked N refused M".
// Usage: kelvaro_e2e_output_power SECONDS
#include "wlr-output-power-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct State {
    zwlr_output_power_manager_v1* manager = nullptr;
    std::vector<wl_output*> outputs;
    int refused = 0;
};

const wl_registry_listener registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* state = static_cast<State*>(data);
        if (std::strcmp(interface, zwlr_output_power_manager_v1_interface.name) == 0) {
            state->manager = static_cast<zwlr_output_power_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_output_power_manager_v1_interface, 1));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            state->outputs.push_back(
                static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1)));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

// The slots follow the protocol's event order, mode and then failed. The reported mode is ignored;
// a failed event counts as a refusal.
const zwlr_output_power_v1_listener powerListener = {
    [](void*, zwlr_output_power_v1*, uint32_t) {},
    [](void* data, zwlr_output_power_v1*) { ++static_cast<State*>(data)->refused; },
};

} // namespace

int main(int argc, char** argv) {
    // Text that atof cannot read gives 0, and then the loop is skipped and the result is "asked 0
    // refused 0".
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "output_power: no compositor\n");
        return 1;
    }
    State state;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &state);
    // The compositor announces its existing globals before it answers the roundtrip, so the check
    // below can tell a missing protocol from one not yet announced.
    wl_display_roundtrip(display);
    if (state.manager == nullptr || state.outputs.empty()) {
        std::fprintf(stderr, "output_power: no output-power protocol or no output\n");
        return 1;
    }
    int asked = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The time is checked between passes only, so a pass once begun covers every output. With two
    // outputs, each pass adds 2 to asked.
    while (std::chrono::steady_clock::now() < end) {
        for (wl_output* output : state.outputs) {
            zwlr_output_power_v1* power =
                zwlr_output_power_manager_v1_get_output_power(state.manager, output);
            zwlr_output_power_v1_add_listener(power, &powerListener, &state);
            // Sends the request and waits until the compositor has handled it, so that a refusal
            // is counted while the object still exists. Without the wait it would be lost, as
            // events for a destroyed object are dropped.
            wl_display_roundtrip(display);
            zwlr_output_power_v1_destroy(power);
            ++asked;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Refusals do not change the exit code; the caller has to read them from this line.
    std::printf("asked %d refused %d\n", asked, state.refused);
    return 0;
}
