// The preview: a saver window with the values being edited, ended by a key press, that leaves
// the settings file and the dialog as they were; and a field that does not parse.
#include "ConfigTestSupport.h"

#include "saver/SaverForm.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <cmath>

namespace {

// Kept as 0xRRGGBB with an empty top byte, the form to which screenHolds cuts each pixel before it
// compares.
constexpr uint32_t PictureColour = 0xC03020;

// What the preview window was given, seen while it was on the screen.
struct PreviewSeen {
    bool shown = false;
    double xScale = 0, yScale = 0;
    // The -1 lies outside what the tests expect (3, 20, 138 and 23), so a value that was never
    // copied cannot pass for a right one.
    int stepSize = -1, interval = -1, threshold = -1;
    // False is also the expected value of mouse in the first test, so that check says something
    // only after shown has been asserted.
    bool mouse = false, keyboard = false;
    std::string pictureFile;
    int pictureWidth = 0, pictureHeight = 0;
    bool fullScreen = false;
    bool pictureDrawn = false;
};

// Finds the saver form behind a modal window by comparing widgets over Application's components.
// Null means that the window belongs to something else. The pointer is good only while the preview
// is open.
TSaverFRM* saverOf(QWidget* window) {
    for (TComponent* component : Application->Components()) {
        auto* saver = dynamic_cast<TSaverFRM*>(component);
        if (saver != nullptr && saver->Widget() == window) {
            return saver;
        }
    }
    return nullptr;
}

bool screenHolds(QRgb colour) {
    const QImage shot = grabScreen();
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            if ((shot.pixel(x, y) & 0xFFFFFF) == colour) {
                return true;
            }
        }
    }
    return false;
}

// Notes the preview window's parameters, waits until it has drawn the test's picture if asked
// to, and ends it with a key press.
std::function<void(QWidget*)> watchPreview(PreviewSeen& seen, bool waitForPicture) {
    // Holds seen by reference, so the caller's PreviewSeen must live until the preview has ended.
    // The values are copied out before the key press, since the form is gone by the time the test
    // checks them.
    return [&seen, waitForPicture](QWidget* window) {
        TSaverFRM* saver = saverOf(window);
        ASSERT_NE(saver, nullptr) << "the modal window is no saver window";
        seen.shown = true;
        seen.xScale = saver->XScale;
        seen.yScale = saver->YScale;
        seen.stepSize = saver->StepSize;
        seen.interval = saver->TimerIntervalMs;
        seen.threshold = saver->MouseThreshold;
        seen.mouse = saver->RespondToMouseFlag;
        seen.keyboard = saver->RespondToKeyboardFlag;
        seen.pictureFile = saver->PictureFile;
        seen.pictureWidth = saver->PictureWidth;
        seen.pictureHeight = saver->PictureHeight;
        // Compared with a fixed rectangle, so the test needs a screen of 640 x 480.
        seen.fullScreen = window->geometry() == QRect(0, 0, 640, 480);
        // Without waitForPicture the right side is skipped and the result is false at once. With
        // it, qWaitFor keeps the event loop running, so the saver can paint while this polls. A
        // timeout is only noted, and the key below still ends the preview.
        seen.pictureDrawn =
            waitForPicture && QTest::qWaitFor([] { return screenHolds(PictureColour); }, 5000);
        QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    };
}

