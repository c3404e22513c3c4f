#include "proto/frames.h"

#include <algorithm>
#include <limits>

#include "proto/bytes_out.h"
#include "proto/debug_text.h"
#include "labels/labels.h"

namespace orlind::proto {

using CB = v1::ClientFrame::BodyCase;
using SB = v1::ServerFrame::BodyCase;

v1::Hello build_hello(const HelloParams& params) {
  v1::Hello hello;
  hello.set_version(kProtocolVersion);
  hello.set_device_token(std::string(params.device_token));
  auto* client = hello.mutable_client();
  client->set_platform(std::string(kClientPlatform));
  client->set_version(
      std::string(params.app_version.empty() ? kDefaultClientVersion : params.app_version));
  client->set_model(std::string(kClientModel));
  hello.set_acked_seq(params.acked_seq);
  hello.set_flag(false);
  hello.set_route_seq(params.route_seq);
  return hello;
}

v1::Hello build_probe_hello() {
  v1::Hello hello;
  hello.set_version(kProtocolVersion);
  return hello;
}

v1::GroupLogFetch build_group_log_fetch(std::string_view group_id, std::uint64_t after_gseq) {
  v1::GroupLogFetch fetch;
  fetch.set_group_id(std::string(group_id));
  fetch.set_after_gseq(after_gseq);
  fetch.set_limit(kGroupLogFetchLimit);
  return fetch;
}

bool expects_answer(CB body) {
  switch (body) {
    case CB::kPing:
    case CB::kAck:
    case CB::kGroupLogAck:
    case CB::kGroupSeen:
    case CB::BODY_NOT_SET:
      return false;
    default:
      return true;
  }
}

SB expected_answer(CB request) {
  switch (request) {
    case CB::kHello: return SB::kHelloOk;
    case CB::kPing: return SB::kPong;
    case CB::kSend: return SB::kAccepted;
    case CB::kSyncRequest: return SB::kSyncBatch;
    case CB::kKeysUpload: return SB::kKeysCount;
    case CB::kKeysClaim: return SB::kKeysClaimed;
    case CB::kKeysCountQuery: return SB::kKeysCount;
    case CB::kKeyPackagesClaim: return SB::kKeyPackagesClaimed;
    case CB::kKeysQuery: return SB::kKeysQueried;
    case CB::kPushTokenUpload: return SB::kPushTokenSaved;
    case CB::kTurnRequest: return SB::kTurnCredentials;
    case CB::kRouteKeyUpload: return SB::kRouteKeySaved;
    case CB::kGroupControl: return SB::kGroupControlOk;
    case CB::kGroupPost: return SB::kGroupAccepted;
    case CB::kGroupLogFetch: return SB::kGroupBatch;
    case CB::kGroupKeysFetch: return SB::kGroupKeys;
    case CB::kGroupJoin: return SB::kGroupControlOk;
    case CB::kGroupCountersQuery: return SB::kGroupCounters;
    case CB::kGroupHeadsQuery: return SB::kGroupHeads;
    default: return SB::BODY_NOT_SET;
  }
}

bool carries_token(const v1::ClientFrame& frame) {
  return frame.has_hello() && !frame.hello().device_token().empty();
}

std::string encode_client_frame(const v1::ClientFrame& frame) { return encode(frame); }

std::expected<v1::ServerFrame, DecodeError> decode_server_frame(std::string_view bytes,
                                                                const DecodeLimits& limits) {
  return decode<v1::ServerFrame>(bytes, limits);
}

std::string unexpected_reply_text(CB request, const v1::ServerFrame& got) {
  std::string_view prefix;
  bool show_body = true;
  switch (request) {
    case CB::kHello: prefix = "unexpected hello reply "; break;
    case CB::kKeysCountQuery: prefix = "unexpected keys count reply "; break;
    case CB::kKeysUpload: prefix = "unexpected keys upload reply "; break;
    case CB::kKeysClaim: prefix = "unexpected claim reply "; break;
    case CB::kKeysQuery: prefix = "unexpected keys query reply "; break;
    case CB::kPushTokenUpload: prefix = "unexpected push token reply "; break;
    case CB::kTurnRequest: prefix = "unexpected turn reply "; break;
    case CB::kSend: prefix = "unexpected send reply "; break;
    case CB::kRouteKeyUpload: prefix = "unexpected route key reply", show_body = false; break;
    case CB::kGroupPost: prefix = "unexpected group post reply", show_body = false; break;
    case CB::kGroupLogFetch: prefix = "unexpected group sync reply", show_body = false; break;
    default: prefix = "unexpected reply "; break;
  }
  std::string text(prefix);
  if (show_body) text += variant_name(got, "body");
  return text;
}

std::expected<HelloOkOutcome, ProtoError> read_hello_ok(const v1::HelloOk& ok,
                                                        std::string_view own_user_id,
                                                        std::uint32_t own_device_id,
                                                        std::uint32_t max_ping_interval_s) {
  if (ok.user_id() != own_user_id || ok.device_id() != own_device_id) {
    return std::unexpected(ProtoError{ProtoErrorKind::WrongDevice, std::string(kWrongDevice)});
  }
  HelloOkOutcome out;
  if (ok.server_time_ms() > 0) out.server_time_ms = ok.server_time_ms();
  out.inbox_head_seq = ok.inbox_head_seq();
  if (ok.ping_interval_s() != 0) {
    out.ping_interval_s = std::min(ok.ping_interval_s(), max_ping_interval_s);
  }
  if (!ok.r().empty()) out.route_blob = ok.r();
  out.update_needed = ok.update_needed();
  return out;
}

std::uint32_t pong_round_trip_ms(const v1::Pong& pong, std::int64_t now_ms) {
  // Widen before subtracting: both values come from clocks we do not trust.
  const __int128 rtt = static_cast<__int128>(now_ms) - pong.client_time_ms();
  if (rtt <= 0) return 0;
  if (rtt >= std::numeric_limits<std::uint32_t>::max()) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(rtt);
}

std::string route_key_signing_bytes(std::string_view user_id, std::uint32_t device_id,
                                    std::string_view route_key) {
  BytesOut out;
  out.raw(labels::route_key_label);
  out.u8(0);
  out.len_prefixed(user_id);
  out.u32(device_id);
  out.raw(route_key);
  return out.take();
}

}  // namespace orlind::proto
