// A form's paints of regions invalidated without erase: the block copies they make reach the
// screen at once, and whatever Qt later shows from its backing store (an exposure, a paint of
// its own) agrees with what the screen showed. Each test runs on both presenters: the X11
// shared-memory one and the plain Qt one that other platforms use.
#include "platform/Application.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Form.h"
#include "platform/backend/WindowSystem.h"
#include "qtsupport/ScreenGrab.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <string>

namespace {

constexpr int PictureWidth = 60;
constexpr int PictureHeight = 40;

// Pixels that differ between two shots of the same size.
int differences(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

class FormPaintTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        picture = new TBitmap;
        picture->SetWidth(PictureWidth);
        picture->SetHeight(PictureHeight);
        TCanvas& canvas = *picture->Canvas();
        canvas.Brush.Color = clBlack;
        canvas.FillRect(Rect(0, 0, PictureWidth, PictureHeight));
        canvas.Brush.Color = clRed;
        canvas.FillRect(Rect(2, 2, PictureWidth - 3, PictureHeight - 3));

        // The presenter is chosen with the window system, which is chosen anew once let go.
        WindowSystem::Release();
        qputenv("KELVARO_PRESENTER", GetParam());
        form = Create<TForm>(Application);
        qunsetenv("KELVARO_PRESENTER");
        form->SetBorderStyle(TBorderStyle::bsNone);
        form->SetColor(clBlack);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        form->SetBounds(0, 0, screen.width(), screen.height());
        form->OnPaint = [this](TObject*) {
            ++paints;
            BitBlt(form->Canvas()->Handle(), at.X, at.Y, PictureWidth, PictureHeight,
                   picture->Canvas()->Handle(), 0, 0, SRCCOPY);
        };
        form->Show();
        QTest::qWait(150);
    }
    void TearDown() override {
        FreeAndNil(form);
        FreeAndNil(picture);
    }

    // One frame as the saver makes it: the picture's rectangle invalidated without erase, and
    // the paint that follows copies the picture there.
    void PaintAt(int x, int y) {
        at = TPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)};
        const TRect rect = Rect(at.X, at.Y, static_cast<int16_t>(x + PictureWidth),
                                static_cast<int16_t>(y + PictureHeight));
        InvalidateRect(form->Handle(), &rect, false);
        QTest::qWait(5);
    }

    // Many frames, more than wait for the backing store at a time, bouncing back over the trail.
    void Animate() {
        for (int step = 0; step < 300; ++step) {
            PaintAt(step < 150 ? 50 + step : 350 - step, step < 150 ? 30 + step : 330 - step);
        }
        QTest::qWait(50);
    }

    TBitmap* picture = nullptr;
    TForm* form = nullptr;
    TPoint at{0, 0};
    int paints = 0;
};

TEST_P(FormPaintTest, CopiesReachTheScreenOnePaintPerFrame) {
    const int before = paints;
    for (int step = 0; step < 20; ++step) {
        PaintAt(100 + step, 80 + step);
    }
    EXPECT_EQ(paints - before, 20);
    const QImage shot = grabScreen();
    // The last copy is there whole; the earlier ones left only their black frames.
    EXPECT_EQ(shot.pixel(119 + 10, 99 + 10), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(100 + 10, 80 + 10), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(119 + PictureWidth - 4, 99 + PictureHeight - 4), qRgb(255, 0, 0));
}

TEST_P(FormPaintTest, ACopyIsClippedToTheInvalidatedRegion) {
    // Only the left half of where the picture goes is invalidated.
    at = TPoint{300, 200};
    const TRect half = Rect(300, 200, 300 + PictureWidth / 2, 200 + PictureHeight);
    InvalidateRect(form->Handle(), &half, false);
    QTest::qWait(50);
    const QImage shot = grabScreen();
    EXPECT_EQ(shot.pixel(300 + PictureWidth / 2 - 2, 210), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(300 + PictureWidth / 2, 210), qRgb(0, 0, 0));
    // A later copy that is not clipped covers all of its rectangle again.
    PaintAt(300, 200);
    EXPECT_EQ(grabScreen().pixel(300 + PictureWidth / 2 + 5, 210), qRgb(255, 0, 0));
}

TEST_P(FormPaintTest, InvalidationsBeforeOnePaintGiveOnePaint) {
    const int before = paints;
    for (int step = 0; step < 3; ++step) {
        at = TPoint{static_cast<int16_t>(10 + step), 10};
        const TRect rect = Rect(at.X, at.Y, static_cast<int16_t>(at.X + PictureWidth),
                                static_cast<int16_t>(at.Y + PictureHeight));
        InvalidateRect(form->Handle(), &rect, false);
    }
    QTest::qWait(50);
    EXPECT_EQ(paints - before, 1);
}

TEST_P(FormPaintTest, AnExposureShowsWhatTheCopiesLeft) {
    Animate();
    const QImage shown = grabScreen();
    // A window over the whole form that goes away again: the server exposes the form, and Qt
    // puts back what its backing store holds, without a paint.
    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
    cover.show();
    QTest::qWait(150);
    cover.hide();
    QTest::qWait(150);
    EXPECT_EQ(differences(shown, grabScreen()), 0);
}

TEST_P(FormPaintTest, QtsOwnPaintKeepsWhatTheCopiesLeft) {
    Animate();
    const QImage shown = grabScreen();
    // A control on the form makes Qt paint the form itself, here all of it without erase, and
    // flush all of it; this paint copies the picture to a corner the animation never reached.
    QWidget control(form->Widget());
    control.setGeometry(600, 0, 8, 8); // where the screen is black already
    control.setAutoFillBackground(true);
    QPalette black = control.palette();
    black.setColor(QPalette::Window, Qt::black);
    control.setPalette(black);
    control.show();
    at = TPoint{560, 420};
    InvalidateRect(form->Handle(), nullptr, false);
    QTest::qWait(100);
    QImage after = grabScreen();
    EXPECT_EQ(after.pixel(570, 430), qRgb(255, 0, 0));
    QImage expected = shown;
    for (int y = 420; y < 420 + PictureHeight; ++y) {
        for (int x = 560; x < 560 + PictureWidth; ++x) {
            expected.setPixel(x, y, after.pixel(x, y));
        }
    }
    EXPECT_EQ(differences(expected, after), 0);
}

INSTANTIATE_TEST_SUITE_P(Presenters, FormPaintTest, ::testing::Values("x11-shm", "qt"),
                         [](const auto& info) {
                             return std::string(info.param) == "qt" ? "qt" : "x11";
                         });

} // namespace
