/*
 * Builds everything a new group starts from in memory, then writes it to the store and leaves the
 * sending to queued jobs. One device key runs through it all: it signs the first state, is named
 * there as owner, admin device and actor, and is pinned in the group record. The order matters:
 * the signed state is checked before any request or save, the records are saved before the calls
 * that get only the chat id, and the jobs are stored before the avatar edit and the admissions. An
 * upgrade differs in sending its create request at once and waiting for the answer.
 */
#include "messenger/pipelines/group_engine/creation.h"

#include <algorithm>
#include <utility>

#include "crypto/ed25519.h"
#include "crypto/random.h"
#include "crypto/secret_bytes.h"
#include "frames.pb.h"
#include "group_control.pb.h"
#include "labels/labels.h"
#include "messenger/base/event.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/admission.h"
#include "messenger/pipelines/group_engine/mirror.h"
#include "messenger/pipelines/group_engine/roster_jobs.h"
#include "messenger/pipelines/group_engine/state_post.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/group_links.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/roster.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

using groups_v2::V2Record;

// Copies by length, so zero bytes inside a random id survive.
std::string text_of(const crypto::Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The flag sets both the change's own marker and the log named in its body, so the two cannot
// disagree. The admin mark is set in either log, so the creator's member entry carries it too.
RosterChange creator_entry(bool admins, const std::string& me) {
  RosterChange c;
  c.admins = admins;
  c.body.set_log(static_cast<std::int32_t>(admins ? groups_v2::RosterLog::Admin
                                                  : groups_v2::RosterLog::Member));
  c.body.set_op(groups_v2::kRosterAdd);
  c.body.set_user_id(me);
  c.body.set_visibility(groups_v2::kVisible);
  c.body.set_admin(true);
  return c;
}

// Fills the first state from its arguments alone. Version 1 and epoch 1 are fixed here, and the
// caller must make the commitment for epoch 1 and file the keys under 1 to match.
v1::GroupStateV2 genesis(const CreateRequest& req, const std::string& group_id,
                         const std::string& me, std::uint32_t device_id,
                         const std::string& device_key, const std::string& commitment,
                         const std::string& channel_key, std::int64_t now_ms) {
  v1::GroupStateV2 s;
  s.set_group_id(group_id);
  s.set_version(1);
  s.set_genesis_owner_ed25519(device_key);
  s.set_name(req.name);
  s.set_mode(req.channel ? groups_v2::kModeChannel : groups_v2::kModeGroup);
  s.set_owner_user_id(me);
  auto* admin = s.add_admins();
  admin->set_user_id(me);
  admin->set_owner(true);
  admin->add_device_ed25519(device_key);
  admin->set_since_version(1);
  auto* settings = s.mutable_settings();
  settings->set_only_admins_can_edit(true);
  settings->set_sign_posts(false);
  settings->set_comments_on(true);
  // Follows the mode: a channel starts with both of these on, a group with both off.
  settings->set_history_for_new(req.channel);
  settings->set_views_on(req.channel);
  s.set_invite_open(req.invite_open);
  s.set_epoch(1);
  s.set_epoch_commitment(commitment);
  if (req.channel) s.set_csk_ed25519(channel_key);
  s.set_actor_user_id(me);
  s.set_actor_device_id(device_id);
  s.set_actor_ed25519(device_key);
  s.set_changed_at_ms(now_ms);
  s.add_changes()->set_kind(req.upgrade ? groups_v2::kUpgraded : groups_v2::kCreated);
  return s;
}

}  // namespace

std::vector<std::string> other_members(const std::vector<std::string>& members,
                                       const std::string& own_user_id) {
  std::vector<std::string> out;
  // For own user "me", {a, me, b, a} gives {a, b, a}, and {me} gives an empty list, for which the
  // caller skips admission.
  for (const auto& m : members)
    if (m != own_user_id) out.push_back(m);
  return out;
}

