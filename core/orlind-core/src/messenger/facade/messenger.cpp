#include "messenger/facade/messenger.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "account/linking.h"
#include "messenger/base/folders.h"
#include "messenger/base/profile_lock.h"
#include "messenger/facade/assembly/assembly.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/features/backup/upload.h"
#include "messenger/features/expiry/blob_delete.h"
#include "messenger/features/history/start.h"
#include "messenger/features/history/vouch.h"
#include "messenger/features/history/worker.h"
#include "messenger/features/read_marks.h"
#include "messenger/features/relogin/adopt.h"
#include "messenger/features/transfers/loop.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/own_engine.h"
#include "messenger/pipelines/devices/own_setup.h"
#include "messenger/pipelines/group_engine/startup.h"
#include "messenger/pipelines/restore/records.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/bots/bots.h"
#include "messenger/records/expiry/sweep.h"
#include "proto/library_log.h"
#include "util/diag_log.h"
#include "util/expected.h"
#include "util/thread.h"

namespace orlind::messenger {

namespace fs = std::filesystem;

namespace {

MessengerError storage_error(const store::StoreError& e) { return MessengerError::from(e); }

// The account in the store; else the one a device link left for this token; else a new
// one. An account not read from the store is stored at once, with the own-device list
// marked fresh, before anything else can fail.
std::expected<account::DeviceCrypto, MessengerError> load_account(
    Shared& shared, account::linking::LinkedAccounts* linked_accounts) {
  const auto& config = shared.config();
  auto db = shared.db();
  auto pickle = db->meta("account");
  ORLIND_TRY_MAP(storage_error, pickle);
  if (*pickle) {
    std::string text((*pickle)->begin(), (*pickle)->end());
    crypto::wipe(**pickle);
    auto crypto = account::DeviceCrypto::from_pickle(config.user_id, config.device_id, text);
    crypto::wipe(text);
    if (!crypto)
      return std::unexpected(
          storage_error(store::StoreError::corrupt(account::kAccountPickleLabel)));
    return std::move(*crypto);
  }
  auto linked = linked_accounts ? linked_accounts->take(config.device_token) : std::nullopt;
  std::optional<account::DeviceCrypto> restored;
  if (linked) {
    auto crypto = account::DeviceCrypto::from_pickle(config.user_id, config.device_id,
                                                     linked->pickle.as_text());
    if (crypto) restored = std::move(*crypto);
  }
  auto crypto = restored ? std::move(*restored)
                         : account::DeviceCrypto::create(config.user_id, config.device_id);
  auto stored = crypto.to_pickle();
  ORLIND_TRY_MAP(storage_error, db->set_meta("account", std::span<const std::uint8_t>(
                                                            stored.data(), stored.size())));
  static constexpr std::string_view fresh = "fresh";
  ORLIND_TRY_MAP(
      storage_error,
      db->set_meta("own_devices_v1",
                   std::span<const std::uint8_t>(
                       reinterpret_cast<const std::uint8_t*>(fresh.data()), fresh.size())));
  if (restored && linked->own_devices) {
    const auto& key = crypto.ed25519_key().bytes;
    auto accepted = own_devices::accept_from_provision(
        *db, config.user_id, std::span<const std::uint8_t>(key.data(), key.size()),
        *linked->own_devices);
    ORLIND_TRY_MAP(storage_error, accepted);
  }
  if (restored && !linked->backup_key.empty()) {
    // The root key the approving device works with: held from the first opening on, like a
    // share from an own device. Bytes that are no key of this account are dropped.
    auto taken = backup_e2e::take_provision_key(*db, config.user_id, linked->backup_key.view(),
                                                shared.clock().wall_ms());
    if (!taken)
      return std::unexpected(storage_error(store::StoreError::database(taken.error().detail)));
  }
  if (restored && !linked->history.empty()) {
    // The history the approving device offered: its job waits for the history worker.
    // An offer that does not read or check brings no history; the link stands. Failing the
    // opening on it would not bring the offer back (the link's entry is taken), so it does not.
    v1::HistoryOffer offer;
    const auto bytes = linked->history.view();
    if (offer.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
      if (auto job = history::offered_job(offer, false, shared.clock().wall_ms())) {
        (void)history::store_job(*db, *job);
        // The approving device's own word for its archive: an offer the service holds may
        // name this archive and no other.
        (void)history::vouch(*db, offer);
      }
    }
    if (offer.has_archive()) crypto::wipe(*offer.mutable_archive()->mutable_key());
  }
  return crypto;
}

bool refused(const std::function<bool(std::string_view)>& refuse, std::string_view name) {
  return refuse && refuse(name);
}

}  // namespace

struct Messenger::Impl {
  struct Worker {
    util::Thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  Impl(std::shared_ptr<Shared> s, CommandSender c, std::shared_ptr<FeatureRuntimes> r)
      : shared(std::move(s)), runtimes(std::move(r)), commands(std::move(c)) {}

