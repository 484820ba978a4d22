/*
 * Checks which input ends the saver. The TravelRule tests hand packed positions straight to
 * TravelExceeded and need no window. InputWatchTest shows a real saver, then either passes
 * messages to its filter through Send or lets Qt produce key presses and cursor moves. A saver
 * that has ended is hidden, not freed, so a test can show it again and go on.
 */
#include "platform/System.h"
#include "saver/SaverForm.h"
#include "saver/TravelRule.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>

#include <vector>

namespace {

// Packs a position as mouse messages carry it, x in the low word and y in the high word. The masks
// keep a negative x from spilling into y: at(-1, 200) gives 0x00C8FFFF. The shift is done unsigned
// because y may have its top bit set.
int32_t at(int x, int y) {
    return static_cast<int32_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                static_cast<uint32_t>(x & 0xFFFF));
}

struct Travel {
    int16_t threshold;
    std::vector<TPoint> moves;
    bool closes;
};

TEST(TravelRule, JudgesEachAxisFromTheStartWithAStrictTest) {
    const TPoint start{300, 200};
    const std::vector<Travel> cases{
        {0, {{300, 200}}, false},
        {0, {{301, 200}}, true},
        {0, {{300, 199}}, true},
        {230, {{530, 200}}, false},
        {230, {{531, 200}}, true},
        {230, {{70, 200}}, false},
        {230, {{69, 200}}, true},
        {161, {{400, 300}}, false},             // 100 right and 100 down
        {161, {{138, 200}}, true},              // 162 to the left
        {161, {{450, 200}, {300, 200}}, false}, // strays 150 and comes back
    };
    for (const Travel& c : cases) {
        bool closed = false;
        for (const TPoint& p : c.moves) {
            // Once a move has gone too far the result stays true, as a closed saver would not
            // reopen when the mouse comes back.
            closed = closed || TravelExceeded(at(p.X, p.Y), start, c.threshold);
        }
        EXPECT_EQ(closed, c.closes)
            << "threshold " << c.threshold << " to " << c.moves.back().X << "," << c.moves.back().Y;
    }
    // Creeping adds up: many one-pixel moves to the left end up beyond the threshold.
    bool closed = false;
    // The distance counts from the fixed start, not from the previous move: 139 is 161 away and
    // passes, 138 is 162 away and ends the loop.
    for (int x = 299; x >= 138 && !closed; --x) {
        closed = TravelExceeded(at(x, 200), start, 161);
        EXPECT_EQ(closed, x == 138) << x;
    }
    // A window-relative -1 is one pixel left of 0, 301 away from the start.
    EXPECT_TRUE(TravelExceeded(at(-1, 200), start, 230));
}

TEST(TravelRule, CountsAcrossTheNegativeCoordinatesOfOtherMonitors) {
    // A monitor left of or above the primary one lies at negative screen coordinates.
    const TPoint start{-100, 20};
    // With the start at x = -100, -261 and 61 are both exactly 161 away and stay within the
    // threshold; -262 and 62 are 162 away. This works only if the packed words are read back as
    // signed numbers.
    const std::vector<Travel> cases{
        {161, {{-261, 20}}, false}, {161, {{-262, 20}}, true},    {161, {{61, 20}}, false},
        {161, {{62, 20}}, true},    {161, {{-100, -141}}, false}, {161, {{-100, -142}}, true},
        {0, {{-100, 20}}, false},   {0, {{-101, 20}}, true},
    };
    for (const Travel& c : cases) {
        EXPECT_EQ(TravelExceeded(at(c.moves[0].X, c.moves[0].Y), start, c.threshold), c.closes)
            << "to " << c.moves[0].X << "," << c.moves[0].Y;
    }
}

class InputWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        saver = Create<TSaverFRM>(Application);
        // A sensitivity of 30 gives the threshold 230 - 2.3 x 30 = 161 that the mouse tests below
        // count on.
        saver->SetMouseSensitivity(30);
        saver->SetInputResponse(true, true);
        saver->ReloadPicture();
        saver->Show();
        // Runs the event loop so that the window is up before a test sends input.
        QTest::qWait(100);
    }
    void TearDown() override { FreeAndNil(saver); }

    bool Closed() const { return !saver->Visible(); }
    // Calls the filter directly, without the event loop, so the result can be checked at once. The
    // filter must leave handled false: it watches messages but does not swallow them, whether or
    // not they close the saver.
    void Send(uint16_t id, int32_t lParam = 0) {
        TMsg message;
        message.Message = id;
        message.LParam = lParam;
        bool handled = false;
        saver->AppMessageFilter(message, handled);
        EXPECT_FALSE(handled);
    }

    TSaverFRM* saver = nullptr;
};

