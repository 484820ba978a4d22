/*
 * Carries one output's part of a frame from a free buffer to the surface. TakeBuffer cuts the
 * frame to this window and finds a buffer, Begin opens drawing_ on it and paints the erased part,
 * and Commit sends it off. The three share part_ and target_, so they have to run in that order.
 */
#include "platform/backend/wayland/OutputWindow.h"

#include "platform/backend/wayland/FramePixels.h"
#include "platform/backend/wayland/OwnLink.h"
#include "platform/backend/wayland/PointerProbe.h"

#include <algorithm>
#include <utility>

namespace {

void fill(QImage& image, const QRegion& area, const QColor& color) {
    // Alpha is forced to opaque: pure red gives 0xffff0000. The image must have 32-bit pixels.
    const quint32 pixel = 0xff000000U | (color.rgb() & 0xffffffU);
    const QRect bounds = image.rect();
    for (const QRect& part : area) {
        const QRect rect = part & bounds;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y)) + rect.x();
            std::fill(line, line + rect.width(), pixel);
        }
    }
}

} // namespace

OutputWindow::OutputWindow(OwnLink& link, const QString& name, wl_output* output,
                           const QString& title, std::function<void()> closed)
    : name_(name), buffers_(link.Display()), toplevel_(link, title, output, std::move(closed)) {}

OutputWindow::~OutputWindow() = default;

void OutputWindow::Probe(OwnLink& link) {
    const QSize size = Area().size();
    probe_ = std::make_unique<PointerProbe>(link, toplevel_.Surface(), size.width(), size.height());
}

QRect OutputWindow::Area() const {
    const QSize size = toplevel_.Size();
    // Until the toplevel has a size, the size in place_ stands in.
    return QRect(place_.topLeft(), size.isEmpty() ? place_.size() : size);
}

bool OutputWindow::TakeBuffer(const QRegion& frame) {
    target_ = nullptr;
    part_ = (frame & Area()).translated(-Offset());
    if (part_.isEmpty()) {
        // True with a null target_ means that the frame misses this window and there is nothing to
        // begin or commit; false means that no buffer was free.
        return true;
    }
    const int scale = toplevel_.Scale();
    target_ = buffers_.Free(toplevel_.Surface(), Area().size() * scale, scale);
    return target_ != nullptr;
}

void OutputWindow::Begin(const QRegion& erase, const QColor& background, const QImage& none) {
    const int scale = toplevel_.Scale();
    drawing_.Begin(buffers_, target_, part_, scale, none);
    const QRegion device = wayland::Scaled(erase.translated(-Offset()) & part_, scale);
    fill(drawing_.Pixels(), device, background);
    // Has to follow drawing_.Begin, which empties the drawn region. Marked as drawn, the
    // background is not overwritten with the window's older pixels.
    drawing_.Drawn(device);
}

void OutputWindow::Commit() {
    buffers_.Commit(toplevel_.Surface(), target_, drawing_.Damage());
    drawing_.Clear();
    target_ = nullptr;
}
