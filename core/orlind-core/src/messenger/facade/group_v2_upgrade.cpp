// Moving a first-generation group to a second-generation one: the checks and the final
// legacy state run here on the calling thread, the new group's creation on the engine.
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "messenger/base/shared.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/group_v2_frame.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/group_engine/creation.h"
#include "messenger/pipelines/groups/invites.h"
#include "messenger/pipelines/groups/legacy_commits.h"
#include "messenger/records/groups/legacy_record.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

// The v2 group an upgrade of the legacy chat made and has not yet marked it with.
std::string pending_key(std::string_view chat_id) {
  // The key holds the legacy chat's id, so pending moves of two groups do not touch each other.
  return "group_upgrade:" + std::string(chat_id);
}

// Asked twice during an upgrade: on a copy before the new group is made, and again inside the
// marking transaction, because the roles can change while the engine works.
bool may_move(const groups::Group& group, std::string_view me) {
  if (!group.is_member(me)) return false;
  const auto role = groups::role_of(group.state.members(), me);
  return role == groups::Role::admin || role == groups::Role::owner;
}

}  // namespace

// Loads the legacy group, makes the v2 group or takes up a kept one, remembers its id, and then
// marks the legacy group with it. The id is stored between making and marking, so a call whose
// marking failed can be repeated.
std::expected<std::string, MessengerError> Messenger::upgrade_group_v2(const std::string& chat_id) {
  if (closed()) return std::unexpected(MessengerError::closed());
  auto v2 = is_group_v2(chat_id);
  ORLIND_TRY(v2);
  if (*v2) return std::unexpected(MessengerError::invalid("already a v2 group"));
  const std::string me = shared()->config().user_id;
  std::optional<groups::Group> group;
  std::optional<std::string> pending;
  {
    // The store is held only for this block. The calls further down take it for themselves or wait
    // for the engine thread, which can last up to the frame's 30 seconds.
    auto db = shared()->db();
    auto loaded = groups::Group::load(*db, chat_id);
    ORLIND_TRY_MAP(MessengerError::from, loaded);
    if (!*loaded) return std::unexpected(MessengerError::not_found());
    group = std::move(**loaded);
    auto kept = db->meta(pending_key(chat_id));
    ORLIND_TRY_MAP(MessengerError::from, kept);
    if (*kept) pending.emplace((*kept)->begin(), (*kept)->end());
  }
  if (!may_move(*group, me))
    return std::unexpected(MessengerError::invalid("only admins move the group"));

  group_engine::CreateRequest request;
  request.name = group->state.name();
  for (auto& id : group->member_ids())
    if (id != me) request.members.push_back(std::move(id));
  request.upgrade = true;
  if (!group->state.avatar_jpeg().empty()) request.avatar = group->state.avatar_jpeg();
  // A move whose marking failed finishes with the group it made, rather than making another.
  if (pending) {
    // A kept id counts only while the store still knows it as a v2 group; otherwise it is dropped
    // and a new group is made.
    auto still = is_group_v2(*pending);
    ORLIND_TRY(still);
    if (!*still) pending.reset();
  }
  std::expected<std::string, MessengerError> made;
  if (pending) {
    made = *pending;
  } else {
    made = gv2_call<std::string>(
        with_groups<std::string>([request](Engine& engine, group_engine::Gv2& gv2) {
          return group_engine::gv2_create(engine, gv2, request);
        }));
    // A failed creation returns before anything is stored under the pending key.
    if (!made) return made;
    auto db = shared()->db();
    ORLIND_TRY_MAP(MessengerError::from,
                   db->set_meta(pending_key(chat_id), crypto::bytes_of(*made)));
  }
  // If this fails, the pending key stays, and the next call comes straight back to this step with
  // the same v2 group.
  ORLIND_TRY(mark_group_upgraded(chat_id, *made));
  wake();
  return made;
}

// Writes the legacy group's last state: a change of kind kUpgraded whose one target is the new
// chat's id. Everything is decided again on the group as loaded inside the transaction, not on
// what the caller saw.
std::expected<void, MessengerError> Messenger::mark_group_upgraded(const std::string& chat_id,
                                                                   const std::string& new_chat_id) {
  if (closed()) return std::unexpected(MessengerError::closed());
  auto& shared = *this->shared();
  if (shared.bot()) return std::unexpected(MessengerError::invalid("bots never join groups"));
  // The device's signing key lives with the engine.
  auto key = gv2_call<std::string>([](Engine& engine) -> std::expected<std::string, GroupError> {
    const auto& bytes = engine.crypto().ed25519_key().bytes;
    return std::string(bytes.begin(), bytes.end());
  });
  // The key is fetched before the store is taken, because the fetch waits for the engine thread.
  ORLIND_TRY(key);
  const groups::LocalActor actor{shared.config().user_id, shared.config().device_id, *key};

  // The transaction's error type carries store errors only, so a refusal travels out through this
  // variable while the transaction itself succeeds.
  std::optional<MessengerError> refused;
  std::vector<Event> events;
  bool refresh = false;
  // Called on the spot, so that the store is let go as soon as the transaction ends and before the
  // events are emitted.
  auto done = [&] {
    auto db = shared.db();
    return db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto loaded = groups::Group::load(s, chat_id);
      ORLIND_TRY(loaded);
      // Refusals write nothing, so the empty transaction's commit changes nothing.
      if (!*loaded) {
        refused = MessengerError::not_found();
        return {};
      }
      auto& group = **loaded;
      // may_move would refuse a non-member too; the separate check gives that case its own
      // message.
      if (!group.is_member(actor.user_id)) {
        refused = MessengerError::invalid("not a member of this group");
        return {};
      }
      if (!may_move(group, actor.user_id)) {
        refused = MessengerError::invalid("only admins move the group");
        return {};
      }
      v1::GroupChange moved;
      moved.set_kind(groups::kUpgraded);
      moved.add_target_user_ids(new_chat_id);
      auto next =
          groups::next_state(actor, shared.now_ms(), group.state, {moved}, [](v1::GroupState&) {});
      // Read here because the next state is moved away by the commit below.
      refresh = next.invite_owner_user_id() == actor.user_id && !next.invite_id().empty();
      std::vector<std::string> recipients;
      for (const auto& m : next.members()) recipients.push_back(m.user_id());
      auto made = groups::commit_local(s, actor.user_id, shared.now_ms(), group, std::move(next),
                                       recipients);
      ORLIND_TRY(made);
      events = std::move(*made);
      // The mover's own list shows the new chat too, not only after its first message.
      ORLIND_TRY(groups::open_moved_chat(s, actor.user_id, group.state, shared.now_ms(), events));
      // Deleted in the same transaction as the marking: if that is rolled back, the pending id is
      // still there for the next try.
      return s.delete_meta(pending_key(chat_id));
    });
  }();
  ORLIND_TRY_MAP(MessengerError::from, done);
  if (refused) return std::unexpected(*refused);
  for (auto& e : events) shared.emit(std::move(e));
  if (refresh) groups::refresh_invite_later(shared, chat_id);
  wake();
  return {};
}

}  // namespace orlind::messenger
