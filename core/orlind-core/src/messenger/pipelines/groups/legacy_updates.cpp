/*
 * Takes a signed group state through parsing, rule checks, the signature and the sender's
 * standing, then lets `judge` decide whether it becomes current, is held or is dropped.
 * `on_update` is the entry and hands an accepted state to `apply`, which saves the group and
 * collects events and follow-ups in the one `Applied` passed by reference. `replay` then tries the
 * states held earlier, since the new current state may be what they waited for, and calls `apply`
 * for those that fit. An error partway leaves earlier saves to be undone by the caller's
 * transaction.
 */
#include "messenger/pipelines/groups/legacy_updates.h"

#include <algorithm>

#include "labels/labels.h"
#include "messenger/base/holders.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/groups/legacy_commits.h"
#include "messenger/pipelines/outbound/ephemeral.h"
#include "messenger/records/groups/groups_v2.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::groups {

namespace {

RowBytes bytes_of(std::string_view s) { return RowBytes(s.begin(), s.end()); }
std::string text_of(const RowBytes& b) { return {b.begin(), b.end()}; }

bool listed(const v1::GroupState& s, std::string_view user_id) {
  return std::any_of(s.members().begin(), s.members().end(),
                     [&](const v1::GroupMember& m) { return m.user_id() == user_id; });
}

// The key comes from the state itself, so a pass shows only that its holder signed these bytes;
// what is known of that key is told apart by `ActorKeyStatus`. A signature under either of the two
// labels counts, and only a 32-byte key with a 64-byte signature gets as far as `signed_by`.
bool signature_holds(const v1::GroupState& state, const v1::GroupInfoUpdate& update) {
  const std::string& key = state.actor_ed25519();
  const std::string& sig = update.signature();
  if (key.size() != 32 || sig.size() != 64) return false;
  return groups_v2::signed_by(key, labels::legacy_group_state_label, update.signed_state(), sig) ||
         groups_v2::signed_by(key, labels::legacy_group_state_newer_label, update.signed_state(),
                              sig);
}

// An empty role equals neither value, so a user without a role is no admin.
bool is_admin(std::optional<Role> role) { return role == Role::admin || role == Role::owner; }

// Takes held states that now follow, one per pass, until a pass takes none.
std::expected<Group, store::StoreError> replay(store::Store& store, Shared& shared, Typing& typing,
                                               Group group, std::int64_t now_ms, Applied& applied) {
  const std::string& me = shared.config().user_id;
  // A further pass needs a state taken in this one, and a taken state is not put back, so the loop
  // ends. With 7, 6 and 8 held, each following the one before, the passes take 6, 7 and 8, and a
  // fourth finds the list empty.
  for (;;) {
    auto held = std::move(group.record.pending);
    group.record.pending.clear();
    // Nothing to save: the stored group already has an empty list, from `apply` or from the save
    // that ended the last pass.
    if (held.empty()) return group;
    struct Entry {
      v1::GroupState state;
      std::pair<RowBytes, RowBytes> raw;
    };
    std::vector<Entry> entries;
    for (auto& raw : held) {
      v1::GroupState s;
      if (!s.ParseFromArray(raw.first.data(), static_cast<int>(raw.first.size()))) continue;
      entries.push_back({std::move(s), std::move(raw)});
    }
    // Lowest version first, so that a predecessor is tried before its successors; equal versions
    // stay in the order they were held.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.state.version() < b.state.version();
    });
    bool took = false;
    std::vector<std::pair<RowBytes, RowBytes>> kept;
    for (auto& e : entries) {
      // The group has just changed, so the rest waits unjudged for the next pass, which compares
      // it with the new state.
      if (took) {
        kept.push_back(std::move(e.raw));
        continue;
      }
      const std::string bytes = text_of(e.raw.first);
      const Verdict v = judge(&group, me, e.state, bytes);
      if (v == Verdict::Ignore) continue;
      if (v == Verdict::Hold) {
        kept.push_back(std::move(e.raw));
        continue;
      }
      // `group` is moved from here and has a value again only after the assignment below.
      auto next = apply(store, shared, typing, std::move(group), std::move(e.state), bytes,
                        text_of(e.raw.second), v, now_ms, applied);
      ORLIND_TRY(next);
      group = std::move(*next);
      // The held list was taken out above; what apply saved has none of it.
      took = true;
    }
    group.record.pending = std::move(kept);
    ORLIND_TRY(group.save(store));
    if (!took) return group;
  }
}

}  // namespace

