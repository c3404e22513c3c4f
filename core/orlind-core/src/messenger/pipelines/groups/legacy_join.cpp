/*
 * Carries out both sides of an invite link for a first-generation group. The joiner's path goes
 * from describe_invite, which turns a card into an OpenedInvite, to queue_join, which marks the
 * group as joining and queues a request to the admins chosen by admins_to_ask. The admin's path is
 * commit_invite, which puts a new invite into the next state and hands it to commit_local.
 * Refusals are returned as values before anything is written, while store errors can come after a
 * write and rely on the caller's transaction.
 */
#include "messenger/pipelines/groups/legacy_join.h"

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/pipelines/groups/invite_links.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/legacy_record.h"
#include "profile.pb.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::groups {

namespace {
constexpr const char* kNotALegacyGroup = "this is not a first-generation group";
}  // namespace

std::expected<OpenedInvite, store::StoreError> describe_invite(store::Store& store,
                                                               std::string_view me,
                                                               std::string invite_id,
                                                               crypto::SecretBytes key,
                                                               v1::GroupInviteCard card) {
  OpenedInvite out;
  out.chat_id = chat_id(card.group_id());
  auto kept = Group::load(store, out.chat_id);
  ORLIND_TRY(kept);
  out.already_member = *kept && (*kept)->is_member(me);
  out.name = card_name(card.name());
  out.avatar = card_photo(card.avatar_jpeg());
  out.member_count = static_cast<std::uint32_t>(card.member_count());
  // The moves come last, because the lines above still read from `card`.
  out.invite_id = std::move(invite_id);
  out.invite_key = std::move(key);
  out.card = std::move(card);
  return out;
}

std::vector<std::string> admins_to_ask(const v1::GroupInviteCard& card, std::string_view me) {
  std::vector<std::string> out;
  for (const auto& id : card.admin_user_ids()) {
    // The limit counts accepted ids, so empty ones and the own user take no place: of 101 distinct
    // admins including `me`, the other 100 are asked.
    if (out.size() == kMaxAdminsAsked) break;
    if (!id.empty() && id != me) out.push_back(id);
  }
  return out;
}

std::expected<std::optional<JoinRefusal>, store::StoreError> queue_join(
    store::Store& store, std::string_view me, const OpenedInvite& invite,
    const std::optional<v1::ProfileUpdate>& profile) {
  auto admins = admins_to_ask(invite.card, me);
  if (admins.empty()) return JoinRefusal("the group has no admin to ask");
  // A second-generation group keeps a mirror row under the same chat id; marking it as being
  // joined would let a card change a group these legacy rules do not govern.
  auto v2 = group_log::is_v2(store, invite.chat_id);
  ORLIND_TRY(v2);
  if (*v2) return JoinRefusal(kNotALegacyGroup);
  auto kept = Group::load(store, invite.chat_id);
  ORLIND_TRY(kept);
  Group group;
  // A group already kept retains its state and is merely marked again. While the mark is set,
  // judge does not compare with that state and decides by authorize_fresh.
  if (*kept) {
    group = std::move(**kept);
  } else {
    // Only the card is known until an admin's state arrives.
    v1::GroupState placeholder;
    // The placeholder has version 0 and no members, so it would not pass validate; it serves as
    // local content for the chat. commit_local likewise does not keep a joining record's state as
    // base.
    placeholder.set_group_id(invite.card.group_id());
    placeholder.set_name(invite.name);
    if (invite.avatar) placeholder.set_avatar_jpeg(*invite.avatar);
    placeholder.set_only_admins_can_edit(true);
    const std::string bytes = placeholder.SerializeAsString();
    group.chat = invite.chat_id;
    group.record.state.assign(bytes.begin(), bytes.end());
    group.state = std::move(placeholder);
  }
  group.record.joining = true;
  ORLIND_TRY(group.save(store));

  v1::Content content;
  auto* request = content.mutable_group_join_request();
  request->set_group_id(invite.card.group_id());
  request->set_invite_id(invite.invite_id);
  request->set_invite_key(std::string(invite.invite_key.as_text()));
  if (profile) *request->mutable_profile() = *profile;
  auto item = outbound::outbox_item(invite.chat_id, content, /*sync_own_devices=*/false,
                                    /*urgent=*/true);
  // The item has been built from `content` by now, so the key in this temporary message can be
  // wiped. Wiping any earlier would send a request without its key.
  crypto::wipe(*request->mutable_invite_key());
  item.recipients = std::move(admins);
  ORLIND_TRY(store::outbox(store).insert(std::nullopt, item, false));
  // Success is an empty optional. A JoinRefusal holding an empty string would count as a refusal.
  return std::optional<JoinRefusal>();
}

std::expected<std::variant<InviteCommitted, JoinRefusal>, store::StoreError> commit_invite(
    store::Store& store, const LocalActor& actor, std::int64_t now_ms, std::string_view chat,
    std::string_view invite_id, crypto::ByteView invite_key) {
  using Out = std::variant<InviteCommitted, JoinRefusal>;
  auto v2 = group_log::is_v2(store, chat);
  ORLIND_TRY(v2);
  if (*v2) return Out(JoinRefusal(kNotALegacyGroup));
  auto loaded = Group::load(store, chat);
  ORLIND_TRY(loaded);
  // The empty text sets a group that is not kept apart from the refusals that carry a message.
  if (!*loaded) return Out(JoinRefusal());
  Group& group = **loaded;
  if (!group.is_member(actor.user_id)) return Out(JoinRefusal("not a member of this group"));
  const auto role = role_of(group.state.members(), actor.user_id);
  // A missing role differs from both values, so it is refused as well.
  if (role != Role::admin && role != Role::owner)
    return Out(JoinRefusal("only admins share the invite link"));

  InviteCommitted done;
  // Has to be read before commit_local, which replaces group.state and with it the previous
  // invite's owner. It stays false for a first invite or one that another admin made.
  done.refresh = group.state.invite_owner_user_id() == actor.user_id &&
                 !group.state.invite_id().empty();
  v1::GroupChange changed;
  changed.set_kind(kInviteLinkChanged);
  // Id, key and owner change together, because validate refuses an invite id without a 32-byte key
  // and an owner.
  auto next = next_state(actor, now_ms, group.state, {changed}, [&](v1::GroupState& s) {
    s.set_invite_id(std::string(invite_id));
    s.set_invite_key(std::string(reinterpret_cast<const char*>(invite_key.data()), invite_key.size()));
    s.set_invite_owner_user_id(actor.user_id);
  });
  std::vector<std::string> recipients;
  // The edit leaves the member list alone, so these are the current members, this account
  // included.
  for (const auto& m : next.members()) recipients.push_back(m.user_id());
  auto events = commit_local(store, actor.user_id, now_ms, group, std::move(next), recipients);
  ORLIND_TRY(events);
  done.events = std::move(*events);
  return Out(std::move(done));
}

}  // namespace orlind::messenger::groups