std::expected<std::string, GroupError> gv2_create(Engine& engine, Gv2& gv2, CreateRequest req) {
  const std::string me = engine.shared().config().user_id;
  const std::uint32_t device_id = engine.shared().config().device_id;
  const auto& ed = engine.crypto().ed25519_key().bytes;
  const std::string device_key(ed.begin(), ed.end());
  const std::string group_id = text_of(crypto::random_bytes(16));
  const std::string chat = proto::group_chat_id(group_id);

  group_log::EpochKeys first;
  first.k_e = crypto::random_secret(32);
  first.tag = crypto::random_secret(32);
  first.wrap_eph = crypto::random_secret(32);
  std::string channel_key;
  // Only a channel has a signing seed and a history key in its first epoch. The seed stays in the
  // key record; the state carries just the public key, which remains empty for a group.
  if (req.channel) {
    first.csk_seed = crypto::random_secret(32);
    first.hk = crypto::random_secret(32);
    auto pair = crypto::Ed25519KeyPair::from_seed(first.csk_seed.view());
    if (!pair) return std::unexpected(GroupError::of(GroupErrorKind::engine, "channel key"));
    channel_key.assign(pair->public_key().begin(), pair->public_key().end());
  }
  group_log::V2Keys keys;
  keys.state_key = crypto::random_secret(32);
  keys.roster_key = crypto::random_secret(32);
  keys.admin_key = crypto::random_secret(32);
  if (req.invite_open) keys.invite_key = crypto::random_secret(32);
  // Must come before the move below, which takes the epoch key out of this local.
  const std::string commitment = group_keys::epoch_commitment(first.k_e.as_text(), group_id, 1);
  keys.epochs.emplace(1, std::move(first));

  v1::PublicGroupState signed_genesis;
  // The signature covers these exact encoded bytes, and they are what is kept and posted. Encoding
  // the state again could give different bytes, since protobuf promises no canonical form.
  signed_genesis.set_signed_state(
      proto::encode(genesis(req, group_id, me, device_id, device_key, commitment, channel_key,
                            engine.shared().now_ms())));
  signed_genesis.set_signature(groups_v2::sign_with(engine.sign_fn(), labels::group_state_label,
                                                    signed_genesis.signed_state()));
  // The verified form is also what the later steps take, so a state that fails its own check stops
  // here, with nothing sent or stored.
  auto verified = groups_v2::verify_genesis(signed_genesis, device_key);
  if (!verified)
    return std::unexpected(GroupError::of(GroupErrorKind::engine, verified.error().display()));

  v1::GroupControl create;
  create.set_group_id(group_id);
  auto* op = create.mutable_group_create();
  op->set_genesis_owner_ed25519(device_key);
  op->set_signature(groups_v2::sign_with(engine.sign_fn(), labels::group_create_label, group_id));
  op->set_retention_days(0);

  if (req.upgrade) {
    v1::ClientFrame frame;
    *frame.mutable_group_control() = create;
    // A failed request and a refusal by the service are separate outcomes: the first is mapped
    // from the call's error, the second arrives as an answer holding an error. No store lock is
    // held while waiting.
    auto answer = engine.request_inner(std::move(frame));
    ORLIND_TRY_MAP(GroupError::from, answer);
    if (answer->has_error())
      return std::unexpected(
          GroupError::of(GroupErrorKind::refused,
                         "the server did not create the group: " + answer->error().message()));
  }

  {
    // Scoped so that the store lock is released before the state is kept. Errors after these saves
    // return without undoing them.
    V2Record record;
    record.group_id = group_id;
    record.pinned_owner = device_key;
    for (const auto& m : req.members) record.admitted[m] = 1;
    auto db = engine.shared().db();
    ORLIND_TRY_MAP(GroupError::from, record.save(*db, chat));
    ORLIND_TRY_MAP(GroupError::from, keys.save(*db, chat));
  }
  ORLIND_TRY_MAP(GroupError::from, keep_state(engine, gv2, chat, signed_genesis, *verified));

  std::vector<group_log::Job> jobs;
  // An upgrade has already sent this request above. Otherwise it heads the list, before the jobs
  // that refer to the group.
  if (!req.upgrade) jobs.push_back(group_log::Job::control(proto::encode(create)));
  if (req.channel) {
    v1::GroupControl policy;
    policy.set_group_id(group_id);
    auto* p = policy.mutable_group_set_policy();
    p->set_posting(2);
    // Agrees with the comments setting in the first state; change both together.
    p->set_comments(true);
    jobs.push_back(group_log::Job::control(proto::encode(policy)));
  }
  if (req.invite_open && keys.invite_key.size() == 32) {
    v1::GroupControl token;
    token.set_group_id(group_id);
    auto* t = token.mutable_group_join_token();
    // The job carries a hash made from the invite key, not the key itself.
    t->set_token_hash(group_log::join_token_hash(keys.invite_key.as_text()));
    t->set_open(true);
    jobs.push_back(group_log::Job::control(proto::encode(token)));
  }
  // The keys are in the store by now and nothing below reads this copy, so the secrets are dropped
  // early.
  keys = {};
  auto post = state_job(engine, chat, signed_genesis);
  ORLIND_TRY_MAP(GroupError::from, post);
  jobs.push_back(std::move(*post));
  std::vector<RosterChange> own{creator_entry(true, me)};
  // A channel's creator is entered in the admin log alone, a group's in both logs.
  if (!req.channel) own.push_back(creator_entry(false, me));
  auto roster = roster_jobs(engine, gv2, chat, *verified, std::move(own));
  ORLIND_TRY_MAP(GroupError::from, roster);
  for (auto& j : *roster) jobs.push_back(std::move(j));

  {
    auto db = engine.shared().db();
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY_MAP(GroupError::from, loaded);
    // Loaded again because the calls since the first save work on the same chat; writing back the
    // earlier copy could undo a change of theirs.
    V2Record record = loaded->value_or(V2Record{});
    record.new_jobs = std::move(jobs);
    ORLIND_TRY_MAP(GroupError::from, record.save(*db, chat));
  }

  // The first state has no avatar, so a non-empty one follows as an ordinary edit on top of it.
  if (req.avatar && !req.avatar->empty()) {
    std::vector<groups_v2::StateEdit> edits{groups_v2::edit::SetAvatar{std::move(*req.avatar)}};
    ORLIND_TRY_MAP(GroupError::from, propose_and_post(engine, gv2, chat, std::move(edits), false));
  }
  if (auto others = other_members(req.members, me); !others.empty())
    ORLIND_TRY_MAP(GroupError::from, admit(engine, gv2, chat, others));
  ORLIND_TRY_MAP(GroupError::from, refresh_mirror(engine, gv2, chat));
  gv2.mark_due(chat);
  // Announced last, so a listener that looks the group up finds its records and refreshed mirror
  // in place.
  engine.shared().emit(events::GroupChanged{chat});
  return chat;
}

}  // namespace orlind::messenger::group_engine
