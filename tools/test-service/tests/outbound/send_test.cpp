// The outbox against the loopback service: real Olm sessions from claimed keys, real sends,
// devices that open what they received. The device layer here is a small stand-in that
// claims keys over the same session; the engine's own device layer replaces it there.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "account/device_crypto.h"
#include "account/diagnostics.h"
#include "account/envelope.h"
#include "fixture.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/pipelines/devices/device_sync.h"
#include "messenger/pipelines/devices/trust.h"
#include "messenger/pipelines/outbound/device_sync_sessions.h"
#include "messenger/pipelines/outbound/outbox.h"
#include "proto/envelopes.h"
#include "store/store.h"
#include "store/tables.h"
#include "support/frames.h"
#include "support/online_device.h"
#include "support/outbox_rows.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
namespace out = messenger::outbound;

// Claims keys for devices the record lacks; a stale answer makes the next sync claim again.
class ClaimingDevices final : public out::DeviceSessions {
 public:
  // The client is held as a reference to the fixture's pointer, not as a copy, so when a test puts
  // a new session in that pointer the next claim goes over the new session without this object
  // being rebuilt.
  ClaimingDevices(account::DeviceCrypto& me, RawClient*& client) : me_(me), client_(client) {}

  // The call is counted before the cache is looked at, so a sync that claims nothing still adds to
  // the count. A user who is cached and not marked stale returns at once. Otherwise the mark is
  // cleared and one claim goes out over the raw client.
  std::expected<void, messenger::EngineError> sync_devices(const std::string& user, bool) override {
    ++syncs[user];
    if (cache_.contains(user) && !stale_.contains(user)) return {};
    stale_.erase(user);
    v1::ClientFrame f;
    f.mutable_keys_claim()->set_user_id(user);
    auto answer = client_->call(f);
    if (!answer || !answer->has_keys_claimed())
      return std::unexpected(messenger::EngineError::protocol_error("no claim answer"));
    auto& record = cache_[user];
    record.user_id = user;
    for (const auto& b : answer->keys_claimed().devices()) {
      // A device already in the record keeps its Olm session, and the fresh bundle claimed for it
      // is not used. After a stale answer for a user with one known and one new device, the claim
      // returns both and the record gains just the new one.
      if (record.device(b.device_keys().device_id()) != nullptr) continue;
      auto session = me_.create_outbound_session(b);
      // A bundle that yields no session is passed over. Its device stays out of the record, and
      // the sync as a whole still succeeds.
      if (!session) continue;
      messenger::devices::DeviceRecord d;
      d.device_id = b.device_keys().device_id();
      d.curve25519.assign(b.device_keys().curve25519().begin(), b.device_keys().curve25519().end());
      d.ed25519.assign(b.device_keys().ed25519().begin(), b.device_keys().ed25519().end());
      d.sessions.push_back(std::move(*session));
      d.settled = d.announced = true;
      record.devices.push_back(std::move(d));
    }
    return {};
  }
  // A cached record comes first, then a copy of the saved one, which becomes the cached record. An
  // unknown user is a null pointer, not an error. The pointer goes into a std::map, so adding
  // other users leaves it valid, while forget_user or restart ends it.
  std::expected<messenger::devices::UserRecord*, messenger::EngineError> user(
      const std::string& user) override {
    auto it = cache_.find(user);
    if (it == cache_.end()) {
      auto s = stored_.find(user);
      if (s == stored_.end()) return nullptr;
      it = cache_.emplace(user, s->second).first;
    }
    return &it->second;
  }
  // Saving copies the working record, sessions included, into a second map that plays the
  // database. The store passed in is not written, and a user who is not cached is a successful
  // no-op.
  std::expected<void, store::StoreError> save_user(store::Store&, const std::string& user) override {
    if (auto it = cache_.find(user); it != cache_.end()) stored_[user] = it->second;
    return {};
  }
  // Dropping just the cached copy rolls the user back: the next user() call loads the last saved
  // record, and session changes made since that save are gone.
  void forget_user(const std::string& user) override { cache_.erase(user); }
  std::expected<bool, store::StoreError> trust_held(store::Store&, const std::string&) override {
    return false;
  }
  std::expected<std::optional<std::vector<std::vector<std::uint8_t>>>, messenger::EngineError>
  own_send_keys() override {
    return std::nullopt;
  }
  std::expected<std::vector<std::vector<std::uint8_t>>, messenger::EngineError> bound_keys(
      store::Store&) override {
    return std::vector<std::vector<std::uint8_t>>{};
  }
  std::expected<void, store::StoreError> hold_copies(store::Store&, std::span<const out::HeldCopy>,
                                                     std::int64_t) override {
    return {};
  }
  // The refusal is turned into marks on users, whether the service missed a device of theirs or
  // did not know one. Nothing is claimed here; the mark makes the next sync_devices call go past
  // its cache.
  std::expected<void, messenger::EngineError> on_stale_devices(
      const v1::Error& answer, std::span<const std::string>) override {
    for (const auto& d : answer.missing_devices()) stale_.insert(d.user_id());
    for (const auto& d : answer.unknown_devices()) stale_.insert(d.user_id());
    ++stale_answers;
    return {};
  }
  // A new engine starts from what was stored.
  void restart() { cache_.clear(); }

