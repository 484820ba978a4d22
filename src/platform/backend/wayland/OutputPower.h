// Whether every output is powered off, on wlroots compositors: whether a compositor still
// answers the frames of a surface on an output that is off is its own choice, so its silence
// alone does not tell it.
// Their output-power protocol gives one client at a time the control of an output's power: a
// second one asking for an output already held gets nothing but a refusal. The watch takes that
// control for no time at all: once a second it asks for each output and gives it back in the
// same message, and reads at the next look the mode that the compositor sent between the two.
// So another program (wlopm, a daemon) still gets its control whenever it asks, and the program
// learns an output's change at most two seconds late. The watch keeps a separate connection
// (neither Qt's nor the layer's own connection), which nothing reads between looks, so the
// compositor's news about outputs never wakes the program. Only the layer's own sources include
// it.
#pragma once

#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

struct wl_display;
struct wl_registry;
struct zwlr_output_power_manager_v1;

class OutputPower {
public:
    // The watch, or null where the compositor offers no output-power protocol; tell hears each
    // change of whether every output is off.
    static std::unique_ptr<OutputPower> Open(std::function<void(bool)> tell);
    ~OutputPower();
    OutputPower(const OutputPower&) = delete;
    OutputPower& operator=(const OutputPower&) = delete;

    // Looks once a second while look holds; while it does not, what the last look found holds.
    void Watch(bool look);
    // Stops looking and forgets what it found: the outputs count as on.
    void Forget();

    struct Output;

private:
    explicit OutputPower(std::function<void(bool)> tell);
    bool Connect();
    void Look();
    // Reads what the compositor sent since the last look, without waiting for more.
    bool Read();
    void Ask();
    void Tell(bool dark);

    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
    static void GlobalRemoved(void* data, wl_registry* registry, uint32_t name);

    std::function<void(bool)> tell_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_output_power_manager_v1* manager_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    QTimer looks_;
    bool dark_ = false;
};
