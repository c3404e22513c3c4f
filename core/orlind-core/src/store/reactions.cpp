// ReactionTable: the reactions to messages, one per person.

#include <algorithm>

#include "labels/labels.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::store {

namespace {

// Builds the context string that goes with every sealed emoji: a fixed prefix followed by the
// message id. set seals with it, and set, counts and at open with it, so all of them must build it
// here; a different form on one side would no longer match what the stored rows were sealed under.
std::string reaction_ad(std::string_view message_id) {
  return std::string(labels::ad_reactions) + std::string(message_id);
}

constexpr const char* reaction_label = "reaction";

// One stored reaction, still in its stored form: `who` is the keyed tag of a user id, not the id
// itself, and `emoji` is sealed. Callers match on the tag first and open the text when they need
// it.
struct ReactionRow {
  Bytes who;
  Bytes emoji;
  std::int64_t at = 0;
};

// Every reaction of a message, oldest first.
std::expected<std::vector<ReactionRow>, StoreError> reaction_rows(sql::Connection& db,
                                                                  std::string_view message_id) {
  // The order matters to both readers: counts breaks ties by it and at returns its results in it.
  auto stmt = db.cached("SELECT who, emoji, at FROM reactions WHERE message_id = ?1 ORDER BY at");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  // Rows are gathered in full before anything is returned, so an error halfway gives the error and
  // not a shorter list.
  std::vector<ReactionRow> rows;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) return rows;
    auto who = stmt->blob(0);
    ORLIND_TRY(who);
    auto emoji = stmt->blob(1);
    ORLIND_TRY(emoji);
    auto at = stmt->int64(2);
    ORLIND_TRY(at);
    rows.push_back({std::move(*who), std::move(*emoji), *at});
  }
}

// The length test comes first because std::equal takes its length from `who` alone and would run
// past the end of the tag if the blob were longer.
bool same_tag(const Bytes& who, const Tag& tag) {
  return who.size() == tag.size() && std::equal(who.begin(), who.end(), tag.begin());
}

}  // namespace

// Sets, replaces or removes one person's reaction. No emoji and an empty emoji both mean removal.
// The result is true when a row was written or deleted, and false when the table already held what
// was asked for.
std::expected<bool, StoreError> ReactionTable::set(std::string_view message_id,
                                                   std::string_view user_id,
                                                   std::optional<std::string_view> emoji,
                                                   std::int64_t at) {
  // Every reader opens the reaction as text and fails on one that is not, for
  // the whole message: such a reaction is never stored.
  if (emoji && !util::is_valid_utf8(*emoji))
    return std::unexpected(StoreError::corrupt("reaction"));
  const Tag who = c_.keys.tag(user_id);
  const std::string ad = reaction_ad(message_id);
  auto read = c_.db.prepare("SELECT emoji FROM reactions WHERE message_id = ?1 AND who = ?2");
  ORLIND_TRY(read);
  read->bind(1, message_id).bind_blob(2, who);
  auto has = read->step();
  ORLIND_TRY(has);
  std::optional<std::string> existing;
  if (*has) {
    auto cell = read->blob(0);
    ORLIND_TRY(cell);
    // The comparison below is between texts, so the old cell has to be opened. If it does not
    // open, the call ends with that error and the row stays, even when a removal was asked for.
    auto text = c_.keys.open_text(ad, *cell, reaction_label);
    ORLIND_TRY(text);
    existing = std::move(*text);
  }

  if (emoji && !emoji->empty()) {
    // Repeating the same emoji keeps the first time: a heart stored at 10 and set again at 20
    // stays at 10 and gives false. Another emoji at 20 replaces the row, and its time becomes 20.
    if (existing && *existing == *emoji) return false;
    auto write = c_.db.prepare(
        "INSERT OR REPLACE INTO reactions (message_id, who, emoji, at) VALUES (?1, ?2, ?3, ?4)");
    ORLIND_TRY(write);
    write->bind(1, message_id).bind_blob(2, who).bind_blob(3, c_.keys.seal(ad, *emoji)).bind(4, at);
    ORLIND_TRY(write->run());
    return true;
  }
  if (!existing) return false;
  auto remove = c_.db.prepare("DELETE FROM reactions WHERE message_id = ?1 AND who = ?2");
  ORLIND_TRY(remove);
  remove->bind(1, message_id).bind_blob(2, who);
  ORLIND_TRY(remove->run());
  return true;
}

