#pragma once
// A scripted session, a dialler that hands such sessions out, and a command
// wait that moves a manual clock instead of waiting, so the engine runs on
// the test's thread without sleeping.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/device_crypto.h"
#include "envelopes.pb.h"
#include "errors.pb.h"
#include "frames.pb.h"
#include "keys.pb.h"
#include "messenger/base/holders.h"
#include "messenger/base/shared.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/served_media.h"
#include "store/store.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"

namespace orlind::messenger::test {

using test_support::TempDir;

inline const std::vector<std::uint8_t>& store_key() {
  static const std::vector<std::uint8_t> key(32, 7);
  return key;
}

// The session the engine sees. Frames the engine sends go to `server`, which
// may queue answers; a poll with nothing queued moves the clock by the poll
// time-out, as a real wait would.
class FakeLink final : public Link {
 public:
  using Received = std::expected<std::optional<v1::ServerFrame>, net::TransportError>;
  using Server = std::function<void(const v1::ClientFrame&, FakeLink&)>;

  FakeLink(util::ManualClock& clock, Server server) : clock_(clock), server_(std::move(server)) {}

  std::expected<void, net::TransportError> send(const v1::ClientFrame& frame) override {
    sent.push_back(frame);
    if (send_error) return std::unexpected(*send_error);
    if (server_) server_(frame, *this);
    return {};
  }
  Received recv() override {
    ++polls;
    if (incoming.empty()) {
      // A wake-up given before or during the wait ends it at once, and is spent.
      if (woken->exchange(false)) return std::optional<v1::ServerFrame>();
      if (on_idle) on_idle(*this);
      if (incoming.empty()) {
        clock_.advance(poll);
        return std::optional<v1::ServerFrame>();
      }
    }
    auto next = std::move(incoming.front());
    incoming.pop_front();
    return next;
  }
  // With `ready_ahead`, the frame queued next has arrived already.
  Received recv_ready() override {
    if (!ready_ahead || incoming.empty() || !incoming.front()) return std::optional<v1::ServerFrame>();
    auto next = std::move(incoming.front());
    incoming.pop_front();
    return next;
  }
  std::expected<void, net::TransportError> set_poll(std::chrono::milliseconds p) override {
    poll = p;
    return {};
  }
  bool stalled(std::chrono::milliseconds) const override { return is_stalled; }
  bool token_safe() const override { return safe; }
  void close() override {
    closed = true;
    *closed_flag = true;
  }

  void push(v1::ServerFrame frame) { incoming.emplace_back(std::move(frame)); }
  // With `wakeable`, a waker as a real connection's: a flag the next wait reads.
  std::function<void()> waker() override {
    if (!wakeable) return {};
    return [flag = woken] { flag->store(true); };
  }

  void fail(net::TransportError error) { incoming.emplace_back(std::unexpected(std::move(error))); }

  std::vector<v1::ClientFrame> sent;
  std::deque<Received> incoming;
  std::function<void(FakeLink&)> on_idle;
  std::optional<net::TransportError> send_error;
  std::chrono::milliseconds poll{200};
  bool is_stalled = false;
  bool ready_ahead = false;
  bool safe = true;  // TLS or loopback
  bool closed = false;
  // Outlives the link, for tests that check a link the engine has already let go.
  bool wakeable = false;
  std::shared_ptr<std::atomic<bool>> woken = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<bool> closed_flag = std::make_shared<bool>(false);
  int polls = 0;

 private:
  util::ManualClock& clock_;
  Server server_;
};

inline v1::ServerFrame answer_to(const v1::ClientFrame& request) {
  v1::ServerFrame frame;
  frame.set_request_id(request.request_id());
  return frame;
}

inline v1::ServerFrame event_frame(std::uint64_t seq, v1::InboxEvent event = {}) {
  event.set_seq(seq);
  if (event.body_case() == v1::InboxEvent::BODY_NOT_SET) event.mutable_keys_low();
  v1::ServerFrame frame;
  *frame.mutable_event() = std::move(event);
  return frame;
}

// Answers the way the service does when nothing special is asked for.
struct ScriptedService {
  ScriptedService(std::string user, std::uint32_t device)
      : user_id(std::move(user)), device_id(device) {}
  std::string user_id;
  std::uint32_t device_id = 0;
  std::uint32_t one_time_keys = 50;
  bool has_fallback = true;
  std::uint32_t ping_interval_s = 20;
  bool answer_pings = true;
  int uploads = 0;
  int counts = 0;
  int pings = 0;
  std::vector<v1::KeysUpload> uploaded;

