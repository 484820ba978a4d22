// A full-screen window of the layer's own Wayland connection (OwnLink): a surface with the
// shell's toplevel role, full screen on one output at that output's scale, with the title and
// application id that Qt's client would give the form's window. Its size is the compositor's
// to give. Only the layer's own sources include it.
#pragma once

#include <QSize>
#include <QString>

#include <functional>

class OwnLink;
struct wl_output;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;

class OwnToplevel {
public:
    // closed is called when the compositor asks the window to close.
    OwnToplevel(OwnLink& link, const QString& title, wl_output* output,
                std::function<void()> closed);
    ~OwnToplevel();
    OwnToplevel(const OwnToplevel&) = delete;
    OwnToplevel& operator=(const OwnToplevel&) = delete;

    // Waits for the compositor's first configuration; false when none came.
    bool WaitConfigured();
    bool Configured() const { return configured_; }
    // In surface coordinates; the buffers are that times Scale().
    QSize Size() const { return size_; }
    int Scale() const { return scale_; }
    wl_surface* Surface() const { return surface_; }

    // Called with each new size the compositor configures after the first.
    std::function<void()> Resized;
    // Called with each configuration after the first, whatever it changed (the window's
    // activation among others).
    std::function<void()> Told;

private:
    static void Configure(void* data, xdg_surface* surface, uint32_t serial);
    static void ToplevelConfigure(void* data, xdg_toplevel* toplevel, int32_t width, int32_t height,
                                  struct wl_array* states);
    static void Close(void* data, xdg_toplevel* toplevel);

    OwnLink& link_;
    std::function<void()> closed_;
    wl_surface* surface_ = nullptr;
    xdg_surface* shellSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    bool configured_ = false;
    QSize size_;
    QSize pending_;
    int scale_ = 1;
};
