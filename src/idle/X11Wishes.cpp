#include "idle/X11Wishes.h"

#include "idle/EventLoop.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string_view>
#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

constexpr const char* ScreenSaverExtension = "MIT-SCREEN-SAVER";
// The core request that xset s sends, and the extension's Suspend.
constexpr uint8_t SetScreenSaverRequest = 107;
constexpr uint8_t SuspendRequest = 5;
// Where each request holds its value: SetScreenSaver's timeout, Suspend's flag.
constexpr std::size_t TimeoutOffset = 4;
constexpr std::size_t SuspendOffset = 4;
// The kinds of RECORD's data that are asked for; xcb names none of them.
constexpr uint8_t FromClient = 1;
constexpr uint8_t ClientDied = 3;

std::optional<uint8_t> screenSaverOpcode(xcb_connection_t* connection) {
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection,
        xcb_query_extension(connection, std::strlen(ScreenSaverExtension), ScreenSaverExtension),
        nullptr);
    std::optional<uint8_t> opcode;
    if (reply != nullptr && reply->present) {
        opcode = reply->major_opcode;
    }
    std::free(reply);
    return opcode;
}

bool hasRecord(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_record_id);
    if (extension == nullptr || !extension->present) {
        return false;
    }
    xcb_record_query_version_reply_t* version = xcb_record_query_version_reply(
        connection, xcb_record_query_version(connection, 1, 13), nullptr);
    std::free(version);
    return version != nullptr;
}

} // namespace

std::unique_ptr<X11Wishes> X11Wishes::connect(xcb_connection_t* control,
                                              std::function<void()> released) {
    std::optional<uint8_t> opcode = screenSaverOpcode(control);
    if (!opcode || !hasRecord(control)) {
        return nullptr;
    }
    // Every client, those of now and those to come; their disconnection ends what they held.
    xcb_record_range_t range{};
    range.core_requests = {SetScreenSaverRequest, SetScreenSaverRequest};
    range.ext_requests.major = {*opcode, *opcode};
    range.ext_requests.minor = {SuspendRequest, SuspendRequest};
    range.client_died = 1;
    const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
    const uint32_t context = xcb_generate_id(control);
    xcb_generic_error_t* error = xcb_request_check(
        control, xcb_record_create_context_checked(control, context, 0, 1, 1, &clients, &range));
    if (error != nullptr) {
        std::free(error);
        return nullptr;
    }
    // The data come as replies to one request that lasts as long as the recording; that
    // connection can carry nothing else meanwhile.
    xcb_connection_t* data = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(data)) {
        xcb_disconnect(data);
        xcb_record_free_context(control, context);
        xcb_flush(control);
        return nullptr;
    }
    return std::unique_ptr<X11Wishes>(
        new X11Wishes(control, data, context, *opcode, std::move(released)));
}

X11Wishes::X11Wishes(xcb_connection_t* control, xcb_connection_t* data, uint32_t context,
                     uint8_t saverOpcode, std::function<void()> released)
    : control_(control), data_(data), context_(context), saverOpcode_(saverOpcode),
      released_(std::move(released)) {}

X11Wishes::~X11Wishes() {
    stop();
    xcb_record_disable_context(control_, context_);
    xcb_record_free_context(control_, context_);
    xcb_flush(control_);
    xcb_disconnect(data_);
}

void X11Wishes::start(EventLoop& loop) {
    sequence_ = xcb_record_enable_context(data_, context_).sequence;
    xcb_flush(data_);
    loop_ = &loop;
    watch_ = loop.add({xcb_get_file_descriptor(data_),
                       [this] {
                           readData();
                           return EventLoop::Wait{POLLIN};
                       },
                       [this](short) { readData(); }});
}

void X11Wishes::stop() {
    if (loop_ != nullptr) {
        loop_->remove(watch_);
        loop_ = nullptr;
    }
}

void X11Wishes::readData() {
    if (loop_ == nullptr) {
        return;
    }
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    while (xcb_poll_for_reply(data_, sequence_, &reply, &error) != 0) {
        if (reply == nullptr) {
            // The recording has ended (or failed): nothing more comes.
            std::free(error);
            stop();
            return;
        }
        handle(*static_cast<xcb_record_enable_context_reply_t*>(reply));
        std::free(reply);
        reply = nullptr;
    }
    if (xcb_connection_has_error(data_)) {
        stop();
    }
}

void X11Wishes::handle(const xcb_record_enable_context_reply_t& reply) {
    const bool heldBefore = wishes_.held();
    if (reply.category == FromClient) {
        const std::string_view data(
            reinterpret_cast<const char*>(xcb_record_enable_context_data(&reply)),
            static_cast<std::size_t>(xcb_record_enable_context_data_length(&reply)));
        const bool swapped = reply.client_swapped != 0;
        for (const RecordedRequest& request : SplitRecordedRequests(data, swapped)) {
            if (request.major == SetScreenSaverRequest) {
                wishes_.screenSaverSet(serverTimeout());
            } else if (request.major == saverOpcode_ && request.minor == SuspendRequest) {
                wishes_.suspend(reply.xid_base, RequestCard32(request, SuspendOffset, swapped));
            }
        }
    } else if (reply.category == ClientDied) {
        wishes_.clientGone(reply.xid_base);
    }
    if (heldBefore && !wishes_.held() && released_) {
        released_();
    }
}

// The request's own timeout may be -1, the server's default, so the server is asked what it
// holds now; a request is recorded as it is carried out, so the answer comes after it.
int X11Wishes::serverTimeout() {
    xcb_get_screen_saver_reply_t* reply =
        xcb_get_screen_saver_reply(control_, xcb_get_screen_saver(control_), nullptr);
    if (reply == nullptr) {
        return -1;
    }
    const int timeout = reply->timeout;
    std::free(reply);
    return timeout;
}
