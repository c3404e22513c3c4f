/*
 * Turns membership changes into signed deltas, saves them in the group's record, then seals and
 * encrypts each into a control post job. The keys, the epoch key and the rosters are gathered
 * first, so a failure there leaves the record as it was. The first loop builds and applies the
 * deltas, the save follows, and the second loop makes the jobs in the same order.
 */
#include "messenger/pipelines/group_engine/roster_jobs.h"

#include <utility>

#include "content.pb.h"
#include "crypto/secret_bytes.h"
#include "group_log.pb.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/encryption.h"
#include "messenger/pipelines/group_engine/epoch_keys.h"
#include "messenger/pipelines/groups/group_seal.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/roster.h"
#include "messenger/records/groups/v2_record.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::group_engine {

namespace {

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

}  // namespace

std::expected<std::vector<group_log::Job>, EngineError> roster_jobs(
    Engine& engine, Gv2& gv2, const std::string& chat, const GroupV2State& state,
    std::vector<RosterChange> changes) {
  // The qualified name is needed: the local variable hides the function of the same name.
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  group_log::V2Keys keys;
  {
    // The store handle lives only for this block, so it is released before the epoch key is looked
    // up; the record is read and saved in such blocks too.
    auto db = engine.shared().db();
    auto loaded = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    keys = std::move(*loaded);
  }
  auto key = epoch_key(engine, gv2, chat, state.state.epoch());
  ORLIND_TRY(key);
  if (!*key) return std::unexpected(EngineError::protocol_error("no epoch key"));
  groups_v2::V2Record record;
  {
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    // A chat with no stored record starts from an empty one.
    record = loaded->value_or(groups_v2::V2Record{});
  }
  auto [admins, members] = rosters(gv2, record, *chain);
  const auto& config = engine.shared().config();
  const auto& ed = engine.crypto().ed25519_key().bytes;
  const groups_v2::Proposer signer{config.user_id, config.device_id,
                                   std::string(ed.begin(), ed.end()), engine.sign_fn(),
                                   engine.shared().now_ms()};
  // With no chain yet, the state passed in also serves as the tip the deltas are checked against.
  const GroupV2State& tip = chain->empty() ? state : chain->back();
  std::vector<std::pair<bool, v1::GroupRosterDelta>> made;
  // The order of the changes matters: each delta is applied before the next is built, and member
  // deltas are checked against the admin entries as they stand by then.
  for (auto& change : changes) {
    Roster& roster = change.admins ? admins : members;
    auto delta =
        groups_v2::build_delta(state, roster.tips(), roster.head, std::move(change.body), signer);
    // The check's verdict does not stop the change: the delta is kept and posted either way.
    if (change.admins)
      (void)admins.apply_checked(state, tip, delta);
    else
      (void)members.apply_members_checked(state, tip, delta, admins.entries);
    (change.admins ? record.admin_deltas : record.member_deltas)
        .push_back(delta.SerializeAsString());
    made.emplace_back(change.admins, std::move(delta));
  }
  {
    auto db = engine.shared().db();
    ORLIND_TRY_MAP(store_error, record.save(*db, chat));
  }
  // The same 16 bytes go into the seal and the post; an id of any other length is replaced by zero
  // bytes in both.
  const std::string group_id =
      state.state.group_id().size() == 16 ? state.state.group_id() : std::string(16, '\0');
  std::vector<group_log::Job> jobs;
  for (const auto& [admin_log, delta] : made) {
    const crypto::SecretBytes& roster_key = admin_log ? keys.admin_key : keys.roster_key;
    // Checked per delta, so a call with only member changes does not need the admin key. One
    // missing key fails the whole call, and no jobs are returned.
    if (roster_key.size() != 32) return std::unexpected(EngineError::protocol_error("no roster key"));
    v1::Content content;
    *content.mutable_group_roster_delta() = delta;
    content.set_version(1);
    std::string encoded = content.SerializeAsString();
    std::string sealed = group_log::seal(roster_key.as_text(),
                                         admin_log ? "admin-roster" : "member-roster", group_id,
                                         encoded);
    // The serialized delta names the change in the clear, so its buffer is wiped once sealed.
    crypto::wipe(encoded);
    v1::GroupPlaintext plain;
    if (admin_log)
      plain.set_admin_sealed(std::move(sealed));
    else
      plain.set_roster_sealed(std::move(sealed));
    // Second layer: the sealed delta is encrypted as group content, so opening the post alone does
    // not reveal the change.
    auto ciphertext =
        encrypt_v2(engine, {chat, record, keys, state, **key, false}, std::move(plain));
    ORLIND_TRY(ciphertext);
    v1::GroupPost post;
    post.set_group_id(group_id);
    post.set_epoch(state.state.epoch());
    post.set_kind(v1::Control);
    const auto id = util::Uuid::now_v7().bytes();
    post.set_envelope_id(std::string(id.begin(), id.end()));
    post.set_ciphertext(ciphertext->SerializeAsString());
    jobs.push_back(group_log::Job::post(post.SerializeAsString()));
  }
  return jobs;
}

}  // namespace orlind::messenger::group_engine
