/*
 * Keeps the restore's two JSON records in the store's meta table and makes the changes other code
 * needs on them. Each change loads a whole record, edits the copy in memory and saves it back, so
 * a load and its save belong in one transaction. `begin` creates the requester state, and `note`
 * then adds users to both the sorted `asked` set and the `queue`. `note_found` and `note_restored`
 * take the store themselves, while the other functions use the one they are given. Asks and groups
 * that were taken out for handling can be put back ahead of newer entries.
 */
#include "messenger/pipelines/restore/records.h"

#include <algorithm>
#include <iterator>

#include "legacy_groups.pb.h"
#include "messenger/base/shared.h"
#include "messenger/records/groups/members.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::restore {
namespace {

// A view, not a copy: the string must outlive the span and stay unchanged while it is used.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Keeps three results apart: a store or decode error, no record under the key (an empty optional),
// and the decoded value. Callers test the outer result before the inner one.
template <class T>
std::expected<std::optional<T>, store::StoreError> read_meta(store::Store& db,
                                                             std::string_view key) {
  auto stored = db.meta(key);
  ORLIND_TRY(stored);
  if (!*stored) return std::optional<T>{};
  const auto& b = **stored;
  auto value =
      json::from_json<T>(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  if (!value) return std::unexpected(store::StoreError::corrupt(kDecodeText));
  return std::optional<T>(std::move(*value));
}

template <class T>
std::expected<void, store::StoreError> write_meta(store::Store& db, std::string_view key,
                                                  const T& value) {
  // Integers, texts and byte arrays only: writing cannot fail.
  const std::string text = json::to_json(value).value_or(std::string());
  return db.set_meta(key, bytes_of(text));
}

}  // namespace

// The map iterates in key order, so equal counts give equal text: b=1 and a=2 are written as
// {"a":2,"b":1}.
void PartMap::write(json::Writer& w, const PartCounts& parts) {
  w.begin_object();
  for (const auto& [user, n] : parts) {
    w.key(user);
    w.integer(n);
  }
  w.end_object();
}

std::expected<void, json::Error> PartMap::read(json::Reader& r, PartCounts& parts) {
  parts.clear();
  if (auto b = r.begin_object(); !b) return b;
  std::string key;
  while (true) {
    auto more = r.next_key(key);
    ORLIND_TRY(more);
    if (!*more) return {};
    auto n = r.read_integer<std::uint32_t>();
    ORLIND_TRY(n);
    // `emplace` leaves an existing entry alone and reports it, so a repeated user fails the read
    // instead of one count silently winning.
    if (!parts.emplace(key, *n).second)
      return r.fail(json::ErrorKind::repeated_key, "a user counted twice");
  }
}

std::expected<std::optional<Requester>, store::StoreError> load(store::Store& db) {
  auto state = read_meta<Requester>(db, kStateKey);
  // An error and a missing record both go back unchanged; below this line there is a state to
  // check.
  if (!state || !*state) return state;
  // "asked" is a set: out of order or repeated ids make no such record.
  const auto& asked = (*state)->asked;
  // Finds a neighbouring pair whose left id is not smaller than the right: [a, c, b] fails at c, b
  // and [a, a] at its only pair. `note` and `on_reply` search this list by bisection and need
  // strict order.
  if (std::adjacent_find(asked.begin(), asked.end(), std::greater_equal<>()) != asked.end())
    return std::unexpected(store::StoreError::corrupt(kDecodeText));
  return state;
}

std::expected<void, store::StoreError> save(store::Store& db, const Requester& state) {
  return write_meta(db, kStateKey, state);
}

std::expected<std::optional<std::vector<Ask>>, store::StoreError> load_json(store::Store& db) {
  return read_meta<std::vector<Ask>>(db, kAsksKey);
}

std::expected<void, store::StoreError> save_json(store::Store& db, const std::vector<Ask>& asks) {
  return write_meta(db, kAsksKey, asks);
}

std::expected<bool, store::StoreError> note(store::Store& db, std::string_view own_user,
                                            const std::vector<std::string>& users, bool from_group,
                                            std::int64_t now_ms) {
  if (users.empty()) return false;
  auto state = load(db);
  ORLIND_TRY(state);
  if (!*state) return false;
  Requester& s = **state;
  // The end is exclusive: with `started_ms` 1000 the last time that still notes is 1'209'600'999.
  if (now_ms - s.started_ms >= kNoteWindowMs) return false;
  bool noted = false;
  for (const std::string& user : users) {
    if (user.empty() || user == own_user || user.starts_with("g:")) continue;
    // One search serves both the repeat test and the insertion point. With `asked` [a, c], user b
    // lands before c there, but at the back of `queue`, which keeps the order of noting.
    auto at = std::lower_bound(s.asked.begin(), s.asked.end(), user);
    if (at != s.asked.end() && *at == user) continue;
    // Stopping is enough because `asked` does not shrink, so no later new user would fit. Known
    // users were skipped above and do not end the loop. With 299 noted and three new ids, one is
    // added and still saved.
    if (s.asked.size() >= kMaxAsked) break;
    if (from_group && s.group_asks >= kMaxGroupAsks) break;
    if (from_group) ++s.group_asks;
    s.asked.insert(at, user);
    s.queue.push_back(user);
    noted = true;
  }
  // Without a new user the record is not rewritten.
  if (!noted) return false;
  ORLIND_TRY(save(db, s));
  return true;
}

bool note_found(Shared& shared, std::vector<std::string> users) {
  if (users.empty() || shared.bot()) return false;
  const std::string own = shared.config().user_id;
  const std::int64_t now = shared.now_ms();
  // Sorting sets the queue order within this call and, near the limit, which users still fit: the
  // lowest ids. Repeats would be skipped by `note` in any case.
  std::ranges::sort(users);
  users.erase(std::unique(users.begin(), users.end()), users.end());
  auto db = shared.db();
  auto noted = db->atomically([&](store::Store& s) { return note(s, own, users, false, now); });
  return noted.value_or(false);
}

// The list may repeat a user who is a known peer and a group member, or sits in several groups;
// `note` drops the repeats. Known peers come first, so through `begin` they take the room under
// the limit before group members do.
std::expected<std::vector<std::string>, store::StoreError> peers_to_ask(store::Store& db,
                                                                       std::string_view own_user) {
  auto users = store::contacts(db).known_peers();
  ORLIND_TRY(users);
  auto chats = store::chats(db).peers();
  ORLIND_TRY(chats);
  for (const std::string& chat : *chats) {
    if (!chat.starts_with("g:")) continue;
    auto members = groups::other_members(db, chat, own_user);
    ORLIND_TRY(members);
    users->insert(users->end(), members->begin(), members->end());
  }
  return users;
}

std::expected<bool, store::StoreError> begin(store::Store& db, std::string_view own_user,
                                             std::int64_t now_ms) {
  auto running = load(db);
  ORLIND_TRY(running);
  if (*running) return false;
  auto users = peers_to_ask(db, own_user);
  ORLIND_TRY(users);
  // Must come before `note`, which loads the state itself and does nothing when there is none.
  ORLIND_TRY(save(db, Requester{.started_ms = now_ms}));
  // Its false is no failure: with nobody to ask, the restore still runs with an empty queue. Group
  // members found here pass `from_group` as false and so do not use up the group limit.
  ORLIND_TRY(note(db, own_user, *users, false, now_ms));
  return true;
}

bool note_restored(Shared& shared) {
  std::vector<std::string> users;
  {
    auto db = shared.db();
    auto found = peers_to_ask(*db, shared.config().user_id);
    if (!found) return false;
    users = std::move(*found);
  }
  return note_found(shared, std::move(users));
}

// Walks `asked`, so the result inherits its order; `queue` is unsorted and needs a linear search.
// With `asked` [a, b, c] and `queue` [c] the result is [a, b].
std::vector<std::string> profile_targets(const Requester& state) {
  std::vector<std::string> out;
  for (const auto& user : state.asked)
    if (std::find(state.queue.begin(), state.queue.end(), user) == state.queue.end())
      out.push_back(user);
  return out;
}

// For a user in both lists the returned ask wins: returned [b] and stored [a, b] give [b, a]. The
// cut takes entries from the end, so asks stored since are the first to go.
std::expected<void, store::StoreError> return_asks(store::Store& db, const std::vector<Ask>& asks) {
  auto stored = load_json(db);
  ORLIND_TRY(stored);
  std::vector<Ask> list = asks;
  if (*stored)
    for (const Ask& a : **stored)
      if (std::none_of(asks.begin(), asks.end(), [&](const Ask& r) { return r.user == a.user; }))
        list.push_back(a);
  if (list.size() > kMaxAsks) list.resize(kMaxAsks);
  return save_json(db, list);
}

std::expected<std::vector<TakenGroup>, store::StoreError> take_groups(store::Store& db) {
  auto state = load(db);
  ORLIND_TRY(state);
  std::vector<TakenGroup> out;
  if (!*state || (*state)->groups.empty()) return out;
  std::vector<ReturnedGroup> held = std::exchange((*state)->groups, {});
  // The emptied list is saved before anything is decoded, so entries that do not parse are gone as
  // well. A caller that could not apply a group has to hand it to `return_groups` to keep it.
  ORLIND_TRY(save(db, **state));
  for (auto& [user, bytes] : held) {
    v1::GroupInfoUpdate update;
    if (!update.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) continue;
    out.emplace_back(std::move(user), std::move(update));
  }
  return out;
}

std::expected<void, store::StoreError> return_groups(store::Store& db,
                                                     const std::vector<TakenGroup>& groups) {
  auto state = load(db);
  ORLIND_TRY(state);
  if (!*state) return {};
  std::vector<ReturnedGroup> list;
  for (const auto& [user, update] : groups) {
    // Groups are stored encoded, so the decoded update is serialized again before it joins the
    // entries still held.
    const std::string bytes = update.SerializeAsString();
    list.emplace_back(user, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  auto& held = (*state)->groups;
  list.insert(list.end(), std::make_move_iterator(held.begin()),
              std::make_move_iterator(held.end()));
  if (list.size() > kMaxGroups) list.resize(kMaxGroups);
  held = std::move(list);
  return save(db, **state);
}

}  // namespace orlind::messenger::restore
