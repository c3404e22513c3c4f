// Session frames: building the client's frames, reading the service's, pairing answers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "frames.pb.h"
#include "orlind_version.h"
#include "proto/codec.h"
#include "proto/error.h"

namespace orlind::proto {

// What this build reports as its platform where the protocol names the client's platform:
// the system it is built for.
inline constexpr std::string_view kClientPlatform = ORLIND_PLATFORM;
inline constexpr std::string_view kDefaultClientVersion = "0.1.0";
inline constexpr std::string_view kClientModel = "unknown";
inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::uint32_t kGroupLogFetchLimit = 500;

struct HelloParams {
  std::string_view device_token{};
  std::string_view app_version{};  // empty: kDefaultClientVersion
  std::uint64_t acked_seq = 0;
  std::uint64_t route_seq = 0;
};

v1::Hello build_hello(const HelloParams& params);

// The network check's probe: version 1 and nothing else.
v1::Hello build_probe_hello();

v1::GroupLogFetch build_group_log_fetch(std::string_view group_id, std::uint64_t after_gseq);

// Request identifiers come from one counter; 0 is reserved for frames without an answer.
class RequestIds {
 public:
  explicit RequestIds(std::uint64_t first = 1) : next_(first == 0 ? 1 : first) {}
  std::uint64_t take() {
    const std::uint64_t id = next_++;
    if (next_ == 0) next_ = 1;
    return id;
  }

 private:
  std::uint64_t next_;
};

// Frames whose body expects no answer carry request id 0.
bool expects_answer(v1::ClientFrame::BodyCase body);

// The one server body that answers `request` (Error aside), or BODY_NOT_SET when the
// request waits for no particular body (GroupKeysUpload: any non-error answer).
v1::ServerFrame::BodyCase expected_answer(v1::ClientFrame::BodyCase request);

// True for a frame that carries the device token (the Hello), which may go only
// over TLS or to this machine.
bool carries_token(const v1::ClientFrame& frame);

std::string encode_client_frame(const v1::ClientFrame& frame);
std::expected<v1::ServerFrame, DecodeError> decode_server_frame(std::string_view bytes,
                                                                const DecodeLimits& limits = {});

// The protocol error text for an answer of the wrong body, e.g. "unexpected hello reply
// Pong". The body is named by its variant only: replies may hold credentials.
std::string unexpected_reply_text(v1::ClientFrame::BodyCase request, const v1::ServerFrame& got);

inline constexpr std::string_view kRequestTimedOut = "request timed out";
inline constexpr std::string_view kDeviceTokenRejected = "device token rejected";
inline constexpr std::string_view kWrongDevice = "device token belongs to another device";

// What the session does with a HelloOk once it matches the device's credentials.
struct HelloOkOutcome {
  std::optional<std::int64_t> server_time_ms;     // set the server clock when present
  std::uint64_t inbox_head_seq = 0;
  std::optional<std::uint32_t> ping_interval_s;   // new heartbeat interval when present
  std::optional<std::string> route_blob;          // hand to the route state when present
  bool update_needed = false;
};

std::expected<HelloOkOutcome, ProtoError> read_hello_ok(const v1::HelloOk& ok,
                                                        std::string_view own_user_id,
                                                        std::uint32_t own_device_id,
                                                        std::uint32_t max_ping_interval_s);

// Round trip of a Pong against the local clock, clamped to 0..4294967295 ms.
std::uint32_t pong_round_trip_ms(const v1::Pong& pong, std::int64_t now_ms);

// The byte string the device's identity key signs in RouteKeyUpload.
std::string route_key_signing_bytes(std::string_view user_id, std::uint32_t device_id,
                                    std::string_view route_key);

}  // namespace orlind::proto
