/*
 * Carries out what a user can do with a v2 group: join by link, change its settings, topics, name,
 * members and admins, react to posts, and read a summary. Edits of the group state go through
 * propose_and_post, and the state it returns supplies the group id, mode and epoch for the control
 * and roster jobs queued after it in the chat's record. Setting round_due on the shared Gv2 then
 * asks for a round to be run. Store handles are not held across requests or across group_engine
 * calls that take the engine.
 */
#include "messenger/features/group_v2/operations.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "frames.pb.h"
#include "group_control.pb.h"
#include "group_log.pb.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/group_engine/admission.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/consent.h"
#include "messenger/pipelines/group_engine/creation.h"
#include "messenger/pipelines/group_engine/mirror.h"
#include "messenger/pipelines/group_engine/roster_jobs.h"
#include "messenger/pipelines/group_engine/state_post.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/group_keys.h"
#include "messenger/pipelines/groups/group_links.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "messenger/pipelines/groups/roster.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::group_v2_ops {
namespace {

using groups_v2::Roster;
using groups_v2::RosterEntry;

// Each byte gives two characters, so a 16-byte id becomes 32 digits; compose_link and the topic
// ids of info rely on this form.
std::string hex_of(const std::string& bytes) {
  return util::to_hex(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Revocation wins over the admin list, and an admin whose since_version is 5 does not count in a
// state of version 4. Despite the parameter's name it works for any user: set_admin also asks it
// about the user being changed.
bool own_admin(const v1::GroupStateV2& state, const std::string& own) {
  if (groups_v2::is_revoked(state.revoked_user_ids(), own)) return false;
  return std::ranges::any_of(state.admins(), [&](const v1::GroupAdmin& a) {
    return a.user_id() == own && a.since_version() <= state.version();
  });
}

// The state's admin list as the entries of a new one, without the admins `dropped` names.
template <class Dropped>
std::vector<groups_v2::edit::AdminEntry> admin_entries(const v1::GroupStateV2& state,
                                                       Dropped dropped) {
  // Order is kept, and the user id, owner flag and device keys are carried over. Callers pass the
  // result to SetAdmins as a list, so an admin missing here is missing from the proposed list.
  std::vector<groups_v2::edit::AdminEntry> out;
  for (const auto& a : state.admins()) {
    if (dropped(a)) continue;
    groups_v2::edit::AdminEntry e;
    e.user_id = a.user_id();
    e.owner = a.owner();
    for (const auto& k : a.device_ed25519()) e.device_keys.push_back(k);
    out.push_back(std::move(e));
  }
  return out;
}

// Builds one user's change for either the admin log or the member log. The choice is held twice,
// in the admins flag and in the body's log field, and both come from the one argument so that they
// cannot disagree. Fields belonging to a certain op, such as the removal epoch, are set by the
// caller afterwards.
group_engine::RosterChange roster_change(bool admins, std::int32_t op, const std::string& user) {
  group_engine::RosterChange c;
  c.admins = admins;
  c.body.set_log(static_cast<std::int32_t>(admins ? groups_v2::RosterLog::Admin
                                                  : groups_v2::RosterLog::Member));
  c.body.set_op(op);
  c.body.set_user_id(user);
  return c;
}

// Loads the record (absent counts as empty), queues the jobs in order, lets `change` touch
// the record and saves it, all under one hold of the store lock.
template <class F>
std::expected<void, GroupError> queue_jobs(Engine& engine, const std::string& chat_id,
                                           std::vector<group_log::Job> jobs, F change) {
  auto db = engine.shared().db();
  auto loaded = groups_v2::V2Record::load(*db, chat_id);
  ORLIND_TRY_MAP(GroupError::from, loaded);
  // For a chat without a record the save below stores a new one, unlike react, which reports an
  // unknown group.
  groups_v2::V2Record record = loaded->value_or(groups_v2::V2Record{});
  // The jobs go behind those already in new_jobs and reach the store only with the save, together
  // with whatever `change` does to the record.
  for (auto& j : jobs) record.new_jobs.push_back(std::move(j));
  change(record);
  ORLIND_TRY_MAP(GroupError::from, record.save(*db, chat_id));
  return {};
}

// Last step of the operations that change members or admins. It runs after their jobs are saved
// and needs the store handle to be free again; round_due is set only when the mirror could be
// refreshed.
std::expected<void, GroupError> finish(Engine& engine, group_engine::Gv2& gv2,
                                       const std::string& chat_id) {
  ORLIND_TRY_MAP(GroupError::from, group_engine::refresh_mirror(engine, gv2, chat_id));
  gv2.round_due = true;
  return {};
}

// The control message names removals only. The users are written in the order given, with no check
// for duplicates.
group_log::Job members_job(const std::string& group_id, const std::vector<std::string>& removed) {
  v1::GroupControl control;
  control.set_group_id(group_id);
  auto* set = control.mutable_group_set_members();
  for (const auto& u : removed) set->add_remove_user_ids(u);
  return group_log::Job::control(proto::encode(control));
}

}  // namespace

// Both compose_link and parse_link use this prefix; changing it makes parse_link refuse links that
// were already handed out.
constexpr std::string_view kLinkPrefix = "orlind://g2/";

// The text is the prefix, the group id in hex, '#', and the base64url form of the invite key
// followed by the owner key. Two 32-byte keys make 64 bytes, or 86 characters without padding.
// Lengths are not checked here, but parse_link accepts nothing other than 16 and 64 bytes. The
// result contains the invite key and must be handled as a secret.
std::string compose_link(std::string_view group_id, crypto::ByteView invite_key,
                         std::string_view owner_key) {
  crypto::SecretBytes key(invite_key);
  key.append(util::as_bytes(owner_key));
  std::string text(kLinkPrefix);
  text += hex_of(std::string(group_id));
  text += '#';
  text += util::to_base64url(key.view());
  return text;
}

// Reverses compose_link, after trimming white space around the text. Every mismatch gives nullopt
// without a reason: a wrong prefix, a missing '#', a group id that is not 16 bytes, or key data
// that does not decode to 64 bytes.
std::optional<GroupLink> parse_link(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  // A non-space character is known to exist here, so the last one is found too. For " ab " the
  // first is at 1 and the last at 2, which gives length 2.
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  if (!text.starts_with(kLinkPrefix)) return std::nullopt;
  text.remove_prefix(kLinkPrefix.size());
  const auto hash = text.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  // The "g:" turns the hex part into a chat id, so that the same parser decodes ids from links and
  // from chats.
  auto group_id = proto::parse_group_chat_id("g:" + std::string(text.substr(0, hash)));
  if (!group_id || group_id->size() != 16) return std::nullopt;
  auto decoded = util::from_base64url(text.substr(hash + 1));
  if (!decoded) return std::nullopt;
  crypto::SecretBytes key(crypto::ByteView(decoded->data(), decoded->size()));
  // The plain buffer is wiped as soon as its bytes are in SecretBytes and before the length test,
  // so the refusal below leaves no copy in it.
  crypto::wipe(*decoded);
  if (key.size() != 64) return std::nullopt;
  GroupLink link;
  link.group_id = std::move(*group_id);
  // The split follows the order in which compose_link joined the parts: 32 bytes of invite key,
  // then 32 bytes of owner key.
  link.invite_key = crypto::SecretBytes(key.view().subspan(0, 32));
  link.owner_key = std::string(key.as_text().substr(32));
  return link;
}

// An empty optional means there is no link to give, because no state is held or no 32-byte invite
// key is stored; errors are kept for failed loads.
std::expected<std::optional<std::string>, GroupError> link(Engine& engine, group_engine::Gv2& gv2,
                                                           const std::string& chat_id) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  ORLIND_TRY_MAP(GroupError::from, chain);
  if (chain->empty()) return std::optional<std::string>();
  std::expected<group_log::V2Keys, store::StoreError> keys;
  {
    auto db = engine.shared().db();
    keys = group_log::V2Keys::load(*db, chat_id);
  }
  ORLIND_TRY_MAP(GroupError::from, keys);
  if (keys->invite_key.size() != 32) return std::optional<std::string>();
  // The first state is used, not the newest, because the link carries the genesis owner's key,
  // which join stores as pinned_owner.
  const auto& genesis = chain->front().state;
  const std::string group_id =
      genesis.group_id().size() == 16 ? genesis.group_id() : std::string(16, '\0');
  return std::optional<std::string>(
      compose_link(group_id, keys->invite_key.view(), genesis.genesis_owner_ed25519()));
}

// Returns the chat id. The record and the invite key are saved before the service is asked, and
// the record is taken back when the service refuses. A chat that is already joined returns early
// without a request.
std::expected<std::string, GroupError> join(Engine& engine, group_engine::Gv2& gv2,
                                            std::string_view link_text) {
  auto parsed = parse_link(link_text);
  if (!parsed) return std::unexpected(GroupError::of(GroupErrorKind::invalid, "not a group link"));
  const std::string chat = proto::group_chat_id(parsed->group_id);
  const std::string own = engine.crypto().user_id();
  std::optional<group_engine::AgkRecord> agk;
  {
    auto db = engine.shared().db();
    auto record = groups_v2::V2Record::load(*db, chat);
    ORLIND_TRY_MAP(GroupError::from, record);
    // A record marked as left does not count as a membership, so the same link can be used to come
    // back.
    if (*record && !(*record)->left) return chat;
    auto loaded = group_engine::load_agk(*db);
    ORLIND_TRY_MAP(GroupError::from, loaded);
    agk = std::move(*loaded);
  }
  // The public half of this key goes into the proof, so joining cannot start without it. Nothing
  // has been written yet, and the caller can simply try again later.
  if (!agk)
    return std::unexpected(
        GroupError::of(GroupErrorKind::not_ready, "the account group key is not ready yet"));
  auto secret = group_engine::agk_secret_of(*agk);
  if (!secret)
    return std::unexpected(GroupError::of(GroupErrorKind::not_ready, secret.error().display()));
  const std::string agk_public = group_keys::x25519_public(secret->secret());
  // Copies of the link's secret and what is derived from it go once the job ends.
  struct Wiped {
    std::string text;
    ~Wiped() { crypto::wipe(text); }
  };
  const Wiped invite{std::string(parsed->invite_key.as_text())};
  // The request carries a token and a proof derived from the invite key, not the key itself. The
  // proof also takes in the user id and the account group key's public half, so it differs from
  // one user to the next.
  const crypto::Key32 token_key = group_log::hkdf_invite(invite.text, "join");
  // The length is given explicitly because key bytes may contain zeros, at which a plain C string
  // would end.
  const Wiped token{std::string(reinterpret_cast<const char*>(token_key.data()), 32)};
  const Wiped proof{group_log::join_proof(invite.text, own, agk_public)};

  // A new record is built instead of reusing the loaded one, so nothing from a membership that was
  // left is carried over.
  groups_v2::V2Record record;
  record.group_id = parsed->group_id;
  record.link_reader = true;
  record.pinned_owner = parsed->owner_key;
  group_log::V2Keys keys;
  keys.invite_key = parsed->invite_key;
  {
    auto db = engine.shared().db();
    ORLIND_TRY_MAP(GroupError::from, record.save(*db, chat));
    ORLIND_TRY_MAP(GroupError::from, keys.save(*db, chat));
  }
  // Chains and rosters cached for this chat may come from an earlier membership and would not fit
  // the new record.
  gv2.chains.erase(chat);
  gv2.rosters.erase(chat);

  v1::ClientFrame frame;
  auto* body = frame.mutable_group_join();
  body->set_group_id(parsed->group_id);
  body->set_token(token.text);
  body->set_proof(proof.text);
  auto answer = engine.request_inner(std::move(frame));
  if (answer && answer->has_group_control_ok()) {
    gv2.mark_due(chat);
    return chat;
  }
  // Not admitted: the record goes, so that the next join with the link asks again instead
  // of taking the unadmitted record for a membership.
  if (!answer || answer->has_error()) {
    {
      auto db = engine.shared().db();
      (void)store::groups(*db).remove(groups_v2::V2Record::name(chat));
    }
    // Cleared a second time, since anything cached after the first erase would rest on the record
    // just removed.
    gv2.chains.erase(chat);
    gv2.rosters.erase(chat);
    // A failed request leaves here with its own error, so the next line can rely on an answer that
    // holds an error frame.
    ORLIND_TRY_MAP(GroupError::from, answer);
    return std::unexpected(GroupError::of(GroupErrorKind::refused, answer->error().message()));
  }
  return std::unexpected(GroupError::of(GroupErrorKind::unexpected_reply, "unexpected reply"));
}

// Posts the switches as part of the group state, then queues a policy control for the service.
// Current settings are the starting point, so those the switches do not cover, such as the message
// timer, stay as they are.
std::expected<void, GroupError> set_switches(Engine& engine, group_engine::Gv2& gv2,
                                             const std::string& chat_id,
                                             const GroupSwitches& switches) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  ORLIND_TRY_MAP(GroupError::from, chain);
  // A state without settings starts from the defaults a new group has.
  v1::GroupSettings settings;
  settings.set_only_admins_can_edit(true);
  if (!chain->empty() && chain->back().state.has_settings())
    settings = chain->back().state.settings();
  settings.set_comments_on(switches.comments_on);
  settings.set_sign_posts(switches.sign_posts);
  settings.set_views_on(switches.views_on);
  settings.set_history_for_new(switches.history_for_new);
  settings.set_slow_mode_s(switches.slow_mode_s);
  std::vector<groups_v2::StateEdit> edits{groups_v2::edit::SetSettings{settings}};
  auto next = group_engine::propose_and_post(engine, gv2, chat_id, std::move(edits), false);
  ORLIND_TRY_MAP(GroupError::from, next);
  // Built only after the state was accepted, so a failed proposal queues no policy. It repeats
  // just the comment switch and the slow mode; signing, views and history for new members are set
  // in the state alone.
  v1::GroupControl control;
  control.set_group_id(next->state.group_id());
  auto* policy = control.mutable_group_set_policy();
  // The mode comes from the state just posted: a channel gets posting 2, any other group 1.
  policy->set_posting(next->state.mode() == groups_v2::kModeChannel ? 2 : 1);
  policy->set_comments(switches.comments_on);
  policy->set_slow_mode_s(switches.slow_mode_s);
  policy->set_retention_days(0);
  std::vector<group_log::Job> jobs{group_log::Job::control(proto::encode(control))};
  if (auto r = queue_jobs(engine, chat_id, std::move(jobs), [](groups_v2::V2Record&) {}); !r)
    return r;
  gv2.round_due = true;
  return {};
}