  std::map<std::string, int> syncs;
  int stale_answers = 0;

 private:
  account::DeviceCrypto& me_;
  RawClient*& client_;
  // cache_ is the working copy handed out by pointer, and stored_ holds what save_user kept. Only
  // cache_ is emptied by restart(), so anything not saved by then is lost, as it would be with a
  // process.
  std::map<std::string, messenger::devices::UserRecord> cache_, stored_;
  std::set<std::string> stale_;
};

// Sends over the raw session; `stop_after` accepted sends it stops answering, as a killed
// process would.
class SessionEnv final : public out::FlushEnv {
 public:
  explicit SessionEnv(RawClient& client) : client_(client) {}
  // The stop is checked before anything is recorded. With stop_after at 1, the first request goes
  // out and is accepted; the second gets a closed connection without reaching the service or the
  // sent list, so sent holds one entry.
  std::expected<v1::ServerFrame, messenger::EngineError> request(v1::ClientFrame frame) override {
    if (stop_after && accepted == *stop_after)
      return std::unexpected(messenger::EngineError(net::TransportError::closed()));
    // The copy has to be taken here, because the next line moves the frame away.
    sent.push_back(frame.send());
    auto answer = client_.call(std::move(frame));
    if (!answer) return std::unexpected(messenger::EngineError(net::TransportError::closed()));
    // A refused send does not count towards stop_after, so an error answer followed by a retry
    // uses up one step, not two.
    if (answer->has_accepted()) ++accepted;
    answers.push_back(*answer);
    return *answer;
  }
  // The outbox's wishes for a later flush, a retry time or a back-off are dropped from here down.
  // No timer runs in these tests: sends happen inside the flush a test calls itself.
  bool low_rows_held() override { return false; }
  void set_outbox_due(bool) override {}
  void set_retry_at(util::MonoTime) override {}
  void set_backoff_until(util::MonoTime) override {}

  std::optional<int> stop_after;
  int accepted = 0;
  std::vector<v1::Send> sent;
  // While each request gets an answer, answers[i] belongs to sent[i]. A call that ends without one
  // adds to sent alone and shifts the pairs after it.
  std::vector<v1::ServerFrame> answers;

 private:
  RawClient& client_;
};

