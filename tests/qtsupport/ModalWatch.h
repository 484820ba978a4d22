// Answers the modal windows that a test provokes. While it lives, every modal window that opens
// is handled once, from the event loop (so also from inside the program's own modal loops):
// message boxes are recorded (caption, text, icon, buttons) and closed with the button asked
// for once they hold the keyboard, as a user's answer would; file-open dialogs and other modal
// windows (the preview) go to the handlers.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QMessageBox;
class QWidget;

struct SeenBox {
    std::string Caption;
    std::string Text; // line breaks as "\n"
    int Icon = 0;     // QMessageBox::Icon
    std::vector<std::string> Buttons;
};

class ModalWatch {
public:
    explicit ModalWatch(std::string answer = {});
    ~ModalWatch();
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    // The text of the button that closes the next message boxes ("&OK", "&Yes", "&No", "OK");
    // empty clicks the first button.
    std::string Answer;
    // Called with each message box before it is answered.
    std::function<void(QMessageBox*)> OnBox;
    // Must close the dialog or the window it is given; without one a file dialog is cancelled.
    std::function<void(QFileDialog*)> OnFileDialog;
    std::function<void(QWidget*)> OnOtherModal;

    std::vector<SeenBox> Boxes;
    int FileDialogs = 0;
    int OtherModals = 0;

private:
    void poll();

    bool holdsTheKeyboard(QWidget* modal);

    QTimer timer_;
    QPointer<QWidget> handled_;
    QPointer<QWidget> opening_;
    QElapsedTimer openingFor_;
};
