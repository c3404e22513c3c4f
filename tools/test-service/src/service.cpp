/*
 * Runs the test service on one I/O thread and gives tests a blocking way into it from their own
 * threads. start() prepares the certificates, the kept state, the hub and the listeners, and
 * starts the thread last. From then on the hooks that read or change the hub go through run(),
 * which posts a function to that thread and waits for it. A change reported by the hub raises a
 * count that wakes wait_until() and, with a state file, arms a delayed save. stop() takes things
 * down in a fixed order, because sessions, timers and the context depend on one another.
 */
#include "service.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "listener.h"
#include "local_state.pb.h"
#include "state_file.h"
#include "test_ca.h"
#include "util/clock.h"
#include "util/thread.h"

namespace orlind::testsvc {

// What the service owns, kept on the heap so that the change hook and the thread can hold a
// reference to it while the TestService pointer is handed around. Once the I/O thread runs, the
// hub and the save timer belong to it; `generation` is guarded by `mutex`.
struct TestService::Impl {
  // Made first, dropped before the hub: the sessions its handlers hold refer to the hub.
  std::unique_ptr<boost::asio::io_context> io = std::make_unique<boost::asio::io_context>();
  // The local mode: the state file, its lock, and the save that waits for a burst of
  // changes to pass. The timer goes before the context it runs on.
  std::filesystem::path state_file;
  // Kept for the life of this object, so it spans the later saves as well as the first read.
  std::optional<StateLock> state_lock;
  std::unique_ptr<boost::asio::steady_timer> save_timer;
  // True from the change that arms the timer until its save begins, so a burst arms it once.
  bool save_pending = false;
  std::function<void(std::string_view)> log;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::unique_ptr<Hub> hub;
  std::shared_ptr<Listener> tls_listener;
  std::shared_ptr<Listener> plain_listener;
  util::Thread thread;
  // Written by the I/O thread as it starts, read by every hook caller.
  std::atomic<std::thread::id> io_thread{};
  // Set by stop() after its last call through run(), or by start() when the thread could not be
  // made; run() refuses from then on.
  bool stopped = false;

  std::mutex mutex;
  std::condition_variable changed;
  // A count and not a flag, so each waiter can tell for itself whether something changed since it
  // last looked.
  std::uint64_t generation = 0;
};

namespace {

// How long a save waits after a change, so a burst of frames is written once.
constexpr std::chrono::milliseconds kSaveDelay{200};

std::unexpected<ServiceError> state_error(std::string message) {
  return std::unexpected(ServiceError{ServiceErrorKind::state, std::move(message)});
}

// A state file that cannot be taken in is moved aside, never written over, and the
// service does not start on it.
std::unexpected<ServiceError> refuse_damaged(const std::filesystem::path& file,
                                             const std::string& why) {
  // Both outcomes are errors for this start; moving the file aside only frees its path for the
  // next one.
  const std::int64_t now = util::system_clock().wall_ms();
  auto aside = keep_aside(file, now);
  if (!aside)
    return state_error("the state file " + file.string() + " cannot be read (" + why +
                       "); it could not be moved aside (" + aside.error().message +
                       ") and is left as it is");
  return state_error("the state file " + file.string() + " cannot be read (" + why +
                     "); it was kept as " + aside->string() +
                     ", and the next start begins with an empty state");
}

// Reads the kept state: nothing when there is none yet.
std::expected<std::optional<state::LocalState>, ServiceError> read_kept_state(
    const std::filesystem::path& file) {
  // There are three outcomes: an error, a success holding nothing when no state was kept yet, and
  // a success holding the record.
  auto body = read_state_file(file);
  if (!body) {
    // Only a damaged file is moved aside. After another kind of read error it stays where it is,
    // since nothing says its contents are bad.
    if (body.error().kind == StateFileError::Kind::damaged)
      return refuse_damaged(file, body.error().message);
    return state_error(body.error().message);
  }
  if (!*body) return std::optional<state::LocalState>{};
  state::LocalState saved;
  if (!saved.ParseFromString(**body)) return refuse_damaged(file, "its record does not decode");
  return std::optional<state::LocalState>(std::move(saved));
}

std::unexpected<ServiceError> not_found(std::string what) {
  return std::unexpected(ServiceError{ServiceErrorKind::not_found, std::move(what)});
}

std::expected<std::shared_ptr<boost::asio::ssl::context>, ServiceError> server_context(
    const TestCa& ca) {
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  boost::system::error_code ec;
  // Leaves TLS 1.2 and newer. Each later step runs only while `ec` is clear, so the message tells
  // of the first failure and not of one that followed from it.
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                   ec);
  if (!ec) ctx->use_certificate_chain(boost::asio::buffer(ca.server_chain_pem), ec);
  if (!ec) ctx->use_private_key(boost::asio::buffer(ca.server_key_pem), ssl::context::pem, ec);
  if (ec)
    return std::unexpected(ServiceError{ServiceErrorKind::tls, "server context: " + ec.message()});
  return ctx;
}

}  // namespace