std::expected<Group, store::StoreError> apply(store::Store& store, Shared& shared, Typing& typing,
                                              std::optional<Group> current, v1::GroupState state,
                                              std::string bytes, std::string signature,
                                              Verdict verdict, std::int64_t now_ms,
                                              Applied& applied) {
  const std::string& me = shared.config().user_id;
  const std::string chat = chat_id(state.group_id());
  std::optional<v1::GroupState> previous;
  // A group still being joined gives no previous state, so below we count as not having been a
  // member and no old invite is deleted. This is a copy because `current` gives up its record
  // next.
  if (current && !current->record.joining) previous = current->state;
  const bool was_member = previous && listed(*previous, me);

  GroupRecord record = current ? std::move(current->record) : GroupRecord{};
  // Advancing from 5 to 6 keeps 5 as `base` if we were listed in it. Replacing one 6 by another
  // leaves `base` at 5, not at the 6 that lost.
  if (verdict == Verdict::Advance) {
    if (was_member && !record.joining && !record.state.empty())
      record.base = std::move(record.state);
    else
      record.base.reset();
  }
  record.state = bytes_of(bytes);
  record.signature = bytes_of(signature);
  record.joining = false;
  Group group{chat, std::move(record), std::move(state)};
  ORLIND_TRY(group.save(store));

  ORLIND_TRY(store_lines(store, me, system_messages(chat, group.state, now_ms), applied.events));
  ORLIND_TRY(open_moved_chat(store, me, group.state, now_ms, applied.events));
  const bool now_member = listed(group.state, me);
  if (was_member && !now_member && outbound::group_typing_clear(typing, chat))
    applied.events.emplace_back(events::TypingChanged{chat, false, 0});
  applied.events.emplace_back(events::GroupChanged{chat});
  applied.events.emplace_back(events::ChatChanged{chat});

  if (now_member) {
    for (const auto& m : group.state.members()) {
      // The cap spans the whole `on_update` call, since replayed states add to the same `applied`.
      if (applied.profile_requests.size() >= kMaxProfileRequests) break;
      if (m.user_id() == me) continue;
      auto row = store::contacts(store).row(m.user_id());
      ORLIND_TRY(row);
      if (!row->name && !row->ab_name && !row->profile_name && !row->phone && row->profile_at == 0)
        applied.profile_requests.push_back(m.user_id());
    }
  }
  // An invite of ours goes once the new state carries another id or none. It is named by its
  // invite id, while the one to refresh is named by its chat.
  if (previous && previous->invite_owner_user_id() == me && !previous->invite_id().empty() &&
      group.state.invite_id() != previous->invite_id())
    applied.invite_to_delete = previous->invite_id();
  if (group.state.invite_owner_user_id() == me && !group.state.invite_id().empty())
    applied.invite_to_refresh = chat;
  return group;
}

std::expected<Applied, store::StoreError> on_update(store::Store& store, Shared& shared,
                                                    Typing& typing, std::string_view sender,
                                                    ActorKeyStatus actor_key,
                                                    const v1::GroupInfoUpdate& update,
                                                    std::int64_t now_ms) {
  Applied applied;
  const std::string& me = shared.config().user_id;
  v1::GroupState state;
  if (!state.ParseFromString(update.signed_state())) return applied;
  if (validate(state)) return applied;
  // The outer group id is not among the signed bytes: it may be empty but must not contradict the
  // signed one.
  if (!update.group_id().empty() && update.group_id() != state.group_id()) return applied;
  if (!signature_holds(state, update)) return applied;

  const std::string chat = chat_id(state.group_id());
  auto loaded = Group::load(store, chat);
  ORLIND_TRY(loaded);
  std::optional<Group> current = std::move(*loaded);

  switch (actor_key) {
    case ActorKeyStatus::Confirmed:
      break;
    case ActorKeyStatus::Unconfirmed: {
      // A key not yet confirmed is taken from another device of ours while this one is
      // outside the group (it relays the current state, whoever signed it), or from the
      // state's own actor when the group makes that actor an admin: a sender's role cannot
      // vouch for a state that names someone else as its actor.
      const bool in_current = current && current->is_member(me);
      if (sender == me && !in_current) break;
      if (state.actor_user_id() != sender) return applied;
      // While we are in the group, the role is read from the list we hold, so a new state cannot
      // make its own sender an admin. Outside it, the incoming list is the one used.
      const auto& list = in_current ? current->state.members() : state.members();
      if (!is_admin(role_of(list, sender))) return applied;
      break;
    }
    default:
      return applied;
  }

  const Verdict verdict =
      judge(current ? &*current : nullptr, me, state, update.signed_state());
  if (verdict == Verdict::Ignore) return applied;
  if (verdict == Verdict::Hold) {
    // A held state is kept inside a stored group, so without one it is dropped. With 16 held, a
    // 17th is dropped too and pushes out none of the older ones.
    if (!current || current->record.pending.size() >= kMaxPending) return applied;
    // Duplicates are found by the state bytes alone, so the same state under another signature
    // takes no second place.
    const RowBytes held = bytes_of(update.signed_state());
    for (const auto& p : current->record.pending)
      if (p.first == held) return applied;
    current->record.pending.emplace_back(held, bytes_of(update.signature()));
    ORLIND_TRY(current->save(store));
    return applied;
  }
  auto group = apply(store, shared, typing, std::move(current), std::move(state),
                     update.signed_state(), update.signature(), verdict, now_ms, applied);
  ORLIND_TRY(group);
  auto replayed = replay(store, shared, typing, std::move(*group), now_ms, applied);
  ORLIND_TRY(replayed);
  return applied;
}

}  // namespace orlind::messenger::groups
