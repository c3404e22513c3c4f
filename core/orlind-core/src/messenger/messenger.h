#pragma once
// The handle of one open account profile. It holds the sending end of the
// engine's command channel, the shared state, the engine thread and the
// worker threads. Every method may be called from any thread.
#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/device_crypto.h"
#include "messenger/command.h"
#include "messenger/engine/engine.h"
#include "messenger/messenger_error.h"
#include "messenger/shared.h"
#include "util/thread.h"

namespace orlind::messenger {

namespace outbound {
struct SendPort;
}
namespace devices {
struct DeviceLayer;
}

struct OpenOptions {
  Timings timings;
  const util::Clock* clock = nullptr;  // the system clock when null
  EngineParts parts;
  bool bot = false;
  bool sweep_media = true;
};

class Messenger {
 public:
  // Opens the profile of `config`: creates the data folder, opens the store,
  // restores the device's account (a new one when the store has none, stored
  // at once), builds the engine and starts its thread.
  static std::expected<std::unique_ptr<Messenger>, MessengerError> open(MessengerConfig config,
                                                                       OpenOptions options = {});
  // Starts the engine over shared state and an account built by the caller.
  static std::expected<std::unique_ptr<Messenger>, MessengerError> start(
      std::shared_ptr<Shared> shared, account::DeviceCrypto crypto, EngineParts parts = {});

  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  const std::shared_ptr<Shared>& shared() const { return shared_; }
  // The device layer that `open` assembled; none when the caller brought its own parts.
  const std::shared_ptr<devices::DeviceLayer>& device_layer() const { return layer_; }

  // Posts a command; false when the engine has ended.
  bool post(Command command);
  // Nudges the engine; a failed post is ignored.
  void wake() { post(commands::Wake{}); }
  // Relay credentials, from the cache while they hold more than an hour.
  std::expected<TurnCredentials, MessengerError> turn_credentials();
  // Keeps a worker thread. Close raises its stop token (and `Shared::stop`) and
  // joins it; one still running after `close_worker_wait` is joined when the
  // handle is destroyed.
  std::expected<void, MessengerError> add_worker(std::string name, std::function<void()> body);
  std::expected<void, MessengerError> add_worker(std::string name,
                                                 std::function<void(std::stop_token)> body);

  // Read marks, typing and the read-receipt setting, on the caller's thread (read_marks.h).
  // Group chats count the account as a member of none of them until the group layer says
  // otherwise, so they get no receipts and no typing signals.
  std::expected<void, MessengerError> mark_read(const std::string& chat_id);
  std::expected<void, MessengerError> set_typing(const std::string& chat_id, bool typing);
  std::expected<bool, MessengerError> read_receipts();
  std::expected<void, MessengerError> set_read_receipts(bool enabled);

  // The engine side that the calls on the caller's thread use.
  outbound::SendPort port();

  // Stops the engine and the workers. Any number of times, never fails.
  void close();
  bool closed() const;

 private:
  Messenger(std::shared_ptr<Shared> shared, CommandSender commands)
      : shared_(std::move(shared)), commands_(std::move(commands)) {}


  struct Worker {
    util::Thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<devices::DeviceLayer> layer_;
  CommandSender commands_;
  mutable std::mutex engine_mutex_;
  std::optional<util::Thread> engine_;
  std::mutex workers_mutex_;
  // Told by each worker as it ends; declared before the workers, whose
  // handles join them on destruction.
  std::condition_variable workers_changed_;
  std::vector<Worker> workers_;
};

}  // namespace orlind::messenger
