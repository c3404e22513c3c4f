#include "proto/operation_rules.h"

#include <algorithm>

#include "operations.pb.h"
#include "proto/chat_rules.h"
#include "proto/conversation.h"

namespace orlind::proto {
namespace {

constexpr std::string_view kKeycapTail = "\xEF\xB8\x8F\xE2\x83\xA3";  // U+FE0F U+20E3
constexpr std::string_view kKeycapTen = "\xF0\x9F\x94\x9F";           // U+1F51F

}  // namespace

std::optional<ReceiptKind> receipt_kind(std::int32_t wire) {
  switch (wire) {
    case 1: return ReceiptKind::delivered;
    case 2: return ReceiptKind::read;
    case 4: return ReceiptKind::opened;
    default: return std::nullopt;
  }
}

std::vector<std::string> receipt_message_ids(const v1::Receipt& receipt) {
  std::vector<std::string> out;
  for (const auto& id : receipt.message_ids()) {
    if (id.size() == 16) out.push_back(id);
  }
  return out;
}

std::uint32_t typing_progress(const v1::Typing& t) {
  return t.typing() ? std::min<std::uint32_t>(t.progress(), 100) : 0;
}

std::int64_t edit_time_ms(const v1::Edit& e) { return std::max<std::int64_t>(e.edited_at_ms(), 1); }

bool edit_is_newer(const v1::Edit& e, std::optional<std::int64_t> stored) {
  return !stored || edit_time_ms(e) > *stored;
}

bool edit_acceptable(const v1::Edit& e) { return !e.new_text().has_contact(); }

std::int64_t next_change_time_ms(std::int64_t now_ms, std::optional<std::int64_t> previous) {
  const std::int64_t floor = previous ? *previous + 1 : 1;
  return std::max(now_ms, floor);
}

bool chat_timer_value_ok(std::uint32_t s) { return s == 0 || (s >= kMinExpiresS && s <= kMaxExpiresS); }

TimerVerdict expiry_timer_verdict(const v1::ExpiryTimer& t, std::string_view chat_id,
                                  std::uint32_t held_version) {
  if (is_group_chat_id(chat_id)) return TimerVerdict::Ignore;
  if (!chat_timer_value_ok(t.expires_in_s())) return TimerVerdict::Ignore;
  if (t.version() == 0 || t.version() < held_version) return TimerVerdict::Ignore;
  return t.version() == held_version ? TimerVerdict::Tie : TimerVerdict::Apply;
}

std::optional<std::uint32_t> chat_state_sync_timer(const v1::ChatStateSync& s,
                                                   std::string_view chat_id,
                                                   std::uint32_t held_version) {
  if (!s.has_expires_in_s() || is_group_chat_id(chat_id)) return std::nullopt;
  if (!chat_timer_value_ok(s.expires_in_s()) || s.expires_version() <= held_version) {
    return std::nullopt;
  }
  return s.expires_in_s();
}

std::optional<int> poll_option_for_emoji(std::string_view e) {
  if (e == kKeycapTen) return 9;
  if (e.size() == 1 + kKeycapTail.size() && e.substr(1) == kKeycapTail && e[0] >= '1' &&
      e[0] <= '9') {
    return e[0] - '1';
  }
  return std::nullopt;
}

std::string emoji_for_poll_option(int option) {
  if (option == 9) return std::string(kKeycapTen);
  if (option < 0 || option > 9) return {};
  std::string out(1, static_cast<char>('1' + option));
  out += kKeycapTail;
  return out;
}

}  // namespace orlind::proto
