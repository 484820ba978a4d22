// What the dialog's tests share: the settings file beside the test program, a watch that answers
// the modal windows the dialog opens, and a fixture that opens the dialog on the screen and
// drives it with real key and mouse events.
#pragma once

#include "config/ConfigForm.h"
#include "platform/Application.h"
#include "support/ModalBoxes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QMessageBox;
class QWidget;

// The dialog's settings file: beside the program, which here is the test program. The tests of
// this folder take turns on it (a resource lock of the test run).
std::string settingsPath();
void removeSettings();
void writeSettings(const std::string& text);
std::optional<std::string> readSettings();

// The whole screen as it shows now.
QImage screenShot();

// While it lives, handles every modal window that opens, once each, from the event loop (so
// also from inside the dialog's own modal loops): message boxes are recorded and answered,
// file-open dialogs and other modal windows (the preview) go to the handlers.
class ModalWatch {
public:
    ModalWatch();
    ~ModalWatch();
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    // The text of the button that closes the next message boxes ("&OK", "&Yes", "&No", "OK");
    // empty clicks the first button.
    std::string Answer;
    // Called with each message box before it is answered.
    std::function<void(QMessageBox*)> OnBox;
    // Must close the dialog or the window it is given.
    std::function<void(QFileDialog*)> OnFileDialog;
    std::function<void(QWidget*)> OnOtherModal;

    std::vector<SeenBox> Boxes;
    int FileDialogs = 0;
    int OtherModals = 0;

private:
    void poll();

    QTimer timer_;
    QPointer<QWidget> handled_;
};

class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the dialog, shows it, closes the about message and waits until XScaleEdit holds
    // the focus, as a user finds it.
    void open();
    // Keys go to the window that has the focus, through the whole input path of Qt.
    void press(int key, int modifiers = 0);
    void type(const std::string& text);
    // The name of the dialog's control that holds the focus, or "".
    std::string focusedName() const;
    // Moves the focus to control as Tab would (its text selected, for a field).
    void focusByKeyboard(TControl* control);
    void clickOn(TControl* control);
    // Waits until the dialog is the active window and holds the focus again.
    bool waitForDialogFocus() const;
    bool changed() const;

    TScrConfigFRM* form = nullptr;
    std::unique_ptr<ModalWatch> modals;
};
