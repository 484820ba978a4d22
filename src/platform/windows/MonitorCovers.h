// The black covers of the monitors beside the primary one, which the program's single screen
// never had: while the full-screen form is shown, every other monitor shows a window of the
// layer's own, borderless, on top, black, without a cursor, that never takes the focus. They
// follow monitors plugged in, unplugged and made primary, and keep the form on the primary
// monitor. Input on a cover counts as input on the form. A form that spans every monitor has
// no covers; it follows the monitors' changes across them all. Only the layer's own sources include
// it.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class FormWidget;
class QKeyEvent;
class QScreen;
class QWidget;

class MonitorCovers : public QObject {
public:
    // Covers the other monitors for as long as it lives; window is the shown full-screen form.
    explicit MonitorCovers(FormWidget* window);
    ~MonitorCovers() override;
    MonitorCovers(const MonitorCovers&) = delete;
    MonitorCovers& operator=(const MonitorCovers&) = delete;

    // A key pressed on a cover goes to the form's key handling.
    void KeyDown(QKeyEvent* key);

    // Whether the window is a cover of the shown form. A Wayland compositor may give a cover
    // the keyboard, and when the form goes the focus belongs to the window it came from.
    static bool IsCover(const QWidget* window);

    class Cover;

private:
    friend QPoint MouseClientPosition(QWidget* window, const QPoint& global);

    void Watch(QScreen* screen);
    // Marks a change of the monitors, and brings the covers and the form up to it once the
    // changes under way have all arrived.
    void Changed();
    void Reconcile();
    bool Owns(const QWidget* window) const;
    QPoint TravelPosition(QWidget* window, const QPoint& global);

    FormWidget* window_;
    std::vector<std::unique_ptr<Cover>> covers_;
    QTimer reconcile_;
    // Mouse positions while the monitors stay as they are: the form's client coordinates. A
    // change of the monitors moves the pointer among the screen coordinates (the primary
    // monitor moves, the server pulls the pointer onto what is left) without the mouse having
    // moved; from the first mouse event after a change, positions count on from the last one
    // before it, so that only the mouse's own travel adds up.
    QPoint lastPosition_;
    QPoint anchor_;
    bool anchored_ = false;
    bool reanchor_ = false;
    // The window of the last mouse event: on Wayland, a pointer that crosses to a surface whose
    // place the outputs' layout does not tell counts on from the last position too.
    QPointer<QWidget> lastWindow_;
};

// The client coordinates of a mouse event at global (Qt's global coordinates) that the window
// receives, as the message filter reports them: on a cover and on the full-screen form, those
// of the form, wherever the pointer is.
QPoint MouseClientPosition(QWidget* window, const QPoint& global);
