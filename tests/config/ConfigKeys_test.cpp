// The dialog at the keyboard: the digit filter and the limits of the number fields, selecting
// on focus, the corrections when the focus leaves a field, Tab and the arrows, Enter, Esc and
// the accelerators.
#include "ConfigTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {

using Field = TEdit* TScrConfigFRM::*;

// maxLength is the field's limit for typed characters and also the length of the expected text. It
// has to lie between 1 and 6: the test types six digits, and it takes maxLength - 1 as a substring
// length, which would wrap around for 0.
struct TypingCase {
    const char* name;
    Field field;
    int maxLength;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it a
// failure would show the struct's raw bytes.
void PrintTo(const TypingCase& c, std::ostream* out) {
    *out << c.name;
}

class TypingIntoANumberField : public ConfigDialogTest,
                               public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingIntoANumberField, TakesDigitsAndBackspaceUpToItsLimit) {
    ASSERT_NO_FATAL_FAILURE(open());
    TEdit* field = form->*GetParam().field;
    // Taken before any key is pressed. Since the whole text is selected, one character slipping
    // through the filter would replace all of it, so comparing with this copy catches a single
    // leak.
    const std::string stored = field->Text();
    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(field));

    // Letters, blanks, signs, points and control characters other than backspace never reach
    // the field, so its selected text stays as it was.
    type("a Z-+.,$");
    press(Qt::Key_Escape);
    press(Qt::Key_Return);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->Text(), stored);
    EXPECT_FALSE(changed());

    // The first digit replaces the selected text; then digits go in up to the limit.
    type("987654");
    // With a limit of 3 the text becomes "987", the backspace leaves "98" and the "1" makes it
    // "981". With a limit of 1 the steps are "9", the empty text and "1".
    EXPECT_EQ(field->Text(), std::string("987654").substr(0, GetParam().maxLength));
    EXPECT_TRUE(changed());
    press(Qt::Key_Backspace);
    EXPECT_EQ(field->Text(), std::string("987654").substr(0, GetParam().maxLength - 1));
    // The backspace freed one place, so a digit has to go in again; a field that stayed shut after
    // once being full would fail here.
    type("1");
    EXPECT_EQ(field->Text().back(), '1');
}

// The names returned by the lambda become part of the test names, so they must be unique and
// contain no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Fields, TypingIntoANumberField,
    ::testing::Values(TypingCase{"XScale", &TScrConfigFRM::XScaleEdit, 3},
                      TypingCase{"YScale", &TScrConfigFRM::YScaleEdit, 3},
                      TypingCase{"StepSize", &TScrConfigFRM::AnimationStepSizeEdit, 1},
                      TypingCase{"Interval", &TScrConfigFRM::TimerIntervalEdit, 2},
                      TypingCase{"Mouse", &TScrConfigFRM::MouseEdit, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts with the same characters the number fields refuse, to show that the filter belongs to
// those fields and not to edit fields in general.
TEST_F(ConfigDialogTest, TheFileNameFieldTakesAnyCharacter) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(form->BitmapFileNameEdit));
    type("a Z-+.,$/x.bmp");
    EXPECT_EQ(form->BitmapFileNameEdit->Text(), "a Z-+.,$/x.bmp");
    EXPECT_TRUE(changed());
}

// The interval field takes two typed characters, yet SetText puts three into it. From there typing
// must stay blocked until the text is shorter than the limit, not merely shorter than it was.
TEST_F(ConfigDialogTest, TheLimitHoldsForTypingOnlyNotForTheProgramsTexts) {
    ASSERT_NO_FATAL_FAILURE(open());
    form->TimerIntervalEdit->SetText("050");
    EXPECT_EQ(form->TimerIntervalEdit->Text(), "050");
    form->TimerIntervalEdit->SetFocus();
    // End drops a selection that the focus may have brought and puts the caret last. With the text
    // still selected, the "1" would replace it instead of meeting the limit.
    press(Qt::Key_End);
    type("1");
    EXPECT_EQ(form->TimerIntervalEdit->Text(), "050");
    press(Qt::Key_Backspace);
    EXPECT_EQ(form->TimerIntervalEdit->Text(), "05");
    // "05" already has the two characters allowed, so one backspace was not enough to make room.
    type("7");
    EXPECT_EQ(form->TimerIntervalEdit->Text(), "05");
    // Home and Delete remove the leading "0" and leave the caret in front of the "5". The "7"
    // therefore goes in before it and gives "75".
    press(Qt::Key_Home);
    press(Qt::Key_Delete);
    type("7");
    EXPECT_EQ(form->TimerIntervalEdit->Text(), "75");
}

