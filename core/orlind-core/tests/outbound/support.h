// A store and shared state in a private folder, peers whose devices have real Olm accounts,
// a device layer that answers from memory and an engine side that answers from a script.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "account/device_crypto.h"
#include "account/diagnostics.h"
#include "account/envelope.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/outbound/outbox.h"
#include "messenger/served_media.h"
#include "proto/codec.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace orlind::messenger::outbound::testing {

inline constexpr std::uint32_t kMyDevice = 1;
inline const std::string kMe = "@me";

// A device of some user with a real Olm account, and the inbound session it opens.
struct PeerDevice {
  account::DeviceCrypto crypto;
  std::optional<crypto::olm::Session> inbound;

  // Opens what this device received from `sender`; none when it cannot.
  std::optional<v1::Content> open(const v1::Envelope& e, const account::DeviceIdentity& sender) {
    const account::DeviceIdentity self = account::diagnostics::identity(crypto);
    if (!inbound) {
      auto in = crypto.olm_account().create_inbound_session(
          sender.curve25519, crypto::bytes_of(e.ciphertext()));
      if (!in) return std::nullopt;
      const std::string sender_ed(reinterpret_cast<const char*>(sender.ed25519->bytes.data()), 32);
      const std::string self_ed(reinterpret_cast<const char*>(self.ed25519->bytes.data()), 32);
      auto c = account::envelope::open(e, in->plaintext.view(), {sender.user_id, sender.device_id, sender_ed},
                                       {self.user_id, self.device_id, self_ed});
      inbound = std::move(in->session);
      if (!c) return std::nullopt;
      return *c;
    }
    auto c = account::envelope::open(*inbound, e, self, sender);
    if (!c) return std::nullopt;
    return *c;
  }
};

// The device layer over records kept in memory; "stored" copies stand for table users.
class FakeDevices final : public DeviceSessions {
 public:
  explicit FakeDevices(account::DeviceCrypto& me) : me_(me) {}

  // A device of `user` with a session from this account, settled and announced.
  PeerDevice& add_device(const std::string& user, std::uint32_t id, bool settled = true) {
    auto& peer = peers[{user, id}];
    peer = std::make_unique<PeerDevice>(PeerDevice{account::DeviceCrypto::create(user, id), {}});
    v1::DeviceBundle b;
    *b.mutable_device_keys() = peer->crypto.device_keys();
    *b.mutable_one_time_key() = peer->crypto.one_time_keys_for_upload(1).front();
    peer->crypto.mark_keys_as_published();
    devices::DeviceRecord d;
    d.device_id = id;
    const auto& curve = peer->crypto.curve25519_key().bytes;
    const auto& ed = peer->crypto.ed25519_key().bytes;
    d.curve25519.assign(curve.begin(), curve.end());
    d.ed25519.assign(ed.begin(), ed.end());
    d.sessions.push_back(std::move(*me_.create_outbound_session(b)));
    d.settled = settled;
    d.announced = true;
    auto& record = cache[user];
    record.user_id = user;
    record.devices.push_back(std::move(d));
    stored[user] = record;
    return *peer;
  }
  PeerDevice& peer(const std::string& user, std::uint32_t id) { return *peers.at({user, id}); }
  std::vector<std::uint8_t> key_of(const std::string& user, std::uint32_t id) {
    const auto& k = peers.at({user, id})->crypto.curve25519_key().bytes;
    return {k.begin(), k.end()};
  }

  std::expected<void, EngineError> sync_devices(const std::string& user, bool force) override {
    synced.push_back({user, force});
    if (auto it = sync_answers.find(user); it != sync_answers.end()) return it->second(user);
    return {};
  }
  std::expected<devices::UserRecord*, EngineError> user(const std::string& user) override {
    auto it = cache.find(user);
    if (it == cache.end()) {
      auto s = stored.find(user);
      if (s == stored.end()) return nullptr;
      it = cache.emplace(user, s->second).first;
    }
    return &it->second;
  }
  std::expected<void, store::StoreError> save_user(store::Store&, const std::string& user) override {
    if (fail_save) return std::unexpected(store::StoreError::database("disk I/O error"));
    saves.push_back(user);
    if (auto it = cache.find(user); it != cache.end()) stored[user] = it->second;
    return {};
  }
  void forget_user(const std::string& user) override { cache.erase(user); }
  std::expected<bool, store::StoreError> trust_held(store::Store&, const std::string& user) override {
    return held_by_trust.contains(user);
  }
  std::expected<std::optional<std::vector<std::vector<std::uint8_t>>>, EngineError> own_send_keys()
      override {
    return send_keys;
  }
  std::expected<std::vector<std::vector<std::uint8_t>>, EngineError> bound_keys(store::Store&) override {
    return bound;
  }
  std::expected<void, store::StoreError> hold_copies(store::Store&, std::span<const HeldCopy> copies,
                                                     std::int64_t) override {
    held_copies.insert(held_copies.end(), copies.begin(), copies.end());
    return {};
  }
  std::expected<void, EngineError> on_stale_devices(const v1::Error& answer,
                                                    std::span<const std::string> users) override {
    stale_calls.push_back({users.begin(), users.end()});
    if (on_stale) on_stale(answer);
    return {};
  }

