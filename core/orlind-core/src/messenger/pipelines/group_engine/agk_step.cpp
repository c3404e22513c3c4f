/*
 * Runs one pass that brings the stored account group key and the one the service publishes into
 * line. The pass asks the service first, then loads, adopts or creates a record, uploads if
 * needed, rotates when a device that had the secret is no longer bound, and last queues the secret
 * for devices that lack it. Each store access takes its own short guard, since requests run in
 * between. An early return with success leaves the rest to a later pass, which starts again from
 * what is stored.
 */
#include "messenger/pipelines/group_engine/agk_step.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "content.pb.h"
#include "frames.pb.h"
#include "keys.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

using group_keys::AccountGroupSecret;

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

std::string own_key(Engine& engine) {
  const auto& ed = engine.crypto().ed25519_key().bytes;
  return {ed.begin(), ed.end()};
}

std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Error codes on which the callers go on instead of asking for a retry. Any other code is treated
// as passing and tried again after a few seconds.
bool refused_for_good(std::int32_t code) {
  return code == v1::Error::BadRequest || code == v1::Error::NotFound ||
         code == v1::Error::TooLarge || code == v1::Error::Blocked;
}

// The key the service publishes for the own account, or none.
std::expected<std::optional<v1::AccountGroupKey>, EngineError> published_key(Engine& engine) {
  v1::ClientFrame f;
  f.mutable_keys_query()->set_user_id(engine.shared().config().user_id);
  auto answer = engine.request_inner(std::move(f));
  ORLIND_TRY(answer);
  if (answer->has_keys_queried()) {
    if (!answer->keys_queried().has_account_group_key())
      return std::optional<v1::AccountGroupKey>{};
    return std::optional(answer->keys_queried().account_group_key());
  }
  if (answer->has_error()) {
    // A lasting refusal reads as no published key, so the step goes on to upload its own.
    if (refused_for_good(answer->error().code())) return std::optional<v1::AccountGroupKey>{};
    return std::unexpected(EngineError::retry(std::chrono::seconds(3)));
  }
  return std::unexpected(EngineError::protocol_error("unexpected keys query reply"));
}

// Builds the signed public form of the secret. It serves the upload and also the comparisons,
// which take only the x25519 value from it to see whether a secret belongs to the published key.
v1::AccountGroupKey key_of(Engine& engine, const AccountGroupSecret& secret) {
  const auto& config = engine.shared().config();
  return secret.publish(config.user_id, config.device_id, engine.sign_fn(), own_key(engine));
}

// Uploads the key: the answer when it came, an error reply included.
std::expected<v1::ServerFrame, EngineError> upload(Engine& engine,
                                                   const AccountGroupSecret& secret) {
  v1::ClientFrame f;
  auto* up = f.mutable_keys_upload();
  *up->mutable_device_keys() = engine.crypto().device_keys();
  *up->mutable_account_group_key() = key_of(engine, secret);
  return engine.request_inner(std::move(f));
}

// Returns a list of its own, so the store guard ends here and the caller can use the keys across a
// request.
std::expected<std::vector<std::string>, EngineError> bound(Engine& engine) {
  auto db = engine.shared().db();
  const std::string mine = own_key(engine);
  auto keys = own_devices::bound_keys(*db, span_of(mine));
  ORLIND_TRY_MAP(store_error, keys);
  return std::move(*keys);
}

crypto::SecretBytes secret_bytes(std::string_view s) {
  return crypto::SecretBytes::from_text(s);
}

// The first stored share that matches the published key.
std::optional<AgkRecord> adoptable(const std::vector<std::string>& shares,
                                   const v1::AccountGroupKey& published, Engine& engine) {
  // Entries are tried in stored order, and one that does not decode, import or match is passed
  // over without an error.
  for (const auto& encoded : shares) {
    v1::OwnKeyShare share;
    if (!share.ParseFromString(encoded)) continue;
    auto secret = AccountGroupSecret::import(share.x25519_secret(), share.serial());
    // Wiped straight after the import and ahead of the checks, so that each way out after a
    // successful decode leaves the decoded copy cleared.
    crypto::wipe(*share.mutable_x25519_secret());
    if (!secret || secret->serial() != published.serial()) continue;
    // The serial alone does not settle it: two devices may each have made a key with serial 1.
    // Only the public half derived from the secret shows that it is the published one.
    if (published.x25519().size() != 32 || key_of(engine, *secret).x25519() != published.x25519())
      continue;
    AgkRecord r;
    r.serial = secret->serial();
    r.secret = secret_bytes(secret->secret());
    // The service already holds this key. The shared list stays empty, so the same pass finds the
    // other bound devices pending and queues the secret for them.
    r.published = true;
    return r;
  }
  return std::nullopt;
}

