/*
 * Drives a real saver window and checks what appears on the screen and what the process keeps.
 * ShowOn writes a one-coloured picture, creates and sets up the form, shows it and lets events
 * run; the tests then look at the form's fields, the cursor count or a screenshot. Creation itself
 * reads the settings file, so a test that wants stored values writes them before it creates the
 * form.
 */
#include "platform/System.h"
#include "qtsupport/ModalWatch.h"
#include "qtsupport/ProgramSettings.h"
#include "qtsupport/ScreenGrab.h"
#include "saver/SaverForm.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

class SaverWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        FreeAndNil(saver);
        // This path does not come from dir, so TempDir does not clear it, and a leftover would
        // give the next test its values.
        std::remove(settingsPath().c_str());
    }
    // A saver on a picture of the test's own, shown on the screen.
    void ShowOn(int width, int height, uint32_t rgb, int16_t step = 1, int16_t interval = 10) {
        const std::string file = dir.file("picture.bmp");
        ASSERT_TRUE(bmpfile::writeRgb24(file, width, height, [rgb](int, int) { return rgb; }));
        saver = Create<TSaverFRM>(Application);
        saver->SetPictureFile(file);
        saver->SetScaling(100, 100);
        // Scaling and step are set before ReloadPicture, which builds the framed picture from
        // them.
        saver->SetStepSize(step);
        saver->SetTimerInterval(interval);
        saver->SetInputResponse(true, true);
        saver->SetMouseSensitivity(30);
        saver->ReloadPicture();
        saver->Show();
        // Runs the event loop, so that showing, painting and the first ticks can happen.
        QTest::qWait(150);
    }

    TempDir dir;
    TSaverFRM* saver = nullptr;
};

TEST_F(SaverWindowTest, CreationReadsTheSaversDefaultsWithoutAFile) {
    std::remove(settingsPath().c_str());
    saver = Create<TSaverFRM>(Application);
    EXPECT_EQ(saver->Caption(), "Kelvaro Screensaver");
    EXPECT_EQ(saver->Label1->Caption(), "kwk");
    EXPECT_FALSE(saver->Label1->Visible());
    EXPECT_GE(saver->PosX, 0);
    EXPECT_LE(saver->PosX, 199);
    EXPECT_GE(saver->PosY, 0);
    EXPECT_LE(saver->PosY, 199);
    EXPECT_EQ(saver->DirX, 1);
    EXPECT_EQ(saver->DirY, 1);
    // A higher sensitivity gives a smaller threshold: 30 gives 161 here, 90 gives 23 in the next
    // test.
    EXPECT_EQ(saver->MouseThreshold, 161); // sensitivity 30
    EXPECT_TRUE(saver->RespondToMouseFlag);
    EXPECT_TRUE(saver->RespondToKeyboardFlag);
    EXPECT_EQ(saver->PictureFile, ExtractFilePath(ProgramFullPath()) + "quarn4.bmp");
    EXPECT_EQ(saver->XScale, 1.0);
    EXPECT_EQ(saver->YScale, 1.0);
    EXPECT_EQ(saver->StepSize, 1);
    EXPECT_EQ(saver->TimerIntervalMs, 10);
    EXPECT_EQ(saver->Timer1->Interval(), 10);
    EXPECT_TRUE(saver->Timer1->Enabled()) << "the stored layout starts the timer";
    EXPECT_EQ(saver->IniFile->FileName(), settingsPath());
}

TEST_F(SaverWindowTest, CreationPassesStoredValuesThroughTheSetters) {
    SettingsFile file("[Input]\nMouseSensitivity=65626\nRespondToMouse=0\nRespondToKeyboard=yes\n"
                      "[Bitmap]\nBitmapFileName=pics/a.bmp\nBitmapXScaling=50\n"
                      "BitmapYScaling=99999999999\n[Animation]\nAnimationStepSize=-3\n"
                      "TimerInterval=250\n");
    saver = Create<TSaverFRM>(Application);
    EXPECT_EQ(saver->MouseThreshold, 23) << "2^16 + 90 reaches the setter as 90";
    EXPECT_FALSE(saver->RespondToMouseFlag);
    EXPECT_TRUE(saver->RespondToKeyboardFlag);
    EXPECT_EQ(saver->PictureFile, "pics/a.bmp");
    EXPECT_EQ(saver->XScale, 0.5);
    // 99999999999 does not fit in 32 bits, so the default of 100% applies.
    EXPECT_EQ(saver->YScale, 1.0);
    // The last two values are stored out of range and come out changed: -3 becomes 3, and 250 ms
    // becomes 100.
    EXPECT_EQ(saver->StepSize, 3);
    EXPECT_EQ(saver->TimerIntervalMs, 100);
}

