#pragma once
// What lies behind a `Messenger` handle, for the parts of the core that assemble it or
// reach into it on the caller's thread (sending, own-device requests) and for tests: the
// shared state, the device layer, the engine's parts. The call interface includes
// messenger.h only. The handle is named, not included: the handle's own code builds on the
// assembly, so the assembly does not build on the handle.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "account/device_crypto.h"
#include "messenger/base/config.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/holders.h"
#include "messenger/base/media_state.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/engine/engine.h"
#include "messenger/features/backup/runtime.h"
#include "messenger/features/call_signals.h"
#include "messenger/features/history/listeners.h"
#include "messenger/records/bots/bots.h"

namespace orlind::messenger {

class Messenger;
struct OpenOptions;

namespace outbound {
struct SendPort;
}
namespace devices {
struct DeviceLayer;
}

// The features' state that lives as long as one handle: the handle owns it and hands each
// part to the code that uses it.
struct FeatureRuntimes {
  CallSignalQueue calls;
  backup::Runtime backup;
  history::Listeners history;
  bots::Refresher bots;
  // Lent to the shared record, through which the transfer workers and the message view
  // reach it.
  TransferProgress transfers;
  // The expiry threads wait on it; whoever sets or moves a message's end is given it to wake
  // them (the engine through its own part, which also saves the clock).
  expiry::ExpiryState expiry;
  // Made with the handle, from the record's folder and the stored policy: the engine, the
  // workers and whoever wakes the transfers, reads the link class or puts a policy in force
  // are given it.
  std::optional<media::MediaState> media;
  // The tokens, relay credentials, probe, typing, ephemeral queue and pushed routes: the
  // engine is given them all, a feature on the caller's thread the one it uses.
  SessionHolders holders;
};

// A shared record and the runtimes of the handle that will hold it, wired to each other:
// what open makes, and what a handle is started over.
struct WiredRecord {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<FeatureRuntimes> runtimes;
};

// What a record is made with besides its configuration and store (Shared's constructor).
struct RecordOptions {
  Timings timings;
  const util::Clock* clock = nullptr;
  bool bot = false;
  std::shared_ptr<net::ServerDirectory> servers;
};

struct MessengerParts {
  // The one place a record is made for a handle: fresh runtimes, with the stored media policy
  // in force, and a record over `store` whose data changes mark their backup. Fails when the policy
  // cannot be read.
  static std::expected<WiredRecord, MessengerError> make_record(MessengerConfig config,
                                                                store::Store store,
                                                                RecordOptions options = {});

  // `Messenger::open` with engine parts of the caller's: the standard subsystems are
  // assembled only when `parts` brings no envelope handler, steps or after-attempt hook.
  static std::expected<std::unique_ptr<Messenger>, MessengerError> open(MessengerConfig config,
                                                                       OpenOptions options,
                                                                       EngineParts parts);
  // Starts the engine over a record from make_record and an account built by the caller.
  // `refuse_thread` is open's test seam (OpenOptions). The handle keeps the record's
  // runtimes, which the parts may already use.
  static std::expected<std::unique_ptr<Messenger>, MessengerError> start(
      WiredRecord record, account::DeviceCrypto crypto, EngineParts parts = {},
      std::function<bool(std::string_view)> refuse_thread = {});

  // Fills in the pipelines' standard part of the engine's own work where `parts` leaves it
  // empty: the group engine's start-up work and the device layer's own-device commands.
  // `start` calls it; tests that make an engine alone call it for the same engine.
  static void standard_work(EngineParts& parts);
  // Gives the engine, where `parts` leaves them empty, what it reaches of the handle's
  // runtimes: the forced clock save and the wake-up of the expiry state, and the bots' refresh.
  // `start` calls it.
  static void handle_work(EngineParts& parts, const std::shared_ptr<FeatureRuntimes>& runtimes);

  // A handle over shared state and no engine, for callers that only read and write that
  // state (tests of the call interface): it is never closed, and commands to it are dropped,
  // as commands to a stopped engine are.
  static std::unique_ptr<Messenger> without_engine(WiredRecord record);
  // False for a handle made by without_engine.
  static bool has_engine(const Messenger& messenger);

  static const std::shared_ptr<Shared>& shared(const Messenger& messenger);
  // The call signals waiting for the engine's next pass.
  static CallSignalQueue& call_signals(const Messenger& messenger);
  // The backup's marks and lock.
  static backup::Runtime& backup(const Messenger& messenger);
  // Who hears the history transfer's status.
  static history::Listeners& history(const Messenger& messenger);
  // The media folder, network, policy, rates and the transfer workers' wake-ups.
  static media::MediaState& media(const Messenger& messenger);
  // The expiry threads' wake-ups and marks.
  static expiry::ExpiryState& expiry(const Messenger& messenger);
  // The tokens, relay credentials, probe, typing, ephemeral queue and pushed routes.
  static SessionHolders& holders(const Messenger& messenger);
  // The device layer that `open` assembled; none when the caller brought its own parts.
  static const std::shared_ptr<devices::DeviceLayer>& device_layer(const Messenger& messenger);
  // The engine side that the calls on the caller's thread use.
  static outbound::SendPort port(Messenger& messenger);
  // A sender of the engine's command channel, for a worker of the messenger.
  static CommandSender commands(const Messenger& messenger);
};

}  // namespace orlind::messenger