TEST_F(ConfigDialogTest, PreviewShowsTheEditedValuesAndLeavesFileAndDialogAlone) {
    TempDir pictures;
    const std::string picture = pictures.file("preview.bmp");
    ASSERT_TRUE(bmpfile::writeRgb24(picture, 60, 40, [](int, int) { return PictureColour; }));
    const std::string stored = "[Bitmap]\nBitmapXScaling=100\n[Input]\nMouseSensitivity=10\n";
    writeSettings(stored);
    ASSERT_NO_FATAL_FAILURE(open());

    // Edits in every field, typed.
    type("50");
    // The edits rely on the tab order: X scaling, Y scaling, step size, interval, MouseCheck, one
    // control left as it is, then sensitivity. Typing replaces a field's old text because Tab
    // selects it. The comparison of edited below catches a changed order.
    press(Qt::Key_Tab);
    type("25");
    press(Qt::Key_Tab);
    type("3");
    press(Qt::Key_Tab);
    type("20");
    press(Qt::Key_Tab);
    press(Qt::Key_Space); // MouseCheck off
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    type("40");
    ASSERT_NO_FATAL_FAILURE(focusByKeyboard(form->BitmapFileNameEdit));
    type(picture);
    const std::vector<std::string> edited{form->XScaleEdit->Text(),
                                          form->YScaleEdit->Text(),
                                          form->AnimationStepSizeEdit->Text(),
                                          form->TimerIntervalEdit->Text(),
                                          form->MouseEdit->Text(),
                                          form->BitmapFileNameEdit->Text()};
    ASSERT_EQ(edited, (std::vector<std::string>{"50", "25", "3", "20", "40", picture}));
    // Needed first, or the same check after the preview could not tell a kept state from one that
    // was never set.
    ASSERT_TRUE(changed());

    PreviewSeen seen;
    // Set before the click, because the checks right after it already read seen.
    modals->OnOtherModal = watchPreview(seen, true);
    clickOn(form->PreviewButton);

    ASSERT_TRUE(seen.shown);
    EXPECT_DOUBLE_EQ(seen.xScale, 0.5);
    EXPECT_DOUBLE_EQ(seen.yScale, 0.25);
    EXPECT_EQ(seen.stepSize, 3);
    EXPECT_EQ(seen.interval, 20);
    EXPECT_EQ(seen.threshold, 138); // (1 - 40 / 100) x 230
    EXPECT_FALSE(seen.mouse);
    EXPECT_TRUE(seen.keyboard);
    EXPECT_EQ(seen.pictureFile, picture);
    // The picture prepared again with these values: 30 x 10 inside a frame of 3 + 1 on the
    // left and top and 2 x 3 + 1 on the right and bottom.
    EXPECT_EQ(seen.pictureWidth, 30 + 4 + 7);
    // The height is 40 x 0.25 = 10 and 11 of frame, 21 in all; the width is 60 x 0.5 = 30 and 11,
    // 41 in all. The frame follows the step size of 3, not the scaling.
    EXPECT_EQ(seen.pictureHeight, 10 + 4 + 7);
    EXPECT_TRUE(seen.fullScreen);
    EXPECT_TRUE(seen.pictureDrawn);

    // Back in the dialog, which is as it was: its texts, its changed state, the file, and no
    // about message again. The preview window is gone.
    ASSERT_TRUE(waitForDialogFocus());
    EXPECT_EQ(modals->OtherModals, 1);
    // The one box is the about message that open() waited for.
    EXPECT_EQ(modals->Boxes.size(), 1u);
    EXPECT_EQ(edited, (std::vector<std::string>{
                          form->XScaleEdit->Text(), form->YScaleEdit->Text(),
                          form->AnimationStepSizeEdit->Text(), form->TimerIntervalEdit->Text(),
                          form->MouseEdit->Text(), form->BitmapFileNameEdit->Text()}));
    EXPECT_FALSE(form->MouseCheck->Checked());
    EXPECT_TRUE(changed());
    EXPECT_EQ(readSettings(), stored);
    for (TComponent* component : Application->Components()) {
        EXPECT_EQ(dynamic_cast<TSaverFRM*>(component), nullptr);
    }
    EXPECT_FALSE(Application->OnMessage);
}

TEST_F(ConfigDialogTest, PreviewLeavesAnUnchangedDialogUnchanged) {
    ASSERT_NO_FATAL_FAILURE(open());
    PreviewSeen seen;
    // No picture is set up here, so waiting for one would only use up the five seconds.
    modals->OnOtherModal = watchPreview(seen, false);
    press(Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(seen.shown);
    // The dialog's own values, not the saver's defaults: sensitivity 90, not 30.
    EXPECT_EQ(seen.threshold, 23);
    ASSERT_TRUE(waitForDialogFocus());
    EXPECT_FALSE(changed());
    // SetUp removed the file, and neither opening the dialog nor the preview may create one.
    EXPECT_FALSE(readSettings());
    EXPECT_EQ(modals->Boxes.size(), 1u);
}

class PreviewWithAFieldThatDoesNotParse : public ConfigDialogTest,
                                          public ::testing::WithParamInterface<UnparsedField> {};

TEST_P(PreviewWithAFieldThatDoesNotParse, ShowsTheErrorAndNoSaverWindow) {
    ASSERT_NO_FATAL_FAILURE(open());
    (form->*GetParam().field)->SetText(GetParam().text);
    // Compared with itself later, not with a fixed value, so the test holds whether or not SetText
    // marks the dialog as changed.
    const bool changedBefore = changed();
    // Not expected to run: it ends a preview that opens after all, so that the test fails on its
    // checks instead of hanging in a modal window.
    modals->OnOtherModal = [](QWidget* window) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    };
    press(Qt::Key_P, Qt::AltModifier);
    // Boxes[0] is the about message and Boxes[1] the error. This has to be an ASSERT because index
    // 1 is read next.
    ASSERT_EQ(modals->Boxes.size(), 2u);
    EXPECT_EQ(modals->Boxes[1].Text,
              "'" + std::string(GetParam().text) + "' is not a valid integer value");
    EXPECT_EQ(modals->Boxes[1].Icon, 0);
    EXPECT_EQ(modals->OtherModals, 0);
    EXPECT_EQ(changed(), changedBefore);
    EXPECT_EQ((form->*GetParam().field)->Text(), GetParam().text);
    for (TComponent* component : Application->Components()) {
        EXPECT_EQ(dynamic_cast<TSaverFRM*>(component), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewWithAFieldThatDoesNotParse,
    ::testing::Values(UnparsedField{"EmptyStepSize", &TScrConfigFRM::AnimationStepSizeEdit, ""},
                      UnparsedField{"LettersX", &TScrConfigFRM::XScaleEdit, "abc"},
                      UnparsedField{"BlankAfterY", &TScrConfigFRM::YScaleEdit, "12 "},
                      UnparsedField{"SignOnlyMouse", &TScrConfigFRM::MouseEdit, "+"},
                      UnparsedField{"HexTooLongInterval", &TScrConfigFRM::TimerIntervalEdit,
                                    "$123456789"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
