// What X clients ask of the X server's screen saver, as kelvaro-idle reads their requests: a
// suspension per client, counted as the server counts it, and the server's saver switched off
// (what xset s off does). Either keeps kelvaro-idle from starting the saver.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

class ScreenSaverWishes {
public:
    // A client's MIT-SCREEN-SAVER Suspend request, with the value it sent.
    void suspend(uint32_t client, uint32_t value);
    // A client has disconnected: its suspensions end with it, as in the server.
    void clientGone(uint32_t client);
    // A SetScreenSaver request was seen after kelvaro-idle started; timeout is the server's
    // timeout after it, 0 for off. The state the server had before that is the user's own
    // setting and no wish.
    void screenSaverSet(int timeout) { switchedOff_ = timeout == 0; }
    bool held() const { return !suspensions_.empty() || switchedOff_; }

private:
    // Per client, by its resource base, how many suspensions it holds.
    std::map<uint32_t, uint32_t> suspensions_;
    bool switchedOff_ = false;
};

// One request out of the data that RECORD hands over from a client: its opcodes and its bytes,
// in the client's byte order.
struct RecordedRequest {
    uint8_t major = 0;
    uint8_t minor = 0;
    std::string_view bytes;
};

// The requests in one piece of RECORD's data, cut at each one's length (in 4-byte units, or
// BIG-REQUESTS' longer length where it is 0). A length that runs past the data ends the list.
std::vector<RecordedRequest> SplitRecordedRequests(std::string_view data, bool swapped);

// Fields of a request at a byte offset; 0 where the request is too short. swapped: the client's
// byte order is not this program's.
uint32_t RequestCard32(const RecordedRequest& request, std::size_t offset, bool swapped);
int16_t RequestInt16(const RecordedRequest& request, std::size_t offset, bool swapped);
