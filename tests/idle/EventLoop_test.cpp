#include "idle/EventLoop.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A pipe whose read end the loop waits on.
class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe(fds_), 0); }
    ~Pipe() {
        close(fds_[0]);
        close(fds_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return fds_[0]; }
    void write(char byte) { ASSERT_EQ(::write(fds_[1], &byte, 1), 1); }
    char read() {
        char byte = 0;
        EXPECT_EQ(::read(fds_[0], &byte, 1), 1);
        return byte;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(EventLoop, CallsTheReadyWatchAndEndsWithTheCodeItsHandlerGives) {
    EventLoop loop;
    Pipe quiet;
    Pipe busy;
    std::vector<std::string> calls;
    loop.add({quiet.readEnd(), nullptr, [&](short) { calls.push_back("quiet"); }});
    loop.add({busy.readEnd(), nullptr, [&](short revents) {
                  calls.push_back(std::string("busy ") + busy.read());
                  EXPECT_NE(revents & POLLIN, 0);
                  loop.exit(7);
              }});
    busy.write('x');
    EXPECT_EQ(loop.run(), 7);
    EXPECT_EQ(calls, std::vector<std::string>{"busy x"});
}

// A source that has already read what it waits for must handle it before the loop sleeps, or
// it would sleep with work queued.
TEST(EventLoop, AsksEveryWatchBeforeEachWaitAndEndsWithoutWaitingWhenOneExits) {
    EventLoop loop;
    Pipe never;
    int prepared = 0;
    loop.add({never.readEnd(),
              [&] {
                  if (++prepared == 1) {
                      loop.exit(3);
                  }
                  return EventLoop::Wait{POLLIN};
              },
              [&](short) { ADD_FAILURE() << "nothing was written"; }});
    EXPECT_EQ(loop.run(), 3);
    EXPECT_EQ(prepared, 1);
}

TEST(EventLoop, AnExitBeforeTheLoopRunsEndsItAtOnce) {
    EventLoop loop;
    Pipe ready;
    ready.write('x');
    loop.add({ready.readEnd(), nullptr, [&](short) { ADD_FAILURE() << "the loop ran"; }});
    loop.exit(1);
    loop.exit(0);
    EXPECT_EQ(loop.run(), 1);
}

// A source that goes while others are ready in the same turn, such as a display that has gone,
// is not called again.
TEST(EventLoop, AWatchRemovedByAnEarlierHandlerOfTheTurnIsNotCalled) {
    EventLoop loop;
    Pipe first;
    Pipe second;
    Pipe last;
    int secondWatch = 0;
    int lastCalls = 0;
    loop.add({first.readEnd(), nullptr, [&](short) {
                  first.read();
                  loop.remove(secondWatch);
              }});
    secondWatch = loop.add({second.readEnd(), nullptr, [&](short) { ADD_FAILURE() << "removed"; }});
    loop.add({last.readEnd(), nullptr, [&](short) {
                  last.read();
                  ++lastCalls;
                  loop.exit(0);
              }});
    first.write('x');
    second.write('x');
    last.write('x');
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(lastCalls, 1);
}

// A library's own deadline (a bus call waiting for its reply) comes as a call with nothing
// ready, so that it can find its time has run out.
TEST(EventLoop, AWatchsDeadlineComesAsACallWithNothingReady) {
    EventLoop loop;
    Pipe never;
    std::vector<short> calls;
    loop.add({never.readEnd(),
              [] {
                  return EventLoop::Wait{POLLIN, 5};
              },
              [&](short revents) {
                  calls.push_back(revents);
                  loop.exit(0);
              }});
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(calls, std::vector<short>{0});
}

} // namespace
