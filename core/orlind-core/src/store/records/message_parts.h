#pragma once

// Quotes, bot buttons, group event lines and call lines of a stored message.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace orlind::store {

struct StoredMessage;

struct StoredQuote {
  std::string text;
  bool outgoing = false;
  std::optional<std::string> author;

  // The snapshot of `quoted` shown with a reply: its first 100 characters,
  // its direction and its sender.
  static StoredQuote of(const StoredMessage& quoted);

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("text", &StoredQuote::text),
                        field("outgoing", &StoredQuote::outgoing),
                        field("author", &StoredQuote::author));
  }

  bool operator==(const StoredQuote&) const = default;
};

struct StoredButton {
  std::string id;
  std::string label;
  std::uint8_t style = 0;
  bool pressed = false;

  static constexpr auto json_fields() {
    using json::field;
    using B = StoredButton;
    return json::fields(field("id", &B::id), field("label", &B::label),
                        field("style", &B::style).defaulted(),
                        field("pressed", &B::pressed).defaulted());
  }

  bool operator==(const StoredButton&) const = default;
};

struct StoredGroupEvent {
  std::int32_t kind = 0;
  std::string actor;
  std::vector<std::string> targets;
  std::optional<std::string> new_name;
  // For a change of admins: whether its targets are admins after it; absent on lines stored
  // before it was kept, and when some targets gained the right and others lost it.
  std::optional<bool> admin;

  static constexpr auto json_fields() {
    using json::field;
    using G = StoredGroupEvent;
    return json::fields(field("kind", &G::kind), field("actor", &G::actor),
                        field("targets", &G::targets).omit_empty(), field("new_name", &G::new_name),
                        field("admin", &G::admin));
  }

  bool operator==(const StoredGroupEvent&) const = default;
};

// Stored by name; its ordinal is what the call interface passes.
enum class CallOutcome : std::uint8_t {
  Answered,
  Missed,
  Declined,
  Busy,
  NoAnswer,
  Failed,
  Canceled
};

constexpr auto json_enum_names(CallOutcome) {
  return std::array{std::pair{CallOutcome::Answered, std::string_view("Answered")},
                    std::pair{CallOutcome::Missed, std::string_view("Missed")},
                    std::pair{CallOutcome::Declined, std::string_view("Declined")},
                    std::pair{CallOutcome::Busy, std::string_view("Busy")},
                    std::pair{CallOutcome::NoAnswer, std::string_view("NoAnswer")},
                    std::pair{CallOutcome::Failed, std::string_view("Failed")},
                    std::pair{CallOutcome::Canceled, std::string_view("Canceled")}};
}

std::string_view name_of(CallOutcome outcome);
std::optional<CallOutcome> call_outcome_named(std::string_view name);

struct CallRecord {
  std::vector<std::uint8_t> call_id;
  bool outgoing = false;
  CallOutcome outcome = CallOutcome::Answered;
  std::int64_t started_at_ms = 0;
  std::uint32_t duration_s = 0;

  static constexpr auto json_fields() {
    using json::field;
    using C = CallRecord;
    return json::fields(field("call_id", &C::call_id), field("outgoing", &C::outgoing),
                        field("outcome", &C::outcome), field("started_at_ms", &C::started_at_ms),
                        field("duration_s", &C::duration_s));
  }

  bool operator==(const CallRecord&) const = default;
};

}  // namespace orlind::store
