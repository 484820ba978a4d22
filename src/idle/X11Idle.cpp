#include "idle/X11Idle.h"

#include "idle/EventLoop.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string_view>
#include <xcb/sync.h>
#include <xcb/xcb.h>

namespace {

int64_t toInt64(xcb_sync_int64_t value) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(value.hi)) << 32) |
                                value.lo);
}

xcb_sync_int64_t fromInt64(int64_t value) {
    return {static_cast<int32_t>(static_cast<uint64_t>(value) >> 32), static_cast<uint32_t>(value)};
}

// The list is read by hand: libxcb's iterator over it steps by the entry's unpadded size and
// reads garbage from the second entry on.
std::optional<uint32_t> findIdleCounter(xcb_connection_t* connection) {
    xcb_sync_list_system_counters_reply_t* reply = xcb_sync_list_system_counters_reply(
        connection, xcb_sync_list_system_counters(connection), nullptr);
    if (reply == nullptr) {
        return std::nullopt;
    }
    // Each entry: the counter (4 bytes), its resolution (8), the name's length (2), the name,
    // padded to a multiple of 4 bytes.
    constexpr std::size_t HeaderSize = 14;
    const auto* data = reinterpret_cast<const unsigned char*>(reply + 1);
    const std::size_t size = std::size_t{reply->length} * 4;
    std::optional<uint32_t> found;
    std::size_t offset = 0;
    for (uint32_t i = 0; i < reply->counters_len && offset + HeaderSize <= size; ++i) {
        uint32_t counter = 0;
        uint16_t nameLength = 0;
        std::memcpy(&counter, data + offset, sizeof counter);
        std::memcpy(&nameLength, data + offset + 12, sizeof nameLength);
        if (offset + HeaderSize + nameLength > size) {
            break;
        }
        std::string_view name(reinterpret_cast<const char*>(data + offset + HeaderSize),
                              nameLength);
        if (name == "IDLETIME") {
            found = counter;
            break;
        }
        offset += (HeaderSize + nameLength + 3) & ~std::size_t{3};
    }
    std::free(reply);
    return found;
}

} // namespace

std::unique_ptr<X11Idle> X11Idle::connect() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_sync_id);
    xcb_sync_initialize_reply_t* version =
        extension != nullptr && extension->present
            ? xcb_sync_initialize_reply(connection, xcb_sync_initialize(connection, 3, 1), nullptr)
            : nullptr;
    std::optional<uint32_t> counter;
    if (version != nullptr) {
        std::free(version);
        counter = findIdleCounter(connection);
    }
    if (!counter) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Idle>(new X11Idle(connection, *counter, extension->first_event));
}

X11Idle::X11Idle(xcb_connection_t* connection, uint32_t counter, uint8_t firstEvent)
    : connection_(connection), counter_(counter),
      alarmEvent_(static_cast<uint8_t>(firstEvent + XCB_SYNC_ALARM_NOTIFY)) {}

X11Idle::~X11Idle() {
    if (loop_ != nullptr) {
        loop_->remove(watch_);
    }
    // It ends its recording on this connection.
    wishes_.reset();
    xcb_disconnect(connection_);
}

void X11Idle::start(EventLoop& loop, std::chrono::milliseconds after, Handlers handlers) {
    after_ = after.count();
    handlers_ = std::move(handlers);
    idleAlarm_ = xcb_generate_id(connection_);
    resetAlarm_ = xcb_generate_id(connection_);
    // The reset alarm waits below any value the counter can take, so that it stays silent until
    // the idle alarm has fired and set it.
    for (uint32_t alarm : {idleAlarm_, resetAlarm_}) {
        xcb_sync_create_alarm_value_list_t values{};
        values.counter = counter_;
        values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
        values.value = fromInt64(alarm == idleAlarm_ ? after_ : -1);
        values.testType = alarm == idleAlarm_ ? XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON
                                              : XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION;
        values.delta = fromInt64(0);
        values.events = 1;
        xcb_sync_create_alarm_aux(connection_, alarm,
                                  XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE |
                                      XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA |
                                      XCB_SYNC_CA_EVENTS,
                                  &values);
    }
    xcb_flush(connection_);
    wishes_ = X11Wishes::connect(connection_, [this] { handlers_.released(); });
    if (wishes_) {
        wishes_->start(loop);
    }
    loop_ = &loop;
    // Events read while a reply was awaited wait in xcb's queue, where the socket does not show
    // them; they are handled before each wait.
    watch_ = loop.add({xcb_get_file_descriptor(connection_),
                       [this] {
                           readEvents(false);
                           return EventLoop::Wait{POLLIN};
                       },
                       [this](short) { readEvents(true); }});
}

// The idle alarm fires once the counter reaches the idle time; the reset alarm is then set just
// below the value it had, which the counter passes downwards only when input sets it back to 0.
void X11Idle::handle(uint32_t alarm, int64_t counterValue) {
    if (alarm == idleAlarm_ && !idle_) {
        idle_ = true;
        setAlarm(resetAlarm_, counterValue - 1, XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION);
        handlers_.idle();
    } else if (alarm == resetAlarm_) {
        setAlarm(idleAlarm_, after_, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON);
        if (idle_) {
            idle_ = false;
            handlers_.resumed();
        }
    }
}

// The counter cannot be set back without faking input, so the period from now ends when it has
// grown by the idle time; input before that still sets it back through the reset alarm.
void X11Idle::restart() {
    std::optional<int64_t> now = idleTime();
    if (!now) {
        return;
    }
    if (*now > 0) {
        setAlarm(resetAlarm_, *now - 1, XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION);
    }
    idle_ = false;
    setAlarm(idleAlarm_, *now + after_, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON);
}

std::string X11Idle::wishes() const {
    return wishes_ ? "watching X clients that suspend the X server's screen saver or switch it off"
                   : "the X server has no RECORD extension: X clients that suspend its screen "
                     "saver or switch it off are not seen";
}

void X11Idle::setAlarm(uint32_t alarm, int64_t value, uint32_t testType) {
    xcb_sync_change_alarm_value_list_t values{};
    values.value = fromInt64(value);
    values.testType = testType;
    xcb_sync_change_alarm_aux(connection_, alarm, XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE,
                              &values);
    xcb_flush(connection_);
}

std::optional<int64_t> X11Idle::idleTime() {
    xcb_sync_query_counter_reply_t* reply = xcb_sync_query_counter_reply(
        connection_, xcb_sync_query_counter(connection_, counter_), nullptr);
    if (reply == nullptr) {
        checkConnection();
        return std::nullopt;
    }
    int64_t value = toInt64(reply->counter_value);
    std::free(reply);
    return value;
}

void X11Idle::readEvents(bool fromSocket) {
    if (lost_) {
        return;
    }
    while (xcb_generic_event_t* event = fromSocket ? xcb_poll_for_event(connection_)
                                                   : xcb_poll_for_queued_event(connection_)) {
        if ((event->response_type & 0x7f) == alarmEvent_) {
            auto* notify = reinterpret_cast<xcb_sync_alarm_notify_event_t*>(event);
            handle(notify->alarm, toInt64(notify->counter_value));
        }
        std::free(event);
    }
    checkConnection();
}

void X11Idle::checkConnection() {
    if (!lost_ && xcb_connection_has_error(connection_)) {
        lost_ = true;
        if (loop_ != nullptr) {
            loop_->remove(watch_);
        }
        handlers_.lost();
    }
}
