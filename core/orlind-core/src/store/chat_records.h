#pragma once

// Records of the chat rows: the chat-list entry, the timer and secure
// settings, the three flags and the pinned message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "store/keys.h"
#include "store/records/content_cards.h"
#include "store/records/message_parts.h"

namespace orlind::store {

struct ChatSettings {
  std::string peer;
  std::uint32_t expires_in = 0;
  std::uint32_t expires_version = 0;
  bool expires_mine = false;
  bool secure = false;

  bool operator==(const ChatSettings&) const = default;
};

struct ChatFlags {
  bool muted = false;
  bool pinned = false;
  bool archived = false;

  bool operator==(const ChatFlags&) const = default;
};

// What a message arriving in a chat needs of the chat row, read at once: its settings, its
// flags and the send time of its newest notice in a window.
struct ChatOnArrival {
  ChatSettings settings;
  ChatFlags flags;
  std::optional<std::int64_t> newest_notice;
};

// An unpin is a record with an empty message id, so the time and author of
// the last change survive.
struct StoredPin {
  std::string message_id;
  std::int64_t at_ms = 0;
  std::string actor;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("message_id", &StoredPin::message_id),
                        field("at_ms", &StoredPin::at_ms), field("actor", &StoredPin::actor));
  }

  std::string to_json() const;
  static std::optional<StoredPin> from_json(std::string_view json);

  bool operator==(const StoredPin&) const = default;
};

inline constexpr std::uint8_t no_value = 255;

struct StoredChat {
  // From the chat row.
  std::string peer;
  std::uint32_t unread = 0;
  bool muted = false;
  bool pinned = false;
  bool archived = false;
  std::uint32_t expires_in = 0;
  bool secure = false;

  // From the peer's contact row.
  std::optional<std::string> phone;
  std::optional<std::string> name;
  std::optional<std::string> profile_name;
  std::optional<std::string> title;
  std::optional<Bytes> avatar;
  bool custom_avatar_shown = false;
  std::uint8_t link_speed = 0;
  std::optional<std::int64_t> bot_seen;

  // From the preview message.
  std::optional<std::int64_t> last_at_ms;
  std::string last_text;
  bool last_outgoing = false;
  std::uint8_t last_status = no_value;
  std::uint8_t last_kind = no_value;
  std::optional<std::string> last_sender;
  std::optional<StoredGroupEvent> last_group_event;
  std::optional<CallRecord> last_call;
  std::optional<StoredNotice> last_notice;
  bool last_unsupported = false;

  // Slots the core API fills when it turns the entry into its interface form.
  std::optional<std::string> last_sender_name;
  std::optional<std::string> last_group_event_view;
  std::optional<std::string> last_notice_view;
  std::optional<std::string> reference_preview;
  std::uint32_t group_count = 0;
  bool is_group = false;
  bool is_bot = false;
  bool typing = false;
  bool operator==(const StoredChat&) const = default;
};

}  // namespace orlind::store