// Three accounts with four devices stand ready for each test: one for the sender, two for bob, one
// for carol. A text to bob is thus two envelopes, and one to bob and carol together is three.
class OutboundSend : public ServiceFixture {
  friend struct LayeredOutbox;

 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    me_ = online(service(), "+15550000001", "alice laptop");
    bob1_ = online(service(), "+15550000002", "bob laptop");
    bob2_ = online(service(), "+15550000002", "bob phone");
    carol_ = online(service(), "+15550000003", "carol laptop");
    ASSERT_TRUE(me_ && bob1_ && bob2_ && carol_);
    for (Device* d : {bob1_.get(), bob2_.get(), carol_.get(), me_.get()})
      d->client->events_until_pong();  // device-list notices of the uploads
    client_ = me_->client.get();
    devices_ = std::make_unique<ClaimingDevices>(me_->crypto, client_);
    start();
  }

  // The engine's parts over the profile's store: made again on a restart.
  void start() {
    // The store is opened on the first call alone. A later call keeps it, with its queued rows,
    // and replaces the outbox and its state, so a batch limit set by a test falls back to the
    // default.
    if (!shared_) {
      auto opened = store::Store::open(dir_ / "profile.db", std::vector<std::uint8_t>(32, 7));
      ASSERT_TRUE(opened) << opened.error().message();
      messenger::MessengerConfig config;
      config.user_id = me_->creds.user_id();
      config.device_id = me_->creds.device_id();
      shared_ = test_support::context(std::move(config), std::move(*opened), {.clock = &clock_});
    }
    state_ = std::make_unique<out::OutboxState>();
    outbox_ = std::make_unique<out::Outbox>(*shared_, *devices_,
                                            account::diagnostics::identity(me_->crypto), *state_);
  }

  // The message and its outbox row share one id, which is how a flush can later set the message's
  // status. A direct chat leaves recipients empty, since the peer is the receiver; a group text
  // names its members, as no group is stored here.
  std::string queue_text(const std::string& chat, const std::string& text,
                         std::vector<std::string> recipients = {}) {
    store::StoredMessage m;
    m.id = util::Uuid::now_v7().to_string();
    m.peer = chat;
    m.text = text;
    m.outgoing = true;
    m.sent_at = clock_.wall_ms();
    store::OutboxItem item = out::message_outbox_item(m, me_->creds.user_id(), std::nullopt);
    item.recipients = std::move(recipients);
    auto db = shared_->db();
    EXPECT_TRUE(store::messages(*db).insert(m));
    EXPECT_TRUE(store::outbox(*db).insert(m.id, item, false));
    return m.id;
  }

  store::MessageStatus status_of(const std::string& id) {
    auto db = shared_->db();
    return (*store::messages(*db).find(id))->status;
  }

  std::size_t outbox_rows() { return testing::outbox_rows(*shared_->db()); }

  account::DeviceIdentity my_identity() const { return account::diagnostics::identity(me_->crypto); }

  // Members are destroyed in reverse order, so the order here matters: the outbox goes before the
  // state, context and device layer it refers to, the context before its clock, and the folder
  // last, after the store inside it.
  test_support::TempDir tmp_{"orlind-outbound"};
  std::filesystem::path dir_ = tmp_.path();

  util::ManualClock clock_;
  std::unique_ptr<Device> me_, bob1_, bob2_, carol_;
  RawClient* client_ = nullptr;
  std::unique_ptr<ClaimingDevices> devices_;
  std::unique_ptr<messenger::Shared> shared_;
  std::unique_ptr<out::OutboxState> state_;
  std::unique_ptr<out::Outbox> outbox_;
};

// No keys are claimed beforehand. The device cache is empty when the flush starts, so it must sync
// bob's devices, make both sessions and send, all in one call.
TEST_F(OutboundSend, ATextToTwoDevicesIsOneAcceptedSendOfTwoEnvelopes) {
  const std::string id = queue_text(bob1_->creds.user_id(), "hello bob");
  SessionEnv env(*client_);
  ASSERT_TRUE(outbox_->flush(env));
  ASSERT_EQ(env.sent.size(), 1u);
  EXPECT_EQ(env.sent[0].envelopes_size(), 2);
  ASSERT_TRUE(env.answers[0].has_accepted());
  EXPECT_EQ(status_of(id), store::MessageStatus::sent);
  EXPECT_EQ(outbox_rows(), 0u);
  for (Device* bob : {bob1_.get(), bob2_.get()}) {
    auto got = bob->receive(my_identity());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].chat_message().text().text(), "hello bob");
  }
}