TEST_F(ConfigDialogTest, AFieldSelectsItsTextWhenTheKeyboardOrActivationFocusesIt) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Activation gave XScaleEdit the focus with its text selected: a digit replaces it.
    auto* x = static_cast<QLineEdit*>(form->XScaleEdit->Widget());
    EXPECT_EQ(x->selectedText(), "100");
    press(Qt::Key_Tab);
    auto* y = static_cast<QLineEdit*>(form->YScaleEdit->Widget());
    EXPECT_EQ(y->selectedText(), "100");
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(x->selectedText(), "100");

    // A click puts the caret where it points and selects nothing.
    clickOn(form->MouseEdit);
    EXPECT_EQ(focusedName(), "MouseEdit");
    EXPECT_FALSE(static_cast<QLineEdit*>(form->MouseEdit->Widget())->hasSelectedText());

    // The focus comes back to a field after a message box: selected again.
    press(Qt::Key_A, Qt::AltModifier);
    // One box is already recorded when open() returns, so the one shown by Alt+A is the second.
    ASSERT_EQ(modals->Boxes.size(), 2u);
    // The focus has to be back in the dialog before it is examined; otherwise the checks below
    // would look at the state during the change of windows.
    ASSERT_TRUE(waitForDialogFocus());
    EXPECT_EQ(focusedName(), "MouseEdit");
    EXPECT_EQ(static_cast<QLineEdit*>(form->MouseEdit->Widget())->selectedText(), "90");
    // Replacing "90" by "5" shows that the selection works for typing; with a mere caret the old
    // digits would remain beside the new one.
    type("5");
    EXPECT_EQ(form->MouseEdit->Text(), "5");
}

// text is what the field holds when the focus leaves it, afterwards what it must hold then. Equal
// strings mean that no correction is expected, and the test derives the expected changed() from
// that.
struct ExitCase {
    const char* name;
    Field field;
    const char* text;
    const char* afterwards;
};

void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class LeavingAField : public ConfigDialogTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(LeavingAField, CorrectsThePercentageFields) {
    const ExitCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open());
    TEdit* field = form->*c.field;
    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(field));
    // SetText goes round the digit filter and the length limit, so texts such as "abc", "-5" or
    // "65636" can be tried although the keyboard could not enter them. It also counts as an edit,
    // which is why the two buttons are reset next.
    field->SetText(c.text);
    // Unchanged again, so that only a correction can change the state.
    form->ApplyButton->SetEnabled(false);
    form->RestoreButton->SetEnabled(false);

    press(Qt::Key_Tab);
    // Makes sure the focus really left. Without this check the cases whose text stays the same
    // would pass even if Tab did nothing.
    EXPECT_NE(focusedName(), field->Name);
    EXPECT_EQ(field->Text(), c.afterwards);
    EXPECT_EQ(changed(), std::string(c.text) != c.afterwards);
}

