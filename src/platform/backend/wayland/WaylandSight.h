// What a Wayland compositor tells of whether anything of the program can be seen: it sends a
// surface's frame callbacks only while the surface shows (not on another workspace, under a
// lock screen, on an output switched off). Qt's client takes a window whose frame has gone
// without its callback for a tenth of a second as no longer exposed, and as exposed again with
// the next callback; a presenter that draws its own frames tells sooner that its window's frame
// callbacks are overdue ("silent"), and when one comes. While no shown window of the program is
// exposed and called back, the program rests. Only the layer's own sources include it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <vector>

class QWidget;

class WaylandSight : public QObject {
public:
    WaylandSight() = default;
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
    void Update();

    std::vector<QPointer<QWindow>> shown_;
    std::vector<QPointer<QWidget>> own_;
    std::vector<QPointer<QWidget>> silent_;
};