// Groups a message's reactions by emoji, largest count first, and marks the groups that `me`
// belongs to. One reaction that does not open fails the whole call.
std::expected<std::vector<ReactionCount>, StoreError> ReactionTable::counts(
    std::string_view message_id, std::string_view me) {
  const Tag mine = c_.keys.tag(me);
  auto rows = reaction_rows(c_.db, message_id);
  ORLIND_TRY(rows);
  const std::string ad = reaction_ad(message_id);
  std::vector<ReactionCount> out;
  for (const auto& row : *rows) {
    auto text = c_.keys.open_text(ad, row.emoji, reaction_label);
    ORLIND_TRY(text);
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const ReactionCount& c) { return c.emoji == *text; });
    // A new group starts at 0 because the increment below also counts the row that created it. The
    // iterator is taken again since push_back may have moved the elements.
    if (it == out.end()) {
      out.push_back({std::move(*text), 0, false});
      it = out.end() - 1;
    }
    ++it->count;
    if (same_tag(row.who, mine)) it->mine = true;
  }
  // The sort has to be stable so that equal counts stay in order of first use: heart, thumb,
  // thumb, laugh gives thumb 2, heart 1, laugh 1.
  std::stable_sort(out.begin(), out.end(), [](const ReactionCount& a, const ReactionCount& b) {
    return a.count > b.count;
  });
  return out;
}

std::expected<std::vector<std::pair<std::string, std::string>>, StoreError> ReactionTable::by(
    std::string_view message_id, std::span<const std::string> users) {
  auto found = at(message_id, users);
  ORLIND_TRY(found);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(found->size());
  for (auto& r : *found) out.emplace_back(std::move(r.user), std::move(r.emoji));
  return out;
}

// Finds the reactions of the given users, with their times. The result follows the order of the
// rows, oldest first, not the order of `users`, and a user without a reaction has no entry.
std::expected<std::vector<UserReaction>, StoreError> ReactionTable::at(
    std::string_view message_id, std::span<const std::string> users) {
  std::vector<Tag> tags;
  tags.reserve(users.size());
  // Tags are pushed in step with `users`, so a match at index 2 of `tags` names users[2] below.
  // Rows hold no user id to read the name from.
  for (const auto& u : users) tags.push_back(c_.keys.tag(u));
  auto rows = reaction_rows(c_.db, message_id);
  ORLIND_TRY(rows);
  const std::string ad = reaction_ad(message_id);
  std::vector<UserReaction> out;
  for (const auto& row : *rows) {
    auto match =
        std::find_if(tags.begin(), tags.end(), [&](const Tag& t) { return same_tag(row.who, t); });
    if (match == tags.end()) continue;  // other people's reactions stay sealed
    auto text = c_.keys.open_text(ad, row.emoji, reaction_label);
    ORLIND_TRY(text);
    out.push_back(
        {users[static_cast<std::size_t>(match - tags.begin())], std::move(*text), row.at});
  }
  return out;
}

std::expected<std::optional<std::int64_t>, StoreError> ReactionTable::latest_at(
    std::string_view message_id) {
  // MAX over no rows still yields one row, holding NULL, so a message without reactions also has a
  // row to read.
  auto stmt = c_.db.cached("SELECT MAX(at) FROM reactions WHERE message_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  return read_single_int(*stmt);
}

}  // namespace orlind::store
