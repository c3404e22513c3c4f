/*
 * Turns a list of users into jobs for a group: an un-revoking state edit where one is needed,
 * roster entries, and a control message that adds the members. The newest state of the chain is
 * the base, and the edited state takes its place before rosters and epochs are read from it. The
 * jobs are gathered first and go into the group's record with one save, after which the mirror is
 * refreshed. A step that fails returns its error at once.
 */
#include "messenger/pipelines/group_engine/admission.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "group_control.pb.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/mirror.h"
#include "messenger/pipelines/group_engine/roster_jobs.h"
#include "messenger/pipelines/group_engine/state_post.h"
#include "messenger/pipelines/groups/roster.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/codec.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

std::expected<void, EngineError> admit(Engine& engine, Gv2& gv2, const std::string& chat,
                                       const std::vector<std::string>& users) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return {};
  GroupV2State tip = chain->back();

  // The search in the output list drops duplicates, so revoked users a, b, a give an edit for a,
  // b. The later loops over users don't do this.
  std::vector<std::string> unrevoke;
  for (const auto& u : users)
    if (groups_v2::is_revoked(tip.state.revoked_user_ids(), u) &&
        std::find(unrevoke.begin(), unrevoke.end(), u) == unrevoke.end())
      unrevoke.push_back(u);
  std::optional<group_log::Job> state_post;
  if (!unrevoke.empty()) {
    std::vector<groups_v2::StateEdit> edits{groups_v2::edit::UnrevokeUsers{unrevoke}};
    auto proposal = groups_v2::propose_many(tip, edits, local_proposer(engine));
    if (!proposal) return std::unexpected(EngineError::protocol_error(proposal.error().display()));
    // The proposal is checked against the tip it was built on before anything is stored, and the
    // verified result becomes the new tip.
    auto verified = groups_v2::verify_inner(tip, *proposal);
    if (!verified) return std::unexpected(EngineError::protocol_error(verified.error().display()));
    auto job = state_job(engine, chat, *proposal);
    ORLIND_TRY(job);
    ORLIND_TRY(keep_state(engine, gv2, chat, *proposal, *verified));
    state_post = std::move(*job);
    // The roster jobs, the group id and the admission epoch below are taken from the state after
    // the edit, so this has to come before them.
    tip = std::move(*verified);
  }

  const bool channel = tip.state.mode() == groups_v2::kModeChannel;
  std::vector<RosterChange> changes;
  for (const auto& u : users) {
    // Each user gets an admin-log entry with the admin flag off. In a channel it is hidden and
    // stands alone; elsewhere a visible member-log entry follows. Two users thus give two changes
    // in a channel and four otherwise.
    RosterChange admin_entry;
    admin_entry.admins = true;
    admin_entry.body.set_log(static_cast<std::int32_t>(groups_v2::RosterLog::Admin));
    admin_entry.body.set_op(groups_v2::kRosterAdd);
    admin_entry.body.set_user_id(u);
    admin_entry.body.set_visibility(channel ? groups_v2::kHidden : groups_v2::kVisible);
    admin_entry.body.set_admin(false);
    changes.push_back(std::move(admin_entry));
    if (channel) continue;
    RosterChange member_entry;
    member_entry.body.set_log(static_cast<std::int32_t>(groups_v2::RosterLog::Member));
    member_entry.body.set_op(groups_v2::kRosterAdd);
    member_entry.body.set_user_id(u);
    member_entry.body.set_visibility(groups_v2::kVisible);
    member_entry.body.set_admin(false);
    changes.push_back(std::move(member_entry));
  }
  auto roster = roster_jobs(engine, gv2, chat, tip, std::move(changes));
  ORLIND_TRY(roster);

  v1::GroupControl control;
  control.set_group_id(tip.state.group_id());
  auto* add = control.mutable_group_set_members();
  for (const auto& u : users) add->add_add_user_ids(u);

  {
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat);
    ORLIND_TRY_MAP(EngineError, loaded);
    groups_v2::V2Record record = loaded->value_or(groups_v2::V2Record{});
    // New jobs go behind those already in the record, in the order control message, state post,
    // roster jobs.
    record.new_jobs.push_back(group_log::Job::control(proto::encode(control)));
    if (state_post) record.new_jobs.push_back(std::move(*state_post));
    for (auto& j : *roster) record.new_jobs.push_back(std::move(j));
    for (const auto& u : users) {
      // An earlier admission epoch is overwritten and the wrapped entry dropped, so a returning
      // user starts again from the current epoch.
      record.admitted[u] = tip.state.epoch();
      record.wrapped.erase(u);
    }
    ORLIND_TRY_MAP(EngineError, record.save(*db, chat));
  }
  return refresh_mirror(engine, gv2, chat);
}

}  // namespace orlind::messenger::group_engine
