// Fuzzes the decoding of the service's session frames and the readers of their bodies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "proto/call_rules.h"
#include "proto/codec.h"
#include "proto/debug_text.h"
#include "proto/envelopes.h"
#include "proto/error_reply.h"
#include "proto/frames.h"
#include "proto/key_directory.h"

using namespace orlind::proto;
namespace v1 = orlind::v1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)classify_http_failure(400, in);

  auto frame = decode_server_frame(in);
  if (!frame) {
    if (frame.error().message.empty()) __builtin_trap();
    return 0;
  }
  (void)debug_text(*frame);
  (void)unexpected_reply_text(v1::ClientFrame::kHello, *frame);

  // What decodes must encode and decode again.
  const std::string again = encode(*frame);
  if (!decode_server_frame(again)) __builtin_trap();

  const std::uint32_t asked[] = {1, 2, 3};
  switch (frame->body_case()) {
    case v1::ServerFrame::kHelloOk:
      (void)read_hello_ok(frame->hello_ok(), "u", 1, 60);
      break;
    case v1::ServerFrame::kPong:
      (void)pong_round_trip_ms(frame->pong(), 1'700'000'000'000);
      break;
    case v1::ServerFrame::kError:
      (void)classify_send_error(frame->error());
      (void)is_final_group_error(frame->error());
      (void)error_code_text(frame->error().code());
      break;
    case v1::ServerFrame::kEvent:
      if (frame->event().has_envelope()) (void)envelope_message_type(frame->event().envelope());
      break;
    case v1::ServerFrame::kKeysClaimed:
      (void)usable_claimed_bundles(frame->keys_claimed(), "u", asked, "me", 1);
      break;
    case v1::ServerFrame::kKeysQueried:
      (void)queried_devices(frame->keys_queried(), "u");
      break;
    case v1::ServerFrame::kKeysCount:
      (void)one_time_keys_to_upload(frame->keys_count());
      break;
    case v1::ServerFrame::kTurnCredentials:
      (void)read_turn_credentials(frame->turn_credentials(), 0);
      break;
    default:
      break;
  }
  return 0;
}
