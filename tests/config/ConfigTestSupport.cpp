/*
 * Drives the dialog through Qt's test events and waits by polling, so that a test goes on as soon
 * as the dialog is ready. SetUp must have made the modal watch before open() runs, because open()
 * takes the watch's first box as the sign that the about message came. Keys go to whichever window
 * has the focus, while clicks go straight to a control's widget.
 */
#include "ConfigTestSupport.h"

#include "platform/System.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Generous for a loaded machine; every wait polls and ends as soon as its condition holds.
constexpr int WaitMs = 5000;

} // namespace

void ConfigDialogTest::SetUp() {
    removeSettings();
    modals = std::make_unique<ModalWatch>();
}

void ConfigDialogTest::TearDown() {
    FreeAndNil(form);
    modals.reset();
    removeSettings();
}

void ConfigDialogTest::open() {
    form = Create<TScrConfigFRM>(Application);
    form->Show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !modals->Boxes.empty(); }, WaitMs))
        << "no about message";
    ASSERT_TRUE(waitForDialogFocus());
    ASSERT_EQ(focusedName(), "XScaleEdit");
}

bool ConfigDialogTest::waitForDialogFocus() const {
    // No modal window may be left, the dialog must be active, and the focus must be on a widget
    // inside it. The null check comes before the call on focusWidget().
    return QTest::qWaitFor(
        [this] {
            return QApplication::activeModalWidget() == nullptr &&
                   QApplication::activeWindow() == form->Widget() &&
                   QApplication::focusWidget() != nullptr &&
                   QApplication::focusWidget()->window() == form->Widget();
        },
        WaitMs);
}

void ConfigDialogTest::press(int key, int modifiers) {
    QWindow* window = QGuiApplication::focusWindow();
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for fatal
    // failures.
    ASSERT_NE(window, nullptr) << "no window has the focus";
    QTest::keyClick(window, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
}

void ConfigDialogTest::type(const std::string& text) {
    // Looked up once for the whole text, so no character may move the focus to another window.
    QWindow* window = QGuiApplication::focusWindow();
    ASSERT_NE(window, nullptr) << "no window has the focus";
    for (char c : text) {
        QTest::keyClick(window, c);
    }
}

std::string ConfigDialogTest::focusedName() const {
    const QWidget* focused = QApplication::focusWidget();
    for (TComponent* component : form->Components()) {
        auto* control = dynamic_cast<TControl*>(component);
        if (control != nullptr && control->Widget() == focused) {
            return control->Name;
        }
    }
    return "";
}

void ConfigDialogTest::focusByKeyboard(TControl* control) {
    control->Widget()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->Focused());
}

void ConfigDialogTest::clickOn(TControl* control) {
    QTest::mouseClick(control->Widget(), Qt::LeftButton, Qt::KeyboardModifiers(),
                      control->Widget()->rect().center());
}

bool ConfigDialogTest::changed() const {
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. When the buttons
    // differ, the test fails but still gets Apply's state.
    EXPECT_EQ(form->ApplyButton->Enabled(), form->RestoreButton->Enabled())
        << "Apply and Restore are enabled and disabled together";
    return form->ApplyButton->Enabled();
}