  std::shared_ptr<Shared> shared;
  std::shared_ptr<FeatureRuntimes> runtimes;
  std::shared_ptr<devices::DeviceLayer> layer;
  CommandSender commands;
  mutable std::mutex engine_mutex;
  std::optional<util::Thread> engine;
  std::mutex workers_mutex;
  // Told by each worker as it ends; declared before the workers, whose
  // handles join them on destruction.
  std::condition_variable workers_changed;
  std::vector<Worker> workers;
  std::function<bool(std::string_view)> refuse_thread;
  std::mutex lock_mutex;
  std::optional<ProfileLock> profile_lock;
  TypingOut typing_out;
  // A handle over shared state with no engine behind it (without_engine): never closed, and
  // every command to it is dropped.
  bool engineless = false;
};

Messenger::Messenger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<Messenger>, MessengerError> Messenger::open(MessengerConfig config,
                                                                         OpenOptions options) {
  return MessengerParts::open(std::move(config), std::move(options), {});
}

std::expected<std::unique_ptr<Messenger>, MessengerError> MessengerParts::open(
    MessengerConfig config, OpenOptions options, EngineParts parts) {
  // Nothing on disk is touched before both checks pass.
  if (config.store_key.size() != 32)
    return std::unexpected(MessengerError::invalid("store_key must be 32 bytes"));
  if (config.user_id.empty() || config.device_token.empty())
    return std::unexpected(MessengerError::invalid("user_id and device_token are required"));
  if (!make_private_folder(config.data_dir))
    return std::unexpected(MessengerError::invalid("data_dir cannot be created"));
  std::error_code ec;
  fs::permissions(config.data_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  // Taken before the files move, so two opens never move them at once.
  auto profile_lock = ProfileLock::take(db_path(config));
  if (!profile_lock)
    return std::unexpected(
        MessengerError::invalid("data_dir is in use by another open messenger"));
  move_earlier_names(config.data_dir, profile_hash(config.user_id, config.device_id));
  const auto media = media_path(config);
  (void)make_private_folder(media);
  fs::permissions(media, fs::perms::owner_all, fs::perm_options::replace, ec);
  auto store = store::Store::open(db_path(config), std::span<const std::uint8_t>(
                                                       config.store_key.data(),
                                                       config.store_key.size()));
  if (!store) {
    util::DiagLog log;
    if (log.open(log_path(config)))
      log.write(util::LogArea::store, util::LogLevel::error,
                "the profile's store cannot be opened: " + store.error().message());
    return std::unexpected(storage_error(store.error()));
  }
  store->set_media_root(media);
  // A bot account stays one for the whole life of this open messenger.
  auto bot_mode = bots::bot_mode(*store);
  ORLIND_TRY_MAP(storage_error, bot_mode);
  auto record = MessengerParts::make_record(
      std::move(config), std::move(*store),
      {options.timings, options.clock, options.bot || *bot_mode, options.servers});
  ORLIND_TRY(record);
  auto shared = record->shared;
  auto runtimes = record->runtimes;
  // The account's own log, before anything that may write to it runs.
  proto::route_library_log();
  (void)shared->diag().open(log_path(shared->config()));
  // Plain history that a backup, restore or adoption cut short by a crash left behind goes
  // before anything else runs; the profile lock keeps every other run of it away.
  backup::remove_work(*shared);
  relogin::remove_work(shared->config());
  ORLIND_TRY_MAP(storage_error, shared->server_clock().load(*shared->db()));
  {
    // Nodes accepted in an earlier run are in force before the first connection.
    auto routes = [&] {
      auto db = shared->db();
      return routes::Runtime::load(*db, shared->config().server_list_key,
                                   std::max<std::int64_t>(shared->clock().wall_ms(), 0));
    }();
    ORLIND_TRY_MAP(storage_error, routes);
    runtimes->holders.routes.set_seq(routes->state().seq);
    *runtimes->holders.routes.runtime() = std::move(*routes);
  }
  runtimes->holders.routes.apply(*shared);
  // Whatever ran out while the messenger was closed goes before anything shows it.
  ORLIND_TRY_MAP(storage_error, expiry::sweep(*shared, runtimes->expiry));
  auto crypto = load_account(*shared, options.linked);
  ORLIND_TRY(crypto);
  // From here on only own devices on the signed list get copies of what is sent.
  shared->own_devices_gate.store(true);
  {
    auto db = shared->db();
    auto set_up = own_devices::set_up_at_start(*db, own_devices::signer_of(*crypto), shared->now_ms());
    ORLIND_TRY_MAP(storage_error, set_up);
  }
  // Callers that bring no parts of their own get the standard subsystems.
  std::shared_ptr<devices::DeviceLayer> layer;
  if (!parts.on_envelope && parts.steps.empty() && !parts.after_attempt)
    layer = assemble(parts, std::shared_ptr<CallSignalQueue>(runtimes, &runtimes->calls)).layer;
  auto messenger =
      start(std::move(*record), std::move(*crypto), std::move(parts), options.refuse_thread);
  if (!messenger) return messenger;
  auto& impl = *(*messenger)->impl_;
  impl.layer = std::move(layer);
  {
    std::lock_guard lock(impl.lock_mutex);
    impl.profile_lock = std::move(profile_lock);
  }
  // The transfer threads, one per direction, right after the engine.
  for (const bool upload : {true, false}) {
    CommandSender sender = impl.commands;
    auto body = [shared, runtimes, sender, upload](std::stop_token stop) {
      transfers::run(*shared, *runtimes->media, sender, upload, stop);
    };
    auto started =
        (*messenger)->add_worker(upload ? "orlind-upload" : "orlind-download", std::move(body));
    if (!started) {
      (*messenger)->close();
      return std::unexpected(MessengerError::invalid("cannot start the transfer threads"));
    }
  }
  for (const bool blobs : {false, true}) {
    auto body = [shared, runtimes, blobs](std::stop_token stop) {
      if (blobs)
        expiry::run_blob_deletes(*shared, runtimes->expiry, stop);
      else
        expiry::run_expiry(*shared, runtimes->expiry, stop);
    };
    auto started =
        (*messenger)->add_worker(blobs ? "orlind-blob-delete" : "orlind-expiry", std::move(body));
    if (!started) {
      (*messenger)->close();
      return std::unexpected(MessengerError::invalid("cannot start the expiry threads"));
    }
  }
  auto history_body = [shared, runtimes](std::stop_token stop) {
    history::run(*shared, runtimes->history, *runtimes->media, stop);
  };
  if (auto started = (*messenger)->add_worker("orlind-history", std::move(history_body));
      !started) {
    (*messenger)->close();
    return std::unexpected(MessengerError::invalid("cannot start the history thread"));
  }
  for (auto& w : options.workers) {
    if (!(*messenger)->add_worker(std::move(w.name), std::move(w.body))) {
      // Nothing that was started outlives the failed open.
      (*messenger)->close();
      return std::unexpected(MessengerError::invalid(std::move(w.failure)));
    }
  }
  if (options.sweep_media)
    (void)(*messenger)->add_worker(
        "orlind-media-gc", [shared, media](std::stop_token stop) { sweep_media(*shared, media, stop); });
  return messenger;
}

void MessengerParts::handle_work(EngineParts& parts,
                                 const std::shared_ptr<FeatureRuntimes>& runtimes) {
  if (!parts.save_clock)
    parts.save_clock =
        expiry::forced_save(std::shared_ptr<expiry::ExpiryState>(runtimes, &runtimes->expiry));
  if (!parts.bot_met)
    parts.bot_met =
        bots::refresh_when_met(std::shared_ptr<bots::Refresher>(runtimes, &runtimes->bots));
  if (!parts.expiry_wake)
    parts.expiry_wake = [expiry = std::shared_ptr<expiry::ExpiryState>(
                             runtimes, &runtimes->expiry)] { expiry->notify(); };
}

void MessengerParts::standard_work(EngineParts& parts) {
  if (!parts.on_create) parts.on_create = group_engine::groups_to_own_at_create;
  if (!parts.own_devices_change) parts.own_devices_change = own_devices::change_command;
  if (!parts.own_device_decide) parts.own_device_decide = own_devices::decide_command;
}

std::expected<WiredRecord, MessengerError> MessengerParts::make_record(MessengerConfig config,
                                                                       store::Store store,
                                                                       RecordOptions options) {
  // The stored policy is in force from the start.
  auto policy = media::load_policy(store);
  ORLIND_TRY_MAP(storage_error, policy);
  auto runtimes = std::make_shared<FeatureRuntimes>();
  runtimes->media.emplace(media_path(config), *policy);
  // Data changes are marked for the backup before any other listener hears of them.
  auto shared = std::make_shared<Shared>(std::move(config), std::move(store), options.timings,
                                         options.clock, options.bot, std::move(options.servers));
  backup::watch_changes(*shared, std::shared_ptr<backup::Runtime>(runtimes, &runtimes->backup));
  runtimes->holders.tokens.load(*shared->db());
  // Its transfer progress is the one the record lends out.
  shared->lend_transfer_progress(std::shared_ptr<TransferProgress>(runtimes, &runtimes->transfers));
  return WiredRecord{std::move(shared), std::move(runtimes)};
}

std::expected<std::unique_ptr<Messenger>, MessengerError> MessengerParts::start(
    WiredRecord record, account::DeviceCrypto crypto, EngineParts parts,
    std::function<bool(std::string_view)> refuse_thread) {
  auto shared = std::move(record.shared);
  auto runtimes = std::move(record.runtimes);
  auto [tx, rx] = util::channel<Command>();
  standard_work(parts);
  handle_work(parts, runtimes);
  auto engine =
      Engine::create(shared, std::shared_ptr<SessionHolders>(runtimes, &runtimes->holders),
                     std::shared_ptr<media::MediaState>(runtimes, &*runtimes->media), std::move(rx),
                     std::move(crypto), std::move(parts));
  ORLIND_TRY_MAP(storage_error, engine);
  std::unique_ptr<Messenger> messenger(new Messenger(
      std::make_unique<Messenger::Impl>(shared, std::move(tx), std::move(runtimes))));
  messenger->impl_->refuse_thread = std::move(refuse_thread);
  if (refused(messenger->impl_->refuse_thread, "orlind-messenger"))
    return std::unexpected(MessengerError::invalid("cannot start the messenger thread"));
  auto body = std::make_shared<Engine>(std::move(*engine));
  auto thread = util::spawn("orlind-messenger", [body]() mutable {
    Engine::run(std::move(*body));
  });
  if (!thread)
    return std::unexpected(MessengerError::invalid("cannot start the messenger thread"));
  messenger->impl_->engine = std::move(*thread);
  return messenger;
}

std::unique_ptr<Messenger> MessengerParts::without_engine(WiredRecord record) {
  auto [tx, rx] = util::channel<Command>();
  // The receiver goes at once, so every post answers false.
  { auto dropped = std::move(rx); }
  std::unique_ptr<Messenger> messenger(new Messenger(std::make_unique<Messenger::Impl>(
      std::move(record.shared), std::move(tx), std::move(record.runtimes))));
  messenger->impl_->engineless = true;
  return messenger;
}

bool MessengerParts::has_engine(const Messenger& messenger) {
  return !messenger.impl_->engineless;
}

const std::shared_ptr<Shared>& MessengerParts::shared(const Messenger& messenger) {
  return messenger.impl_->shared;
}

CallSignalQueue& MessengerParts::call_signals(const Messenger& messenger) {
  return messenger.impl_->runtimes->calls;
}

backup::Runtime& MessengerParts::backup(const Messenger& messenger) {
  return messenger.impl_->runtimes->backup;
}

history::Listeners& MessengerParts::history(const Messenger& messenger) {
  return messenger.impl_->runtimes->history;
}

media::MediaState& MessengerParts::media(const Messenger& messenger) {
  return *messenger.impl_->runtimes->media;
}

expiry::ExpiryState& MessengerParts::expiry(const Messenger& messenger) {
  return messenger.impl_->runtimes->expiry;
}

SessionHolders& MessengerParts::holders(const Messenger& messenger) {
  return messenger.impl_->runtimes->holders;
}

const std::shared_ptr<devices::DeviceLayer>& MessengerParts::device_layer(
    const Messenger& messenger) {
  return messenger.impl_->layer;
}

CommandSender MessengerParts::commands(const Messenger& messenger) {
  return messenger.impl_->commands;
}

outbound::SendPort MessengerParts::port(Messenger& messenger) {
  Messenger* m = &messenger;
  return {.shared = *m->impl_->shared,
          .media = *m->impl_->runtimes->media,
          .expiry = m->impl_->runtimes->expiry,
          .closed = [m] { return m->closed(); },
          .wake = [m] { m->wake(); },
          .post = [m](Command command) { return m->post(std::move(command)); },
          .layer = m->impl_->layer};
}

Messenger::~Messenger() { close(); }

bool Messenger::post(Command command) { return impl_->commands.send(std::move(command)); }

void Messenger::restore_note(const std::vector<std::string>& user_ids) {
  if (closed()) return;
  if (restore::note_found(*shared(), user_ids)) wake();
}

bool Messenger::closed() const {
  if (impl_->engineless) return false;
  std::lock_guard lock(impl_->engine_mutex);
  return !impl_->engine.has_value();
}

void Messenger::listen(Listener listener) { impl_->shared->listen(std::move(listener)); }

const std::shared_ptr<Shared>& Messenger::shared() const { return impl_->shared; }
std::shared_ptr<devices::DeviceLayer> Messenger::device_layer() const { return impl_->layer; }

bool Messenger::connected() const { return impl_->shared->connected.load(); }

std::expected<TurnCredentials, MessengerError> Messenger::turn_credentials() {
  auto& shared = *impl_->shared;
  const auto& t = shared.timings();
  if (auto cached = impl_->runtimes->holders.turn.get();
      cached && cached->expires_at_ms > shared.now_ms() + 3600000)
    return *cached;
  auto [reply, answer] = util::reply_channel<std::expected<TurnCredentials, MessengerError>>();
  if (closed() || !post(commands::TurnRequest{std::move(reply)}))
    return std::unexpected(MessengerError::closed());
  // The limit runs on the messenger's clock, as the engine's request time-out does, so a
  // request the engine sent and the service left unanswered always ends with the engine's
  // own answer first; this limit only ends a wait the engine never took up. The wait is cut
  // into short slices so that a clock that is moved by hand is followed.
  constexpr std::chrono::milliseconds kSlice{50};
  const auto& clock = shared.clock();
  const auto deadline = clock.monotonic() + t.request_timeout + t.turn_wait_extra;
  while (true) {
    const auto now = clock.monotonic();
    auto got = now >= deadline
                   ? answer.try_get()
                   : answer.wait_for(std::min<util::MonoTime::duration>(deadline - now, kSlice));
    if (got) return std::move(*got);
    if (got.error() == util::RecvError::disconnected)
      return std::unexpected(MessengerError::closed());
    if (now >= deadline)
      return std::unexpected(MessengerError::network("no answer to the TURN request"));
  }
}

std::expected<void, MessengerError> Messenger::add_worker(std::string name,
                                                          std::function<void()> body) {
  return add_worker(std::move(name), [body = std::move(body)](std::stop_token) { body(); });
}

std::expected<void, MessengerError> Messenger::add_worker(
    std::string name, std::function<void(std::stop_token)> body) {
  if (refused(impl_->refuse_thread, name))
    return std::unexpected(MessengerError::invalid("cannot start a worker thread"));
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Every worker is joined before the Impl's members go, so the Impl outlives it.
  auto thread = util::spawn(std::move(name), [impl = impl_.get(), body = std::move(body), done](
                                                 std::stop_token stop) {
    struct Mark {
      Impl* m;
      std::atomic<bool>& d;
      ~Mark() {
        {
          std::lock_guard lock(m->workers_mutex);
          d.store(true);
        }
        m->workers_changed.notify_all();
      }
    } mark{impl, *done};
    body(std::move(stop));
  });
  if (!thread) return std::unexpected(MessengerError::invalid("cannot start a worker thread"));
  std::lock_guard lock(impl_->workers_mutex);
  impl_->workers.push_back(Impl::Worker{std::move(*thread), done});
  return {};
}

std::expected<void, MessengerError> Messenger::mark_read(const std::string& chat_id) {
  return mark_read_with(MessengerParts::port(*this), chat_id, listed_group_member);
}

std::expected<void, MessengerError> Messenger::set_typing(const std::string& chat_id,
                                                          bool typing) {
  return set_typing_with(MessengerParts::port(*this), impl_->runtimes->holders.ephemeral,
                         impl_->typing_out, chat_id, typing, listed_group_member);
}

std::expected<bool, MessengerError> Messenger::read_receipts() {
  return read_receipts_of(*impl_->shared);
}

std::expected<void, MessengerError> Messenger::set_read_receipts(bool enabled) {
  return set_read_receipts_of(*impl_->shared, enabled);
}

void Messenger::close() {
  std::optional<util::Thread> engine;
  {
    std::lock_guard lock(impl_->engine_mutex);
    engine.swap(impl_->engine);
  }
  if (!engine) {
    release_profile_lock();
    return;
  }
  post(commands::Stop{});
  (void)engine->join();
  auto& shared = *impl_->shared;
  {
    auto db = shared.db();
    if (!shared.stop.load()) (void)shared.server_clock().save(*db);
    shared.stop.exchange(true);
  }
  // Workers waiting for transfer work or for the next expiry see the stop at once.
  impl_->runtimes->media->notify();
  impl_->runtimes->expiry.notify();
  // The dialling threads (pre-opens, checks, attempts being cut) end within
  // their dial's own bound once stopped.
  shared.dial_state().stop();
  // Invite-card requests make one bounded attempt each.
  shared.invite_crew().stop_and_join();
  impl_->runtimes->bots.crew.stop_and_join();
  // Every worker is asked to stop, then waited for up to the bound; one still
  // running then stays owned here and is joined when the handle goes.
  const auto deadline = std::chrono::steady_clock::now() + shared.timings().close_worker_wait;
  std::vector<Impl::Worker> ended;
  {
    auto& impl = *impl_;
    std::unique_lock lock(impl.workers_mutex);
    for (auto& w : impl.workers) w.thread.request_stop();
    impl.workers_changed.wait_until(lock, deadline, [&] {
      return std::all_of(impl.workers.begin(), impl.workers.end(),
                         [](const Impl::Worker& w) { return w.done->load(); });
    });
    auto still = std::partition(impl.workers.begin(), impl.workers.end(),
                                [](const Impl::Worker& w) { return w.done->load(); });
    ended.assign(std::make_move_iterator(impl.workers.begin()), std::make_move_iterator(still));
    impl.workers.erase(impl.workers.begin(), still);
  }
  for (auto& w : ended) (void)w.thread.join();
  shared.diag().close();
  release_profile_lock();
}

void Messenger::release_profile_lock() {
  std::optional<ProfileLock> lock;
  {
    std::lock_guard guard(impl_->lock_mutex);
    lock.swap(impl_->profile_lock);
  }
}

}  // namespace orlind::messenger