// Changes one field of the current settings and posts them whole, so the switches set by
// set_switches survive. Unlike there, no control job is queued.
std::expected<void, GroupError> set_timer(Engine& engine, group_engine::Gv2& gv2,
                                          const std::string& chat_id, std::uint32_t expires_in_s) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  ORLIND_TRY_MAP(GroupError::from, chain);
  v1::GroupSettings settings;
  settings.set_only_admins_can_edit(true);
  if (!chain->empty() && chain->back().state.has_settings())
    settings = chain->back().state.settings();
  // An unchanged timer posts no new state. Where no settings exist the field reads 0, so asking
  // for 0 does nothing.
  if (settings.expires_in_s() == expires_in_s) return {};
  settings.set_expires_in_s(expires_in_s);
  std::vector<groups_v2::StateEdit> edits{groups_v2::edit::SetSettings{settings}};
  auto next = group_engine::propose_and_post(engine, gv2, chat_id, std::move(edits), false);
  ORLIND_TRY_MAP(GroupError::from, next);
  gv2.round_due = true;
  return {};
}

// The edit carries exactly the topics passed in, in their order, so callers hand over the full
// list they want and not just the changed ones.
std::expected<void, GroupError> set_topics(Engine& engine, group_engine::Gv2& gv2,
                                           const std::string& chat_id, bool on,
                                           const std::vector<GroupTopicV2>& topics) {
  std::vector<v1::GroupTopic> list;
  for (const auto& t : topics) {
    v1::GroupTopic topic;
    std::optional<std::string> id;
    // Ids arrive as the 32 hex digits that info gives out. Such an id is kept as its 16 bytes;
    // anything else, such as the empty id of a new topic, gets a fresh UUID, so a malformed id
    // creates a topic instead of failing.
    if (t.topic_id.size() == 32) id = group_log::topic_bytes(t.topic_id);
    if (!id || id->size() != 16) {
      const auto uuid = util::Uuid::v7(engine.shared().now_ms());
      const auto& fresh = uuid.bytes();
      id = std::string(fresh.begin(), fresh.end());
    }
    topic.set_topic_id(*id);
    topic.set_title(t.title);
    topic.set_icon_emoji(t.icon_emoji);
    topic.set_locked(t.locked);
    topic.set_closed(t.closed);
    topic.set_hidden(false);
    list.push_back(std::move(topic));
  }
  std::vector<groups_v2::StateEdit> edits{groups_v2::edit::SetTopics{std::move(list), on}};
  auto next = group_engine::propose_and_post(engine, gv2, chat_id, std::move(edits), false);
  ORLIND_TRY_MAP(GroupError::from, next);
  gv2.round_due = true;
  return {};
}