TestService::TestService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Does nothing more after an explicit stop(), as the second call returns at once.
TestService::~TestService() { stop(); }

std::expected<std::unique_ptr<TestService>, ServiceError> TestService::start(Options options) {
  auto ca = make_test_ca();
  if (!ca) return std::unexpected(ca.error());
  auto ctx = server_context(*ca);
  if (!ctx) return std::unexpected(ctx.error());

  auto impl = std::make_unique<Impl>();
  impl->log = options.log;
  impl->state_file = options.state_file;
  std::optional<state::LocalState> saved;
  // An empty path means nothing is kept on disk: no folder, no lock, no save timer.
  if (!impl->state_file.empty()) {
    const std::filesystem::path dir = impl->state_file.parent_path();
    if (auto folder = prepare_state_folder(dir.empty() ? "." : dir); !folder)
      return state_error(folder.error().message);
    // Locked before the file is read, because reading a damaged one also moves it.
    auto lock = StateLock::take(impl->state_file);
    if (!lock) return state_error(lock.error().message);
    impl->state_lock.emplace(std::move(*lock));
    auto kept = read_kept_state(impl->state_file);
    if (!kept) return std::unexpected(kept.error());
    saved = std::move(*kept);
  }
  // Copied out now, because the options are moved into the hub by the next statement.
  const std::uint16_t plain_port = options.plain_port;
  impl->hub = std::make_unique<Hub>(*impl->io, std::move(options));
  if (saved) {
    // A record can decode and still be refused by the hub; it is then set aside like a damaged
    // one.
    if (auto loaded = impl->hub->load_state(*saved); !loaded)
      return refuse_damaged(impl->state_file, loaded.error());
  }
  if (!impl->state_file.empty()) {
    // Written at once, so a folder that cannot take it is known before anyone registers
    // and the signing key stays the same from the first run on.
    if (auto first = save_now(*impl); !first) return std::unexpected(first.error());
    impl->save_timer = std::make_unique<boost::asio::steady_timer>(*impl->io);
  }
  // This listener gets the TLS context; the one after it gets none and serves the plain port the
  // options ask for.
  auto tls = Listener::open(*impl->io, *impl->hub, *ctx);
  if (!tls) return std::unexpected(tls.error());
  auto plain = Listener::open(*impl->io, *impl->hub, nullptr, plain_port);
  if (!plain) return std::unexpected(plain.error());
  impl->tls_listener = *tls;
  impl->plain_listener = *plain;

  std::unique_ptr<TestService> svc(new TestService(std::move(impl)));
  // The lambdas below capture this reference. It stays valid when svc is returned, since moving a
  // unique_ptr does not move the Impl it leads to.
  Impl& i = *svc->impl_;
  // https_url() and http_url() are built from these ports, so both are set before the base URL is.
  svc->tls_port_ = i.tls_listener->port();
  svc->plain_port_ = i.plain_listener->port();
  svc->ca_pem_ = std::move(ca->ca_pem);
  svc->ca_der_ = std::move(ca->ca_der);
  svc->signing_key_ = i.hub->signing_key_base64();
  i.hub->set_base_url(i.state_file.empty() ? svc->https_url() : svc->http_url());
  i.hub->set_on_change([&i] {
    {
      // Raised under the mutex, so a waiter in wait_until() cannot miss it between its check and
      // its sleep.
      std::lock_guard lock(i.mutex);
      ++i.generation;
      i.changed.notify_all();
    }
    // Called as a change begins: the save runs once the handler is done.
    if (i.save_timer && !i.save_pending) {
      // The first change sets the time and later ones do not push it back: with changes at 0, 50
      // and 150 ms one save runs at about 200 ms, and a change at 210 ms arms the next for about
      // 410 ms. Steady traffic therefore cannot put a save off forever.
      i.save_pending = true;
      i.save_timer->expires_after(kSaveDelay);
      i.save_timer->async_wait([&i](const boost::system::error_code& ec) {
        // Reached when stop() cancels the timer; stop() writes the state itself.
        if (ec) return;
        // Cleared whether or not the save succeeds, so the next change arms another try.
        i.save_pending = false;
        (void)save_now(i);
      });
    }
  });
  // The listeners start only after the change hook and the base URL are set, and their handlers
  // wait until the thread below calls io->run().
  i.tls_listener->start();
  i.plain_listener->start();
  // Taken before the thread starts, since io->run() would otherwise return, and the thread end, in
  // any moment without pending work.
  i.work.emplace(i.io->get_executor());

  auto thread = util::spawn("orlind-testsvc", [&i] {
    // Set before the first handler runs, so that run() recognises a hook called from inside a
    // handler.
    i.io_thread = std::this_thread::get_id();
    // A handler that throws must not end the service; run() returns once stopped.
    while (true) {
      // After an exception io->run() may be called again without a restart; the handler that threw
      // is over, and those still queued go on.
      try {
        i.io->run();
        return;
      } catch (...) {
      }
    }
  });
  if (!thread) {
    i.work.reset();
    // Keeps the destructor of svc from posting to a thread that never ran and waiting out
    // kHookWait for it.
    i.stopped = true;
    return std::unexpected(ServiceError{ServiceErrorKind::thread, thread.error().message});
  }
  i.thread = std::move(*thread);
  return svc;
}

