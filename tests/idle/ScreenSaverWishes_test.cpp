/*
 * Checks two halves of following an X server's screen saver requests. ScreenSaverWishes is driven
 * through short stories of suspensions, client ends and timeout changes, with held() compared
 * after every step. SplitRecordedRequests is given raw bytes built here in both byte orders, and
 * RequestCard32 and RequestInt16 read fields back from the pieces. The two halves do not meet in
 * these tests: the stories call the wishes directly, without any recorded bytes.
 */
#include "idle/ScreenSaverWishes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One thing a client does, and whether the screen is kept on after it.
struct Step {
    // Set concerns the server as a whole, so its steps leave client at 0.
    enum Kind { Suspend, Gone, Set } kind;
    uint32_t client; // Suspend, Gone
    uint32_t value;  // Suspend: the flag sent; Set: the server's timeout after it
    bool held;
};

struct Story {
    const char* name;
    std::vector<Step> steps;
};

// Two client ids; the stories need them only to be different.
constexpr uint32_t Player = 0x00400000;
constexpr uint32_t Game = 0x00600000;

TEST(ScreenSaverWishes, FollowTheServersCountOfSuspensionsAndTheSwitchToOff) {
    // Suspensions are counted per client, and a timeout of 0 holds the screen on independently of
    // them. In "switched off while suspended" the resume takes the count from 1 to 0, but the
    // screen stays held until the timeout becomes 300. A first value of 7 counts as one
    // suspension, so a single 0 ends it.
    const std::vector<Story> stories{
        {"a suspension ends with its resume",
         {{Step::Suspend, Player, 1, true}, {Step::Suspend, Player, 0, false}}},
        {"a suspension ends with its client",
         {{Step::Suspend, Player, 1, true}, {Step::Gone, Player, 0, false}}},
        {"a resume without a suspension is nothing", {{Step::Suspend, Player, 0, false}}},
        {"a first suspension may be any value but 0",
         {{Step::Suspend, Player, 7, true}, {Step::Suspend, Player, 0, false}}},
        {"suspensions of one client add up",
         {{Step::Suspend, Player, 1, true},
          {Step::Suspend, Player, 1, true},
          {Step::Suspend, Player, 0, true},
          {Step::Suspend, Player, 0, false}}},
        {"after the first, any value but 1 takes one away",
         {{Step::Suspend, Player, 1, true}, {Step::Suspend, Player, 2, false}}},
        {"each client holds its own",
         {{Step::Suspend, Player, 1, true},
          {Step::Suspend, Game, 1, true},
          {Step::Gone, Player, 0, true},
          {Step::Suspend, Game, 0, false}}},
        {"another client's end takes nothing away",
         {{Step::Suspend, Player, 1, true}, {Step::Gone, Game, 0, true}}},
        {"switched off, then on", {{Step::Set, 0, 0, true}, {Step::Set, 0, 600, false}}},
        {"switched off while suspended",
         {{Step::Suspend, Player, 1, true},
          {Step::Set, 0, 0, true},
          {Step::Suspend, Player, 0, true},
          {Step::Set, 0, 300, false}}},
        {"a changed timeout is no wish", {{Step::Set, 0, 120, false}}},
    };
    for (const Story& story : stories) {
        // A new object for each story, so no count or timeout carries over.
        ScreenSaverWishes wishes;
        EXPECT_FALSE(wishes.held()) << story.name;
        for (std::size_t i = 0; i < story.steps.size(); ++i) {
            const Step& step = story.steps[i];
            if (step.kind == Step::Suspend) {
                wishes.suspend(step.client, step.value);
            } else if (step.kind == Step::Gone) {
                wishes.clientGone(step.client);
            } else {
                wishes.screenSaverSet(static_cast<int>(step.value));
            }
            // Compared after each step, not just at the end, so a hold that ends too early or too
            // late is pinned to its step.
            EXPECT_EQ(wishes.held(), step.held) << story.name << ", step " << i;
        }
    }
}