// Needs no chat id, because the post's reference names the chat. With no reaction given, the post
// goes out without a reaction tag and the record notes the same. One store handle covers
// everything from the lookup to the save, as no request is made in between.
std::expected<void, GroupError> react(Engine& engine, group_engine::Gv2& gv2,
                                      const std::string& post_id,
                                      const std::optional<std::string>& reaction) {
  auto db = engine.shared().db();
  auto ref = group_log::post_ref(*db, post_id);
  ORLIND_TRY_MAP(GroupError::from, ref);
  if (!*ref) return std::unexpected(GroupError::of(GroupErrorKind::invalid, "not a group post"));
  const std::string chat = (*ref)->chat;
  auto keys = group_log::V2Keys::load(*db, chat);
  ORLIND_TRY_MAP(GroupError::from, keys);
  // Uses the key of the post's own epoch, as counters does. With another epoch's key the reaction
  // would carry a thread tag that counters does not ask for.
  auto epoch = keys->epochs.find((*ref)->epoch);
  if (epoch == keys->epochs.end() || epoch->second.tag.size() != 32)
    return std::unexpected(
        GroupError::of(GroupErrorKind::not_ready, "no tag key (read-only link)"));
  // Only a view into `keys`, which therefore has to stay alive until the tags below are computed.
  const std::string_view tag_key = epoch->second.tag.as_text();
  std::string thread_id;
  if (auto uuid = util::Uuid::parse(post_id))
    thread_id.assign(uuid->bytes().begin(), uuid->bytes().end());
  auto group_id = proto::parse_group_chat_id(chat);
  if (!group_id || group_id->size() != 16)
    return std::unexpected(GroupError::of(GroupErrorKind::invalid, "chat"));
  v1::GroupPost post;
  post.set_group_id(*group_id);
  post.set_epoch((*ref)->epoch);
  post.set_kind(v1::ReactionTag);
  post.set_thread_tag(group_keys::thread_tag(tag_key, thread_id));
  // Each call makes its own envelope id, so sending the same reaction twice gives two distinct
  // posts.
  const auto envelope_uuid = util::Uuid::v7(engine.shared().now_ms());
  const auto& envelope = envelope_uuid.bytes();
  post.set_envelope_id(std::string(envelope.begin(), envelope.end()));
  if (reaction) post.set_reaction_tag(group_keys::reaction_tag(tag_key, thread_id, *reaction));
  auto record = groups_v2::V2Record::load(*db, chat);
  ORLIND_TRY_MAP(GroupError::from, record);
  if (!*record) return std::unexpected(GroupError::unknown_group());
  (*record)->new_jobs.push_back(group_log::Job::post(proto::encode(post)));
  (*record)->note_own_reaction(post_id, reaction);
  // The job and the note of the own reaction are stored in one save, so counters can show the
  // reaction while the job is still waiting.
  ORLIND_TRY_MAP(GroupError::from, (*record)->save(*db, chat));
  gv2.round_due = true;
  return {};
}