void TestService::stop() {
  if (!impl_ || impl_->stopped) return;
  Impl& i = *impl_;
  (void)run([&i](Hub& hub) {
    // Done on the I/O thread, so no handler is half-way through the hub or the listeners
    // meanwhile.
    hub.shutdown();
    i.tls_listener->stop();
    i.plain_listener->stop();
    if (i.save_timer) {
      // A delayed save would not run any more once the context stops, so changes still waiting for
      // it are written here.
      i.save_timer->cancel();
      (void)save_now(i);
    }
  });
  // Set only after the call above, which run() would refuse if this were already true.
  i.stopped = true;
  i.work.reset();
  // Makes io->run() return even with handlers still pending, which ends the thread's loop so that
  // the join can finish.
  i.io->stop();
  if (i.thread.joinable()) (void)i.thread.join();
  // A handler that ran between the shutdown above and the stop (a connection's upgrade
  // finishing) may have linked a new session; it holds a stream of the context's, so it is
  // dropped now, while the context still lives, not with the hub after it.
  i.hub->shutdown();
  // Pending handlers die with the context; the sessions they hold go with them.
  i.tls_listener.reset();
  i.plain_listener.reset();
  // A timer reaches into its context when it is destroyed, so it has to go before the context
  // does.
  i.save_timer.reset();
  i.io.reset();
}

