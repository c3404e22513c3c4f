#pragma once
// The handle of one open account profile, as the call interface uses it. The engine, its
// thread, the workers and the shared state stay behind the handle; the parts of the core
// that assemble it reach them through messenger_parts.h. Every method may be called from
// any thread.
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "messenger/command.h"
#include "messenger/config.h"
#include "messenger/event.h"
#include "messenger/messenger_error.h"
#include "messenger/timings.h"
#include "messenger/turn_credentials.h"
#include "util/clock.h"

namespace orlind::messenger {

struct OpenOptions {
  Timings timings;
  const util::Clock* clock = nullptr;  // the system clock when null
  bool bot = false;
  bool sweep_media = true;
};

class Messenger {
 public:
  // Opens the profile of `config`: creates the data folder, opens the store,
  // restores the device's account (a new one when the store has none, stored
  // at once), assembles the standard subsystems and starts the engine thread.
  static std::expected<std::unique_ptr<Messenger>, MessengerError> open(MessengerConfig config,
                                                                       OpenOptions options = {});

  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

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

  // Registers a listener of the messenger's events, after replaying the call signals of
  // the last minute to it. Listeners run under no lock of the messenger and may call it.
  void listen(Listener listener);
  // Whether the engine holds a live connection to the service.
  bool connected() const;

  // Read marks, typing and the read-receipt setting, on the caller's thread (read_marks.h).
  // Group chats count the account as a member of none of them until the group layer says
  // otherwise, so they get no receipts and no typing signals.
  std::expected<void, MessengerError> mark_read(const std::string& chat_id);
  std::expected<void, MessengerError> set_typing(const std::string& chat_id, bool typing);
  std::expected<bool, MessengerError> read_receipts();
  std::expected<void, MessengerError> set_read_receipts(bool enabled);

  // Stops the engine and the workers. Any number of times, never fails.
  void close();
  bool closed() const;

 private:
  friend struct MessengerParts;
  struct Impl;
  explicit Messenger(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace orlind::messenger