// A request as a client of either byte order writes it: opcodes, the length in 4-byte units,
// then the body.
std::string request(uint8_t major, uint8_t minor, uint16_t length, const std::string& body,
                    bool bigEndian) {
    // The length is written as given and not worked out from the body, which lets a caller write 0
    // for the extended form.
    std::string bytes{static_cast<char>(major), static_cast<char>(minor)};
    const char high = static_cast<char>(length >> 8);
    const char low = static_cast<char>(length & 0xff);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    return bytes + body;
}

std::string card32(uint32_t value, bool bigEndian) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // i counts from the lowest byte, so 1 becomes 01 00 00 00 in little-endian order and 00 00
        // 00 01 in big-endian.
        bytes[bigEndian ? 3 - i : i] = static_cast<char>(value >> (8 * i));
    }
    return bytes;
}

TEST(RecordedRequests, AreCutAtTheirLengthsInEitherByteOrder) {
    for (bool bigEndian : {false, true}) {
        // This machine's order is little-endian; a big-endian client's requests come swapped.
        const bool swapped = bigEndian;
        // Two units are 8 bytes: the 4-byte head and one 32-bit value.
        const std::string suspend = request(140, 5, 2, card32(1, bigEndian), bigEndian);
        // SetScreenSaver: timeout -1 and interval 600 in 16 bits each, two flags, padding.
        const std::string timeouts = card32(bigEndian ? 0xffff0258 : 0x0258ffff, bigEndian);
        // The two halves of the timeouts word trade places between the orders so that the timeout
        // comes first in both: ff ff 58 02 or ff ff 02 58. The flags need an explicit size because
        // they contain zero bytes.
        const std::string setSaver =
            request(107, 0, 3, timeouts + std::string("\x01\x01\x00\x00", 4), bigEndian);
        // BIG-REQUESTS: length 0, then the length in 32 bits, counting that word too.
        const std::string big =
            request(140, 5, 0, card32(3, bigEndian) + card32(1, bigEndian), bigEndian);
        const std::string data = suspend + setSaver + big;
        const std::vector<RecordedRequest> requests = SplitRecordedRequests(data, swapped);
        ASSERT_EQ(requests.size(), 3u) << "big-endian " << bigEndian;
        EXPECT_EQ(requests[0].major, 140);
        EXPECT_EQ(requests[0].minor, 5);
        // Offsets count from the start of the request, head included, so the first field of the
        // body is at 4.
        EXPECT_EQ(RequestCard32(requests[0], 4, swapped), 1u);
        EXPECT_EQ(requests[1].major, 107);
        EXPECT_EQ(requests[1].bytes.size(), 12u);
        // 0xffff must be sign-extended to -1, not read as 65535.
        EXPECT_EQ(RequestInt16(requests[1], 4, swapped), -1);
        EXPECT_EQ(RequestInt16(requests[1], 6, swapped), 600);
        EXPECT_EQ(requests[2].bytes.size(), 12u);
        // The extended length word stays in the request's bytes, which moves the value from offset
        // 4 to 8.
        EXPECT_EQ(RequestCard32(requests[2], 8, swapped), 1u);
        // A field past the request's end reads as 0.
        EXPECT_EQ(RequestCard32(requests[0], 8, swapped), 0u);
    }
}

TEST(RecordedRequests, StopAtALengthThatRunsPastTheData) {
    // In turn: no data, less than a head, a length of 5 units (20 bytes) with 8 bytes there, and
    // an extended length of 1 unit, too short for the 8 bytes that the head and the length word
    // take themselves.
    const std::vector<std::string> pieces{
        "",
        std::string("\x6b\x00", 2),
        std::string("\x6b\x00\x05\x00\x00\x00\x00\x00", 8),
        std::string("\x8c\x05\x00\x00\x01\x00\x00\x00", 8),
    };
    for (const std::string& piece : pieces) {
        EXPECT_TRUE(SplitRecordedRequests(piece, false).empty()) << piece.size() << " bytes";
    }
    const std::string whole = std::string("\x6b\x00\x01\x00", 4);
    // The first request is complete in 4 bytes and is kept; the second claims 9 units, 36 bytes,
    // with 4 left, and is dropped.
    EXPECT_EQ(SplitRecordedRequests(whole + std::string("\x6b\x00\x09\x00", 4), false).size(), 1u);
}

} // namespace
