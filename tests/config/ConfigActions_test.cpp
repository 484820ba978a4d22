// What the dialog does with the settings file: the first start, Default and Apply, a number
// field that does not parse, Restore, Close with and without edits, a settings file that cannot
// be written, and the file-open dialog.
#include "ConfigTestSupport.h"

#include "platform/System.h"
#include "support/BmpBuilder.h"
#include "support/DefaultSettings.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <set>

namespace {

std::string programFileName() {
    return ExtractFileName(ProgramFullPath());
}

std::string withNewlines(std::string text) {
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
}

// The eight controls as texts, in the order of the settings file.
std::vector<std::string> controls(TScrConfigFRM* form) {
    return {form->XScaleEdit->Text(),
            form->YScaleEdit->Text(),
            form->BitmapFileNameEdit->Text(),
            form->MouseEdit->Text(),
            form->MouseCheck->Checked() ? "checked" : "unchecked",
            form->KeyboardCheck->Checked() ? "checked" : "unchecked",
            form->AnimationStepSizeEdit->Text(),
            form->TimerIntervalEdit->Text()};
}

const std::vector<std::string> DialogDefaults{"100",     "100",     "quarn4.bmp", "90",
                                              "checked", "checked", "1",          "10"};

// Grabs the screen at the moment a message box is about to appear.
class BeforeBoxShows : public QObject {
public:
    BeforeBoxShows() { qApp->installEventFilter(this); }
    ~BeforeBoxShows() override { qApp->removeEventFilter(this); }
    QImage shot;
    QRect place;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && shot.isNull()) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                shot = grabScreen();
                place = box->frameGeometry();
            }
        }
        return false;
    }
};

