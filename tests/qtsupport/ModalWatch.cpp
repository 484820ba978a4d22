#include "qtsupport/ModalWatch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

ModalWatch::ModalWatch(std::string answer) : Answer(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalWatch::~ModalWatch() = default;

bool ModalWatch::holdsTheKeyboard(QWidget* modal) {
    // A box answered before the window system activated it may close without its owner ever
    // losing the activation, and then the owner sees no focus change at all. The wait has a
    // limit so that a ground which never activates the box still gets it answered.
    constexpr qint64 ActivationLimitMs = 2000;
    if (QApplication::activeWindow() == modal) {
        return true;
    }
    if (opening_ != modal) {
        opening_ = modal;
        openingFor_.start();
    }
    return openingFor_.elapsed() >= ActivationLimitMs;
}

void ModalWatch::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal == handled_) {
        return;
    }
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box != nullptr && !holdsTheKeyboard(box)) {
        return;
    }
    handled_ = modal;
    opening_ = nullptr;
    if (box != nullptr) {
        SeenBox seen;
        seen.Caption = box->windowTitle().toStdString();
        seen.Text = box->text().toStdString();
        seen.Icon = box->icon();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            seen.Buttons.push_back(button->text().toStdString());
            if (chosen == nullptr && (Answer.empty() || button->text().toStdString() == Answer)) {
                chosen = button;
            }
        }
        Boxes.push_back(seen);
        if (OnBox) {
            OnBox(box);
        }
        if (chosen != nullptr) {
            // Clicked from the loop, after the box has finished opening. Once it has closed, a
            // box shown again (the same object, as a repeated error gives) counts anew.
            QTimer::singleShot(0, &timer_, [this, button = QPointer<QAbstractButton>(chosen)] {
                if (button) {
                    button->click();
                }
                handled_ = nullptr;
            });
        }
        return;
    }
    // The handlers may wait in loops of their own; they run from a fresh call of the loop.
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        ++FileDialogs;
        QPointer<QFileDialog> alive(dialog);
        QTimer::singleShot(0, dialog, [this, alive] {
            if (alive && OnFileDialog) {
                OnFileDialog(alive);
            } else if (alive) {
                alive->reject();
            }
        });
        return;
    }
    ++OtherModals;
    QPointer<QWidget> alive(modal);
    QTimer::singleShot(0, modal, [this, alive] {
        if (alive && OnOtherModal) {
            OnOtherModal(alive);
        }
    });
}
