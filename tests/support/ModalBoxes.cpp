/*
 * A 10 ms timer polls for the active modal message box, which works while the box blocks its
 * caller because the box's own event loop runs the timer. Each new box is recorded first and its
 * button clicked afterwards, from a separate event.
 */
#include "support/ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

struct ModalBoxes::Private {
    std::string answer;
    std::vector<SeenBox> seen;
    QTimer timer;
    // The box already recorded, so that later ticks skip it; if no button matches the answer, it
    // stays open and is not recorded again.
    QMessageBox* last = nullptr;
};

ModalBoxes::ModalBoxes(std::string answer) : impl_(new Private) {
    impl_->answer = std::move(answer);
    impl_->timer.setInterval(10);
    QObject::connect(&impl_->timer, &QTimer::timeout, [p = impl_.get()] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == p->last) {
            return;
        }
        p->last = box;
        SeenBox seen;
        seen.Caption = box->windowTitle().toStdString();
        seen.Text = box->text().toStdString();
        seen.Icon = box->icon();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            seen.Buttons.push_back(button->text().toStdString());
            if (chosen == nullptr &&
                (p->answer.empty() || button->text().toStdString() == p->answer)) {
                chosen = button;
            }
        }
        p->seen.push_back(seen);
        if (chosen != nullptr) {
            // Clicked from the loop, after the box has finished opening.
            QTimer::singleShot(0, chosen, [chosen, p] {
                chosen->click();
                // A later box may reuse this address and must still count as new.
                p->last = nullptr;
            });
        }
    });
    impl_->timer.start();
}

ModalBoxes::~ModalBoxes() = default;

void ModalBoxes::SetAnswer(const std::string& answer) {
    impl_->answer = answer;
}

const std::vector<SeenBox>& ModalBoxes::Seen() const {
    return impl_->seen;
}
