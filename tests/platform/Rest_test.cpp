// The layer's rest while nothing of the program can be seen: the program's timers do not tick
// while any reason holds, and start their countdown afresh when the last one ends, with no
// ticks to catch up; and the monitor-power decision that DPMS answers feed.
#include "platform/Timer.h"
#include "platform/backend/x11/X11Sight.h"
#include "platform/loop/Rest.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <xcb/dpms.h>

#include <vector>

namespace {

void runLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class RestTest : public ::testing::Test {
protected:
    void TearDown() override { Rest::Clear(); }
};

TEST_F(RestTest, TimersStopWhileAnyReasonHoldsAndStartAfreshAfter) {
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    TTimer timer(nullptr);
    timer.SetInterval(20);
    timer.SetOnTimer([&](TObject*) { ticks.push_back(clock.elapsed()); });
    clock.start();
    runLoopFor(70);
    ASSERT_FALSE(ticks.empty()) << "the timer ticks while the program is seen";

    Rest::Set(Rest::Reason::Covered, true);
    Rest::Set(Rest::Reason::Blanked, true);
    EXPECT_TRUE(Rest::Resting());
    const std::size_t before = ticks.size();
    runLoopFor(120);
    EXPECT_EQ(ticks.size(), before) << "no tick while covered and blanked";
    Rest::Set(Rest::Reason::Covered, false);
    runLoopFor(60);
    EXPECT_EQ(ticks.size(), before) << "no tick while one reason still holds";

    Rest::Set(Rest::Reason::Blanked, false);
    const qint64 woke = clock.elapsed();
    runLoopFor(110);
    ASSERT_GE(ticks.size(), before + 2) << "the ticks come back";
    // A fresh countdown: the first tick a whole interval after the rest, and no burst of the
    // ticks that fell due while resting.
    EXPECT_GE(ticks[before], woke + 19);
    EXPECT_LE(ticks.size() - before, 6u);
}

TEST_F(RestTest, ATimerMadeOrEnabledDuringTheRestWaitsForItsEnd) {
    int count = 0;
    Rest::Set(Rest::Reason::MonitorOff, true);
    TTimer timer(nullptr);
    timer.SetInterval(10);
    timer.SetOnTimer([&](TObject*) { ++count; });
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    runLoopFor(80);
    EXPECT_EQ(count, 0);
    Rest::Clear();
    runLoopFor(80);
    EXPECT_GT(count, 0);
}

TEST(MonitorOff, IsDarkOnlyWhenTheServerHasDpmsOnAndSaysSo) {
    struct Row {
        bool capable;
        bool enabled;
        uint16_t level;
        bool off;
    };
    const Row rows[] = {
        {true, true, XCB_DPMS_DPMS_MODE_ON, false},
        {true, true, XCB_DPMS_DPMS_MODE_STANDBY, true},
        {true, true, XCB_DPMS_DPMS_MODE_SUSPEND, true},
        {true, true, XCB_DPMS_DPMS_MODE_OFF, true},
        // Disabled DPMS reports a level that means nothing.
        {true, false, XCB_DPMS_DPMS_MODE_OFF, false},
        // A server without DPMS (Xvfb, the dummy driver) never turns the monitor off.
        {false, true, XCB_DPMS_DPMS_MODE_OFF, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MonitorOff(row.capable, row.enabled, row.level), row.off)
            << row.capable << row.enabled << " level " << row.level;
    }
}

} // namespace
