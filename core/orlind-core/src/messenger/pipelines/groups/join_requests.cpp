/*
 * Admits a person who presents a legacy group's current invite, and brings an own group message's
 * status up to date from receipts. on_join_request answers each refusal with an empty Applied, so
 * an error from it means that a called store step failed. A request that passes becomes one
 * kJoinedByLink change, which next_state turns into a new state and commit_local commits.
 * receipt_status is independent of this and combines the stored message, the group's members and
 * the receipts.
 */
#include "messenger/pipelines/groups/join_requests.h"

#include "crypto/compare.h"
#include "legacy_groups.pb.h"
#include "messenger/records/bots/bots.h"
#include "messenger/records/profiles/profiles.h"
#include "profile.pb.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::groups {

namespace {

crypto::ByteView view_of(std::string_view v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size()};
}

}  // namespace

std::expected<Applied, store::StoreError> on_join_request(store::Store& store,
                                                          const LocalActor& me,
                                                          std::int64_t now_ms,
                                                          std::string_view sender,
                                                          const v1::GroupJoinRequest& request) {
  Applied applied;
  const std::string chat = chat_id(request.group_id());
  auto loaded = Group::load(store, chat);
  ORLIND_TRY(loaded);
  if (!*loaded) return applied;
  Group& group = **loaded;
  if (group.record.joining) return applied;
  const auto my_role = role_of(group.state.members(), me.user_id);
  if (my_role != Role::admin && my_role != Role::owner) return applied;
  const auto& s = group.state;
  // An empty stored id means there is no invite; without the first test, a request with an empty
  // id would match it.
  if (s.invite_id().empty() || s.invite_id() != request.invite_id()) return applied;
  // Compared in constant time, so the duration does not tell how many leading bytes of a guessed
  // key were right.
  if (!crypto::constant_time_equal(view_of(s.invite_key()), view_of(request.invite_key())))
    return applied;
  if (sender.empty() || role_of(s.members(), sender)) return applied;
  // With the limit at 99, a group of 99 still admits one and becomes 100, while a group of 100
  // refuses.
  if (s.members_size() > kMaxMembersBeforeJoin) return applied;
  auto bot = bots::is_bot_peer(store, sender);
  ORLIND_TRY(bot);
  if (*bot) return applied;
  // The profile is stored only after the last refusal, so a rejected request leaves no trace of
  // its sender.
  if (request.has_profile()) {
    auto stub = engine::apply_profile_stub(store, sender, request.profile());
    ORLIND_TRY(stub);
  }

  v1::GroupChange joined;
  joined.set_kind(kJoinedByLink);
  joined.add_target_user_ids(std::string(sender));
  auto next = next_state(me, now_ms, s, {joined}, [&](v1::GroupState& st) {
    auto* m = st.add_members();
    m->set_user_id(std::string(sender));
    // Role 0 is neither of the two roles that card_blob lists as admins.
    m->set_role(0);
  });
  // Taken from the new state, so the person just admitted is a recipient too. This and own_invite
  // must be read before `next` is moved into commit_local.
  std::vector<std::string> recipients;
  for (const auto& m : next.members()) recipients.push_back(m.user_id());
  const bool own_invite = next.invite_owner_user_id() == me.user_id;
  auto events = commit_local(store, me.user_id, now_ms, group, std::move(next), recipients);
  ORLIND_TRY(events);
  applied.events = std::move(*events);
  applied.outbox_queued = true;
  // The refresh is only named here, not started: the caller's transaction is still open, and
  // refresh_invite_later loads the group itself, so it has to wait for the commit. The card needs
  // it because its member count has changed.
  if (own_invite) applied.invite_to_refresh = chat;
  return applied;
}

std::expected<std::optional<store::StoredMessage>, store::StoreError> receipt_status(
    store::Store& store, std::string_view me, std::string_view message_id) {
  using Out = std::optional<store::StoredMessage>;
  auto message = store::messages(store).find(message_id);
  ORLIND_TRY(message);
  // Incoming messages and peers without the "g:" prefix have no group status to work out.
  if (!*message || !(*message)->outgoing || !(*message)->peer.starts_with("g:")) return Out();
  auto group = Group::load(store, (*message)->peer);
  ORLIND_TRY(group);
  // The own id is left out, so the status depends on the other members alone. If the group is
  // gone, the list stays empty.
  std::vector<std::string> members;
  if (*group)
    for (auto& id : (*group)->member_ids())
      if (id != me) members.push_back(std::move(id));
  auto status = store::receipts(store).group_status(message_id, members);
  ORLIND_TRY(status);
  // Without a status from the receipts, the stored message is not written.
  if (!*status) return Out();
  return store::messages(store).set_status(message_id, **status);
}

}  // namespace orlind::messenger::groups
