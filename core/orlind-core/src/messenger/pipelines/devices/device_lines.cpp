/*
 * Builds each system line in two parts: an id hashed from the facts the line states, and a row
 * inserted under that id. The writers pack their facts into bytes with the `put_` helpers,
 * `line_id` hashes them together with the chat and a label, and `write` inserts the row or reports
 * that it exists. Times come from the caller, who takes `line_base` once per change and passes it
 * through `place` for each chat.
 */
#include "messenger/pipelines/devices/device_lines.h"

#include <algorithm>

#include "crypto/hash.h"
#include "messenger/base/expiry_clock.h"
#include "messenger/pipelines/devices/notice_chats.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::devices {

namespace {

// Most significant byte first: 258 in 4 bytes gives 0, 0, 1, 2. Higher bytes that do not fit the
// width are dropped.
void put_be(store::Bytes& out, std::uint64_t v, int bytes) {
  for (int s = (bytes - 1) * 8; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length in front keeps neighbouring fields apart: "ab" then "c" packs differently from "a"
// then "bc".
void put_text(store::Bytes& out, std::string_view text) {
  put_be(out, text.size(), 4);
  out.insert(out.end(), text.begin(), text.end());
}

void put_bytes(store::Bytes& out, std::span<const std::uint8_t> bytes) {
  put_be(out, bytes.size(), 4);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The UTC day of a time, rounded down for times before the epoch too.
std::int64_t day_of(std::int64_t at_ms) {
  // Division truncates toward zero, so -1 ms gives 0 with a negative remainder and is corrected to
  // day -1; 86400000 gives day 1.
  constexpr std::int64_t kDayMs = 86400000;
  return at_ms / kDayMs - (at_ms % kDayMs < 0 ? 1 : 0);
}

// The id every device derives for the same line: the chat, what kind of line, the inputs.
std::string line_id(std::string_view chat, std::string_view label, const store::Bytes& inputs) {
  // Order, widths and labels are fixed by the lines already stored: changing any of them gives
  // another id, and the same line would be written a second time.
  store::Bytes in;
  put_text(in, chat);
  in.insert(in.end(), label.begin(), label.end());
  in.insert(in.end(), inputs.begin(), inputs.end());
  const auto digest = crypto::sha256(in);
  util::Uuid::Bytes b{};
  std::copy_n(digest.begin(), b.size(), b.begin());
  return util::Uuid::v8(b).to_string();
}

std::expected<std::optional<store::StoredMessage>, store::StoreError> write(
    store::Store& db, std::string id, std::string_view chat, store::StoredNotice notice,
    std::int64_t at_ms) {
  store::StoredMessage m;
  m.id = std::move(id);
  m.peer = std::string(chat);
  m.sent_at = at_ms;
  m.status = store::MessageStatus::delivered;
  m.notice = std::move(notice);
  auto fresh = store::messages(db).insert(m);
  ORLIND_TRY(fresh);
  // A taken id means the line exists; none tells the caller to announce nothing.
  if (!*fresh) return std::nullopt;
  return m;
}

}  // namespace

std::expected<std::vector<std::string>, store::StoreError> notice_chats(store::Store& db,
                                                                        std::string_view own_user,
                                                                        std::string_view user) {
  return restore_engine::notice_chats(db, own_user, user);
}

// With now 10000, cap 9000 and newest server time 9500 the result is 9000; without the cap it is
// 9501, just after the newest.
std::int64_t line_base(std::int64_t now_ms, std::optional<std::int64_t> replay_cap,
                       std::int64_t newest_server_time_ms) {
  std::int64_t t = now_ms;
  if (replay_cap) t = std::min(t, *replay_cap);
  if (expiry::plausible_server_time(newest_server_time_ms)) t = std::min(t, newest_server_time_ms + 1);
  return t;
}

// The settled bound is applied last and so wins. With base 1000 and the oldest sending at 900 the
// time is 899; if the newest settled is at 950, it becomes 951, after the message being sent.
std::expected<std::int64_t, store::StoreError> place(store::Store& db, std::string_view chat,
                                                     std::int64_t base_ms) {
  std::int64_t t = base_ms;
  auto sending = store::messages(db).oldest_sending_at(chat);
  ORLIND_TRY(sending);
  if (*sending) t = std::min(t, **sending - 1);
  auto settled = store::messages(db).newest_settled_at(chat);
  ORLIND_TRY(settled);
  if (*settled) t = std::max(t, **settled + 1);
  return t;
}

// The key is part of the id, so a device number that returns with another key gets a new line. The
// time is not, so a retry at a later time still finds the first one.
std::expected<std::optional<store::StoredMessage>, store::StoreError> device_added_line(
    store::Store& db, std::string_view chat, std::string_view user, std::uint32_t device_id,
    std::span<const std::uint8_t> ed25519, std::int64_t at_ms) {
  store::Bytes in;
  put_text(in, user);
  put_be(in, device_id, 4);
  put_bytes(in, ed25519);
  return write(db, line_id(chat, "device-added", in), chat,
               store::StoredNotice{kDeviceAddedNotice, std::string(user), 0, device_id, {}}, at_ms);
}

std::expected<std::optional<store::StoredMessage>, store::StoreError> identity_line(
    store::Store& db, std::string_view chat, std::string_view user,
    std::vector<std::vector<std::uint8_t>> curve25519_keys, std::int64_t at_ms) {
  // Sorted and freed of duplicates, the same set of keys gives the same id whatever order the
  // caller had them in.
  std::sort(curve25519_keys.begin(), curve25519_keys.end());
  curve25519_keys.erase(std::unique(curve25519_keys.begin(), curve25519_keys.end()),
                        curve25519_keys.end());
  store::Bytes in;
  put_text(in, user);
  put_be(in, curve25519_keys.size(), 4);
  for (const auto& k : curve25519_keys) put_bytes(in, k);
  return write(db, line_id(chat, "identity-changed", in), chat,
               store::StoredNotice{kIdentityChangedNotice, std::string(user), 0, 0, {}}, at_ms);
}

std::expected<std::optional<store::StoredMessage>, store::StoreError> rejected_line(
    store::Store& db, std::string_view chat, std::string_view user, std::uint32_t device_id,
    std::int64_t at_ms) {
  store::Bytes in;
  put_text(in, user);
  put_be(in, device_id, 4);
  // The day comes from the line's own time. A second refusal of the same device that day derives
  // the same id and gives none; the next day gives a new line.
  put_be(in, static_cast<std::uint64_t>(day_of(at_ms)), 8);
  return write(db, line_id(chat, "device-rejected", in), chat,
               store::StoredNotice{kDeviceRejectedNotice, std::string(user), 0, device_id, {}},
               at_ms);
}

std::expected<std::optional<store::StoredMessage>, store::StoreError> unlisted_rejected_line(
    store::Store& db, std::string_view chat, std::string_view user, std::uint32_t device_id,
    std::int64_t at_ms) {
  // The device number stays out of the id but is stored in the notice: if devices 7 and 9 are
  // refused on one day, 9 finds the line taken and the row keeps naming 7.
  store::Bytes in;
  put_text(in, user);
  put_be(in, static_cast<std::uint64_t>(day_of(at_ms)), 8);
  return write(db, line_id(chat, "device-rejected-unlisted", in), chat,
               store::StoredNotice{kDeviceRejectedNotice, std::string(user), 0, device_id, {}},
               at_ms);
}

std::expected<std::optional<store::StoredMessage>, store::StoreError> restored_line(
    store::Store& db, std::string_view chat, std::int64_t at_ms) {
  // One message of any kind is enough to hold the line back, so a single row is asked for.
  auto any = store::messages(db).page(chat, store::SubFilter::any(), std::nullopt, 1);
  ORLIND_TRY(any);
  if (!any->empty()) return std::nullopt;
  return write(db, line_id(chat, "restored", {}), chat,
               store::StoredNotice{kChatRestoredNotice, std::string(chat), 0, 0, {}}, at_ms);
}

std::expected<std::optional<store::StoredMessage>, store::StoreError> verification_broken_line(
    store::Store& db, std::string_view user, std::int64_t verified_at_ms, std::int64_t at_ms) {
  // The time of the verification identifies the line: one verification breaks with one line, and a
  // later verification that breaks gets its own.
  store::Bytes in;
  put_be(in, static_cast<std::uint64_t>(verified_at_ms), 8);
  return write(db, line_id(user, "verification-broken", in), user,
               store::StoredNotice{kVerificationBrokenNotice, std::string(user), 0, 0, {}}, at_ms);
}

}  // namespace orlind::messenger::devices
