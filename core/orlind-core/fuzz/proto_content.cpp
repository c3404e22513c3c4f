// Fuzzes the decoding of end-to-end content and every reader rule applied to it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "proto/attachment_rules.h"
#include "proto/backup_rules.h"
#include "proto/call_rules.h"
#include "proto/card_rules.h"
#include "proto/chat_rules.h"
#include "proto/codec.h"
#include "proto/content.h"
#include "proto/conversation.h"
#include "proto/debug_text.h"
#include "proto/operation_rules.h"
#include "proto/own_devices.h"
#include "proto/profile_rules.h"

using namespace orlind::proto;
namespace v1 = orlind::v1;

namespace {

void cards(const v1::Text& t) {
  if (t.has_location()) (void)prepare_location(t.location(), 1'700'000'000'000, CardUse::New);
  if (t.has_contact()) (void)prepare_contact_card(t.contact());
  if (t.has_poll()) (void)prepare_poll(t.poll(), CardUse::Edit);
  if (t.has_checklist()) (void)prepare_checklist(t.checklist());
  if (t.has_meeting()) (void)prepare_meeting(t.meeting(), CardUse::New);
}

void chat(v1::ChatMessage m) {
  (void)pick_message_id(m, std::string(16, 'e'));
  (void)chat_for_conversation(m.has_conversation() ? &m.conversation() : nullptr);
  normalize_received_chat_message(m);
  if (m.has_text()) cards(m.text());
  if (m.has_sender_profile()) normalize_received_profile(*m.mutable_sender_profile());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)has_unknown_body_field(in);

  auto content = decode<v1::Content>(in);
  if (!content) {
    if (content.error().message.empty()) __builtin_trap();
    return 0;
  }
  (void)debug_text(*content);
  if (!decode<v1::Content>(encode(*content))) __builtin_trap();

  UnknownContentContext ctx;
  ctx.sender_user_id = "bob";
  ctx.own_user_id = "alice";
  ctx.both_in_group = [](std::string_view) { return true; };
  (void)keeps_received_bytes(*content);
  (void)decide_unknown_content(*content, in, ctx);

  v1::Content& c = *content;
  switch (c.body_case()) {
    case v1::Content::kChatMessage:
      chat(c.chat_message());
      break;
    case v1::Content::kSyncSent:
      chat(c.sync_sent().message());
      break;
    case v1::Content::kBotMessage:
      normalize_bot_message(*c.mutable_bot_message());
      chat(c.bot_message().message());
      break;
    case v1::Content::kEdit:
      (void)edit_time_ms(c.edit());
      cards(c.edit().new_text());
      break;
    case v1::Content::kReaction:
      (void)poll_option_for_emoji(c.reaction().emoji());
      break;
    case v1::Content::kReceipt:
      (void)receipt_kind(c.receipt().kind());
      (void)receipt_message_ids(c.receipt());
      break;
    case v1::Content::kTyping:
      (void)typing_progress(c.typing());
      break;
    case v1::Content::kExpiryTimer:
      (void)expiry_timer_verdict(c.expiry_timer(), "bob", 1);
      break;
    case v1::Content::kChatStateSync:
      (void)chat_state_sync_timer(c.chat_state_sync(), "bob", 1);
      break;
    case v1::Content::kAttachmentUpdate: {
      v1::Attachment a;
      (void)merge_variants(a, c.attachment_update().variants());
      break;
    }
    case v1::Content::kCallSignal: {
      (void)read_one_to_one_signal(c.call_signal(), {.sender_user_id = "bob", .own_user_id = "alice"});
      (void)read_group_call(c.call_signal(), {.own_device_id = 1,
                                              .both_members = [](std::string_view) { return true; }});
      if (c.call_signal().has_group_call() && c.call_signal().group_call().has_join()) {
        (void)group_call_participants(c.call_signal().group_call().join());
      }
      if (c.call_signal().has_offer() && c.call_signal().offer().has_card()) {
        normalize_call_card(*c.mutable_call_signal()->mutable_offer()->mutable_card());
      }
      break;
    }
    case v1::Content::kProfileUpdate:
      normalize_received_profile(*c.mutable_profile_update());
      break;
    case v1::Content::kOwnDevices:
      (void)check_own_devices(c.own_devices());
      break;
    case v1::Content::kBackupKeyShare:
      (void)read_backup_key_share(c.backup_key_share(), "alice",
                                  [](std::string_view, std::string_view) { return true; });
      break;
    case v1::Content::kBackupKeyHeld:
      (void)backup_key_held_id(c.backup_key_held());
      break;
    case v1::Content::kRestoreReply:
      if (c.restore_reply().has_your_profile()) (void)restore_hint(c.restore_reply().your_profile());
      break;
    default:
      break;
  }
  return 0;
}