// Writes the hub's whole state, not what changed since the last save. It reads the hub directly,
// so it runs either in start(), before the I/O thread exists, or on that thread. A failure is both
// logged and returned: start() fails on it, while the delayed save and the one in stop() only
// leave it in the log.
std::expected<void, ServiceError> TestService::save_now(Impl& i) {
  auto written = write_state_file(i.state_file, i.hub->save_state().SerializeAsString());
  if (!written) {
    if (i.log) i.log("the state could not be saved: " + written.error().message);
    return state_error(written.error().message);
  }
  return {};
}

// The hooks' way onto the I/O thread. Gives an error when the service has stopped or when `fn` has
// not finished within kHookWait; a timeout does not take `fn` back from the queue. Keep `fn`
// short, as connections and timers wait behind it on the same thread.
std::expected<void, ServiceError> TestService::run(std::function<void(Hub&)> fn) {
  Impl& i = *impl_;
  if (i.stopped) return std::unexpected(ServiceError{ServiceErrorKind::invalid, "service stopped"});
  // Posting from the I/O thread and then waiting there would block the one thread that could run
  // the function. A hook called inside a handler, or inside another hook's function, therefore
  // runs in place.
  if (std::this_thread::get_id() == i.io_thread) {
    fn(*i.hub);
    return {};
  }
  // Shared with the posted handler, so one that finishes late still has a promise to fulfil after
  // the caller has stopped waiting.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  boost::asio::post(*i.io, [fn = std::move(fn), done, hub = i.hub.get()] {
    fn(*hub);
    done->set_value();
  });
  if (finished.wait_for(kHookWait) != std::future_status::ready)
    return std::unexpected(ServiceError{ServiceErrorKind::timeout, "the service did not answer"});
  return {};
}

// The ports in these four addresses are the ones the listeners reported once open, so they are
// right only after start() has filled them in.
std::string TestService::https_url() const { return "https://127.0.0.1:" + std::to_string(tls_port_); }
std::string TestService::http_url() const { return "http://127.0.0.1:" + std::to_string(plain_port_); }
std::string TestService::wss_url() const { return "wss://127.0.0.1:" + std::to_string(tls_port_) + "/v1/ws"; }
std::string TestService::ws_url() const { return "ws://127.0.0.1:" + std::to_string(plain_port_) + "/v1/ws"; }

std::string TestService::sign_document(std::string_view payload) const {
  return impl_->hub->sign_document(payload);  // the key never changes: no I/O thread needed
}

std::expected<v1::DeviceCredentials, ServiceError> TestService::add_device(std::string phone,
                                                                           std::string name) {
  v1::DeviceCredentials out;
  auto r = run([&](Hub& h) { out = h.add_device(phone, name); });
  if (!r) return std::unexpected(r.error());
  return out;
}

// Two failures stay apart here and in the hooks like it: run()'s own error means the hub gave no
// answer in time or the service has stopped, while not_found means the hub answered and knows no
// such device.
std::expected<void, ServiceError> TestService::remove_device(Address device) {
  bool ok = false;
  auto r = run([&](Hub& h) { ok = h.remove_device(device); });
  if (!r) return r;
  if (!ok) return not_found("no such device");
  return {};
}

std::expected<std::uint64_t, ServiceError> TestService::inject_envelope(Address device,
                                                                        v1::Envelope envelope) {
  // An envelope is one kind of inbox event, so it is wrapped and takes the same path, with the
  // same not_found for an unknown device.
  v1::InboxEvent event;
  *event.mutable_envelope() = std::move(envelope);
  return inject_event(std::move(device), std::move(event));
}

std::expected<std::uint64_t, ServiceError> TestService::inject_event(Address device,
                                                                     v1::InboxEvent event) {
  // Optional, so that a missing device is told apart from any sequence number, 0 included.
  std::optional<std::uint64_t> seq;
  auto r = run([&](Hub& h) { seq = h.inject_event(device, std::move(event)); });
  if (!r) return std::unexpected(r.error());
  if (!seq) return not_found("no such device");
  return *seq;
}

