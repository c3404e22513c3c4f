/*
 * Answers whether a peer's device keys are the ones the person compared, and records or drops that
 * verification. This device's own keys come from the engine through a job, while the peer's keys
 * and trust record are read from the store on the caller's thread. Viewing a number and confirming
 * it are separate calls, tied together by the digest the caller passes back. Functions that need
 * both sources ask the engine first and open the store afterwards. Changes are announced as a chat
 * event once the store handle is released.
 */
#include "messenger/facade/peer_safety.h"

#include <array>
#include <utility>

#include "messenger/base/command.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/group_v2_frame.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/devices/fingerprint.h"
#include "messenger/pipelines/devices/trust.h"
#include "util/expected.h"
#include "util/reply.h"

namespace orlind::messenger {
namespace {

using OwnKeys = std::pair<std::array<std::uint8_t, 32>, std::array<std::uint8_t, 32>>;

// This device's public keys live with the engine; a messenger whose engine does not answer
// cannot say which number it would show.
std::expected<OwnKeys, MessengerError> own_keys(Messenger& messenger) {
  // The job copies both keys out by value, so nothing of the engine is used after the job ends.
  auto keys = messenger.gv2_call<OwnKeys>([](Engine& engine) -> std::expected<OwnKeys, GroupError> {
    return OwnKeys{engine.crypto().ed25519_key().bytes, engine.crypto().curve25519_key().bytes};
  });
  // A group error from the job, including the time-out of gv2_call, is reported as closed; its
  // text is dropped.
  if (!keys) return std::unexpected(MessengerError::closed());
  return *keys;
}

}  // namespace

std::expected<void, MessengerError> fetch_devices(Messenger& messenger,
                                                  const std::string& user_id) {
  auto [reply, answer] =
      util::reply_channel<std::expected<std::vector<SenderDevice>, MessengerError>>();
  if (!messenger.post(commands::SenderDevicesRequest{user_id, std::move(reply)}))
    return std::unexpected(MessengerError::closed());
  // With a request time-out of 30 seconds the wait ends after 65.
  const auto limit = 2 * messenger.shared()->timings().request_timeout + std::chrono::seconds(5);
  auto got = answer.wait_for(limit);
  // A reply dropped unanswered means the engine stopped with the request still queued.
  if (!got && got.error() == util::RecvError::disconnected)
    return std::unexpected(MessengerError::closed());
  if (!got) return std::unexpected(MessengerError::network("no answer to the device list request"));
  // Three outcomes are told apart in order: a dropped reply, no reply in time, and an error the
  // engine answered with. On success the devices themselves are discarded, since callers only need
  // the request to have completed.
  if (!*got) return std::unexpected(std::move(got->error()));
  return {};
}

// The "g:" prefix marks group chats, which have no device keys of their own to compare.
bool is_peer_id(std::string_view peer, std::string_view own_user_id) {
  return !peer.empty() && peer != own_user_id && !peer.starts_with("g:");
}

std::expected<devices::VerifiedState, MessengerError> peer_trust(Shared& shared,
                                                                 std::string_view peer) {
  if (!is_peer_id(peer, shared.config().user_id))
    return std::unexpected(MessengerError::invalid("peer_user_id"));
  // Keys and record are read through one store handle, and the state is then judged from the two
  // together.
  auto db = shared.db();
  auto keys = devices::known_keys(*db, peer);
  ORLIND_TRY_MAP(MessengerError::from, keys);
  auto record = devices::load_trust(*db, peer);
  ORLIND_TRY_MAP(MessengerError::from, record);
  return devices::trust_state(*record, *keys);
}

std::expected<devices::VerifiedState, MessengerError> peer_trust(Messenger& messenger,
                                                                 std::string_view peer) {
  return peer_trust(*MessengerParts::shared(messenger), peer);
}

bool fetch_both_lists(Messenger& messenger, std::string_view peer) {
  const std::string own = MessengerParts::shared(messenger)->config().user_id;
  if (!is_peer_id(peer, own) || messenger.closed()) return false;
  // The own list is requested only after the peer's has come, so a failed first request ends the
  // call without a second wait.
  return fetch_devices(messenger, std::string(peer)).has_value() &&
         fetch_devices(messenger, own).has_value();
}

std::expected<SafetyView, MessengerError> safety_view(Messenger& messenger, std::string_view peer) {
  if (messenger.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = *messenger.shared();
  const std::string& own = shared.config().user_id;
  if (!is_peer_id(peer, own)) return std::unexpected(MessengerError::invalid("peer_user_id"));
  // Asked before the store handle is taken, so that handle is not held while waiting for the
  // engine.
  auto mine = own_keys(messenger);
  ORLIND_TRY(mine);
  auto db = shared.db();
  auto number = devices::compute_safety_number(*db, own, mine->first, mine->second, peer);
  ORLIND_TRY_MAP(MessengerError::from, number);
  auto record = devices::load_trust(*db, peer);
  ORLIND_TRY_MAP(MessengerError::from, record);
  SafetyView out{.number = std::move(*number)};
  // Judged against the keys the number was computed from, so the number and the state shown beside
  // it cannot disagree about the device list. The keys are read from `out`, because `number` has
  // been moved from.
  out.state = devices::trust_state(*record, out.number.peer_keys);
  return out;
}

std::expected<bool, MessengerError> mark_peer_verified(Messenger& messenger, std::string_view peer,
                                                       std::span<const std::uint8_t> digest) {
  Shared& shared = *messenger.shared();
  const std::string& own = shared.config().user_id;
  if (!is_peer_id(peer, own)) return std::unexpected(MessengerError::invalid("peer_user_id"));
  // The layer is null for a messenger assembled from parts of its own; nothing can be marked
  // verified there, and the call ends before the engine is asked.
  const auto& layer = MessengerParts::device_layer(messenger);
  if (!layer) return std::unexpected(MessengerError::invalid("verification is not available"));
  auto mine = own_keys(messenger);
  ORLIND_TRY(mine);
  const std::int64_t now = shared.now_ms();
  bool written = false;
  {
    auto db = shared.db();
    // The number is computed again inside the transaction, so the digest is checked against the
    // same keys that get pinned. If the peer added a device after the person saw the number, the
    // digests differ, nothing is written and the answer is false. The result leaves through
    // `written`, as the transaction itself returns no value.
    auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto number = devices::compute_safety_number(s, own, mine->first, mine->second, peer);
      ORLIND_TRY(number);
      auto ok = devices::mark_verified(s, layer->accepted, peer, digest, number->digest,
                                       number->peer_keys, now);
      ORLIND_TRY(ok);
      written = *ok;
      return {};
    });
    ORLIND_TRY_MAP(MessengerError::from, done);
  }
  // Emitted outside the block above, since listeners may call the messenger again and could need
  // the store.
  if (written) shared.emit(events::ChatChanged{std::string(peer)});
  return written;
}

std::expected<void, MessengerError> clear_peer_verified(Messenger& messenger,
                                                        std::string_view peer) {
  Shared& shared = *messenger.shared();
  if (!is_peer_id(peer, shared.config().user_id))
    return std::unexpected(MessengerError::invalid("peer_user_id"));
  {
    auto db = shared.db();
    // A failed delete returns here, before the accepted state is forgotten or an event goes out,
    // so memory and listeners stay in step with the stored record.
    ORLIND_TRY_MAP(MessengerError::from, devices::delete_trust(*db, peer));
  }
  if (const auto& layer = MessengerParts::device_layer(messenger)) layer->accepted.forget(peer);
  // Sent even when the peer had no record, because the delete does not tell the two cases apart
  // here.
  shared.emit(events::ChatChanged{std::string(peer)});
  return {};
}

}  // namespace orlind::messenger