// A text that is no number becomes "050", and a value above 100 becomes "100"; other texts stay
// exactly as written, so "050" keeps its zero. "$65" is read as hexadecimal 101 and is therefore
// cut to "100".
INSTANTIATE_TEST_SUITE_P(
    Cases, LeavingAField,
    ::testing::Values(ExitCase{"EmptyX", &TScrConfigFRM::XScaleEdit, "", "050"},
                      ExitCase{"LettersY", &TScrConfigFRM::YScaleEdit, "abc", "050"},
                      ExitCase{"EmptyInterval", &TScrConfigFRM::TimerIntervalEdit, "", "050"},
                      ExitCase{"AboveHundredMouse", &TScrConfigFRM::MouseEdit, "250", "100"},
                      ExitCase{"HundredOneX", &TScrConfigFRM::XScaleEdit, "101", "100"},
                      ExitCase{"HexAboveHundredY", &TScrConfigFRM::YScaleEdit, "$65", "100"},
                      ExitCase{"HundredStays", &TScrConfigFRM::MouseEdit, "100", "100"},
                      ExitCase{"ZeroStays", &TScrConfigFRM::XScaleEdit, "0", "0"},
                      ExitCase{"NegativeStays", &TScrConfigFRM::YScaleEdit, "-5", "-5"},
                      ExitCase{"LeadingZeroStays", &TScrConfigFRM::MouseEdit, "050", "050"},
                      // Taken as 16 bits: 2^16 + 100 is 100, 2^16 + 101 is 101, 2^15 is negative.
                      ExitCase{"Low16BitsHundred", &TScrConfigFRM::MouseEdit, "65636", "65636"},
                      ExitCase{"Low16BitsAbove", &TScrConfigFRM::TimerIntervalEdit, "65637", "100"},
                      ExitCase{"Low16BitsNegative", &TScrConfigFRM::XScaleEdit, "32768", "32768"},
                      // The step size and the file name have no correction.
                      ExitCase{"StepSizeEmpty", &TScrConfigFRM::AnimationStepSizeEdit, "", ""},
                      ExitCase{"StepSizeLarge", &TScrConfigFRM::AnimationStepSizeEdit, "250",
                               "250"},
                      ExitCase{"FileNameEmpty", &TScrConfigFRM::BitmapFileNameEdit, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigDialogTest, TheCorrectionComesWithAClickElsewhereButNotWithAnotherWindow) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Opening left the text of XScaleEdit selected, so a single backspace empties the field.
    press(Qt::Key_Backspace);
    EXPECT_EQ(form->XScaleEdit->Text(), "");
    // A message box takes the focus to another window: no exit from the field.
    press(Qt::Key_A, Qt::AltModifier);
    // The empty field itself gives the proof: had the message box or the accelerator caused an
    // exit, "050" would have been filled in. The backspace counted as an edit, so Apply is enabled
    // and takes Alt+A.
    ASSERT_EQ(modals->Boxes.size(), 2u) << "Alt+A applies: nothing parses, a message shows";
    EXPECT_EQ(modals->Boxes[1].Text, "A number field contains\nan invalid value");
    ASSERT_TRUE(waitForDialogFocus());
    EXPECT_EQ(focusedName(), "XScaleEdit");
    EXPECT_EQ(form->XScaleEdit->Text(), "");

    clickOn(form->YScaleEdit);
    EXPECT_EQ(focusedName(), "YScaleEdit");
    EXPECT_EQ(form->XScaleEdit->Text(), "050");
}

TEST_F(ConfigDialogTest, TabGoesThroughTheControlsInTheLayoutsOrderPassingDisabledOnes) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Records the name after each key press, so a list begins with the neighbour of the starting
    // control, not with that control.
    auto tabs = [this](int steps, int modifiers) {
        std::vector<std::string> names;
        for (int i = 0; i < steps; ++i) {
            press(Qt::Key_Tab, modifiers);
            names.push_back(focusedName());
        }
        return names;
    };
    // Twelve steps make one full circle back to XScaleEdit, where the next call starts. Leaving
    // the fields on the way must correct nothing, because a correction would enable Restore and
    // Apply and lengthen the circle.
    EXPECT_EQ(tabs(12, 0),
              (std::vector<std::string>{"YScaleEdit", "AnimationStepSizeEdit", "TimerIntervalEdit",
                                        "MouseCheck", "KeyboardCheck", "MouseEdit", "DefaultButton",
                                        "PreviewButton", "CloseButton", "BitmapFileNameEdit",
                                        "AboutButton", "XScaleEdit"}));

    // With unwritten edits Restore and Apply take their turns.
    type("5");
    EXPECT_EQ(tabs(14, 0), (std::vector<std::string>{
                               "YScaleEdit", "AnimationStepSizeEdit", "TimerIntervalEdit",
                               "MouseCheck", "KeyboardCheck", "MouseEdit", "DefaultButton",
                               "RestoreButton", "ApplyButton", "PreviewButton", "CloseButton",
                               "BitmapFileNameEdit", "AboutButton", "XScaleEdit"}));
    // Going backwards from XScaleEdit crosses the start of the order and goes on from its end.
    EXPECT_EQ(tabs(3, Qt::ShiftModifier),
              (std::vector<std::string>{"AboutButton", "BitmapFileNameEdit", "CloseButton"}));
}