TEST_F(ConfigDialogTest, FirstStartShowsTheDefaultsAndTheAboutMessageOverTheDrawnDialog) {
    BeforeBoxShows before;
    ASSERT_NO_FATAL_FAILURE(open());

    ASSERT_EQ(modals->Boxes.size(), 1u);
    const SeenBox& about = modals->Boxes[0];
    EXPECT_EQ(about.Caption, programFileName());
    EXPECT_EQ(about.Text, withNewlines(AboutText));
    EXPECT_EQ(about.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(about.Buttons, std::vector<std::string>{"&OK"});
    // Fifteen lines, each ended by a line break; the fixed ones as given.
    EXPECT_EQ(std::count(about.Text.begin(), about.Text.end(), '\n'), 15);
    EXPECT_EQ(about.Text.rfind("Kelvaro 1.2\n\nScreensaver\n\nCreated by:\n", 0), 0u);

    // The dialog was on the screen, drawn, when the message came: its frame, the aqua panel and
    // the blue title show on the screen right before the message box appears.
    ASSERT_FALSE(before.shot.isNull());
    EXPECT_EQ(before.shot.pixel(58, 100) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(before.shot.pixel(70, 160) & 0xFFFFFF, 0x00FFFFu);
    EXPECT_EQ(before.shot.pixel(570, 390) & 0xFFFFFF, 0x00FFFFu);
    int blue = 0;
    for (int x = 80; x < 500; ++x) {
        blue += (before.shot.pixel(x, 115) & 0xFFFFFF) == 0x0000FFu ? 1 : 0;
    }
    EXPECT_GT(blue, 20) << "the title is drawn";

    EXPECT_EQ(controls(form), DialogDefaults);
    EXPECT_FALSE(changed());
    EXPECT_FALSE(form->ApplyButton->Enabled());
    EXPECT_FALSE(form->RestoreButton->Enabled());

    // The activation happens once: nothing brings the about message back by itself.
    press(Qt::Key_Tab);
    QTest::qWait(200);
    EXPECT_EQ(modals->Boxes.size(), 1u);
    EXPECT_FALSE(readSettings());
}

TEST_F(ConfigDialogTest, DefaultThenApplyWritesTheEightKeys) {
    writeSettings("[Bitmap]\nBitmapXScaling=20\n[Other]\nKept=yes\n");
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(form->XScaleEdit->Text(), "20");

    clickOn(form->DefaultButton);
    EXPECT_EQ(controls(form), (std::vector<std::string>{"100", "100", "quarn4.bmp", "090",
                                                        "checked", "checked", "1", "10"}));
    EXPECT_TRUE(changed());
    // Nothing is written before Apply.
    EXPECT_EQ(readSettings(), std::string("[Bitmap]\nBitmapXScaling=20\n[Other]\nKept=yes\n"));

    clickOn(form->ApplyButton);
    EXPECT_FALSE(changed());
    EXPECT_EQ(readSettings(), std::string("[Bitmap]\n"
                                          "BitmapXScaling=100\n"
                                          "BitmapYScaling=100\n"
                                          "BitmapFileName=quarn4.bmp\n"
                                          "[Other]\n"
                                          "Kept=yes\n"
                                          "\n"
                                          "[Input]\n"
                                          "MouseSensitivity=90\n"
                                          "RespondToMouse=1\n"
                                          "RespondToKeyboard=1\n"
                                          "\n"
                                          "[Animation]\n"
                                          "AnimationStepSize=1\n"
                                          "TimerInterval=10\n"));
    // The defaults shown: the about message alone.
    EXPECT_EQ(modals->Boxes.size(), 1u);
}

TEST_F(ConfigDialogTest, ApplyKeepsTheMonitorsChoiceAsItStands) {
    // The one key of the file that the dialog neither shows nor writes, in the user's own
    // spelling, between keys the dialog writes.
    const std::string display = "[Display]\r\n  monitors = aLL ; every one\r\n";
    writeSettings("[Bitmap]\r\nBitmapXScaling=20\r\n" + display +
                  "[Input]\r\nRespondToMouse=0\r\n");
    ASSERT_NO_FATAL_FAILURE(open());
    clickOn(form->DefaultButton);
    clickOn(form->ApplyButton);
    EXPECT_EQ(readSettings(), "[Bitmap]\r\nBitmapXScaling=100\r\nBitmapYScaling=100\r\n"
                              "BitmapFileName=quarn4.bmp\r\n" +
                                  display +
                                  "[Input]\r\nRespondToMouse=1\r\nMouseSensitivity=90\r\n"
                                  "RespondToKeyboard=1\r\n\r\n[Animation]\r\n"
                                  "AnimationStepSize=1\r\nTimerInterval=10\r\n");
}

TEST_F(ConfigDialogTest, DefaultThenApplyCreatesTheFile) {
    ASSERT_NO_FATAL_FAILURE(open());
    clickOn(form->DefaultButton);
    clickOn(form->ApplyButton);
    EXPECT_EQ(readSettings(), DefaultsWritten);
}

TEST_F(ConfigDialogTest, ApplyWritesTheEditedValuesAsSixteenBitNumbersAndChecksNoRanges) {
    // Hand-edited values beyond 16 bits; the dialog shows them in full.
    writeSettings("[Bitmap]\nBitmapXScaling=65636\nBitmapYScaling=32768\nBitmapFileName= pic.bmp\n"
                  "[Input]\nMouseSensitivity=0x5A\nRespondToMouse=yes\nRespondToKeyboard=0\n"
                  "[Animation]\nAnimationStepSize=\nTimerInterval=250\n");
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(controls(form), (std::vector<std::string>{"65636", "32768", "pic.bmp", "90",
                                                        "checked", "unchecked", "1", "250"}));
    focusByKeyboard(form->MouseCheck);
    press(Qt::Key_Space);
    EXPECT_TRUE(changed());
    press(Qt::Key_A, Qt::AltModifier);
    EXPECT_FALSE(changed());
    EXPECT_EQ(readSettings(),
              std::string("[Bitmap]\nBitmapXScaling=100\nBitmapYScaling=-32768\n"
                          // A value that reads back unchanged keeps its line.
                          "BitmapFileName= pic.bmp\n"
                          "[Input]\nMouseSensitivity=90\nRespondToMouse=0\nRespondToKeyboard=0\n"
                          "[Animation]\nAnimationStepSize=1\nTimerInterval=250\n"));
}

class ApplyWithAnInvalidField : public ConfigDialogTest,
                                public ::testing::WithParamInterface<UnparsedField> {};

TEST_P(ApplyWithAnInvalidField, ShowsTheMessageAndWritesNothing) {
    writeSettings(DefaultsWritten);
    ASSERT_NO_FATAL_FAILURE(open());
    // An edit elsewhere; the invalid text is put in by the program, which no filter stops, and
    // the focus stays where it is, so no correction on leaving comes first.
    type("7");
    (form->*GetParam().field)->SetText(GetParam().text);
    const std::vector<std::string> before = controls(form);

    press(Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(modals->Boxes.size(), 2u);
    EXPECT_EQ(modals->Boxes[1].Text, "A number field contains\nan invalid value");
    EXPECT_EQ(modals->Boxes[1].Caption, programFileName());
    EXPECT_EQ(readSettings(), DefaultsWritten);
    EXPECT_TRUE(changed());
    EXPECT_EQ(controls(form), before);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ApplyWithAnInvalidField,
    ::testing::Values(UnparsedField{"XScaleLetters", &TScrConfigFRM::XScaleEdit, "1x"},
                      UnparsedField{"YScaleBlank", &TScrConfigFRM::YScaleEdit, " "},
                      UnparsedField{"MouseSign", &TScrConfigFRM::MouseEdit, "-"},
                      UnparsedField{"IntervalDollar", &TScrConfigFRM::TimerIntervalEdit, "$"},
                      UnparsedField{"StepEmpty", &TScrConfigFRM::AnimationStepSizeEdit, ""},
                      UnparsedField{"StepBeyond32Bits", &TScrConfigFRM::AnimationStepSizeEdit,
                                    "4294967296"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigDialogTest, RestoreShowsTheStoredValuesOrTheDialogsDefaults) {
    writeSettings("[Bitmap]\nBitmapXScaling=55\n[Input]\nMouseSensitivity=$5A\n"
                  "RespondToKeyboard=0\n[Animation]\nTimerInterval= 30\n");
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<std::string> stored{"55",      "100",       "quarn4.bmp", "90",
                                          "checked", "unchecked", "1",          "30"};
    EXPECT_EQ(controls(form), stored);

    clickOn(form->DefaultButton);
    type("7");
    EXPECT_TRUE(changed());
    clickOn(form->RestoreButton);
    EXPECT_EQ(controls(form), stored);
    EXPECT_FALSE(changed());

    // Restore reads the file as it is now.
    writeSettings("[Bitmap]\nBitmapFileName=other.bmp\n");
    focusByKeyboard(form->XScaleEdit);
    type("1");
    press(Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(controls(form), (std::vector<std::string>{"100", "100", "other.bmp", "90", "checked",
                                                        "checked", "1", "10"}));
    EXPECT_FALSE(changed());
}

struct CloseCase {
    const char* name;
    // How the state is changed first: "" none, "digit" a typed digit, "default" Default.
    const char* edit;
    const char* answer;
    bool asked;
    bool closes;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class CloseButton : public ConfigDialogTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseButton, AsksOnlyWithUnwrittenEditsAndClosesOnYes) {
    const CloseCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open());
    if (std::string(c.edit) == "digit") {
        type("5");
    } else if (std::string(c.edit) == "default") {
        clickOn(form->DefaultButton);
    }
    const std::vector<std::string> before = controls(form);
    modals->Answer = c.answer;
    clickOn(form->CloseButton);

    ASSERT_EQ(modals->Boxes.size(), c.asked ? 2u : 1u);
    if (c.asked) {
        const SeenBox& box = modals->Boxes[1];
        EXPECT_EQ(box.Text, "Exit and discard changes?");
        EXPECT_EQ(box.Caption, "Warning");
        EXPECT_EQ(box.Icon, QMessageBox::Warning);
        EXPECT_EQ(box.Buttons, (std::vector<std::string>{"&Yes", "&No"}));
    }
    EXPECT_EQ(form->Visible(), !c.closes);
    if (!c.closes) {
        EXPECT_EQ(controls(form), before);
        EXPECT_TRUE(changed());
    }
    // Closing never writes.
    EXPECT_FALSE(readSettings());
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseButton,
                         ::testing::Values(CloseCase{"WithoutEdits", "", "", false, true},
                                           CloseCase{"DigitAnswerNo", "digit", "&No", true, false},
                                           CloseCase{"DigitAnswerYes", "digit", "&Yes", true, true},
                                           CloseCase{"DefaultAnswerYes", "default", "&Yes", true,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigDialogTest, AWriteThatFailsGoesToTheErrorReportAndKeepsTheEdits) {
    // The settings path is a directory: every write is refused, while reading just finds no
    // values.
    std::filesystem::create_directory(settingsPath());
    const std::string title = Application->Title();
    Application->SetTitle("Kelvaro");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(modals->Boxes.size(), 1u);
    clickOn(form->DefaultButton);
    clickOn(form->ApplyButton);

    ASSERT_EQ(modals->Boxes.size(), 2u);
    const SeenBox& report = modals->Boxes[1];
    EXPECT_EQ(report.Text, "Unable to write to " + settingsPath() + ".");
    EXPECT_EQ(report.Caption, "Kelvaro");
    EXPECT_EQ(report.Icon, QMessageBox::Critical);
    EXPECT_EQ(report.Buttons.size(), 1u);
    // The edits did not reach the file, so the dialog still holds them as changed, and Close
    // asks before it discards them.
    EXPECT_TRUE(changed());
    modals->Answer = "&No";
    clickOn(form->CloseButton);
    ASSERT_EQ(modals->Boxes.size(), 3u);
    EXPECT_EQ(modals->Boxes[2].Text, "Exit and discard changes?");
    EXPECT_TRUE(form->Visible());
    Application->SetTitle(title);
}

// Drives the file-open dialog: waits until it lists directory, notes what it lists, and then
// either types name and Enter, or presses Esc.
struct FileDialogDriver {
    std::string directory;
    std::string name; // empty: cancel
    std::set<std::string> listed;
    std::string shownFilter;
    std::string openedIn;
    std::string openedWith;

    void operator()(QFileDialog* dialog) {
        openedIn = dialog->directory().absolutePath().toStdString();
        auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
        openedWith = nameEdit != nullptr ? nameEdit->text().toStdString() : "?";
        if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo")) {
            shownFilter = types->currentText().toStdString();
        }
        dialog->setDirectory(QString::fromStdString(directory));
        auto* model = dialog->findChild<QFileSystemModel*>();
        const QString dir = QString::fromStdString(directory);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return model != nullptr && model->rowCount(model->index(dir)) >= 2; }, 5000));
        QTest::qWait(50);
        if (model != nullptr) {
            const QModelIndex parent = model->index(dir);
            for (int row = 0; row < model->rowCount(parent); ++row) {
                listed.insert(model->index(row, 0, parent).data().toString().toStdString());
            }
        }
        if (name.empty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        nameEdit->setFocus();
        nameEdit->setText(QString::fromStdString(name));
        QTest::keyClick(nameEdit, Qt::Key_Return);
    }
};

TEST_F(ConfigDialogTest, TheFileOpenDialogPutsTheChosenFilesFullPath) {
    TempDir pictures;
    ASSERT_TRUE(bmpfile::writeRgb24(pictures.file("PIC.BMP"), 2, 2, [](int, int) { return 0u; }));
    ASSERT_TRUE(bmpfile::writeRgb24(pictures.file("lower.bmp"), 2, 2, [](int, int) { return 0u; }));
    writeSettings("notes");
    std::filesystem::copy_file(settingsPath(), pictures.file("notes.txt"));
    removeSettings();
    const std::string directory = std::filesystem::canonical(pictures.path()).string();

    ASSERT_NO_FATAL_FAILURE(open());
    FileDialogDriver cancel{directory, "", {}, "", "", ""};
    modals->OnFileDialog = std::ref(cancel);
    clickOn(form->BitmapFileNameEdit);
    ASSERT_EQ(modals->FileDialogs, 1);
    ASSERT_TRUE(waitForDialogFocus());
    EXPECT_EQ(form->BitmapFileNameEdit->Text(), "quarn4.bmp");
    EXPECT_FALSE(changed());
    // One entry, shown by its name, listing the bitmaps whatever their letter case.
    EXPECT_EQ(cancel.shownFilter, "bitmap");
    EXPECT_EQ(cancel.listed, (std::set<std::string>{"PIC.BMP", "lower.bmp"}));
    EXPECT_EQ(cancel.openedWith, "");

    FileDialogDriver choose{directory, "PIC.BMP", {}, "", "", ""};
    modals->OnFileDialog = std::ref(choose);
    clickOn(form->BitmapFileNameEdit);
    ASSERT_EQ(modals->FileDialogs, 2);
    ASSERT_TRUE(waitForDialogFocus());
    EXPECT_EQ(form->BitmapFileNameEdit->Text(), directory + "/PIC.BMP");
    EXPECT_TRUE(changed());

    // It opens again with the file it returned last; cancelling changes nothing.
    form->BitmapFileNameEdit->SetText("typed.bmp");
    FileDialogDriver again{directory, "", {}, "", "", ""};
    modals->OnFileDialog = std::ref(again);
    clickOn(form->BitmapFileNameEdit);
    ASSERT_EQ(modals->FileDialogs, 3);
    EXPECT_EQ(again.openedIn, directory);
    EXPECT_EQ(again.openedWith, "PIC.BMP");
    EXPECT_EQ(form->BitmapFileNameEdit->Text(), "typed.bmp");
    EXPECT_EQ(modals->Boxes.size(), 1u);
}

} // namespace
