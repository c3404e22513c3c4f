/*
 * Reads poll votes out of keycap reactions and applies the closing time of a poll to them. counts
 * is the shared test: takes_reaction asks it first and looks into the store only for a closed
 * poll, while closed_by sets the stamp it compares with.
 */
#include "messenger/base/poll_votes.h"

#include <algorithm>
#include <string>

#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::polls {

std::optional<std::uint32_t> option_of(std::string_view emoji) {
  // Keycap ten is a single character of four bytes. The others are a digit followed by two
  // characters of three bytes each, seven in all; keycap 3 gives index 2.
  if (emoji == "\xF0\x9F\x94\x9F") return 9;
  if (emoji.size() == 7 && emoji[0] >= '1' && emoji[0] <= '9' &&
      emoji.substr(1) == "\xEF\xB8\x8F\xE2\x83\xA3")
    return static_cast<std::uint32_t>(emoji[0] - '1');
  return std::nullopt;
}

bool counts(const store::StoredPoll& poll, std::int64_t at) {
  // The closing moment itself is included.
  return !poll.closed || at <= poll.closed_at_ms;
}

std::optional<store::StoredPoll> closed_by(const store::StoredPoll& current,
                                           std::optional<store::StoredPoll> next, std::int64_t at) {
  if (!next || current.closed || !next->closed || next->question != current.question ||
      next->options != current.options)
    return std::nullopt;
  // Keeps the closing time of a closed poll at 1 or later.
  next->closed_at_ms = std::max<std::int64_t>(at, 1);
  return next;
}

std::expected<std::int64_t, store::StoreError> close_time(store::Store& db,
                                                          const store::StoredMessage& m,
                                                          std::int64_t at) {
  auto latest = store::reactions(db).latest_at(m.id);
  ORLIND_TRY(latest);
  // With at 100, a poll sent at 120 and a latest reaction at 150, the close is at 150, and counts
  // still accepts that reaction.
  return std::max({at, m.sent_at, latest->value_or(at)});
}

std::expected<bool, store::StoreError> takes_reaction(store::Store& db,
                                                      const store::StoredMessage& m,
                                                      std::string_view user,
                                                      std::optional<std::string_view> emoji,
                                                      std::int64_t at) {
  if (!m.poll || counts(*m.poll, at)) return true;
  if (emoji && option_of(*emoji)) return false;
  // Any other reaction replaces the person's one, so it would withdraw a vote they hold.
  const std::string who(user);
  auto held = store::reactions(db).by(m.id, std::span<const std::string>(&who, 1));
  ORLIND_TRY(held);
  // Someone who holds no vote may still set or remove an ordinary reaction.
  return held->empty() || !option_of(held->front().second);
}

}  // namespace orlind::messenger::polls
