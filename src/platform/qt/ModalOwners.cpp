/*
 * Pairs each modal window with the window active when it was shown, and hands activation back on
 * hide.
 */
#include "platform/qt/ModalOwners.h"

#include "platform/windows/MonitorCovers.h"

#include <QApplication>

void ModalOwners::Track(QWidget* widget, QEvent::Type type) {
    if (!widget->isWindow()) {
        return;
    }
    if (type == QEvent::Show) {
        QWidget* active = QApplication::activeWindow();
        if (widget->isModal() && active != nullptr && active != widget) {
            owners_.emplace_back(widget, active);
        }
        return;
    }
    for (auto it = owners_.begin(); it != owners_.end();) {
        // Entries whose modal window was destroyed are dropped here too, without activating
        // anything.
        if (it->first.isNull() || it->first == widget) {
            QPointer<QWidget> owner = it->second;
            const bool closing = it->first == widget;
            it = owners_.erase(it);
            QWidget* active = QApplication::activeWindow();
            // Activation moved meanwhile to some other window is respected; no active window, the
            // closing one or a cover counts as free.
            if (closing && owner && owner->isVisible() &&
                (active == nullptr || active == widget || MonitorCovers::IsCover(active))) {
                owner->activateWindow();
            }
        } else {
            ++it;
        }
    }
}