  std::map<std::string, devices::UserRecord> cache, stored;
  std::map<std::pair<std::string, std::uint32_t>, std::unique_ptr<PeerDevice>> peers;
  std::map<std::string, std::function<std::expected<void, EngineError>(const std::string&)>>
      sync_answers;
  std::vector<std::pair<std::string, bool>> synced;
  std::vector<std::string> saves;
  std::set<std::string> held_by_trust;
  std::optional<std::vector<std::vector<std::uint8_t>>> send_keys;
  std::vector<std::vector<std::uint8_t>> bound;
  std::vector<HeldCopy> held_copies;
  std::vector<std::vector<std::string>> stale_calls;
  std::function<void(const v1::Error&)> on_stale;
  bool fail_save = false;

 private:
  account::DeviceCrypto& me_;
};

// The engine side of a flush: answers each Send from a script.
class ScriptedEnv final : public FlushEnv {
 public:
  using Answer = std::function<v1::ServerFrame(const v1::Send&)>;

  std::expected<v1::ServerFrame, EngineError> request(v1::ClientFrame frame) override {
    sent.push_back(frame.send());
    if (script.empty()) {
      if (accept_rest) return accepted(frame.send());
      return std::unexpected(EngineError(net::TransportError::closed()));
    }
    Answer next = std::move(script.front());
    script.pop_front();
    return next(frame.send());
  }
  bool low_rows_held() override { return low_held; }
  void set_outbox_due(bool due) override { outbox_due = due; }
  void set_retry_at(util::MonoTime at) override { retry_at = at; }
  void set_backoff_until(util::MonoTime until) override { backoff_until = until; }
  void note_server_time(std::int64_t ms) override { server_times.push_back(ms); }

  static v1::ServerFrame accepted(const v1::Send& s, std::int64_t server_ms = 1'700'000'100'000) {
    v1::ServerFrame f;
    for (const auto& e : s.envelopes()) f.mutable_accepted()->add_envelope_ids(e.envelope_id());
    f.mutable_accepted()->set_server_time_ms(server_ms);
    return f;
  }
  static v1::ServerFrame error(v1::Error::Code code, std::uint32_t retry_after_s = 0) {
    v1::ServerFrame f;
    f.mutable_error()->set_code(code);
    f.mutable_error()->set_retry_after_s(retry_after_s);
    return f;
  }
  void then_accept() { script.push_back([](const v1::Send& s) { return accepted(s); }); }
  void then_error(v1::Error::Code code, std::uint32_t retry = 0) {
    script.push_back([=](const v1::Send&) { return error(code, retry); });
  }

  std::deque<Answer> script;
  std::vector<v1::Send> sent;
  std::vector<std::int64_t> server_times;
  bool accept_rest = true;
  bool low_held = false;
  std::optional<bool> outbox_due;
  std::optional<util::MonoTime> retry_at, backoff_until;
};

// A profile's store and shared state, this device's account, the fakes and the outbox.
class OutboxTest : public ::testing::Test {
 protected:
  OutboxTest()
      : me(account::DeviceCrypto::create(kMe, kMyDevice)), devices(me) {
    auto opened = store::Store::open(dir.file("profile.db"), store::testing::root_key(7));
    EXPECT_TRUE(opened) << opened.error().message();
    opened->set_media_root(dir.file("media"));
    MessengerConfig config;
    config.user_id = kMe;
    config.device_id = kMyDevice;
    test_support::ContextOptions options;
    media = orlind::test::served_media(config);
    options.clock = &clock;
    shared = test_support::context(std::move(config), std::move(*opened), std::move(options));
    shared->listen([this](Event e) { events.push_back(std::move(e)); });
    outbox = std::make_unique<Outbox>(*shared, devices, account::diagnostics::identity(me), state);
  }

  // A stored outgoing text message and its outbox row, as a send writes them.
  std::string send_text(const std::string& chat, const std::string& text,
                        std::int64_t sent_at = 0) {
    store::StoredMessage m;
    m.id = util::Uuid::now_v7().to_string();
    m.peer = chat;
    m.text = text;
    m.outgoing = true;
    m.sent_at = sent_at == 0 ? clock.wall_ms() : sent_at;
    auto db = shared->db();
    EXPECT_TRUE(store::messages(*db).insert(m));
    EXPECT_TRUE(store::outbox(*db).insert(m.id, message_outbox_item(m, kMe, std::nullopt), false));
    return m.id;
  }

  std::vector<store::OutboxEntry> rows() {
    auto db = shared->db();
    return store::testing::outbox_rows(*db);
  }

  store::MessageStatus status_of(const std::string& id) {
    auto db = shared->db();
    auto m = store::messages(*db).find(id);
    EXPECT_TRUE(m && *m);
    return (*m)->status;
  }

  std::vector<events::MessageStatusChanged> status_events() {
    std::vector<events::MessageStatusChanged> out;
    for (const auto& e : events)
      if (auto* s = std::get_if<events::MessageStatusChanged>(&e)) out.push_back(*s);
    return out;
  }

  account::DeviceIdentity my_identity() const { return account::diagnostics::identity(me); }

  store::testing::TempDir dir;
  util::ManualClock clock;
  account::DeviceCrypto me;
  FakeDevices devices;
  std::unique_ptr<Shared> shared;
  // The media state a handle would give.
  std::shared_ptr<media::MediaState> media;
  // The expiry wake-ups the calls under test give.
  expiry::ExpiryState expiry_state;
  OutboxState state;
  std::unique_ptr<Outbox> outbox;
  ScriptedEnv env;
  std::vector<Event> events;
};

}  // namespace orlind::messenger::outbound::testing