std::expected<void, ServiceError> TestService::send_raw(Address device, std::string bytes) {
  bool ok = false;
  auto r = run([&](Hub& h) { ok = h.send_raw(device, std::move(bytes)); });
  if (!r) return r;
  if (!ok) return not_found("device not connected");
  return {};
}

std::expected<void, ServiceError> TestService::drop_answers(int body, std::uint32_t times,
                                                            std::optional<Address> device) {
  // The empty braces are the delay, zero for a drop; without a device the rule names none.
  AnswerRule rule{AnswerRule::Action::drop, body, std::move(device), {}, times};
  return run([rule](Hub& h) { h.add_rule(rule); });
}

std::expected<void, ServiceError> TestService::delay_answers(int body,
                                                             std::chrono::milliseconds delay,
                                                             std::uint32_t times,
                                                             std::optional<Address> device) {
  AnswerRule rule{AnswerRule::Action::delay, body, std::move(device), delay, times};
  return run([rule](Hub& h) { h.add_rule(rule); });
}

std::expected<void, ServiceError> TestService::clear_answer_rules() {
  return run([](Hub& h) { h.clear_rules(); });
}

std::expected<void, ServiceError> TestService::stall(Address device, bool stalled) {
  bool ok = false;
  auto r = run([&](Hub& h) { ok = h.stall(device, stalled); });
  if (!r) return r;
  if (!ok) return not_found("device not connected");
  return {};
}

std::expected<void, ServiceError> TestService::close_connection(Address device,
                                                                std::uint16_t code) {
  bool ok = false;
  auto r = run([&](Hub& h) { ok = h.close_connection(device, code); });
  if (!r) return r;
  if (!ok) return not_found("device not connected");
  return {};
}

std::expected<void, ServiceError> TestService::shift_clock(std::chrono::milliseconds by) {
  return run([by](Hub& h) { h.shift_clock(by); });
}

// `change` runs on the I/O thread, where the desk is used, so a test can stage calls or read
// records without a lock. Use the reference only inside `change`, since outside it the I/O thread
// may be working on the desk.
std::expected<void, ServiceError> TestService::change_pstn(std::function<void(PstnDesk&)> change) {
  return run([&](Hub& h) { change(h.pstn()); });
}

std::expected<void, ServiceError> TestService::set_lookup_quota(std::size_t numbers) {
  return run([numbers](Hub& h) { h.set_lookup_quota(numbers); });
}

std::expected<void, ServiceError> TestService::set_pin_key(std::string phone, std::string key) {
  // Checked before the hub is asked: 0 or 32 bytes pass, while 31 or 33 are invalid whether or not
  // the phone number has an account.
  if (!key.empty() && key.size() != 32)
    return std::unexpected(ServiceError{ServiceErrorKind::invalid, "a PIN key is 32 bytes"});
  bool ok = false;
  auto r = run([&](Hub& h) { ok = h.set_pin_key(phone, std::move(key)); });
  if (!r) return r;
  if (!ok) return not_found("no account for this phone number");
  return {};
}

std::expected<std::size_t, ServiceError> TestService::approve_logins(std::string phone) {
  // A count of 0 is a success; only an empty optional means that there is no account.
  std::optional<std::size_t> granted;
  auto r = run([&](Hub& h) { granted = h.approve_logins(phone); });
  if (!r) return std::unexpected(r.error());
  if (!granted) return not_found("no account for this phone number");
  return *granted;
}

std::expected<void, ServiceError> TestService::set_document(std::string path,
                                                            std::string payload_json) {
  // run() calls the function at most once, so the arguments can be moved out inside it. The other
  // setters that move theirs rely on the same.
  return run([&](Hub& h) { h.set_document(std::move(path), std::move(payload_json)); });
}