TEST_F(SaverWindowTest, ShowingHidesTheCursorAndInstallsTheWatch) {
    // The count was 1: showing hides twice to -1, hiding shows once to 0.
    ASSERT_EQ(ShowCursor(true), 1);
    ShowOn(60, 40, 0x00FF00);
    // ShowCursor changes the count and returns the new one, so a probe expects one beyond the real
    // value and is undone on the next line: -1 reads as -2 here.
    EXPECT_EQ(ShowCursor(false), -2);
    ShowCursor(true);
    EXPECT_EQ(Application->OnMessage.Data, saver);
    EXPECT_TRUE(saver->Timer1->Enabled());
    TPoint now;
    GetCursorPos(now);
    EXPECT_EQ(saver->StartCursor.X, now.X);
    EXPECT_EQ(saver->StartCursor.Y, now.Y);
    saver->Hide();
    EXPECT_FALSE(static_cast<bool>(Application->OnMessage));
    EXPECT_FALSE(saver->Timer1->Enabled());
    EXPECT_EQ(ShowCursor(true), 1);
    // Puts the process-wide count back to 0.
    ShowCursor(false);
}

TEST_F(SaverWindowTest, BothTriggersOffMeansBothOnOnceShown) {
    ShowOn(20, 20, 0xFFFFFF);
    saver->Hide();
    saver->SetInputResponse(false, false);
    // The flags are read only after this second Show, so the rule is pinned for a shown window and
    // not for the setter.
    saver->Show();
    EXPECT_TRUE(saver->RespondToMouseFlag);
    EXPECT_TRUE(saver->RespondToKeyboardFlag);
}

TEST_F(SaverWindowTest, CoversTheScreenInBlackAndTheWindowIsTheScreensSize) {
    ShowOn(60, 40, 0x00FF00);
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(saver->Widget()->geometry(), screen->geometry());
    const QImage shot = grabScreen();
    int green = 0;
    int black = 0;
    // Every fourth pixel each way is read: a 60 x 40 picture then gives about 15 x 10 = 150
    // samples, enough for the limit of 100.
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4) {
            const QRgb p = shot.pixel(x, y);
            green += p == qRgb(0, 255, 0) ? 1 : 0;
            black += p == qRgb(0, 0, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(green, 100);
    // The number of samples equals this product when both screen sides are multiples of four.
    EXPECT_EQ(green + black, (shot.width() / 4) * (shot.height() / 4)) << "nothing but black";
}

// The top-left corner of the green picture on the screen.
QPoint findGreen(const QImage& shot) {
    // Scanning row by row from the top makes the first hit the top-left corner of a solid
    // rectangle.
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) == qRgb(0, 255, 0)) {
                return {x, y};
            }
        }
    }
    return {-1, -1};
}

TEST_F(SaverWindowTest, PictureDriftsDownAndRightFromWhereItWasDrawn) {
    ShowOn(60, 40, 0x00FF00, 1, 10);
    const QPoint first = findGreen(grabScreen());
    ASSERT_GE(first.x(), 0);
    QTest::qWait(300);
    const QPoint later = findGreen(grabScreen());
    EXPECT_GT(later.x(), first.x());
    EXPECT_GT(later.y(), first.y());
    // Both axes take the same number of steps, so the distances agree however many ticks ran in
    // the 300 ms.
    EXPECT_EQ(later.x() - first.x(), later.y() - first.y()) << "diagonal, one step on each axis";
}

TEST_F(SaverWindowTest, NoPictureMeansNoPaintAndNoMove) {
    ShowOn(60, 40, 0x00FF00);
    saver->Hide();
    saver->SetStepSize(1);
    saver->ReleasePicture();
    // Taken while the window is hidden and has no picture; the wait after Show spans twenty
    // intervals of 10 ms, in which a tick could move it.
    const int16_t x = saver->PosX;
    saver->Show();
    QTest::qWait(200);
    EXPECT_EQ(saver->PosX, x);
}

TEST_F(SaverWindowTest, TicksBeforeAPaintMoveThePictureOneStep) {
    ShowOn(60, 40, 0x00FF00, 1, 0); // interval 0: the timer does not tick
    QTest::qWait(100);
    const int16_t x = saver->PosX;
    // Three calls in a row give the event loop no chance to deliver a paint, and together they may
    // move the position only once. The wait after them lets the pending paint through.
    saver->Timer1Timer(saver);
    saver->Timer1Timer(saver);
    saver->Timer1Timer(saver);
    QTest::qWait(100);
    EXPECT_EQ(saver->PosX, x + 1);
}

} // namespace