  void operator()(const v1::ClientFrame& f, FakeLink& link) {
    auto answer = answer_to(f);
    switch (f.body_case()) {
      case v1::ClientFrame::kHello: {
        auto* ok = answer.mutable_hello_ok();
        ok->set_user_id(user_id);
        ok->set_device_id(device_id);
        ok->set_ping_interval_s(ping_interval_s);
        break;
      }
      case v1::ClientFrame::kKeysCountQuery:
        ++counts;
        answer.mutable_keys_count()->set_one_time_keys(one_time_keys);
        answer.mutable_keys_count()->set_has_fallback_key(has_fallback);
        break;
      case v1::ClientFrame::kKeysUpload:
        ++uploads;
        uploaded.push_back(f.keys_upload());
        answer.mutable_keys_count()->set_one_time_keys(50);
        break;
      case v1::ClientFrame::kPing:
        ++pings;
        if (!answer_pings) return;
        answer.mutable_pong()->set_client_time_ms(f.ping().client_time_ms());
        break;
      case v1::ClientFrame::kTurnRequest: {
        auto* t = answer.mutable_turn_credentials();
        auto* s = t->add_ice_servers();
        s->add_urls("turn:relay.example:3478");
        s->set_username("u");
        s->set_credential("c");
        t->set_ttl_s(0);
        break;
      }
      case v1::ClientFrame::kPushTokenUpload:
        answer.mutable_push_token_saved();
        break;
      default:
        return;  // acks and the rest have no answer
    }
    link.push(std::move(answer));
  }
};

// Hands out the links it is given, then fails every further dial.
class FakeDialer final : public Dialer {
 public:
  std::expected<Dialed, net::TransportError> dial(const DialRequest& request) override {
    requests.push_back(request);
    if (links.empty()) return std::unexpected(failure);
    Dialed d;
    d.link = std::move(links.front());
    links.pop_front();
    d.way = Way{};
    d.base = *net::PathSpec::from_url(request.url);
    d.worked = d.base;
    return d;
  }
  std::deque<std::unique_ptr<Link>> links;
  std::vector<DialRequest> requests;
  net::TransportError failure = net::TransportError::connect_failed(
      net::DialError{net::DialCategory::refused, "connection refused"});
};

// Moves the clock to the deadline instead of waiting; ends the loop (as a
// disconnected channel) after `max_waits` waits.
class ManualWait final : public CommandWait {
 public:
  explicit ManualWait(util::ManualClock& clock) : clock_(clock) {}
  std::expected<Command, util::RecvError> until(CommandReceiver& rx, util::MonoTime deadline,
                                                const util::Clock&) override {
    auto queued = rx.try_recv();
    if (queued || queued.error() == util::RecvError::disconnected) return queued;
    if (waits.size() >= max_waits) return std::unexpected(util::RecvError::disconnected);
    const auto now = clock_.monotonic();
    const auto left = deadline > now ? deadline - now : util::MonoTime::duration::zero();
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(left));
    if (before_wait) before_wait(waits.size());
    queued = rx.try_recv();
    if (queued) return queued;
    clock_.advance(left);
    return std::unexpected(util::RecvError::timeout);
  }
  std::expected<Command, util::RecvError> forever(CommandReceiver& rx) override {
    auto queued = rx.try_recv();
    if (queued) return queued;
    return std::unexpected(util::RecvError::disconnected);
  }
  std::vector<std::chrono::milliseconds> waits;
  std::size_t max_waits = 100;
  // Called with the wait's number before the clock moves; may post commands.
  std::function<void(std::size_t)> before_wait;

 private:
  util::ManualClock& clock_;
};

