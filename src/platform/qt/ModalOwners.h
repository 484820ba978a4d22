// The window that a modal window (a message box, the file-open dialog, a modal form) belongs
// to: the one that was active when it opened, which the system activates again when it closes.
// Without a window manager nothing does that under X, so the layer does. Only the layer's own
// sources include it.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

class ModalOwners {
public:
    // A top-level widget is shown or hidden (type is QEvent::Show or QEvent::Hide).
    void Track(QWidget* widget, QEvent::Type type);

private:
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> owners_;
};
