// The engine's periodic step of the peer-assisted restore. As a restoring device it releases
// the users queued for asking in paced batches (the own profile and an ask to each), and
// applies the legacy groups that contacts' replies brought, asking their other members in
// turn; as a contact of restoring peers it answers their queued asks (answers.h).
//
// Engine thread only. The store lock is taken per stage and never held while the service is
// asked for a device list or while events are emitted. The step is cheap when it has nothing
// to do: neither due nor past its deadline, it reads the monotonic clock and returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "messenger/base/engine_error.h"
#include "messenger/base/event.h"
#include "store/store.h"
#include "util/clock.h"

namespace orlind::messenger {
class Shared;
class Typing;
namespace media {
class MediaState;
}
}

namespace orlind::messenger::devices {
struct UserRecord;
}

namespace orlind::messenger::restore_engine {

inline constexpr std::size_t kAsksPerRelease = 20;
inline constexpr std::int64_t kSinceBeforeStartMs = 2'592'000'000;  // 30 days

// What the step keeps in memory for the engine's life (a restart starts it afresh).
struct RestoreState {
  // The earliest time the step runs without being due.
  std::optional<util::MonoTime> at;
  // Signers of returned group states whose devices were refreshed for the step.
  std::set<std::string> synced_actors;
  // Asks of peers taken up in this engine's life.
  std::set<std::pair<std::string, std::uint32_t>> answered_asks;

  // Moves `at` to now + `after` unless it is earlier already.
  void later(util::MonoTime now, std::chrono::nanoseconds after);
};

// What the step asks of the device layer and the rest of the engine.
struct RestorePorts {
  // The engine's cached record of a user, loaded from the store when not cached.
  std::function<std::expected<devices::UserRecord*, EngineError>(const std::string& user)> user;
  // Writes the cached record; the caller holds the store lock.
  std::function<std::expected<void, EngineError>(store::Store&, const std::string& user)> save_user;
  // Marks the user's device list stale and fetches it from the service now.
  std::function<std::expected<void, EngineError>(const std::string& user)> refresh_devices;
  // What the stored devices say of a signed state's signer: 0 trusted, 1 unconfirmed, 2
  // mismatch (or no signer named).
  std::function<std::expected<std::uint8_t, EngineError>(std::string_view signed_state)> actor_key;
  // Queues again, once per replacement of the user's devices, what was sent to the user since.
  std::function<std::expected<void, EngineError>(const std::string& user, std::int64_t since_ms)>
      resend_undelivered;
  // Signs with this device's Ed25519 identity key.
  std::function<crypto::Ed25519Signature(crypto::ByteView)> sign;
  // A stored line as the application's message; the caller holds the store lock.
  std::function<std::expected<MessageView, store::StoreError>(store::Store&, store::StoredMessage)>
      view;
};

// One run of the step over the engine's state. `due` is the engine's restore-due flag; the
// two marks ask the engine for an outbox flush and for the group-stash replay.
struct RestoreRun {
  Shared& shared;
  Typing& typing;
  // The link class the sender stub of a released message carries.
  const media::MediaState& media;
  std::string own_user;
  std::uint32_t own_device = 0;
  std::vector<std::uint8_t> own_ed25519;
  RestoreState& state;
  bool& due;
  const RestorePorts& ports;
  bool outbox_due = false;
  bool stash_replay_due = false;
};

std::expected<void, EngineError> restore_step(RestoreRun& run);

// The releases of the queue and the returned groups, without the gate; for the step.
std::expected<void, EngineError> release_queue(RestoreRun& run);
std::expected<void, EngineError> apply_returned_groups(RestoreRun& run);

}  // namespace orlind::messenger::restore_engine