std::expected<void, ServiceError> TestService::set_raw_document(std::string path,
                                                                std::string body) {
  return run([&](Hub& h) { h.set_raw_document(std::move(path), std::move(body)); });
}

std::expected<void, ServiceError> TestService::add_blob_fault(BlobFault fault) {
  return run([&](Hub& h) { h.add_blob_fault(std::move(fault)); });
}

std::expected<void, ServiceError> TestService::set_max_chunk(std::int64_t bytes) {
  return run([&](Hub& h) { h.set_max_chunk(bytes); });
}

std::expected<void, ServiceError> TestService::blank_finalize_digest(std::uint32_t times) {
  return run([&](Hub& h) { h.blank_finalize_digest(times); });
}

std::expected<std::uint64_t, ServiceError> TestService::patched_bytes() {
  std::uint64_t bytes = 0;
  auto r = run([&](Hub& h) { bytes = h.patched_bytes(); });
  if (!r) return std::unexpected(r.error());
  return bytes;
}

std::expected<void, ServiceError> TestService::refuse_bad_download_tokens(bool on) {
  return run([&](Hub& h) { h.refuse_bad_download_tokens(on); });
}

std::expected<void, ServiceError> TestService::queue_safety_answer(std::string target,
                                                                  HttpAnswer answer) {
  return run([&](Hub& h) { h.queue_safety_answer(std::move(target), std::move(answer)); });
}

std::expected<void, ServiceError> TestService::name_next_invite(std::string id) {
  return run([&](Hub& h) { h.name_next_invite(std::move(id)); });
}

std::expected<void, ServiceError> TestService::refuse_bot_calls(BotRefusal refusal,
                                                               std::uint32_t times) {
  return run([&](Hub& h) { h.refuse_bot_calls(std::move(refusal), times); });
}

std::expected<void, ServiceError> TestService::hold_import(std::string user_id,
                                                          v1::HistoryOffer offer) {
  return run([&](Hub& h) { h.hold_import(std::move(user_id), std::move(offer)); });
}

std::expected<void, ServiceError> TestService::refuse_import_calls(HttpAnswer answer,
                                                                  std::uint32_t times) {
  return run([&](Hub& h) { h.refuse_import_calls(std::move(answer), times); });
}

std::expected<v1::HistoryOffer, ServiceError> TestService::forge_import(std::string user_id,
                                                                        std::string archive) {
  v1::HistoryOffer offer;
  auto done = run([&](Hub& h) { offer = h.forge_import(user_id, archive); });
  if (!done) return std::unexpected(done.error());
  return offer;
}

std::expected<void, ServiceError> TestService::add_backup_generation(
    std::string user_id, v1::BackupGeneration generation) {
  return run([&](Hub& h) { h.add_backup_generation(std::move(user_id), std::move(generation)); });
}

std::expected<void, ServiceError> TestService::set_backup_key(std::string user_id,
                                                              v1::BackupKey key) {
  return run([&](Hub& h) { h.set_backup_key(std::move(user_id), std::move(key)); });
}

std::expected<void, ServiceError> TestService::queue_backup_answers(HttpAnswer answer,
                                                                    std::uint32_t times) {
  return run([&](Hub& h) { h.queue_backup_answers(std::move(answer), times); });
}

std::expected<void, ServiceError> TestService::set_backup_max_chunk(std::int64_t bytes) {
  return run([&](Hub& h) { h.set_backup_max_chunk(bytes); });
}

std::expected<void, ServiceError> TestService::cut_backup_chunks(std::uint64_t keep,
                                                                 std::uint32_t times) {
  return run([&](Hub& h) { h.cut_backup_chunks(keep, times); });
}

std::expected<void, ServiceError> TestService::lose_backup_chunk(std::uint32_t after) {
  return run([&](Hub& h) { h.lose_backup_chunk(after); });
}