std::expected<void, GroupError> add_members(Engine& engine, group_engine::Gv2& gv2,
                                            const std::string& chat_id,
                                            const std::vector<std::string>& users) {
  // The engine's admission passes over a chat it holds no state of; a caller asking to add
  // members there must hear that the group is unknown rather than that they were added.
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  ORLIND_TRY_MAP(GroupError::from, chain);
  if (chain->empty()) return std::unexpected(GroupError::unknown_group());
  // The work of adding is left to admit; no job is queued here, and a failure returns before a
  // round is asked for.
  ORLIND_TRY_MAP(GroupError::from, group_engine::admit(engine, gv2, chat_id, users));
  gv2.round_due = true;
  return {};
}

// First posts a state that revokes the users, then queues the control and roster jobs that follow
// from it, and last refreshes the mirror. The order matters because the jobs need the epoch of the
// new state.
std::expected<void, GroupError> remove_members(Engine& engine, group_engine::Gv2& gv2,
                                               const std::string& chat_id,
                                               const std::vector<std::string>& users) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  ORLIND_TRY_MAP(GroupError::from, chain);
  if (chain->empty()) return std::unexpected(GroupError::unknown_group());
  std::vector<groups_v2::StateEdit> edits{groups_v2::edit::RevokeUsers{users}};
  // A state may not list a user both as an admin and as removed, so a removed admin loses the
  // right in the same state. The owner stays listed: removing the owner is refused as before.
  const auto& state = chain->back().state;
  auto kept = admin_entries(state, [&](const v1::GroupAdmin& a) {
    return !a.owner() && std::ranges::find(users, a.user_id()) != users.end();
  });
  // The admin list is sent only when it shrinks. Of three admins, removing one leaves two and adds
  // the edit; removing an ordinary member leaves three and does not.
  if (kept.size() != static_cast<std::size_t>(state.admins_size()))
    edits.emplace_back(groups_v2::edit::SetAdmins{std::move(kept)});
  auto next = group_engine::propose_and_post(engine, gv2, chat_id, std::move(edits), true);
  ORLIND_TRY_MAP(GroupError::from, next);
  // A channel records the removal in the admin log only, any other group in both logs. Removing
  // two users thus makes two changes in a channel and four elsewhere.
  const bool channel = next->state.mode() == groups_v2::kModeChannel;
  std::vector<group_engine::RosterChange> changes;
  for (const auto& u : users) {
    changes.push_back(roster_change(true, groups_v2::kRosterRemove, u));
    // The epoch is read from the state just posted, not from the one the edits were based on.
    changes.back().body.set_removed_at_epoch(next->state.epoch());
    if (channel) continue;
    changes.push_back(roster_change(false, groups_v2::kRosterRemove, u));
    changes.back().body.set_removed_at_epoch(next->state.epoch());
  }
  auto roster = group_engine::roster_jobs(engine, gv2, chat_id, *next, std::move(changes));
  ORLIND_TRY_MAP(GroupError::from, roster);
  // The control naming the removed users is queued ahead of the roster jobs.
  std::vector<group_log::Job> jobs{members_job(next->state.group_id(), users)};
  for (auto& j : *roster) jobs.push_back(std::move(j));
  if (auto r = queue_jobs(engine, chat_id, std::move(jobs), [](groups_v2::V2Record&) {}); !r)
    return r;
  return finish(engine, gv2, chat_id);
}