TEST_F(OutboundSend, AKilledFlushResendsOnlyTheRestWithTheSameIdentifiers) {
  state_->batch_max_envelopes = 1;  // bob's run, then carol's
  const std::string chat = "g:0123456789abcdef0123456789abcdef";
  const std::string id = queue_text(chat, "to both", {bob1_->creds.user_id(), carol_->creds.user_id()});
  store::Bytes salt;
  {
    auto db = shared_->db();
    // The salt is read while the row is still queued, because a finished row is deleted. The
    // envelope identifiers expected after the restart are computed from it.
    salt = (*store::outbox(*db).query(store::OutboxWalk::next_any, 0))->item.salt;
  }
  std::string first_user;
  {
    SessionEnv env(*client_);
    env.stop_after = 1;
    ASSERT_FALSE(outbox_->flush(env));
    ASSERT_EQ(env.sent.size(), 1u);
    // The test does not assume which recipient goes first. It reads that from the send that was
    // accepted and takes the other as the rest.
    first_user = env.sent[0].envelopes(0).recipient().user_id();
  }
  const std::string rest_user =
      first_user == carol_->creds.user_id() ? bob1_->creds.user_id() : carol_->creds.user_id();
  // A new process: new engine state, a new session, the same store.
  devices_->restart();
  auto fresh = greet(service(), me_->creds);
  ASSERT_TRUE(fresh);
  me_->client = std::move(fresh);
  // The pointer must be set again, since the assignment above destroyed the client it pointed to.
  // The device layer reads this same pointer, so it moves to the new session too.
  client_ = me_->client.get();
  start();
  SessionEnv env(*client_);
  ASSERT_TRUE(outbox_->flush(env));
  ASSERT_EQ(env.sent.size(), 1u);
  ASSERT_EQ(env.sent[0].envelopes_size(), rest_user == bob1_->creds.user_id() ? 2 : 1);
  for (const auto& e : env.sent[0].envelopes()) {
    EXPECT_EQ(e.recipient().user_id(), rest_user);
    // The identifier depends on the row's salt, the user and the device, and on nothing that
    // differs between attempts. A repeated envelope therefore carries the identifier it had before
    // the kill.
    const auto expected_id = proto::derive_envelope_id(
        std::string_view(reinterpret_cast<const char*>(salt.data()), salt.size()), rest_user,
        e.recipient().device_id());
    EXPECT_EQ(e.envelope_id(),
              std::string(reinterpret_cast<const char*>(expected_id.data()), expected_id.size()));
  }
  EXPECT_EQ(status_of(id), store::MessageStatus::sent);
  EXPECT_EQ(outbox_rows(), 0u);
  // The counter outlives restart(), so 1 is the total over both flushes. A second sync for this
  // user after the restart would make it 2.
  EXPECT_EQ(devices_->syncs[rest_user], 1) << "the rest was not sealed again";
  EXPECT_EQ(carol_->receive(my_identity()).size(), 1u);
  EXPECT_EQ(bob1_->receive(my_identity()).size(), 1u);
  EXPECT_EQ(bob2_->receive(my_identity()).size(), 1u);
}

// A service that takes at most two envelopes a send.
class OutboundSendSmallService : public OutboundSend {
 protected:
  // Two is the smallest limit that still takes bob's devices in one send, while bob and carol
  // together, at three, go over it.
  Options service_options() const override {
    Options o;
    o.max_envelopes_per_send = 2;
    return o;
  }
};

TEST_F(OutboundSendSmallService, ATooLargeBatchIsHalvedAndTheRowStillGoesToEveryone) {
  const std::string chat = "g:0123456789abcdef0123456789abcdef";
  const std::string id =
      queue_text(chat, "to both", {bob1_->creds.user_id(), carol_->creds.user_id()});
  SessionEnv env(*client_);
  ASSERT_TRUE(outbox_->flush(env));
  // Three envelopes are refused as one send; bob's two and carol's one then go apart.
  ASSERT_EQ(env.sent.size(), 3u);
  EXPECT_EQ(env.sent[0].envelopes_size(), 3);
  ASSERT_TRUE(env.answers[0].has_error());
  EXPECT_EQ(env.answers[0].error().code(), v1::Error::TooLarge);
  // Just the sum is checked, so either recipient may go first after the split.
  EXPECT_EQ(env.sent[1].envelopes_size() + env.sent[2].envelopes_size(), 3);
  EXPECT_TRUE(env.answers[1].has_accepted() && env.answers[2].has_accepted());
  // The lowered limit stays in the outbox state after the flush, so later batches start from the
  // smaller size.
  EXPECT_LT(state_->batch_max_envelopes, out::kBatchMaxEnvelopes);
  EXPECT_EQ(status_of(id), store::MessageStatus::sent);
  EXPECT_EQ(outbox_rows(), 0u);
  for (Device* d : {bob1_.get(), bob2_.get(), carol_.get()}) {
    auto got = d->receive(my_identity());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].chat_message().text().text(), "to both");
  }
}

TEST_F(OutboundSend, StaleDevicesAreSyncedAgainAndTheRowGoes) {
  const std::string carol = carol_->creds.user_id();
  SessionEnv env(*client_);
  // This first text puts carol's single device in the record. Without it the next flush would
  // claim afresh, find both devices and never meet the stale answer.
  queue_text(carol, "first");
  ASSERT_TRUE(outbox_->flush(env));
  ASSERT_EQ(carol_->receive(my_identity()).size(), 1u);

  // Carol adds a device the record does not know yet.
  auto carol2 = online(service(), "+15550000003", "carol phone");
  ASSERT_TRUE(carol2);
  carol_->client->events_until_pong();
  const std::string id = queue_text(carol, "second");
  ASSERT_TRUE(outbox_->flush(env));
  EXPECT_EQ(devices_->stale_answers, 1);
  // The environment is shared by both flushes, so the indexes run on: 0 is the first text, 1 the
  // refused send to one device, 2 the repeat with an envelope for each of carol's two devices.
  ASSERT_EQ(env.sent.size(), 3u);
  EXPECT_TRUE(env.answers[1].has_error());
  EXPECT_EQ(env.answers[1].error().code(), v1::Error::StaleDevices);
  EXPECT_EQ(env.sent[2].envelopes_size(), 2);
  EXPECT_TRUE(env.answers[2].has_accepted());
  EXPECT_EQ(status_of(id), store::MessageStatus::sent);
  auto got = carol2->receive(my_identity());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].chat_message().text().text(), "second");
  EXPECT_EQ(carol_->receive(my_identity()).size(), 1u) << "delivered once, though prepared twice";
}

