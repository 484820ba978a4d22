// What a Wayland compositor tells of whether anything of the program can be seen: it answers a
// surface's frames only while the surface shows, and Qt's client takes a window whose frame has
// gone unanswered for a tenth of a second as no longer exposed (another workspace, a lock screen
// on top, an output switched off), and as exposed again with the next answer. While no shown
// window of the program is exposed, the program rests. Only the layer's own sources include it.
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
    void Hidden(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();

    std::vector<QPointer<QWindow>> shown_;
};
