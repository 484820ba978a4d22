// One output's full-screen window of the form on the layer's own connection: its toplevel
// (OwnToplevel), its buffers (ShmBuffers), the frame under way there (BufferFrame), and the
// part of the form's client area that it shows. A form full screen on one output has one; a
// form across every output has one on each, all showing their parts of the same frames. Only
// the layer's own sources include it.
#pragma once

#include "platform/backend/wayland/BufferFrame.h"
#include "platform/backend/wayland/OwnToplevel.h"
#include "platform/backend/wayland/ShmBuffers.h"

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <functional>
#include <memory>

class OwnLink;
class PointerProbe;
struct wl_output;

class OutputWindow {
public:
    // Full screen on output, which Qt names name; closed as OwnToplevel's.
    OutputWindow(OwnLink& link, const QString& name, wl_output* output, const QString& title,
                 std::function<void()> closed);
    ~OutputWindow();
    OutputWindow(const OutputWindow&) = delete;
    OutputWindow& operator=(const OutputWindow&) = delete;

    // Brings the pointer's enter where the compositor sends none while it stands still
    // (PointerProbe); before the window's first frame.
    void Probe(OwnLink& link);

    const QString& Name() const { return name_; }
    OwnToplevel& Toplevel() { return toplevel_; }
    const OwnToplevel& Toplevel() const { return toplevel_; }
    ShmBuffers& Buffers() { return buffers_; }
    BufferFrame& Drawing() { return drawing_; }

    // Where the window's monitor lies in the form's client area, as Qt has it.
    void SetPlace(const QRect& place) { place_ = place; }
    QPoint Offset() const { return place_.topLeft(); }
    // The part of the form's client area it shows: as large as the compositor made the
    // window, or, until it tells a size (sway does only once the window shows), its monitor.
    QRect Area() const;

    // Takes a buffer for the part of frame (client coordinates) that lies on the window;
    // true when it needs none, as nothing of the frame lies there. The buffer is drawn only
    // once every window of the form has one, so that all show the same frame.
    bool TakeBuffer(const QRegion& frame);
    // Whether the frame under way reaches the window.
    bool InFrame() const { return target_ != nullptr; }
    // Starts the frame taken, in the form's background where it erases (client coordinates).
    void Begin(const QRegion& erase, const QColor& background, const QImage& none);
    // Shows the frame drawn, once Drawing() has finished it.
    void Commit();

private:
    QString name_;
    // Before the toplevel, so that the surface goes before the buffers it shows.
    ShmBuffers buffers_;
    OwnToplevel toplevel_;
    // After the toplevel, so that it goes before the surface it lies over.
    std::unique_ptr<PointerProbe> probe_;
    BufferFrame drawing_;
    QRect place_;
    // The frame under way: the buffer taken for it and its part here, in window coordinates.
    ShmBuffers::Buffer* target_ = nullptr;
    QRegion part_;
};