std::expected<void, EngineError> queue(store::Store& db, const std::string& to,
                                       const v1::Content& content) {
  ORLIND_TRY_MAP(store_error,
                 store::outbox(db).insert(std::nullopt,
                                          outbound::outbox_item(to, content, false, false), false));
  return {};
}

// After a rotation: every group not left asks its admins to rotate; an own admin role is
// noted for the epoch rotation.
std::expected<void, EngineError> ask_for_rotations(Engine& engine, Gv2& gv2,
                                                   std::uint32_t serial) {
  // One timestamp serves the whole sweep, both in the signed requests and in the notes left in the
  // records.
  const std::int64_t now = engine.shared().now_ms();
  const std::string& own = engine.shared().config().user_id;
  std::vector<std::string> chats;
  {
    auto db = engine.shared().db();
    auto listed = group_log::v2_chats(*db);
    ORLIND_TRY_MAP(store_error, listed);
    chats = std::move(*listed);
  }
  for (const auto& chat : chats) {
    auto group_id = proto::parse_group_chat_id(chat);
    if (!group_id || group_id->size() != 16) continue;
    {
      auto db = engine.shared().db();
      auto record = groups_v2::V2Record::load(*db, chat);
      ORLIND_TRY_MAP(store_error, record);
      if (!*record || (*record)->left) continue;
    }
    // On a cache miss this call takes the store guard itself, so the scope above has to end first.
    auto chain = group_engine::chain(engine.shared(), gv2, chat);
    ORLIND_TRY(chain);
    if (chain->empty()) continue;
    const GroupV2State& tip = chain->back();
    v1::Content content;
    *content.mutable_group_rotation_request() = group_keys::rotation_request(
        *group_id, serial, own, now, own_key(engine), engine.sign_fn());
    auto db = engine.shared().db();
    // One signed request per group goes to each admin except the own user, whose role is handled
    // through the record below.
    for (const auto& admin : tip.state.admins())
      if (admin.user_id() != own)
        if (auto r = queue(*db, admin.user_id(), content); !r) return r;
    if (is_current_admin(tip, own)) {
      // Loaded again because the guard was released while the chain was read; saving an earlier
      // copy could undo a change made since.
      auto loaded = groups_v2::V2Record::load(*db, chat);
      ORLIND_TRY_MAP(store_error, loaded);
      groups_v2::V2Record record = loaded->value_or(groups_v2::V2Record{});
      record.rotation_wait[own] = {serial, now};
      ORLIND_TRY_MAP(store_error, record.save(*db, chat));
    }
  }
  engine.mark_outbox_due();
  gv2.round_due = true;
  return {};
}

}  // namespace

