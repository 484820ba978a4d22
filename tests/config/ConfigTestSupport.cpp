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

std::string settingsPath() {
    return ExtractFilePath(ProgramFullPath()) + "kelvaro.ini";
}

void removeSettings() {
    std::error_code ignored;
    std::filesystem::remove_all(settingsPath(), ignored);
}

void writeSettings(const std::string& text) {
    std::ofstream(settingsPath(), std::ios::binary) << text;
}

std::optional<std::string> readSettings() {
    std::ifstream in(settingsPath(), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

QImage screenShot() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

ModalWatch::ModalWatch() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalWatch::~ModalWatch() = default;

void ModalWatch::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal == handled_) {
        return;
    }
    handled_ = modal;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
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
            QTimer::singleShot(0, chosen, [chosen] { chosen->click(); });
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
    ASSERT_NE(window, nullptr) << "no window has the focus";
    QTest::keyClick(window, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
}

void ConfigDialogTest::type(const std::string& text) {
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
    EXPECT_EQ(form->ApplyButton->Enabled(), form->RestoreButton->Enabled())
        << "Apply and Restore are enabled and disabled together";
    return form->ApplyButton->Enabled();
}