// from and to are component names. The two are equal where the arrow key must leave the focus in
// the field.
struct ArrowCase {
    const char* name;
    const char* from;
    int key;
    const char* to;
};

void PrintTo(const ArrowCase& c, std::ostream* out) {
    *out << c.name;
}

class ArrowKeys : public ConfigDialogTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ArrowKeys, MoveTheFocusFromButtonsAndCheckBoxesOnly) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Every button enabled.
    clickOn(form->DefaultButton);
    ASSERT_TRUE(changed());
    // The cast to TControl holds only while from names a visible control, as the form's components
    // may include others. A name that matches nothing would leave the focus where the click above
    // put it.
    for (TComponent* component : form->Components()) {
        if (component->Name == GetParam().from) {
            ASSERT_NO_FATAL_FAILURE(focusByKeyboard(static_cast<TControl*>(component)));
        }
    }
    // Two cases start on MouseCheck, where an arrow key that also clicked would toggle it. The box
    // count below does the same for AboutButton, whose click would add a second box.
    const bool checked = form->MouseCheck->Checked();
    press(GetParam().key);
    EXPECT_EQ(focusedName(), GetParam().to);
    // Moving the focus clicks nothing.
    EXPECT_EQ(form->MouseCheck->Checked(), checked);
    EXPECT_EQ(modals->Boxes.size(), 1u);
}

// The neighbours follow the Tab order and wrap at its end. The cases with RestoreButton and
// ApplyButton need both enabled, or the arrows would pass over them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArrowKeys,
    ::testing::Values(ArrowCase{"RightToNext", "DefaultButton", Qt::Key_Right, "RestoreButton"},
                      ArrowCase{"DownToNext", "RestoreButton", Qt::Key_Down, "ApplyButton"},
                      ArrowCase{"LeftToPrevious", "ApplyButton", Qt::Key_Left, "RestoreButton"},
                      ArrowCase{"UpToPrevious", "DefaultButton", Qt::Key_Up, "MouseEdit"},
                      ArrowCase{"AroundTheEnd", "AboutButton", Qt::Key_Right, "XScaleEdit"},
                      ArrowCase{"CheckBoxDown", "MouseCheck", Qt::Key_Down, "KeyboardCheck"},
                      ArrowCase{"CheckBoxUp", "MouseCheck", Qt::Key_Up, "TimerIntervalEdit"},
                      ArrowCase{"FieldKeepsIt", "XScaleEdit", Qt::Key_Right, "XScaleEdit"},
                      ArrowCase{"FieldKeepsItDown", "YScaleEdit", Qt::Key_Down, "YScaleEdit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigDialogTest, ArrowsPassOverDisabledButtons) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(form->DefaultButton));
    // Nothing has been edited, so Restore and Apply, which lie between Default and Preview, are
    // disabled and are skipped in both directions.
    press(Qt::Key_Right);
    EXPECT_EQ(focusedName(), "PreviewButton");
    press(Qt::Key_Left);
    EXPECT_EQ(focusedName(), "DefaultButton");
}

TEST_F(ConfigDialogTest, EnterClicksOnlyTheFocusedButton) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The edit gives a wrong click something to show: Default would bring back "100", which is
    // also how the real click on it is recognised further down.
    type("5");
    // In a field and on a check box Enter clicks nothing.
    press(Qt::Key_Return);
    EXPECT_EQ(form->XScaleEdit->Text(), "5");
    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(form->MouseCheck));
    press(Qt::Key_Return);
    EXPECT_TRUE(form->MouseCheck->Checked());
    EXPECT_EQ(form->XScaleEdit->Text(), "5");
    EXPECT_EQ(modals->Boxes.size(), 1u);

    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(form->DefaultButton));
    press(Qt::Key_Return);
    EXPECT_EQ(form->XScaleEdit->Text(), "100");
    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(form->AboutButton));
    // Key_Enter is the keypad's key and Key_Return the main one; both have to click the focused
    // button.
    press(Qt::Key_Enter);
    EXPECT_EQ(modals->Boxes.size(), 2u);
}