// A store in a temporary folder, shared state over it with a media state of its own (in
// `media`, what a handle would lend it), and a fresh account.
class EngineTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "user-1";
  static constexpr std::uint32_t kDevice = 3;

  MessengerConfig fresh_config(std::vector<std::string> fallbacks = {}) {
    MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = "ws://127.0.0.1:1/v1/ws";
    config.fallback_urls = std::move(fallbacks);
    config.user_id = kUser;
    config.device_id = kDevice;
    config.device_token = "token";
    return config;
  }

  std::shared_ptr<Shared> make_shared_state(Timings timings = {},
                                            std::vector<std::string> fallbacks = {}) {
    auto store = store::Store::open(dir.path() / "s.db", store_key());
    EXPECT_TRUE(store.has_value());
    return record(fresh_config(std::move(fallbacks)), std::move(*store), timings);
  }

  // A record over `store` on the fixture's clock with a fresh `media` beside it, whose history
  // port does nothing; make_engine runs over both.
  std::shared_ptr<Shared> record(MessengerConfig config, store::Store store, Timings timings = {},
                                 bool bot = false,
                                 std::shared_ptr<net::ServerDirectory> servers = nullptr) {
    test_support::ContextOptions options;
    media = orlind::test::served_media(config);
    options.clock = &clock;
    options.timings = timings;
    options.bot = bot;
    options.servers = std::move(servers);
    std::shared_ptr<Shared> made =
        test_support::context(std::move(config), std::move(store), std::move(options));
    media_record_ = made;
    holders = std::make_shared<SessionHolders>();
    return made;
  }

  // Fresh shared state made as open makes it, beside the runtimes of the handle
  // that MessengerParts::start or without_engine makes over it; `shared` and `media` are its.
  WiredRecord handle_record(Timings timings = {}, MessengerConfig config = {}) {
    if (config.user_id.empty()) config = fresh_config();
    auto store = store::Store::open(config.data_dir / "s.db", store_key());
    EXPECT_TRUE(store.has_value());
    RecordOptions options;
    options.timings = timings;
    options.clock = &clock;
    auto made = MessengerParts::make_record(std::move(config), std::move(*store), options);
    EXPECT_TRUE(made.has_value());
    shared = made->shared;
    media = std::shared_ptr<media::MediaState>(made->runtimes, &*made->runtimes->media);
    holders = std::shared_ptr<SessionHolders>(made->runtimes, &made->runtimes->holders);
    media_record_ = shared;
    return std::move(*made);
  }

  // An engine over fresh shared state (or `state`, made by one of the above), with the fakes
  // as its parts.
  Engine make_engine(std::shared_ptr<Shared> state = nullptr,
                     const std::function<void(EngineParts&)>& tune = {}) {
    shared = state ? state : make_shared_state();
    EXPECT_EQ(media_record_.lock(), shared) << "the record's media state is not `media`";
    auto [tx, rx] = util::channel<Command>();
    commands.emplace(std::move(tx));
    EngineParts parts;
    parts.dialer = dialer;
    parts.wait = wait;
    parts.jitter = [this](std::uint64_t max) { return jitter_max ? max : 0; };
    if (tune) tune(parts);
    MessengerParts::standard_work(parts);
    auto engine = Engine::create(shared, holders, media, std::move(rx),
                                 account::DeviceCrypto::create(kUser, kDevice), std::move(parts));
    EXPECT_TRUE(engine.has_value());
    return std::move(*engine);
  }

  std::unique_ptr<FakeLink> service_link() {
    return std::make_unique<FakeLink>(clock, std::ref(service));
  }

  TempDir dir;
  util::ManualClock clock;
  ScriptedService service{kUser, kDevice};
  std::shared_ptr<FakeDialer> dialer = std::make_shared<FakeDialer>();
  std::shared_ptr<ManualWait> wait = std::make_shared<ManualWait>(clock);
  bool jitter_max = false;
  std::shared_ptr<Shared> shared;
  // The media state of the record made last.
  std::shared_ptr<media::MediaState> media;
  // The tokens, probe, typing and routes of the record made last.
  std::shared_ptr<SessionHolders> holders;
  std::optional<CommandSender> commands;

 private:
  std::weak_ptr<Shared> media_record_;
};

inline std::vector<std::uint64_t> acks(const std::vector<v1::ClientFrame>& sent) {
  std::vector<std::uint64_t> out;
  for (const auto& f : sent)
    if (f.has_ack()) out.push_back(f.ack().seq());
  return out;
}

}  // namespace orlind::messenger::test
