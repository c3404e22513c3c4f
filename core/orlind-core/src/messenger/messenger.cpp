#include "messenger/messenger.h"

#include <algorithm>
#include <system_error>

#include "messenger/assembly.h"
#include "messenger/folders.h"
#include "messenger/read_marks.h"

namespace orlind::messenger {

namespace fs = std::filesystem;

namespace {

MessengerError storage_error(const store::StoreError& e) {
  return MessengerError{MessengerErrorKind::storage, e.message()};
}

std::expected<account::DeviceCrypto, MessengerError> load_account(Shared& shared) {
  const auto& config = shared.config();
  auto db = shared.db();
  auto pickle = db->meta("account");
  if (!pickle) return std::unexpected(storage_error(pickle.error()));
  if (*pickle) {
    std::string text((*pickle)->begin(), (*pickle)->end());
    crypto::wipe(**pickle);
    auto crypto = account::DeviceCrypto::from_pickle(config.user_id, config.device_id, text);
    crypto::wipe(text);
    if (!crypto) return std::unexpected(storage_error(crypto.error()));
    return std::move(*crypto);
  }
  auto fresh = account::DeviceCrypto::create(config.user_id, config.device_id);
  auto stored = fresh.to_pickle();
  if (auto r = db->set_meta("account", std::span<const std::uint8_t>(stored.data(), stored.size()));
      !r)
    return std::unexpected(storage_error(r.error()));
  return fresh;
}

}  // namespace

std::expected<std::unique_ptr<Messenger>, MessengerError> Messenger::open(MessengerConfig config,
                                                                         OpenOptions options) {
  std::error_code ec;
  fs::create_directories(config.data_dir, ec);
  if (ec) return std::unexpected(MessengerError::invalid("data folder cannot be created"));
  fs::permissions(config.data_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  const auto media = media_path(config);
  fs::create_directories(media, ec);
  fs::permissions(media, fs::perms::owner_all, fs::perm_options::replace, ec);
  auto store = store::Store::open(db_path(config), std::span<const std::uint8_t>(
                                                       config.store_key.data(),
                                                       config.store_key.size()));
  if (!store) return std::unexpected(storage_error(store.error()));
  store->set_media_root(media);
  auto shared = std::make_shared<Shared>(std::move(config), std::move(*store), options.timings,
                                         options.clock, options.bot);
  auto crypto = load_account(*shared);
  if (!crypto) return std::unexpected(crypto.error());
  // Callers that bring no parts of their own get the standard subsystems.
  auto& parts = options.parts;
  std::shared_ptr<devices::DeviceLayer> layer;
  if (!parts.on_envelope && parts.steps.empty() && !parts.after_attempt)
    layer = assemble(parts).layer;
  auto messenger = start(shared, std::move(*crypto), std::move(parts));
  if (messenger) (*messenger)->layer_ = std::move(layer);
  if (messenger && options.sweep_media)
    (void)(*messenger)->add_worker(
        "orlind-media-gc", [shared, media](std::stop_token stop) { sweep_media(*shared, media, stop); });
  return messenger;
}

std::expected<std::unique_ptr<Messenger>, MessengerError> Messenger::start(
    std::shared_ptr<Shared> shared, account::DeviceCrypto crypto, EngineParts parts) {
  auto [tx, rx] = util::channel<Command>();
  auto engine = Engine::create(shared, std::move(rx), std::move(crypto), std::move(parts));
  if (!engine) return std::unexpected(storage_error(engine.error()));
  std::unique_ptr<Messenger> messenger(new Messenger(shared, std::move(tx)));
  auto body = std::make_shared<Engine>(std::move(*engine));
  auto thread = util::spawn("orlind-messenger", [body]() mutable {
    Engine::run(std::move(*body));
  });
  if (!thread)
    return std::unexpected(MessengerError::invalid("cannot start the messenger thread"));
  messenger->engine_ = std::move(*thread);
  return messenger;
}

Messenger::~Messenger() { close(); }

bool Messenger::post(Command command) { return commands_.send(std::move(command)); }

bool Messenger::closed() const {
  std::lock_guard lock(engine_mutex_);
  return !engine_.has_value();
}

std::expected<TurnCredentials, MessengerError> Messenger::turn_credentials() {
  const auto& t = shared_->timings();
  if (auto cached = shared_->turn(); cached && cached->expires_at_ms > shared_->now_ms() + 3600000)
    return *cached;
  auto [reply, answer] = util::reply_channel<std::expected<TurnCredentials, MessengerError>>();
  if (closed() || !post(commands::TurnRequest{std::move(reply)}))
    return std::unexpected(MessengerError::closed());
  auto got = answer.wait_for(t.request_timeout + t.turn_wait_extra);
  if (got) return std::move(*got);
  if (got.error() == util::RecvError::timeout)
    return std::unexpected(MessengerError::network("no answer to the TURN request"));
  return std::unexpected(MessengerError::closed());
}

std::expected<void, MessengerError> Messenger::add_worker(std::string name,
                                                          std::function<void()> body) {
  return add_worker(std::move(name), [body = std::move(body)](std::stop_token) { body(); });
}

std::expected<void, MessengerError> Messenger::add_worker(
    std::string name, std::function<void(std::stop_token)> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Every worker is joined before the handle's members go, so `this` outlives it.
  auto thread = util::spawn(std::move(name), [this, body = std::move(body), done](std::stop_token stop) {
    struct Mark {
      Messenger* m;
      std::atomic<bool>& d;
      ~Mark() {
        {
          std::lock_guard lock(m->workers_mutex_);
          d.store(true);
        }
        m->workers_changed_.notify_all();
      }
    } mark{this, *done};
    body(std::move(stop));
  });
  if (!thread) return std::unexpected(MessengerError::invalid("cannot start a worker thread"));
  std::lock_guard lock(workers_mutex_);
  workers_.push_back(Worker{std::move(*thread), done});
  return {};
}

outbound::SendPort Messenger::port() {
  return {*shared_, [this] { return closed(); }, [this] { wake(); }};
}

std::expected<void, MessengerError> Messenger::mark_read(const std::string& chat_id) {
  return mark_read_with(port(), chat_id);
}

std::expected<void, MessengerError> Messenger::set_typing(const std::string& chat_id,
                                                          bool typing) {
  return set_typing_with(port(), chat_id, typing);
}

std::expected<bool, MessengerError> Messenger::read_receipts() {
  return read_receipts_of(*shared_);
}

std::expected<void, MessengerError> Messenger::set_read_receipts(bool enabled) {
  return set_read_receipts_of(*shared_, enabled);
}

void Messenger::close() {
  std::optional<util::Thread> engine;
  {
    std::lock_guard lock(engine_mutex_);
    engine.swap(engine_);
  }
  if (!engine) return;
  post(commands::Stop{});
  (void)engine->join();
  {
    auto db = shared_->db();
    shared_->stop.exchange(true);
  }
  // The dialling threads (pre-opens, checks, attempts being cut) end within
  // their dial's own bound once stopped.
  shared_->dial_state().stop();
  // Every worker is asked to stop, then waited for up to the bound; one still
  // running then stays owned here and is joined when the handle goes.
  const auto deadline = std::chrono::steady_clock::now() + shared_->timings().close_worker_wait;
  std::vector<Worker> ended;
  {
    std::unique_lock lock(workers_mutex_);
    for (auto& w : workers_) w.thread.request_stop();
    workers_changed_.wait_until(lock, deadline, [&] {
      return std::all_of(workers_.begin(), workers_.end(),
                         [](const Worker& w) { return w.done->load(); });
    });
    auto still = std::partition(workers_.begin(), workers_.end(),
                                [](const Worker& w) { return w.done->load(); });
    ended.assign(std::make_move_iterator(workers_.begin()), std::make_move_iterator(still));
    workers_.erase(workers_.begin(), still);
  }
  for (auto& w : ended) (void)w.thread.join();
}

}  // namespace orlind::messenger