TEST_F(ConfigDialogTest, EscClicksNoButton) {
    ASSERT_NO_FATAL_FAILURE(open());
    type("5");
    // ApplyButton can take the focus only because the "5" typed before enabled it. A click on
    // Close would hide the dialog, and one on Apply would clear the changed state checked after
    // the loop.
    for (TControl* control : std::vector<TControl*>{form->XScaleEdit, form->CloseButton,
                                                    form->MouseCheck, form->ApplyButton}) {
        ASSERT_NO_FATAL_FAILURE(focusByKeyboard(control));
        press(Qt::Key_Escape);
        EXPECT_TRUE(form->Visible());
        EXPECT_EQ(focusedName(), control->Name);
    }
    EXPECT_EQ(modals->Boxes.size(), 1u);
    EXPECT_TRUE(changed());
    EXPECT_EQ(form->XScaleEdit->Text(), "5");
}

TEST_F(ConfigDialogTest, AltAClicksApplyWhileEnabledAndAboutOtherwise) {
    ASSERT_NO_FATAL_FAILURE(open());
    press(Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(modals->Boxes.size(), 2u);
    // The box recorded by open() has the same text as the one About shows, so the comparison tells
    // About from an error message. No settings exist yet, which shows that Apply did not run.
    EXPECT_EQ(modals->Boxes[1].Text, modals->Boxes[0].Text);
    EXPECT_FALSE(readSettings());
    ASSERT_TRUE(waitForDialogFocus());

    // The field's text was selected again when the box closed, so the "5" replaces "100" and
    // enables Apply, which now takes the accelerator before About.
    type("5");
    press(Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(modals->Boxes.size(), 2u);
    EXPECT_FALSE(changed());
    ASSERT_TRUE(readSettings());
    // The line break belongs to the search text: without it a value such as 51 would match too.
    EXPECT_NE(readSettings()->find("BitmapXScaling=5\n"), std::string::npos);
    // The accelerator clicked; the focus stayed in the field.
    EXPECT_EQ(focusedName(), "XScaleEdit");
}

TEST_F(ConfigDialogTest, ALetterAloneIsAnAcceleratorOnButtonsAndCheckBoxesOnly) {
    ASSERT_NO_FATAL_FAILURE(open());
    // In the file name field the letter is typed.
    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(form->BitmapFileNameEdit));
    // The first letter replaces the selected file name, leaving just "d". The click on Default
    // below is then visible as the return of "quarn4.bmp".
    type("d");
    EXPECT_EQ(form->BitmapFileNameEdit->Text(), "d");
    // On a check box it clicks Default; on a button, with Apply disabled again, About.
    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(form->KeyboardCheck));
    press(Qt::Key_D);
    EXPECT_EQ(form->BitmapFileNameEdit->Text(), "quarn4.bmp");
    EXPECT_TRUE(changed());
    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(form->CloseButton));
    // R has to come before A: it clicks Restore, which the click on Default had enabled, and so
    // ends the changed state. Apply is disabled from then on, and A falls to About, seen as the
    // second box.
    press(Qt::Key_R);
    EXPECT_FALSE(changed());
    press(Qt::Key_A);
    EXPECT_EQ(modals->Boxes.size(), 2u);
    EXPECT_TRUE(form->Visible());
}

} // namespace
