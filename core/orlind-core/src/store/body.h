#pragma once

// The sealed JSON document that holds a message's content.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "store/records/attachment.h"
#include "store/records/content_cards.h"
#include "store/records/message_parts.h"

namespace orlind::store {

struct StoredMessage;

// The content half of a stored message.
struct Body {
  std::string peer;
  std::string text;
  std::optional<std::string> reply_to;
  std::optional<StoredQuote> quote;
  std::optional<StoredAttachment> attachment;
  std::vector<StoredButton> buttons;
  std::optional<std::string> sender;
  std::optional<StoredGroupEvent> system;
  std::optional<CallRecord> call;
  std::uint32_t view_window_s = 0;
  std::vector<std::string> viewed_by;
  std::optional<StoredNotice> notice;
  bool quote_expired = false;
  std::uint32_t timer_version = 0;
  std::optional<std::int64_t> view_closes_at_ms;
  std::optional<StoredMeeting> meeting;
  std::optional<std::string> speak;
  std::optional<StoredLocation> location;
  std::optional<StoredContact> contact;
  std::optional<StoredPoll> poll;
  std::optional<StoredChecklist> checklist;
  std::optional<std::vector<std::uint8_t>> unsupported;
  std::optional<std::string> thread_root;
  std::optional<std::string> topic_id;
  std::optional<std::string> author_display;

  static constexpr auto json_fields() {
    using json::field;
    using B = Body;
    return json::fields(
        field("peer", &B::peer), field("text", &B::text), field("reply_to", &B::reply_to),
        field("quote", &B::quote), field("attachment", &B::attachment),
        field("buttons", &B::buttons).omit_empty(), field("sender", &B::sender),
        field("system", &B::system), field("call", &B::call),
        field("view_window_s", &B::view_window_s).omit_default(),
        field("viewed_by", &B::viewed_by).omit_empty(), field("notice", &B::notice),
        field("quote_expired", &B::quote_expired).omit_default(),
        field("timer_version", &B::timer_version).omit_default(),
        field("view_closes_at_ms", &B::view_closes_at_ms), field("meeting", &B::meeting),
        field("speak", &B::speak), field("location", &B::location), field("contact", &B::contact),
        field("poll", &B::poll), field("checklist", &B::checklist),
        field("unsupported", &B::unsupported), field("thread_root", &B::thread_root),
        field("topic_id", &B::topic_id), field("author_display", &B::author_display));
  }

  // The content fields of `message`, copied unchanged.
  static Body of(const StoredMessage& message);

  // Compact JSON, keys in field order, optional members left out. Nothing
  // when a location holds NaN or an infinity, which has no stored form.
  std::optional<std::string> to_json() const;
  // Nothing on any fault; the reason never leaves the store.
  static std::optional<Body> from_json(std::string_view json);

  bool operator==(const Body&) const = default;
};

}  // namespace orlind::store
