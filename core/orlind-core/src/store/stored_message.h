#pragma once

// A message as the store keeps it: the row's columns and the body's content.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store/body.h"
#include "store/keys.h"

namespace orlind::store {

// Delivery status codes, in the order of the interface's MessageStatus.
enum class MessageStatus : std::uint8_t {
  sending = 0,
  sent = 1,
  delivered = 2,
  failed = 3,
  read = 4
};

// A row, an event and the interface carry a status as its code.
constexpr std::uint8_t status_code(MessageStatus status) {
  return static_cast<std::uint8_t>(status);
}
// A code outside the enum reads as sending.
constexpr MessageStatus message_status(std::int64_t code) {
  return code >= 0 && code <= status_code(MessageStatus::read) ? static_cast<MessageStatus>(code)
                                                               : MessageStatus::sending;
}

// The content fields, `peer` (the chat id) among them, are those of the body.
struct StoredMessage : Body {
  std::string id;
  bool outgoing = false;
  std::int64_t sent_at = 0;
  MessageStatus status = MessageStatus::sending;
  std::optional<std::int64_t> edited_at;
  bool deleted = false;
  std::uint32_t expires_in = 0;
  std::optional<std::int64_t> expire_at;
  std::uint8_t view_once = 0;

  bool has_status(MessageStatus s) const { return status == s; }

  // Not a JSON record itself: only its body is.
  static void json_fields() = delete;

  bool operator==(const StoredMessage&) const = default;
};

// Drops what a message says: its text and every kind of content it can carry besides the
// attachment, the buttons and the kept raw form, which deletions, tombstones and opened
// view-once messages treat each in their own way.
inline void clear_said(StoredMessage& m) {
  m.text.clear();
  m.quote.reset();
  m.meeting.reset();
  m.speak.reset();
  m.location.reset();
  m.contact.reset();
  m.poll.reset();
  m.checklist.reset();
}

// What a view-once stub or tombstone keeps of a message: who, where, when, the kind of its
// media with the largest size and best quality, never what it said or showed.
void strip_view_once(StoredMessage& m);

// Whether history transfer and profile adoption may carry the message over:
// not while it is still sending or failed, nor a disappearing, view-once or
// notice message.
inline bool is_exportable(const StoredMessage& m) {
  const bool unsettled =
      m.outgoing && (m.has_status(MessageStatus::sending) || m.has_status(MessageStatus::failed));
  return !unsettled && m.expires_in == 0 && m.view_once == 0 && !m.notice;
}

// One selected row before its body is opened, in the order of MESSAGE_COLUMNS.
struct MessageRow {
  std::string id;
  bool outgoing = false;
  std::int64_t sent_at = 0;
  std::int64_t status = 0;
  Bytes body;
  std::optional<std::int64_t> edited_at;
  bool deleted = false;
  std::int64_t expires_in = 0;
  std::optional<std::int64_t> expire_at;
  std::int64_t view_once = 0;
};

// Which part of a chat a page is taken from.
struct SubFilter {
  struct Any {};
  struct MainOnly {};
  struct Sub {
    Tag tag;
  };
  std::variant<Any, MainOnly, Sub> which;

  static SubFilter any() { return {Any{}}; }
  static SubFilter main_only() { return {MainOnly{}}; }
  static SubFilter sub(const Tag& tag) { return {Sub{tag}}; }
};

}  // namespace orlind::store