// Gives or takes the admin right in three steps: a new state with the changed admin list, matching
// roster entries, and, when the owner acts, a new list of controllers. Every check comes before
// the state is posted, so a refused call changes nothing in the group.
std::expected<void, GroupError> set_admin(Engine& engine, group_engine::Gv2& gv2,
                                          const std::string& chat_id, const std::string& user,
                                          bool admin, const DeviceKeys& device_keys) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  ORLIND_TRY_MAP(GroupError::from, chain);
  if (chain->empty()) return std::unexpected(GroupError::unknown_group());
  const groups_v2::GroupV2State& head = chain->back();
  const std::string own = engine.crypto().user_id();
  const bool owner = head.state.owner_user_id() == own;
  // Someone who is not the owner may do one thing only, which is to give up their own admin right.
  // An admin passing their own id with admin false gets through; with admin true, or with another
  // user's id, the call is refused.
  if (!owner && !(!admin && user == own && own_admin(head.state, own)))
    return std::unexpected(
        GroupError::of(GroupErrorKind::not_allowed, "only the owner changes admins"));
  if (user == head.state.owner_user_id())
    return std::unexpected(GroupError::of(GroupErrorKind::not_allowed, "the owner stays an admin"));
  // Nothing is posted when the user already has the wanted standing. The test follows the
  // permission checks, so a caller without the right is refused even if nothing would change.
  if (own_admin(head.state, user) == admin) return {};

  std::optional<groups_v2::V2Record> record;
  {
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat_id);
    ORLIND_TRY_MAP(GroupError::from, loaded);
    record = loaded->value_or(groups_v2::V2Record{});
  }
  auto [admin_roster, member_roster] = group_engine::rosters(gv2, *record, *chain);
  // When the right is given the filter drops nobody and the user is appended below; when it is
  // taken away only that user is left out.
  auto admins = admin_entries(
      head.state, [&](const v1::GroupAdmin& a) { return !admin && a.user_id() == user; });
  if (admin) {
    // Membership is looked up in the admin roster for channels and other groups alike. A
    // revocation in either the roster or the state is enough to refuse.
    const auto* entry = groups_v2::Roster::entry(admin_roster.entries, user);
    if (!entry || entry->revoked || groups_v2::is_revoked(head.state.revoked_user_ids(), user))
      return std::unexpected(GroupError::of(GroupErrorKind::not_member, "not a member"));
    // The callback may be unset. That case and an empty key list end in the same error, because an
    // admin entry has to name the user's devices.
    if (!device_keys)
      return std::unexpected(GroupError::of(GroupErrorKind::devices, "no devices of that account"));
    auto keys = device_keys(engine, user);
    ORLIND_TRY(keys);
    if (keys->empty())
      return std::unexpected(GroupError::of(GroupErrorKind::devices, "no devices of that account"));
    groups_v2::edit::AdminEntry e;
    e.user_id = user;
    e.device_keys = std::move(*keys);
    admins.push_back(std::move(e));
  }
  std::vector<groups_v2::StateEdit> edits{groups_v2::edit::SetAdmins{std::move(admins)}};
  // The last argument is true when a right is taken away, as in remove_members, and false when one
  // is given.
  auto next = group_engine::propose_and_post(engine, gv2, chat_id, std::move(edits), !admin);
  ORLIND_TRY_MAP(GroupError::from, next);

  const bool channel = next->state.mode() == groups_v2::kModeChannel;
  std::vector<group_engine::RosterChange> changes;
  changes.push_back(roster_change(true, groups_v2::kRosterSetAdmin, user));
  changes.back().body.set_admin(admin);
  // In a channel info lists members through Roster::visible on the admin entries, so a new admin
  // is also set visible there.
  if (channel && admin) {
    changes.push_back(roster_change(true, groups_v2::kRosterSetVisibility, user));
    changes.back().body.set_visibility(groups_v2::kVisible);
  }
  // Outside channels the member log holds the admin flag too and must change with the admin log.
  // Two changes result for such a group either way, while a channel gets two on promotion and one
  // on demotion.
  if (!channel) {
    changes.push_back(roster_change(false, groups_v2::kRosterSetAdmin, user));
    changes.back().body.set_admin(admin);
  }
  auto roster = group_engine::roster_jobs(engine, gv2, chat_id, *next, std::move(changes));
  ORLIND_TRY_MAP(GroupError::from, roster);
  std::vector<group_log::Job> jobs;
  // The controllers are sent as the full list from the new state, and by the owner only. An admin
  // stepping down queues just the roster jobs.
  if (owner) {
    v1::GroupControl control;
    control.set_group_id(next->state.group_id());
    auto* set = control.mutable_group_set_controllers();
    for (const auto& a : next->state.admins()) set->add_user_ids(a.user_id());
    jobs.push_back(group_log::Job::control(proto::encode(control)));
  }
  for (auto& j : *roster) jobs.push_back(std::move(j));
  // The user's entry in `wrapped` goes in the same save that queues the jobs, so the stored record
  // does not show one without the other. Erasing an absent entry does nothing.
  if (auto r = queue_jobs(engine, chat_id, std::move(jobs),
                          [&](groups_v2::V2Record& r) { r.wrapped.erase(user); });
      !r)
    return r;
  return finish(engine, gv2, chat_id);
}

