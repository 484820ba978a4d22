/*
 * Keeps a count of suspensions per client, and cuts raw X request data into single requests whose
 * fields can then be read. Each field goes through one bounds-checked read that also turns the
 * byte order, so short data gives 0. The cut requests are views into the data passed in, which
 * must outlive them.
 */
#include "idle/ScreenSaverWishes.h"

#include <cstring>
#include <utility>

// The server's own rule: a client's first Suspend with any value but 0 suspends; after that,
// the value 1 adds one and any other value takes one away, and the last one taken away ends it.
void ScreenSaverWishes::suspend(uint32_t client, uint32_t value) {
    auto found = suspensions_.find(client);
    if (found == suspensions_.end()) {
        if (value != 0) {
            suspensions_[client] = 1;
        }
    } else if (value == 1) {
        ++found->second;
    } else if (--found->second == 0) {
        // No entry stays at 0, because held() goes by whether the map is empty. From one client,
        // the values 5, 1, 0, 0 count 1, 2, 1 and then erase its entry.
        suspensions_.erase(found);
    }
}

void ScreenSaverWishes::clientGone(uint32_t client) {
    suspensions_.erase(client);
}

namespace {

template <typename T> T readField(std::string_view bytes, std::size_t offset, bool swapped) {
    unsigned char raw[sizeof(T)];
    if (offset + sizeof raw > bytes.size()) {
        return T{};
    }
    std::memcpy(raw, bytes.data() + offset, sizeof raw);
    if (swapped) {
        for (std::size_t i = 0; i < sizeof raw / 2; ++i) {
            std::swap(raw[i], raw[sizeof raw - 1 - i]);
        }
    }
    T value{};
    std::memcpy(&value, raw, sizeof value);
    return value;
}

} // namespace

std::vector<RecordedRequest> SplitRecordedRequests(std::string_view data, bool swapped) {
    constexpr std::size_t HeaderSize = 4;
    std::vector<RecordedRequest> requests;
    while (data.size() >= HeaderSize) {
        uint64_t length = readField<uint16_t>(data, 2, swapped);
        if (length == 0) {
            length = readField<uint32_t>(data, 4, swapped);
            // The longer form has an 8-byte header, so a length below 2 units is malformed; a
            // length of 0 would also never move the loop forward.
            if (data.size() < 8 || length < 2) {
                break;
            }
        }
        // In 64 bits, a 32-bit length times 4 cannot wrap round and slip past the check against
        // the data's size.
        const uint64_t size = length * 4;
        if (size > data.size()) {
            break;
        }
        requests.push_back({static_cast<uint8_t>(data[0]), static_cast<uint8_t>(data[1]),
                            data.substr(0, static_cast<std::size_t>(size))});
        data.remove_prefix(static_cast<std::size_t>(size));
    }
    return requests;
}

// The offset counts from the request's first byte. Where the longer length form was used, its 4
// extra bytes are still in there, and the fields after them lie 4 bytes further on.
uint32_t RequestCard32(const RecordedRequest& request, std::size_t offset, bool swapped) {
    return readField<uint32_t>(request.bytes, offset, swapped);
}

int16_t RequestInt16(const RecordedRequest& request, std::size_t offset, bool swapped) {
    return static_cast<int16_t>(readField<uint16_t>(request.bytes, offset, swapped));
}