std::expected<void, ServiceError> TestService::corrupt_blob(std::string id, std::uint64_t at) {
  bool found = false;
  if (auto ok = run([&](Hub& h) { found = h.corrupt_blob(id, at); }); !ok) return ok;
  if (!found) return not_found("no such blob byte");
  return {};
}

std::expected<void, ServiceError> TestService::set_turn_answer(std::uint32_t ttl_s,
                                                               std::uint32_t error_code) {
  return run([&](Hub& h) { h.set_turn_answer(ttl_s, error_code); });
}

std::expected<void, ServiceError> TestService::set_routes_offered(bool offered) {
  return run([&](Hub& h) { h.set_routes_offered(offered); });
}

std::expected<void, ServiceError> TestService::push_route(Address device, RoutePush push) {
  bool pushed = false;
  auto r = run([&](Hub& h) { pushed = h.push_route(device, push); });
  if (!r) return r;
  if (!pushed) return std::unexpected(ServiceError{ServiceErrorKind::not_found, "no route key for the device"});
  return {};
}

std::expected<void, ServiceError> TestService::set_health(unsigned status, std::string load) {
  return run([&](Hub& h) { h.set_health(status, std::move(load)); });
}

std::expected<std::int64_t, ServiceError> TestService::now_ms() {
  std::int64_t now = 0;
  auto r = run([&](Hub& h) { now = h.now_ms(); });
  if (!r) return std::unexpected(r.error());
  return now;
}

std::expected<bool, ServiceError> TestService::connected(Address device) {
  bool on = false;
  auto r = run([&](Hub& h) { on = h.connected(device); });
  if (!r) return std::unexpected(r.error());
  return on;
}

std::expected<std::optional<std::string>, ServiceError> TestService::verification_code(
    std::string phone) {
  // An empty code is handed on as a success, not turned into not_found, so the caller can tell "no
  // code" from "no answer from the service".
  std::optional<std::string> code;
  auto r = run([&](Hub& h) { code = h.verification_code(phone); });
  if (!r) return std::unexpected(r.error());
  return code;
}

// `read` sees the hub between two handlers, never in the middle of one, unless it is called from a
// handler itself. Copy out what is needed later, as the hub may change once `read` returns.
std::expected<void, ServiceError> TestService::inspect(std::function<void(const Hub&)> read) {
  return run([&](Hub& h) { read(h); });
}

// The files, faults and recorded ranges are read by the downloads on the I/O thread, so a test
// changes or reads them in there too.
std::expected<void, ServiceError> TestService::change_packages(
    std::function<void(ReleasePackages&)> change) {
  return run([&](Hub& h) { change(h.release_packages()); });
}

// Checks `pred` on the I/O thread and again after changes the hub reports, until it holds or
// `limit` passes. A limit of 0 still checks once. False can also mean that run() failed, as on a
// stopped service. Call it from a thread other than the I/O one, whose handlers make the changes
// it waits for.
bool TestService::wait_until(std::function<bool(const Hub&)> pred,
                             std::chrono::milliseconds limit) {
  Impl& i = *impl_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::uint64_t seen = 0;
    {
      // Read before `pred` runs: if the count is 7 here and a change makes it 8 while `pred` is
      // still looking, the wait below finds 8 instead of 7 and goes round again at once. Read
      // afterwards, that change would be missed.
      std::lock_guard lock(i.mutex);
      seen = i.generation;
    }
    bool holds = false;
    // The mutex is free during this call. The change hook takes it on the I/O thread, which would
    // otherwise block there while this thread waits for it.
    if (!run([&](Hub& h) { holds = pred(h); })) return false;
    if (holds) return true;
    std::unique_lock lock(i.mutex);
    // The count goes up as a change begins, but the next `pred` is queued behind the handler
    // making that change and so sees it finished.
    if (!i.changed.wait_until(lock, deadline, [&] { return i.generation != seen; })) return false;
  }
}

}  // namespace orlind::testsvc
