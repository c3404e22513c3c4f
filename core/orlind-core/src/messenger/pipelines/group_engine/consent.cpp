/*
 * Switches a group between channel and group mode and handles the consent that hidden users give
 * or refuse when it becomes a group. The mode switch marks hidden users as awaiting consent; a
 * user's device signs one answer and queues it for the admins; an admin device checks that answer
 * and turns it into roster changes. Roster and control work is not sent here but added to the
 * record's new jobs, and the group state is marked due for a round. Records are loaded again under
 * the guard that saves them, because other calls run in between.
 */
#include "messenger/pipelines/group_engine/consent.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "content.pb.h"
#include "crypto/random.h"
#include "group_control.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/creation.h"
#include "messenger/pipelines/group_engine/mirror.h"
#include "messenger/pipelines/group_engine/roster_jobs.h"
#include "messenger/pipelines/group_engine/state_post.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/pipelines/groups/roster.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

using groups_v2::V2Record;

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

std::string own_device_key(Engine& engine) {
  const auto& ed = engine.crypto().ed25519_key().bytes;
  return std::string(ed.begin(), ed.end());
}

std::string group_id_of(const GroupV2State& s) {
  return s.state.group_id().size() == 16 ? s.state.group_id() : std::string(16, '\0');
}

// The flag picks the log in two places, the change itself and its signed body, and setting both
// here keeps them in agreement.
RosterChange change(bool admins, std::int32_t op, const std::string& user, std::int32_t visibility,
                    bool admin) {
  RosterChange c;
  c.admins = admins;
  c.body.set_log(static_cast<std::int32_t>(admins ? groups_v2::RosterLog::Admin
                                                  : groups_v2::RosterLog::Member));
  c.body.set_op(op);
  c.body.set_user_id(user);
  c.body.set_visibility(visibility);
  c.body.set_admin(admin);
  return c;
}

// Either list may be empty: a user who agrees is passed as voice, and a switch to group mode
// passes the admitted users as mute.
group_log::Job members_job(const std::string& group_id, const std::vector<std::string>& voice,
                           const std::vector<std::string>& mute) {
  v1::GroupControl control;
  control.set_group_id(group_id);
  auto* set = control.mutable_group_set_members();
  for (const auto& u : voice) set->add_voice_user_ids(u);
  for (const auto& u : mute) set->add_mute_user_ids(u);
  return group_log::Job::control(proto::encode(control));
}

}  // namespace

std::expected<void, GroupError> answer_consent(Engine& engine, Gv2& gv2, const std::string& chat,
                                               bool stay) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY_MAP(GroupError::from, chain);
  if (chain->empty()) return std::unexpected(GroupError::unknown_group());
  const GroupV2State& tip = chain->back();
  const std::string group_id = group_id_of(tip);
  const std::string device_key = own_device_key(engine);
  // The transaction can only report store errors, so these two flags carry out whether a record
  // existed and whether an answer was pending.
  bool answered = false;
  bool known = false;
  std::expected<void, store::StoreError> done;
  {
    auto db = engine.shared().db();
    // One transaction: the admins get one answer each or none, so a failed call leaves the
    // request pending and a new call signs afresh without doubling what was sent.
    done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto loaded = V2Record::load(s, chat);
      ORLIND_TRY(loaded);
      if (!*loaded) return {};
      known = true;
      V2Record& record = **loaded;
      // Zero means that no request is pending.
      if (record.consent_version == 0) return {};
      const auto nonce = crypto::random_bytes(16);
      v1::GroupConsent consent;
      consent.set_group_id(group_id);
      consent.set_switch_state_version(record.consent_version);
      consent.set_nonce(std::string(nonce.begin(), nonce.end()));
      consent.set_stay(stay);
      consent.set_device_ed25519(device_key);
      // Signed once, so each admin gets the same nonce and signature. The signed bytes cover the
      // group, the switch version, the nonce and the choice, which ties the answer to a single
      // switch.
      consent.set_signature(groups_v2::sign_with(
          engine.sign_fn(), {},
          groups_v2::consent_bytes(group_id, record.consent_version, consent.nonce(), stay)));
      for (const auto& admin : tip.state.admins()) {
        v1::Content content;
        *content.mutable_group_consent() = consent;
        ORLIND_TRY(store::outbox(s).insert(
            std::nullopt, outbound::outbox_item(admin.user_id(), content, false, false), false));
      }
      // With a pending version of 7, this leaves 7 as answered and 0 as pending, so a second call
      // finds nothing to answer.
      record.consent_answered = record.consent_version;
      record.consent_version = 0;
      if (!stay) {
        // A declined group counts as left at once on this device, and the decline is queued as a
        // job in the same save.
        record.left = true;
        v1::GroupControl leave;
        leave.set_group_id(tip.state.group_id());
        leave.mutable_group_decline();
        record.new_jobs.push_back(group_log::Job::control(proto::encode(leave)));
      }
      if (auto r = record.save(s, chat); !r) return r;
      answered = true;
      return {};
    });
  }
  // A store error is checked first, because the flags may already be set when the transaction
  // itself fails.
  ORLIND_TRY_MAP(GroupError::from, done);
  if (!known) return std::unexpected(GroupError::unknown_group());
  if (!answered)
    return std::unexpected(GroupError::of(GroupErrorKind::not_allowed, "nothing to answer"));
  // Reached only after the transaction has succeeded and the guard is released, so listeners hear
  // of a change that is already stored.
  engine.mark_outbox_due();
  gv2.round_due = true;
  engine.shared().emit(events::GroupChanged{chat});
  return {};
}