// Gathers a summary from the stored record, the state chain and the rosters, and queues nothing.
// Without a record the result is empty; with a record but no state, only the fields that need no
// state are filled in.
std::expected<std::optional<GroupV2Info>, GroupError> info(Engine& engine, group_engine::Gv2& gv2,
                                                           const std::string& chat_id) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  ORLIND_TRY_MAP(GroupError::from, chain);
  std::optional<groups_v2::V2Record> record;
  {
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat_id);
    ORLIND_TRY_MAP(GroupError::from, loaded);
    record = std::move(*loaded);
  }
  if (!record) return std::optional<GroupV2Info>();
  const std::string own = engine.crypto().user_id();
  auto [admins, members] = group_engine::rosters(gv2, *record, *chain);

  GroupV2Info out;
  out.chat_id = chat_id;
  const v1::GroupStateV2* tip = chain->empty() ? nullptr : &chain->back().state;
  if (tip) {
    out.channel = tip->mode() == groups_v2::kModeChannel;
    out.name = tip->name();
    out.am_admin = own_admin(*tip, own);
  }
  // A channel lists only its visible admins, any other group its visible members; revoked entries
  // are left out of both.
  for (const RosterEntry& e : Roster::visible(out.channel ? admins.entries : members.entries)) {
    if (e.revoked || (out.channel && !e.admin)) continue;
    out.members.push_back(e.user_id);
  }
  const auto a =
      std::ranges::count_if(admins.entries, [](const RosterEntry& e) { return !e.revoked; });
  // The count is the largest of the unrevoked admin roster entries, the visible member entries and
  // 1. Five and three give 5, and two empty rosters still give 1.
  const auto b = Roster::visible(members.entries).size();
  out.member_count =
      static_cast<std::uint32_t>(std::max<std::size_t>({static_cast<std::size_t>(a), b, 1}));
  out.pending_consent = record->consent_version != 0;
  out.fork = record->fork;
  out.link_reader = record->link_reader;
  out.left = record->left;
  // From here on every field needs a state, so without one they keep their defaults.
  if (!tip) return out;

  if (tip->has_settings()) {
    out.comments_on = tip->settings().comments_on();
    out.sign_posts = tip->settings().sign_posts();
    out.views_on = tip->settings().views_on();
    out.history_for_new = tip->settings().history_for_new();
    out.slow_mode_s = tip->settings().slow_mode_s();
  }
  out.topics_on = tip->topics_on();
  // Topic ids go out as hex, the form in which set_topics takes them back to keep a topic's
  // identity.
  for (const auto& t : tip->topics())
    out.topics.push_back({hex_of(t.topic_id()), t.title(), t.icon_emoji(), t.locked(), t.closed()});
  out.epoch = tip->epoch();
  out.invite_open = tip->invite_open();
  out.owner_user_id = tip->owner_user_id();
  for (const auto& admin : tip->admins()) out.admin_ids.push_back(admin.user_id());

  const auto& ed = engine.crypto().ed25519_key().bytes;
  const std::string own_key(ed.begin(), ed.end());
  // An admin device still has work while the record's wrapped_epoch differs from the state's epoch
  // or users are left in `unwrapped`. The group is then reported as busy without looking at the
  // job queue.
  if (chain->back().is_admin_device(own, own_key) &&
      (tip->epoch() != record->wrapped_epoch || !record->unwrapped.empty())) {
    out.idle = false;
    return out;
  }
  auto db = engine.shared().db();
  auto ends = group_log::queue_ends(*db, chat_id);
  ORLIND_TRY_MAP(GroupError::from, ends);
  // Idle means the first end has caught up with the second: 9 and 9 is idle, 7 and 9 is not.
  out.idle = ends->first >= ends->second;
  return out;
}

