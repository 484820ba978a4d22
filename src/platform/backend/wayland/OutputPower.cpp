/*
 * Polls the outputs' power modes over a Wayland connection of its own, one step behind: Look first
 * reads the answers to the previous Ask, tells the result and then asks again. Connect fills
 * manager_ and outputs_ through the registry's callbacks, and the power listener writes each
 * answer into its Output. Listeners run only while Connect or Read dispatches events.
 */
#include "platform/backend/wayland/OutputPower.h"

#include "wlr-output-power-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// An output that goes off just after the Ask at 0 ms is asked about again at 1000 ms, and that
// answer is read at 2000 ms.
constexpr int LookMs = 1000;

enum class Mode { Unknown, On, Off };

} // namespace

struct OutputPower::Output {
    uint32_t name = 0;
    wl_output* output = nullptr;
    // The power object of the last look, given back already, kept for the mode sent before.
    zwlr_output_power_v1* asked = nullptr;
    Mode mode = Mode::Unknown;

    ~Output() {
        if (asked != nullptr) {
            // Frees the local proxy only: Ask has already sent the destroy request, and a second
            // one would name an object the compositor no longer has.
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(asked));
        }
        if (output != nullptr) {
            wl_output_destroy(output);
        }
    }
};

namespace {

const zwlr_output_power_v1_listener powerListener = {
    [](void* data, zwlr_output_power_v1*, uint32_t mode) {
        static_cast<OutputPower::Output*>(data)->mode =
            mode == ZWLR_OUTPUT_POWER_V1_MODE_OFF ? Mode::Off : Mode::On;
    },
    // Another program holds the output's power: nothing is known of it this time.
    [](void* data, zwlr_output_power_v1*) {
        static_cast<OutputPower::Output*>(data)->mode = Mode::Unknown;
    },
};

} // namespace

std::unique_ptr<OutputPower> OutputPower::Open(std::function<void(bool)> tell) {
    std::unique_ptr<OutputPower> watch(new OutputPower(std::move(tell)));
    if (!watch->Connect()) {
        return nullptr;
    }
    return watch;
}

OutputPower::OutputPower(std::function<void(bool)> tell) : tell_(std::move(tell)) {
    looks_.setInterval(LookMs);
    QObject::connect(&looks_, &QTimer::timeout, [this] { Look(); });
}

OutputPower::~OutputPower() {
    // The proxies belong to the connection, so they all go before it is closed. The null checks
    // cover a Connect that failed halfway.
    outputs_.clear();
    if (manager_ != nullptr) {
        zwlr_output_power_manager_v1_destroy(manager_);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    if (display_ != nullptr) {
        wl_display_disconnect(display_);
    }
}

bool OutputPower::Connect() {
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
        return false;
    }
    static const wl_registry_listener registryListener = {&Global, &GlobalRemoved};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryListener, this);
    // The roundtrip returns once the registry's present globals have gone through Global, so a
    // manager_ still null then means that the compositor does not offer the protocol.
    return wl_display_roundtrip(display_) >= 0 && manager_ != nullptr;
}

void OutputPower::Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t) {
    auto* watch = static_cast<OutputPower*>(data);
    if (std::strcmp(interface, zwlr_output_power_manager_v1_interface.name) == 0) {
        watch->manager_ = static_cast<zwlr_output_power_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_output_power_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // On the heap, because Ask gives the Output's address to the listener: it must not move
        // when outputs_ grows.
        auto output = std::make_unique<Output>();
        output->name = name;
        output->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        watch->outputs_.push_back(std::move(output));
    }
}

void OutputPower::GlobalRemoved(void* data, wl_registry*, uint32_t name) {
    // Erasing an Output frees its power proxy too, so no late event is delivered to a deleted one.
    std::erase_if(static_cast<OutputPower*>(data)->outputs_,
                  [name](const std::unique_ptr<Output>& one) { return one->name == name; });
}

void OutputPower::Watch(bool look) {
    if (!look) {
        looks_.stop();
    } else if (!looks_.isActive()) {
        // The first reading comes with the next look.
        Ask();
        looks_.start();
    }
}

void OutputPower::Forget() {
    looks_.stop();
    for (const std::unique_ptr<Output>& output : outputs_) {
        output->mode = Mode::Unknown;
    }
    Tell(false);
}

void OutputPower::Look() {
    if (!Read()) {
        // The compositor dropped the connection: nothing more can be learnt from it.
        looks_.stop();
        Tell(false);
        return;
    }
    // all_of holds for an empty list, so without the first test no outputs at all would count as
    // dark. One output Off and one Unknown gives false.
    Tell(!outputs_.empty() &&
         std::all_of(outputs_.begin(), outputs_.end(),
                     [](const std::unique_ptr<Output>& one) { return one->mode == Mode::Off; }));
    Ask();
}

bool OutputPower::Read() {
    // Preparing fails while events wait in the queue, so they are dispatched until it succeeds.
    // From then on the read has to be either carried out or cancelled.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            return false;
        }
    }
    pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0) {
        if (wl_display_read_events(display_) < 0) {
            return false;
        }
    } else {
        wl_display_cancel_read(display_);
    }
    // Reading only queues the events; their listeners run here.
    return wl_display_dispatch_pending(display_) >= 0;
}

void OutputPower::Ask() {
    for (const std::unique_ptr<Output>& output : outputs_) {
        if (output->asked != nullptr) {
            // Frees the proxy of the ask before. An answer not read by now is dropped with it, and
            // mode keeps its earlier value.
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(output->asked));
        }
        output->asked = zwlr_output_power_manager_v1_get_output_power(manager_, output->output);
        zwlr_output_power_v1_add_listener(output->asked, &powerListener, output.get());
        // The object's destructor request, sent at once behind the one that made it, while the
        // proxy stays to take the mode that the compositor sends when it makes the object: the
        // compositor reads the two together, so no other client's request comes between them.
        auto* proxy = reinterpret_cast<wl_proxy*>(output->asked);
        wl_proxy_marshal_flags(proxy, ZWLR_OUTPUT_POWER_V1_DESTROY, nullptr,
                               wl_proxy_get_version(proxy), 0);
    }
    wl_display_flush(display_);
}

void OutputPower::Tell(bool dark) {
    if (dark == dark_) {
        return;
    }
    dark_ = dark;
    if (tell_) {
        tell_(dark_);
    }
}