std::expected<void, EngineError> agk_step(Engine& engine, Gv2& gv2) {
  auto published = published_key(engine);
  ORLIND_TRY(published);
  std::optional<AgkRecord> record;
  {
    auto db = engine.shared().db();
    auto loaded = load_agk(*db);
    ORLIND_TRY_MAP(store_error, loaded);
    record = std::move(*loaded);
  }
  // Received shares are looked at only while no own record exists. A device with an older key
  // therefore first drops it further down and adopts the new one in a later pass.
  if (!record && *published) {
    std::vector<std::string> shares;
    {
      auto db = engine.shared().db();
      auto loaded = load_agk_shares(*db);
      ORLIND_TRY_MAP(store_error, loaded);
      shares = std::move(*loaded);
    }
    record = adoptable(shares, **published, engine);
    // Runs whether or not a share matched, since the list holds the secrets in encoded form.
    for (auto& s : shares) crypto::wipe(s);
    if (record) {
      auto db = engine.shared().db();
      ORLIND_TRY_MAP(store_error, store::groups(*db).remove("agk_shares"));
    }
  }
  if (!record) {
    // A key is published that no share here matches yet: wait for one.
    if (*published) return {};
    record.emplace();
    record->serial = 1;
    record->secret = secret_bytes(AccountGroupSecret::generate(1).secret());
  }
  auto secret = agk_secret_of(*record);
  if (!secret) return std::unexpected(EngineError::protocol_error("own key share"));

  bool publish = !*published;
  if (*published) {
    const auto& p = **published;
    const bool same = p.serial() == record->serial && p.x25519().size() == 32 &&
                      p.x25519() == key_of(engine, *secret).x25519();
    // An equal serial with another public key also gives way. With an own serial of 3, a published
    // 4 or a different 3 removes the record, while a published 2 is replaced by uploading the own
    // key.
    if (!same && p.serial() >= record->serial) {
      // The service holds a newer key: a share of it is adopted by a later pass.
      auto db = engine.shared().db();
      // Only the key goes; the received shares stay, so the next pass has no record and searches
      // them for the published key.
      ORLIND_TRY_MAP(store_error, store::groups(*db).remove("agk"));
      return {};
    }
    publish = !same;
  }
  if (publish) {
    auto answer = upload(engine, *secret);
    ORLIND_TRY(answer);
    if (answer->has_error() && !refused_for_good(answer->error().code()))
      return std::unexpected(EngineError::retry(std::chrono::seconds(5)));
  }
  record->published = true;

  auto keys = bound(engine);
  ORLIND_TRY(keys);
  const auto is_bound = [&](const std::string& k) {
    return std::find(keys->begin(), keys->end(), k) != keys->end();
  };
  // If the secret went to A and B and only A is still bound, this is true. A key not shared yet
  // has an empty list and gives false.
  const bool departed = std::any_of(record->shared.begin(), record->shared.end(),
                                    [&](const std::string& k) { return !is_bound(k); });
  if (departed) {
    // The bound device with the smallest key rotates, so devices that see the same list do not
    // each make a new key. The others only strike the departed names, and later find a higher
    // serial published and adopt its share.
    const std::string smallest = *std::min_element(keys->begin(), keys->end());
    if (smallest.size() == 32 && smallest == own_key(engine)) {
      const std::uint32_t serial = record->serial + 1;  // wraps
      auto next = AccountGroupSecret::generate(serial);
      // Kept before it is published, so that a failure in between never leaves the service
      // with a key no device holds.
      AgkRecord rotated;
      rotated.serial = serial;
      rotated.secret = secret_bytes(next.secret());
      {
        auto db = engine.shared().db();
        ORLIND_TRY_MAP(store_error, save_agk(*db, rotated));
      }
      auto answer = upload(engine, next);
      ORLIND_TRY(answer);
      if (answer->has_error() && !refused_for_good(answer->error().code()))
        return std::unexpected(EngineError::retry(std::chrono::seconds(5)));
      if (answer->has_error()) {
        // Given up for this pass: the current key stays, and its list still names the
        // departed device, so a later pass tries again.
        auto db = engine.shared().db();
        // Overwrites the rotated record saved before the upload. Left in place, its higher serial
        // would make the next pass upload it again.
        ORLIND_TRY_MAP(store_error, save_agk(*db, *record));
      } else {
        // The rotated record has an empty shared list, so the block at the end treats each other
        // bound device as pending and sends it the new secret.
        rotated.published = true;
        record = std::move(rotated);
        secret = agk_secret_of(*record);
        if (!secret) return std::unexpected(EngineError::protocol_error("own key share"));
        {
          auto db = engine.shared().db();
          ORLIND_TRY_MAP(store_error, save_agk(*db, *record));
        }
        if (auto r = ask_for_rotations(engine, gv2, serial); !r) return r;
      }
    } else {
      std::erase_if(record->shared, [&](const std::string& k) { return !is_bound(k); });
    }
  }

  {
    auto db = engine.shared().db();
    const std::string mine = own_key(engine);
    // Read again instead of using the earlier list, because requests may have run since and the
    // bound devices may have changed.
    auto now_bound = own_devices::bound_keys(*db, span_of(mine));
    ORLIND_TRY_MAP(store_error, now_bound);
    const bool pending = std::any_of(now_bound->begin(), now_bound->end(), [&](const auto& k) {
      return k != mine &&
             std::find(record->shared.begin(), record->shared.end(), k) == record->shared.end();
    });
    if (pending) {
      ORLIND_TRY_MAP(store_error, queue_own_share(*db, engine.shared().config().user_id, *secret));
      // Set only after the share is queued. If queueing fails, the step returns before the save
      // and these devices still count as pending next time.
      record->shared = *now_bound;
      engine.mark_outbox_due();
    }
    ORLIND_TRY_MAP(store_error, save_agk(*db, *record));
  }
  return {};
}

}  // namespace orlind::messenger::group_engine