// The outbox over the engine's device layer, as the messenger assembles them.
struct LayeredOutbox {
  // Members are built in the order they are declared, not in the order of this list. The hooks and
  // accepted keys must stay declared above the parts that receive them, and the fixture must
  // outlive the whole object.
  explicit LayeredOutbox(OutboundSend& t)
      : keys(t.client_),
        sync(device_state, *t.shared_, t.me_->crypto, keys, hooks),
        ed(t.me_->crypto.ed25519_key().bytes.begin(), t.me_->crypto.ed25519_key().bytes.end()),
        layer(sync, *t.shared_, accepted, ed),
        outbox(*t.shared_, layer, t.my_identity(), state) {}

  messenger::devices::DeviceState device_state;
  SessionKeys keys;
  messenger::devices::DeviceHooks hooks;
  messenger::devices::AcceptedKeys accepted;
  messenger::devices::DeviceSync sync;
  std::vector<std::uint8_t> ed;
  out::DeviceSyncSessions layer;
  out::OutboxState state;
  out::Outbox outbox;
};

TEST_F(OutboundSend, TheEngineDeviceLayerFindsAndSealsForBothDevices) {
  LayeredOutbox layered(*this);
  out::Outbox& outbox = layered.outbox;

  const std::string id = queue_text(bob1_->creds.user_id(), "through the device layer");
  SessionEnv env(*client_);
  ASSERT_TRUE(outbox.flush(env));
  ASSERT_EQ(env.sent.size(), 1u);
  EXPECT_EQ(env.sent[0].envelopes_size(), 2);
  EXPECT_EQ(status_of(id), store::MessageStatus::sent);
  for (Device* bob : {bob1_.get(), bob2_.get()}) {
    auto got = bob->receive(my_identity());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].chat_message().text().text(), "through the device layer");
  }
}

TEST_F(OutboundSend, TheAccountsOtherDeviceGetsTheRealCopyAndTheReadMark) {
  auto phone = online(service(), "+15550000001", "alice phone");
  ASSERT_TRUE(phone);
  client_->events_until_pong();
  LayeredOutbox layered(*this);
  out::Outbox& outbox = layered.outbox;

  // The phone is on no signed own-device list; with the gate off that restricts nothing.
  const std::string id = queue_text(bob1_->creds.user_id(), "seen on every device");
  {
    auto db = shared_->db();
    // A read mark belongs to no stored message, so its row is queued without a message id. The 5
    // is the time it covers, and comes back below as up_to_ms.
    ASSERT_TRUE(store::outbox(*db).insert(
        std::nullopt,
        *out::read_sync_outbox_item(me_->creds.user_id(), bob1_->creds.user_id(), id, 5), false));
  }
  SessionEnv env(*client_);
  ASSERT_TRUE(outbox.flush(env));
  EXPECT_EQ(status_of(id), store::MessageStatus::sent);
  EXPECT_EQ(outbox_rows(), 0u);
  auto got = phone->receive(my_identity());
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[0].has_sync_sent());
  EXPECT_EQ(got[0].sync_sent().message().text().text(), "seen on every device");
  ASSERT_TRUE(got[1].has_read_sync());
  EXPECT_EQ(got[1].read_sync().up_to_ms(), 5);

  // With the gate on, the unbound phone gets only a placeholder.
  shared_->own_devices_gate = true;
  queue_text(bob1_->creds.user_id(), "for bound devices only");
  ASSERT_TRUE(outbox.flush(env));
  got = phone->receive(my_identity());
  ASSERT_EQ(got.size(), 1u);
  // The phone still receives an envelope it can open, but the content has no body. The check would
  // fail both if the text leaked through and if nothing at all were sent.
  EXPECT_EQ(got[0].body_case(), v1::Content::BODY_NOT_SET);
}

}  // namespace
}  // namespace orlind::testsvc
