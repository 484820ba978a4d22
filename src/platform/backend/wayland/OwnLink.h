// The layer's own connection to the Wayland compositor, beside Qt's, for the full-screen form.
// On Qt's connection every event the compositor sends (a buffer's release after each frame
// among them) wakes Qt's two reader threads and, through their hand-over, the main thread; on
// a connection of its own the form's frames and input wake the main thread alone, once. The
// main thread reads and dispatches it from Qt's event loop. It binds what the form needs: the
// compositor, the shell, the outputs with their names and scales, the seat (OwnSeat), and what
// the pointer's probe lays over the window (PointerProbe: subsurfaces, viewports, wl_shm),
// where the compositor has them. Only the layer's own sources include it.
#pragma once

#include <QString>

#include <memory>
#include <vector>

class OwnSeat;
class QSocketNotifier;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wl_subcompositor;
struct wp_viewporter;
struct xdg_wm_base;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

class OwnLink {
public:
    // The connection, opened on first use; null when the compositor cannot be reached or lacks
    // what the form needs.
    static OwnLink* Get();

    OwnLink(const OwnLink&) = delete;
    OwnLink& operator=(const OwnLink&) = delete;

    wl_display* Display() const { return display_; }
    wl_compositor* Compositor() const { return compositor_; }
    xdg_wm_base* Shell() const { return shell_; }
    OwnSeat& Seat() const { return *seat_; }
    // Null where the compositor lacks them.
    wl_subcompositor* Subcompositor() const { return subcompositor_; }
    wp_viewporter* Viewporter() const { return viewporter_; }
    wl_shm* Shm() const { return shm_; }

    // The output of that name (as Qt names its screens), else the first one; its scale.
    wl_output* Output(const QString& name) const;
    // The output of that name alone; null while the connection has not learnt of it.
    wl_output* FindOutput(const QString& name) const;
    int Scale(const wl_output* output) const;

    // Reads and dispatches whatever the compositor sent; sends what waits to be sent.
    void Dispatch();
    // Waits for the compositor to have handled every request so far, with their replies.
    void RoundTrip();
    // While on, every read of the connection turns the event loop, for whoever looks for the
    // buffers' frame callbacks as the loop is about to wait (a silent CallbackWatch); calls
    // nest.
    void LoopSeesReads(bool on);

    struct Monitor;

private:
    OwnLink();
    ~OwnLink();
    bool Open();
    bool ReadAside();

    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
    static void GlobalRemoved(void* data, wl_registry* registry, uint32_t name);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    xdg_wm_base* shell_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wl_shm* shm_ = nullptr;
    zxdg_output_manager_v1* outputNames_ = nullptr;
    std::unique_ptr<OwnSeat> seat_;
    std::vector<std::unique_ptr<Monitor>> outputs_;
    std::unique_ptr<QSocketNotifier> reader_;
    int loopSeesReads_ = 0;
};
