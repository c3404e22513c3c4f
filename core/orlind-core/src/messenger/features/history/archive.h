#pragma once
// One line of the history archive: a compact JSON object whose "t" names its kind, written
// with "t" first and the other keys in a fixed order, read strictly (a repeated key, a
// missing required key, a wrong type or width, a bad base64 field or an unknown name of a
// kind, quality or outcome rejects the whole line). Kinds this version does not know read
// as `Unknown` and change nothing.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.h"
#include "store/records/attachment.h"
#include "store/records/message_parts.h"

namespace orlind::messenger::history {

using Bytes = std::vector<std::uint8_t>;

struct Header {
  std::uint32_t v = 1;
  std::string user_id;
  std::int64_t created_at_ms = 0;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("v", &Header::v), field("user_id", &Header::user_id),
                        field("created_at_ms", &Header::created_at_ms));
  }
  bool operator==(const Header&) const = default;
};

// Byte fields of the archive's own that are base64 text in the standard alphabet.
struct Base64 {
  Bytes bytes;
  bool operator==(const Base64&) const = default;
};

struct Profile {
  Base64 data;
  static constexpr auto json_fields();
  bool operator==(const Profile&) const = default;
};

struct ArchivedContact {
  std::string user_id;
  std::optional<std::string> phone;
  std::optional<std::string> custom_name;
  std::optional<std::string> ab_name;
  std::optional<std::string> profile_name;
  std::optional<Base64> avatar;
  std::int64_t profile_at_ms = 0;
  std::optional<Base64> extra;
  std::optional<Base64> my_avatar;
  static constexpr auto json_fields();
  bool operator==(const ArchivedContact&) const = default;
};

struct Group {
  std::string chat;
  Base64 data;
  static constexpr auto json_fields();
  bool operator==(const Group&) const = default;
};

// The stored attachment at its own level, then the preview and waveform as base64.
struct ArchivedAttachment {
  store::StoredAttachment stored;
  std::optional<Bytes> thumb;
  std::optional<Bytes> wave;
  bool operator==(const ArchivedAttachment&) const = default;
};

struct ArchivedReaction {
  std::string emoji;
  std::uint32_t count = 0;
  bool mine = false;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("emoji", &ArchivedReaction::emoji),
                        field("count", &ArchivedReaction::count),
                        field("mine", &ArchivedReaction::mine).defaulted());
  }
  bool operator==(const ArchivedReaction&) const = default;
};

struct ArchivedMessage {
  std::string id;
  std::string chat;
  bool outgoing = false;
  std::string text;
  std::int64_t sent_at_ms = 0;
  std::int64_t status = 0;
  std::optional<std::string> reply_to;
  std::optional<store::StoredQuote> quote;
  std::optional<std::int64_t> edited_at_ms;
  bool deleted = false;
  std::optional<ArchivedAttachment> attachment;
  std::vector<store::StoredButton> buttons;
  std::optional<std::string> sender;
  std::optional<store::StoredGroupEvent> system;
  std::optional<store::CallRecord> call;
  std::vector<ArchivedReaction> reactions;
  std::uint32_t expires_in_s = 0;
  std::uint8_t view_once = 0;
  static constexpr auto json_fields();
  bool operator==(const ArchivedMessage&) const = default;
};

struct ArchivedChat {
  std::string chat;
  bool muted = false;
  bool pinned = false;
  bool archived = false;
  std::uint32_t unread = 0;
  std::optional<std::string> read_id;
  std::int64_t read_at_ms = 0;
  std::uint32_t expires_in_s = 0;
  std::uint32_t expires_version = 0;
  bool block_screenshots = false;
  static constexpr auto json_fields() {
    using json::field;
    using C = ArchivedChat;
    return json::fields(field("chat", &C::chat), field("muted", &C::muted).defaulted(),
                        field("pinned", &C::pinned).defaulted(),
                        field("archived", &C::archived).defaulted(),
                        field("unread", &C::unread).defaulted(), field("read_id", &C::read_id),
                        field("read_at_ms", &C::read_at_ms).defaulted(),
                        field("expires_in_s", &C::expires_in_s).defaulted(),
                        field("expires_version", &C::expires_version).defaulted(),
                        field("block_screenshots", &C::block_screenshots).defaulted());
  }
  bool operator==(const ArchivedChat&) const = default;
};

struct End {
  std::uint32_t chats = 0;
  std::uint32_t messages = 0;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("chats", &End::chats), field("messages", &End::messages));
  }
  bool operator==(const End&) const = default;
};

struct Unknown {
  bool operator==(const Unknown&) const = default;
};

using Record = std::variant<Header, Profile, ArchivedContact, Group, ArchivedMessage, ArchivedChat,
                            End, Unknown>;

// The line of a record, "\n" included.
std::string write_line(const Record& record);
// One line (its "\n" may be there or not); the reason when it is not a record.
std::expected<Record, std::string> read_line(std::string_view line);
// Whether a text is one JSON value in which no object holds a key twice, at any depth.
bool unique_keys(std::string_view text);

}  // namespace orlind::messenger::history

namespace orlind::json {

template <>
struct Codec<messenger::history::Base64> {
  static void write(Writer& w, const messenger::history::Base64& v);
  static std::expected<void, Error> read(Reader& r, messenger::history::Base64& v);
};

template <>
struct Codec<messenger::history::ArchivedAttachment> {
  static void write(Writer& w, const messenger::history::ArchivedAttachment& v);
  static std::expected<void, Error> read(Reader& r, messenger::history::ArchivedAttachment& v);
};

}  // namespace orlind::json

namespace orlind::messenger::history {

constexpr auto Profile::json_fields() {
  return json::fields(json::field("data", &Profile::data));
}

constexpr auto ArchivedContact::json_fields() {
  using json::field;
  using C = ArchivedContact;
  return json::fields(field("user_id", &C::user_id), field("phone", &C::phone),
                      field("custom_name", &C::custom_name), field("ab_name", &C::ab_name),
                      field("profile_name", &C::profile_name), field("avatar", &C::avatar),
                      field("profile_at_ms", &C::profile_at_ms).defaulted(),
                      field("extra", &C::extra), field("my_avatar", &C::my_avatar));
}

constexpr auto Group::json_fields() {
  return json::fields(json::field("chat", &Group::chat), json::field("data", &Group::data));
}

constexpr auto ArchivedMessage::json_fields() {
  using json::field;
  using M = ArchivedMessage;
  return json::fields(
      field("id", &M::id), field("chat", &M::chat), field("outgoing", &M::outgoing),
      field("text", &M::text).defaulted(), field("sent_at_ms", &M::sent_at_ms),
      field("status", &M::status), field("reply_to", &M::reply_to), field("quote", &M::quote),
      field("edited_at_ms", &M::edited_at_ms), field("deleted", &M::deleted).defaulted(),
      field("attachment", &M::attachment), field("buttons", &M::buttons).omit_empty(),
      field("sender", &M::sender), field("system", &M::system), field("call", &M::call),
      field("reactions", &M::reactions).omit_empty(),
      field("expires_in_s", &M::expires_in_s).omit_default(),
      field("view_once", &M::view_once).omit_default());
}

}  // namespace orlind::messenger::history
