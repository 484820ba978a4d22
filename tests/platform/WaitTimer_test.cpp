// Ticks served in the event loop's wait: on their schedule and never early, without a burst
// after a late one, safe when a tick starts, stops or deletes timers, and with an error report
// from a tick opening after it, while that timer waits. Reads served in the wait turn the loop
// only when they leave something for it.
#include "platform/Exceptions.h"
#include "platform/Timer.h"
#include "platform/loop/WaitTimer.h"

#include "qtsupport/ModalWatch.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs the event loop, which waits where the ticks are served, for the given time.
void runLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(WaitTimer, ServesTheTicksHereWhereQtsLoopWaitsInGlib) {
    EXPECT_TRUE(WaitTimer::Available()) << "the tests would not reach the wait's ticks";
}

TEST(WaitTimer, TicksOnItsScheduleAndNeverEarly) {
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    WaitTimer timer([&] { ticks.push_back(clock.nsecsElapsed()); });
    clock.start();
    timer.Start(20);
    runLoopFor(230);
    timer.Stop();
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_LE(ticks.size(), 11u);
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        EXPECT_GE(ticks[k], static_cast<qint64>(k + 1) * 20'000'000) << "tick " << k;
    }
    const std::size_t before = ticks.size();
    runLoopFor(60);
    EXPECT_EQ(ticks.size(), before) << "a stopped timer does not tick";
}

TEST(WaitTimer, ALateTickBringsNoBurstAfterIt) {
    QElapsedTimer clock;
    clock.start();
    qint64 lateEnded = -1;
    std::vector<qint64> after;
    WaitTimer timer([&] {
        if (lateEnded < 0) {
            // Six intervals late: the ticks due meanwhile are not made up for.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            lateEnded = clock.elapsed();
        } else {
            after.push_back(clock.elapsed());
        }
    });
    timer.Start(10);
    while (lateEnded < 0 && clock.elapsed() < 5000) {
        runLoopFor(5);
    }
    ASSERT_GE(lateEnded, 0);
    runLoopFor(25);
    timer.Stop();
    int soon = 0;
    for (const qint64 at : after) {
        soon += at - lateEnded < 15 ? 1 : 0;
    }
    // The one that was due is served at once, the next on the schedule again.
    EXPECT_LE(soon, 2);
}

TEST(WaitTimer, ATickMayDeleteItsOwnTimerAndStartAnother) {
    int second = 0;
    auto other = std::make_unique<WaitTimer>([&] { ++second; });
    std::unique_ptr<WaitTimer> first;
    first = std::make_unique<WaitTimer>([&] {
        first.reset();
        other->Start(5);
    });
    first->Start(5);
    runLoopFor(80);
    EXPECT_EQ(first, nullptr);
    EXPECT_GE(second, 2);
}

TEST(WaitTimer, AReportFromATickOpensAfterItAndItsTimerWaitsForIt) {
    ModalWatch boxes("OK");
    int ticks = 0;
    int ticksWhileABoxWasOpen = 0;
    TTimer timer(nullptr);
    timer.SetInterval(5);
    timer.SetOnTimer([&](TObject*) {
        ++ticks;
        if (ticks > 1 && boxes.Boxes.size() < static_cast<std::size_t>(ticks - 1)) {
            ++ticksWhileABoxWasOpen;
        }
        throw Exception("Out of paint");
    });
    runLoopFor(300);
    timer.SetEnabled(false);
    runLoopFor(50);
    ASSERT_GE(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Out of paint.");
    EXPECT_EQ(ticksWhileABoxWasOpen, 0) << "the timer ticked again before its report closed";
    EXPECT_EQ(boxes.Boxes.size(), static_cast<std::size_t>(ticks));
}

TEST(WaitTimer, ReadsServedInTheWaitTurnTheLoopOnlyWhenTheyLeaveSomethingForIt) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const auto takeOne = [&] {
        char byte = 0;
        return read(pipeEnds[0], &byte, 1) == 1;
    };
    // The loop's own reader of the descriptor, as a connection has one.
    QSocketNotifier notifier(pipeEnds[0], QSocketNotifier::Read);
    int loopReads = 0;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        takeOne();
        ++loopReads;
    });
    bool takeAll = true;
    int servedReads = 0;
    WaitTimer::ServeReads(pipeEnds[0], [&] {
        if (!takeAll) {
            return false;
        }
        servedReads += takeOne() ? 1 : 0;
        return true;
    });
    // Each tick writes while the loop waits, as a compositor's answer comes.
    WaitTimer writer([&] { EXPECT_EQ(write(pipeEnds[1], "x", 1), 1); });
    writer.Start(5);
    runLoopFor(100);
    EXPECT_GE(servedReads, 5);
    EXPECT_EQ(loopReads, 0) << "a read served in the wait still turned the loop";

    takeAll = false;
    const int servedBefore = servedReads;
    runLoopFor(100);
    writer.Stop();
    WaitTimer::ServeReads(-1, nullptr);
    EXPECT_EQ(servedReads, servedBefore);
    EXPECT_GE(loopReads, 5) << "what a served read left was not handed to the loop";
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

} // namespace