// The name is part of the group state alone, so no control or roster job follows. There is no
// check for an unknown chat here; whatever propose_and_post reports is passed on.
std::expected<void, GroupError> rename(Engine& engine, group_engine::Gv2& gv2,
                                       const std::string& chat_id, const std::string& name) {
  std::vector<groups_v2::StateEdit> edits{groups_v2::edit::SetName{name}};
  auto posted = group_engine::propose_and_post(engine, gv2, chat_id, std::move(edits), false);
  ORLIND_TRY_MAP(GroupError::from, posted);
  gv2.round_due = true;
  return {};
}

// Makes the callback that set_admin uses to learn a user's device keys. It holds the layer weakly,
// so keeping the callback does not keep the layer alive. If the layer is gone the list is empty,
// which set_admin reports as an account without devices.
DeviceKeys device_keys_from(std::weak_ptr<devices::DeviceLayer> layer) {
  return [layer = std::move(layer)](
             Engine& engine,
             const std::string& user) -> std::expected<std::vector<std::string>, GroupError> {
    auto held = layer.lock();
    if (!held) return std::vector<std::string>{};
    auto sync = held->sync(engine);
    // Marking the user stale has to come before the sync, so that the device list is fetched anew
    // and not taken as current. Failure of either step ends the call, and no keys from an older
    // list are returned.
    if (auto r = sync.mark_stale(user); !r)
      return std::unexpected(GroupError::of(GroupErrorKind::devices, r.error().text()));
    if (auto r = sync.sync_devices(user, false); !r)
      return std::unexpected(GroupError::of(GroupErrorKind::devices, r.error().text()));
    // Read only after the sync, so the keys come from the refreshed device list.
    auto record = sync.user(user);
    if (!record)
      return std::unexpected(GroupError::of(GroupErrorKind::devices, record.error().text()));
    return group_engine::device_keys_of((*record)->devices);
  };
}

}  // namespace orlind::messenger::group_v2_ops