TEST_F(InputWatchTest, KeyAndActivationMessagesCloseWhileTheKeyboardCounts) {
    for (uint16_t id : {WM_KEYDOWN, WM_ACTIVATE, WM_ACTIVATEAPP, WM_NCACTIVATE}) {
        // The round before has closed the saver, so it is shown anew for each message. The same
        // message is then sent with the flag off and on, which leaves the flag as the only
        // difference.
        saver->Show();
        saver->RespondToKeyboardFlag = false;
        Send(id);
        EXPECT_FALSE(Closed()) << id;
        saver->RespondToKeyboardFlag = true;
        Send(id);
        EXPECT_TRUE(Closed()) << id;
    }
}

TEST_F(InputWatchTest, OtherMessagesNeverClose) {
    for (uint16_t id : {WM_SYSKEYDOWN, WM_KEYUP, WM_SYSKEYUP, WM_CHAR, WM_LBUTTONDOWN, WM_LBUTTONUP,
                        WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_MBUTTONDOWN}) {
        Send(id, at(0, 0));
        EXPECT_FALSE(Closed()) << id;
    }
}

TEST_F(InputWatchTest, MouseTravelClosesOnlyWhileTheMouseCounts) {
    const TPoint start = saver->StartCursor;
    saver->RespondToMouseFlag = false;
    // 400 pixels is far beyond the threshold of 161, so only the flag can be what keeps the saver
    // open here.
    Send(WM_MOUSEMOVE, at(start.X + 400, start.Y));
    EXPECT_FALSE(Closed());
    saver->RespondToMouseFlag = true;
    Send(WM_MOUSEMOVE, at(start.X + 161, start.Y));
    EXPECT_FALSE(Closed());
    Send(WM_MOUSEMOVE, at(start.X + 162, start.Y));
    EXPECT_TRUE(Closed());
}

TEST_F(InputWatchTest, RealKeysEndItButAltAndF10AloneDoNot) {
    QTest::keyClick(saver->Widget(), Qt::Key_Alt);
    QTest::keyClick(saver->Widget(), Qt::Key_F10);
    QTest::mouseClick(saver->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Gives a late reaction to the keys or the click time to arrive before the saver is judged
    // still open.
    QTest::qWait(50);
    EXPECT_FALSE(Closed());
    QTest::keyClick(saver->Widget(), Qt::Key_A);
    EXPECT_TRUE(Closed());
}

TEST_F(InputWatchTest, RealMouseTravelBeyondTheThresholdEndsIt) {
    const QPoint start(saver->StartCursor.X, saver->StartCursor.Y);
    // Moves to whichever side has room on a screen 640 wide, as the cursor would stop at the edge
    // and fall short of 162. From 320 it goes right to 482; from 500 it goes left to 338.
    const int dx = start.x() + 162 < 640 ? 1 : -1;
    QCursor::setPos(start + QPoint(dx * 161, 0));
    QTest::qWait(100);
    EXPECT_FALSE(Closed());
    QCursor::setPos(start + QPoint(dx * 162, 0));
    QTest::qWait(100);
    EXPECT_TRUE(Closed());
}

TEST_F(InputWatchTest, TheHiddenChordShowsTheMonogramAndLeavesOnlyTheMouse) {
    // With the flag on, the key press of the chord would close the saver before anything else
    // could be checked.
    saver->RespondToKeyboardFlag = false;
    const int beeps = MessageBeepCount();
    QTest::keyClick(saver->Widget(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(MessageBeepCount(), beeps + 1);
    EXPECT_TRUE(saver->Label1->Visible());
    EXPECT_TRUE(saver->RespondToMouseFlag);
    EXPECT_FALSE(saver->RespondToKeyboardFlag);
    QTest::keyClick(saver->Widget(), Qt::Key_A);
    EXPECT_FALSE(Closed());
    // A further modifier does not prevent the match.
    QTest::keyClick(saver->Widget(), Qt::Key_K,
                    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(MessageBeepCount(), beeps + 2);
    EXPECT_FALSE(saver->Label1->Visible());
    EXPECT_FALSE(saver->RespondToKeyboardFlag);
    // Sent past the widget, this shows that the second chord did not turn the keyboard back on
    // either.
    Send(WM_KEYDOWN);
    EXPECT_FALSE(Closed());
}

TEST_F(InputWatchTest, TheChordItselfEndsASaverThatCountsKeys) {
    QTest::keyClick(saver->Widget(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(Closed());
}

TEST_F(InputWatchTest, AfterHidingTheSlotIsEmpty) {
    saver->Hide();
    EXPECT_FALSE(static_cast<bool>(Application->OnMessage));
    // The slot holds the saver's address as well as its method. Both must go, since the saver may
    // be freed while Application lives on.
    EXPECT_EQ(Application->OnMessage.Data, nullptr);
}

} // namespace