// An answer that fails a check is dropped with success; only failures of the store or of the
// engine calls reach the caller.
std::expected<void, EngineError> take_consent(Engine& engine, Gv2& gv2, const std::string& sender,
                                              const std::string& sender_key,
                                              const v1::GroupConsent& consent) {
  if (consent.group_id().size() != 16 || sender_key.size() != 32) return {};
  const std::string chat = proto::group_chat_id(consent.group_id());
  std::optional<V2Record> record;
  {
    auto db = engine.shared().db();
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    record = std::move(*loaded);
  }
  if (!record) return {};
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return {};
  const GroupV2State tip = chain->back();
  // The version comes from the verified chain, with the record's own value as fallback. If both
  // give 0 there was no switch to consent to, and the answer is dropped.
  const std::uint64_t switched = groups_v2::switch_version(*chain).value_or(record->switch_version);
  if (switched == 0 || tip.state.mode() == groups_v2::kModeChannel ||
      !tip.is_admin_device(engine.shared().config().user_id, own_device_key(engine)))
    return {};
  if (!gv2.steps.device_of) return {};
  // The signature is checked against the sender's key further down, so that key must first be
  // known as belonging to this sender.
  auto known = gv2.steps.device_of(
      engine, sender,
      std::span(reinterpret_cast<const std::uint8_t*>(sender_key.data()), sender_key.size()));
  ORLIND_TRY(known);
  if (!*known) return {};
  auto stay = groups_v2::verify_consent_for(consent, consent.group_id(), sender_key, switched);
  if (!stay) return {};
  if (groups_v2::is_revoked(tip.state.revoked_user_ids(), sender)) return {};

  const auto [admins, members] = rosters(gv2, *record, *chain);
  const auto* entry = Roster::entry(admins.entries, sender);
  if (!entry || entry->revoked) return {};
  const bool awaiting = entry->visibility == groups_v2::kAwaitingConsent;
  const bool shown = entry->visibility == groups_v2::kVisible;
  // A user awaiting consent may answer either way. One already shown can only repeat a yes, which
  // may still fill in a missing member entry; a refusal from a shown user has no effect here.
  if (!awaiting && !(*stay && shown)) return {};

  std::vector<RosterChange> changes;
  if (*stay) {
    // For a user awaiting consent and not yet a member, this gives two changes: shown in the admin
    // roster, then added to the member roster.
    if (!shown)
      changes.push_back(
          change(true, groups_v2::kRosterSetVisibility, sender, groups_v2::kVisible, false));
    if (!Roster::entry(members.entries, sender))
      changes.push_back(change(false, groups_v2::kRosterAdd, sender, groups_v2::kVisible, false));
    // Shown and listed already: an answer seen before, or one sent twice.
    if (changes.empty()) return {};
  } else {
    // Declining is leaving: the user goes from the admin roster, so no later epoch is
    // wrapped for it (its device told the service itself).
    changes.push_back(change(true, groups_v2::kRosterRemove, sender, entry->visibility, false));
  }
  auto jobs = roster_jobs(engine, gv2, chat, tip, std::move(changes));
  ORLIND_TRY(jobs);
  if (*stay) jobs->push_back(members_job(tip.state.group_id(), {sender}, {}));
  {
    auto db = engine.shared().db();
    // Building the jobs ran without the guard, so they are added to a fresh copy; saving the one
    // read at the start could undo what was stored since.
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    V2Record again = loaded->value_or(V2Record{});
    for (auto& j : *jobs) again.new_jobs.push_back(std::move(j));
    again.wrapped.erase(sender);
    ORLIND_TRY_MAP(store_error, again.save(*db, chat));
  }
  if (*stay)
    if (auto r = refresh_mirror(engine, gv2, chat); !r) return r;
  gv2.mark_due(chat);
  return {};
}

