#include "messenger/pipelines/group_engine/fetch_keys.h"

#include <chrono>
#include <limits>
#include <utility>

#include "content.pb.h"
#include "frames.pb.h"
#include "group_keys.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "messenger/pipelines/group_engine/epoch_keys.h"
#include "messenger/pipelines/group_engine/jobs.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/group_links.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

std::string text_of(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

bool refused_for_good(std::int32_t code) {
  return code == v1::Error::BadRequest || code == v1::Error::NotFound ||
         code == v1::Error::TooLarge || code == v1::Error::Blocked;
}

std::expected<v1::ServerFrame, EngineError> query(Engine& engine, const std::string& group_id,
                                                  std::uint64_t epoch, std::string blinded) {
  v1::ClientFrame f;
  auto* q = f.mutable_group_keys_fetch();
  q->set_group_id(group_id);
  q->set_epoch(epoch);
  q->set_blinded_user_id(std::move(blinded));
  return engine.request_inner(std::move(f));
}

// The membership wrapped for this account; nothing when any part of it fails.
std::expected<std::optional<v1::GroupMembership>, EngineError> wrapped(
    Engine& engine, Gv2& gv2, const std::string& group_id, std::uint64_t epoch,
    const std::string& eph_public) {
  auto agk = my_agk(engine);
  ORLIND_TRY(agk);
  const std::string& own = engine.shared().config().user_id;
  if (!*agk) {
    // Without the account's key nothing is readable: the own devices are asked once.
    if (!gv2.own_key_asked) {
      gv2.own_key_asked = true;
      v1::Content content;
      content.mutable_group_key_request();
      auto db = engine.shared().db();
      ORLIND_TRY_MAP(store_error,
                     store::outbox(*db).insert(
                         std::nullopt, outbound::outbox_item(own, content, false, false), false));
      engine.mark_outbox_due();
    }
    return std::optional<v1::GroupMembership>{};
  }
  auto blinded = group_keys::blinded_user_id((*agk)->secret(), eph_public, group_id, epoch);
  auto answer = query(engine, group_id, epoch, blinded ? std::move(*blinded) : std::string());
  ORLIND_TRY(answer);
  if (!answer->has_group_keys()) return std::optional<v1::GroupMembership>{};
  auto payload = group_keys::unwrap_payload((*agk)->secret(), own, group_id, epoch, eph_public,
                                            answer->group_keys().wrap());
  if (!payload) return std::optional<v1::GroupMembership>{};
  v1::GroupMembership m;
  const bool parsed = m.ParseFromArray(payload->data(), static_cast<int>(payload->size()));
  if (!parsed || m.epoch() != epoch) return std::optional<v1::GroupMembership>{};
  if (m.has_cert() && (m.cert().user_id() != own || m.cert().group_id() != group_id))
    return std::optional<v1::GroupMembership>{};
  return std::optional(std::move(m));
}

// The owner key the welcome names, when its adder signed it with a device key that the
// device layer ties to the adder's user; otherwise nothing, and the group's first state is
// judged as an older build's welcome leaves it: anyone who holds this account's public key
// can seal a wrap for it, so an owner key nobody vouches for is nobody's word.
std::expected<std::string, EngineError> vouched_owner(Engine& engine, Gv2& gv2,
                                                      const v1::GroupMembership& welcome) {
  const auto owner = groups_v2::signed_owner(welcome, engine.shared().config().user_id);
  if (!owner || !gv2.steps.device_of) return std::string();
  const std::string& key = welcome.cert().issuer_ed25519();
  auto tied = gv2.steps.device_of(engine, groups_v2::adder_of(welcome),
                                  {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  ORLIND_TRY(tied);
  return *tied ? *owner : std::string();
}

// The epoch's keys through the history links of the epochs after it, walked down from the
// oldest later epoch whose keys are held: a member wrapped only after rotations that
// followed its admission holds the newest epoch alone, and the links lead it back, one
// epoch per step, to the epoch it was admitted in. Each step needs a link that opens with
// the history key the step before brought, so the walk ends where the group's history does.
std::expected<bool, EngineError> from_later_epochs(Engine& engine, Gv2& gv2,
                                                   const std::string& chat,
                                                   const std::string& group_id,
                                                   std::uint64_t epoch) {
  if (epoch == std::numeric_limits<std::uint64_t>::max()) return false;
  std::uint64_t from = 0;
  {
    auto db = engine.shared().db();
    auto keys = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY_MAP(store_error, keys);
    if (auto it = keys->epochs.find(epoch); it != keys->epochs.end() && it->second.k_e.size() == 32)
      return false;
    for (auto it = keys->epochs.upper_bound(epoch); it != keys->epochs.end(); ++it)
      if (it->second.k_e.size() == 32 && it->second.hk.size() == 32) {
        from = it->first;
        break;
      }
  }
  if (from == 0) return false;
  for (std::uint64_t step = from; step > epoch; --step) {
    auto answer = query(engine, group_id, step, {});
    ORLIND_TRY(answer);
    if (!answer->has_group_keys()) return false;
    v1::GroupEpochBundle bundle;
    if (!bundle.ParseFromString(answer->group_keys().epoch_bundle()) ||
        bundle.history_link().empty())
      return false;
    ORLIND_TRY(walk_history(engine, gv2, chat, step, bundle.history_link()));
    auto db = engine.shared().db();
    auto keys = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY_MAP(store_error, keys);
    auto it = keys->epochs.find(step - 1);
    if (it == keys->epochs.end() || it->second.k_e.size() != 32) return false;
    if (step - 1 == epoch) return true;
    if (it->second.hk.size() != 32) return false;
  }
  return false;
}

// The wrap for this account, else the epoch's link slot; true when keys were stored.
std::expected<bool, EngineError> from_service(Engine& engine, Gv2& gv2, const std::string& chat,
                                              const std::string& group_id, std::uint64_t epoch) {
  auto first = query(engine, group_id, epoch, {});
  ORLIND_TRY(first);
  if (first->has_error() && refused_for_good(first->error().code())) return false;
  if (!first->has_group_keys()) return std::unexpected(EngineError::retry(std::chrono::seconds(3)));
  v1::GroupEpochBundle bundle;
  if (!bundle.ParseFromString(first->group_keys().epoch_bundle()) ||
      bundle.eph_public().size() != 32)
    return false;

  bool stored = false;
  auto membership = wrapped(engine, gv2, group_id, epoch, bundle.eph_public());
  ORLIND_TRY(membership);
  if (*membership) {
    auto owner = vouched_owner(engine, gv2, **membership);
    ORLIND_TRY(owner);
    auto db = engine.shared().db();
    auto keys = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY_MAP(store_error, keys);
    keys->take_membership(**membership, false);
    ORLIND_TRY_MAP(store_error, keys->save(*db, chat));
    auto loaded = groups_v2::V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    groups_v2::V2Record record = loaded->value_or(groups_v2::V2Record{});
    if ((*membership)->has_cert()) {
      record.cert = (*membership)->cert().SerializeAsString();
    }
    // The adder's word on who made the group is what its first state is judged by.
    const bool unpinned = record.pinned_owner.empty();
    record.pin_owner(*owner);
    ORLIND_TRY_MAP(store_error, record.save(*db, chat));
    if (unpinned && !record.pinned_owner.empty()) gv2.held_marks.erase(chat);
    stored = (*membership)->epoch_key().size() == 32;
    // Posts held for the key or the certificate may go now.
    if (stored || (*membership)->has_cert()) wake_held_posts(engine);
  }
  if (!stored) {
    auto db = engine.shared().db();
    auto keys = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY_MAP(store_error, keys);
    if (keys->invite_key.size() != 32 || bundle.link_slot().empty()) return false;
    auto slot =
        group_log::open_link_slot(keys->invite_key.as_text(), group_id, epoch, bundle.link_slot());
    if (!slot) return false;
    auto it = keys->epochs.find(epoch);
    if (it == keys->epochs.end() || it->second.k_e.size() != 32) {
      v1::GroupMembership m;
      m.set_epoch(epoch);
      m.set_epoch_key(text_of(slot->epoch_key.view()));
      m.set_state_key(text_of(slot->state_key.view()));
      keys->take_membership(m, true);
      crypto::wipe(*m.mutable_epoch_key());
      crypto::wipe(*m.mutable_state_key());
      ORLIND_TRY_MAP(store_error, keys->save(*db, chat));
    }
  }
  if (!bundle.history_link().empty())
    ORLIND_TRY(walk_history(engine, gv2, chat, epoch, bundle.history_link()));
  return true;
}

}  // namespace

std::expected<bool, EngineError> fetch_keys(Engine& engine, Gv2& gv2, const std::string& chat,
                                            std::uint64_t epoch) {
  auto parsed = proto::parse_group_chat_id(chat);
  if (!parsed || parsed->size() != 16) return false;
  const std::string group_id = *parsed;
  const auto now = engine.shared().clock().monotonic();
  const auto asked = std::pair(chat, epoch);
  if (auto it = gv2.keys_asked_at.find(asked);
      it != gv2.keys_asked_at.end() && now - it->second < std::chrono::seconds(1))
    return false;
  gv2.keys_asked_at[asked] = now;

  auto got = from_service(engine, gv2, chat, group_id, epoch);
  if (!got || *got) return got;
  return from_later_epochs(engine, gv2, chat, group_id, epoch);
}

}  // namespace orlind::messenger::group_engine
