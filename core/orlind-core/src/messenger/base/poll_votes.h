// The closed rule of polls, kept wherever a vote is taken or counted: a vote is a person's
// reaction with an option's keycap, and after the author closes a poll no vote is added,
// moved or withdrawn.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "store/records/content_cards.h"
#include "store/store_error.h"

namespace orlind::store {
class Store;
struct StoredMessage;
}  // namespace orlind::store

namespace orlind::messenger::polls {

// The option index a reaction votes for, when it is one of the keycaps 1 to 10.
std::optional<std::uint32_t> option_of(std::string_view emoji);

// Whether a vote set at `at` (the time its reaction is stored with) counts: every vote of an
// open poll, and of a closed one those set by its close.
bool counts(const store::StoredPoll& poll, std::int64_t at);

// The poll `current` after its author's edit carrying `next`, taken at `at`: people voted on
// what the poll asked, so the edit may only close an open poll with its question and options
// kept; none for any other change.
std::optional<store::StoredPoll> closed_by(const store::StoredPoll& current,
                                           std::optional<store::StoredPoll> next, std::int64_t at);

// The time a close of the poll `m` stamped `at` ends the voting: never before the poll nor
// before a vote it already holds, so a close dated early takes back no vote shown.
std::expected<std::int64_t, store::StoreError> close_time(store::Store& db,
                                                          const store::StoredMessage& m,
                                                          std::int64_t at);

// Whether `user` may set the reaction `emoji` (none withdraws it) on `m` at `at`: not when
// `m` is a closed poll and the change would add, move or withdraw that user's vote after the
// close.
std::expected<bool, store::StoreError> takes_reaction(store::Store& db,
                                                      const store::StoredMessage& m,
                                                      std::string_view user,
                                                      std::optional<std::string_view> emoji,
                                                      std::int64_t at);

}  // namespace orlind::messenger::polls