std::expected<void, GroupError> set_mode(Engine& engine, Gv2& gv2, const std::string& chat,
                                         bool channel) {
  // The new state is posted before any job is stored, so a failed post returns with the record's
  // jobs untouched by this function.
  auto next = propose_and_post(
      engine, gv2, chat,
      {groups_v2::edit::SetMode{channel ? groups_v2::kModeChannel : groups_v2::kModeGroup}}, true);
  ORLIND_TRY_MAP(GroupError::from, next);
  const GroupV2State state = std::move(*next);

  std::vector<group_log::Job> roster;
  if (!channel) {
    auto chain = group_engine::chain(engine.shared(), gv2, chat);
    ORLIND_TRY_MAP(GroupError::from, chain);
    V2Record record;
    {
      auto db = engine.shared().db();
      auto loaded = V2Record::load(*db, chat);
      ORLIND_TRY_MAP(GroupError::from, loaded);
      record = loaded->value_or(V2Record{});
    }
    const auto admins = rosters(gv2, record, *chain).first;
    std::vector<std::string> hidden;
    for (const auto& e : admins.entries)
      if (e.visibility == groups_v2::kHidden && !e.revoked && !e.admin) hidden.push_back(e.user_id);
    // Orders the changes by user id, so they do not depend on the order of the roster entries.
    std::sort(hidden.begin(), hidden.end());
    std::vector<RosterChange> changes;
    for (const auto& u : hidden)
      changes.push_back(
          change(true, groups_v2::kRosterSetVisibility, u, groups_v2::kAwaitingConsent, false));
    if (!changes.empty()) {
      auto jobs = roster_jobs(engine, gv2, chat, state, std::move(changes));
      ORLIND_TRY_MAP(GroupError::from, jobs);
      roster = std::move(*jobs);
    }
    // Lists the own user as an admin in the member roster too, even when there are no hidden users
    // to move.
    auto own = roster_jobs(engine, gv2, chat, state,
                           {change(false, groups_v2::kRosterAdd, engine.shared().config().user_id,
                                   groups_v2::kVisible, true)});
    ORLIND_TRY_MAP(GroupError::from, own);
    for (auto& j : *own) roster.push_back(std::move(j));
  }

  v1::GroupControl policy;
  policy.set_group_id(state.state.group_id());
  auto* p = policy.mutable_group_set_policy();
  // Posting is 2 for a channel and 1 for a group. A state without settings gives comments off and
  // a slow mode of 0.
  p->set_posting(channel ? 2 : 1);
  p->set_comments(state.state.has_settings() && state.state.settings().comments_on());
  p->set_slow_mode_s(state.state.has_settings() ? state.state.settings().slow_mode_s() : 0);
  p->set_retention_days(0);
  {
    auto db = engine.shared().db();
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY_MAP(GroupError::from, loaded);
    V2Record record = loaded->value_or(V2Record{});
    // The policy goes into the list ahead of the roster jobs, and the mute list comes last.
    record.new_jobs.push_back(group_log::Job::control(proto::encode(policy)));
    for (auto& j : roster) record.new_jobs.push_back(std::move(j));
    if (!channel && !record.admitted.empty()) {
      std::vector<std::string> mute;
      // Only the user ids are used: admitted entries for u1 at epoch 4 and u2 at epoch 5 give one
      // job that mutes both.
      for (const auto& [user, epoch] : record.admitted) mute.push_back(user);
      record.new_jobs.push_back(members_job(state.state.group_id(), {}, mute));
    }
    ORLIND_TRY_MAP(GroupError::from, record.save(*db, chat));
  }
  gv2.round_due = true;
  return {};
}

}  // namespace orlind::messenger::group_engine
