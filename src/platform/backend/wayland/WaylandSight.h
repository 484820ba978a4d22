// What a Wayland compositor tells of whether anything of the program can be seen: it sends a
// surface's frame callbacks only while the surface shows (not on another workspace, under a
// lock screen, on an output switched off). Qt's client takes a window whose frame has gone
// without its callback for a tenth of a second as no longer exposed, and as exposed again with
// the next callback; a presenter that draws its own frames tells sooner that its window's frame
// callbacks are overdue ("silent"), and when one comes. A window that asks for no frames (a
// cover painted once, a dialog nobody touches) has nothing overdue and so stays exposed for Qt
// whatever covers it: that is no evidence of being seen, and such a window counts as seen only
// just after it last asked for a frame or was exposed anew. Only while no window asks for
// frames does Qt's exposure alone decide. While no shown window of the program is seen, the
// program rests; and while every output is powered off, which some compositors do not tell by
// their silence: on wlroots compositors through their output-power protocol (OutputPower),
// elsewhere through mutter's power saving where mutter runs (MutterPowerSave).
// Only the layer's own sources include it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <memory>
#include <vector>

class MutterPowerSave;
class OutputPower;
class QWidget;

class WaylandSight : public QObject {
public:
    WaylandSight();
    ~WaylandSight() override;

    void Shown(QWidget* window);
    // A window shown on the layer's own connection: seen while its frames are called back.
    void ShownOwn(QWidget* window);
    void Hidden(QWidget* window);
    // The frames of window go without its frame callback (true), or are called back again (false).
    void FramesSilent(QWidget* window, bool silent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Clock = std::chrono::steady_clock;
    struct QtWindow {
        QPointer<QWindow> window;
        // When it last asked for a frame or was exposed anew.
        Clock::time_point stirred;
    };

    void Update();
    bool Silent(const QWindow* window) const;

    std::vector<QtWindow> shown_;
    std::vector<QPointer<QWidget>> own_;
    std::vector<QPointer<QWidget>> silent_;
    // Looks again when the last stir of a window that counts as seen for it grows old.
    QTimer stale_;
    std::unique_ptr<OutputPower> power_;
    std::unique_ptr<MutterPowerSave> powerSave_;
    // Whether the watch of the outputs' power last told that every output is off.
    bool dark_ = false;
};
