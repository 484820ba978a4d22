// The fixture of the dialog's tests: it opens the dialog on the screen, answers the modal
// windows it opens, and drives it with real key and mouse events.
#pragma once

#include "config/ConfigForm.h"
#include "platform/Application.h"
#include "qtsupport/ModalWatch.h"
#include "qtsupport/ProgramSettings.h"
#include "qtsupport/ScreenGrab.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QFileDialog;
class QMessageBox;
class QWidget;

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

// A row of the tables of fields whose text does not parse: the field, and the text in it.
struct UnparsedField {
    const char* name;
    TEdit* TScrConfigFRM::*field;
    const char* text;
};

inline void PrintTo(const UnparsedField& row, std::ostream* out) {
    *out << row.name;
}
