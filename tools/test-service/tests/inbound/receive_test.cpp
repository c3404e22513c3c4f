// The receiving half against the loopback service: alice claims bob's keys and sends him
// text in real Olm envelopes; bob's inbound pipeline, with the device layer learning alice's
// devices by keys query, holds her first envelope until her device is confirmed, stores and
// announces each message once, answers with a delivery receipt, and loses or repeats
// nothing when it starts again. A view-once message opened on his other device becomes a
// tombstone on this one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "account/device_crypto.h"
#include "account/diagnostics.h"
#include "account/envelope.h"
#include "fixture.h"
#include "messenger/base/folders.h"
#include "messenger/base/holders.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/engine/meta_values.h"
#include "messenger/pipelines/devices/device_sync.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/inbound/held.h"
#include "messenger/pipelines/inbound/intake.h"
#include "messenger/pipelines/inbound/pipeline.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/records/groups/group_stash.h"
#include "proto/conversation.h"
#include "store/store.h"
#include "store/tables.h"
#include "support/frames.h"
#include "support/online_device.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
namespace in = messenger::inbound;

// Bob's engine as far as the pipeline needs it: his account, his store, his session.
class Receiver final : public in::Host {
 public:
  Receiver(Device& device, const std::filesystem::path& dir, util::ManualClock& clock)
      : device_(device),
        client_(device.client.get()),
        keys_(client_),
        neighbours_(device.creds.user_id(), *progress_) {
    auto opened = store::Store::open(dir / "bob.db", std::vector<std::uint8_t>(32, 9));
    EXPECT_TRUE(opened.has_value());
    messenger::MessengerConfig config;
    config.user_id = device.creds.user_id();
    config.device_id = device.creds.device_id();
    // The media state a handle would give; the pipeline gets it from this host.
    media_ = std::make_shared<messenger::media::MediaState>(messenger::media_path(config),
                                                            messenger::media::MediaPolicy{});
    shared_ = test_support::context(std::move(config), std::move(*opened), {.clock = &clock});
    shared_->lend_transfer_progress(progress_);
    auto db = shared_->db();
    auto pickle = device.crypto.to_pickle();
    EXPECT_TRUE(db->set_meta("account", pickle.view()).has_value());
  }

  // A new engine over the same store: empty caches, state read back.
  void start() {
    state_ = std::make_unique<messenger::devices::DeviceState>();
    senders_ = std::make_unique<in::DeviceSenders>(*state_, [this] {
      return messenger::devices::DeviceSync(*state_, *shared_, device_.crypto, keys_, hooks_);
    });
    intake_ = std::make_unique<in::Intake>(*senders_, neighbours_);
    held_ = std::make_unique<in::Held>(*intake_);
    ASSERT_TRUE(reload().has_value());
    ASSERT_TRUE(held_->start(*this).has_value());
    ASSERT_TRUE(intake_->sweep_unsupported(*shared_).has_value());
  }

  void reconnect(TestService& svc) {
    device_.client = greet(svc, device_.creds, last_seq_);
    client_ = device_.client.get();
  }

  // One pass: what the service pushed goes through the gate, then the held step.
  void pass() {
    for (const auto& e : client_->events_until_pong()) {
      auto r = held_->on_event(*this, e);
      EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
    }
    auto step = held_->held_step(*this);
    EXPECT_TRUE(step.has_value()) << (step ? "" : step.error().text());
  }

  messenger::Shared& shared() override { return *shared_; }
  messenger::Typing& typing() override { return typing_; }
  messenger::media::MediaState& media() override { return *media_; }
  messenger::SenderDevice me() const override {
    const auto& k = device_.crypto.ed25519_key().bytes;
    return {device_.creds.user_id(), device_.creds.device_id(), {k.begin(), k.end()}};
  }
  account::DeviceCrypto& crypto() override { return device_.crypto; }
  std::uint64_t last_seq() const override { return last_seq_; }
  void set_last_seq(std::uint64_t seq) override { last_seq_ = seq; }
  std::expected<void, messenger::EngineError> reload() override {
    auto db = shared_->db();
    auto pickle = db->meta("account");
    if (!pickle) return std::unexpected(messenger::EngineError(pickle.error()));
    std::string text((*pickle)->begin(), (*pickle)->end());
    auto rebuilt = account::DeviceCrypto::from_pickle(device_.creds.user_id(),
                                                      device_.creds.device_id(), text);
    if (!rebuilt) return std::unexpected(messenger::EngineError(rebuilt.error()));
    device_.crypto = std::move(*rebuilt);
    auto seq = db->meta("last_seq");
    if (!seq) return std::unexpected(messenger::EngineError(seq.error()));
    last_seq_ = messenger::meta_u64(*seq);
    return {};
  }
  std::expected<void, messenger::EngineError> acknowledge(std::uint64_t seq) override {
    client_->send(ack_frame(seq));
    ++acks;
    return {};
  }
  std::expected<void, messenger::EngineError> process_event(const v1::InboxEvent& e) override {
    const auto s = e.seq();
    if (s != 0 && s <= last_seq_) return {};
    if (e.has_envelope()) {
      auto events = intake_->on_envelope(*this, e.envelope(), s, e.server_time_ms());
      if (!events) return std::unexpected(events.error());
      for (auto& ev : *events) shared_->emit(std::move(ev));
    }
    if (s == 0) return {};
    last_seq_ = s;
    return acknowledge(s);
  }
  void mark_outbox_due() override {}
  void mark_restore_due() override {}

  int count(const std::string& sql) {
    auto db = shared_->db();
    auto stmt = db->connection().prepare(sql);
    if (!stmt || !stmt->step().value_or(false)) return -1;
    return static_cast<int>(stmt->int64(0).value_or(-1));
  }

  int acks = 0;
  in::Intake& intake() { return *intake_; }

 private:
  Device& device_;
  RawClient* client_;
  SessionKeys keys_;
  messenger::devices::DeviceHooks hooks_;
  std::unique_ptr<messenger::Shared> shared_;
  messenger::Typing typing_;
  std::shared_ptr<messenger::media::MediaState> media_;
  std::unique_ptr<messenger::devices::DeviceState> state_;
  std::unique_ptr<in::DeviceSenders> senders_;
  // The record's, as an open messenger lends its own; made first, for the neighbours.
  std::shared_ptr<messenger::TransferProgress> progress_ =
      std::make_shared<messenger::TransferProgress>();
  in::StoreNeighbours neighbours_;
  std::unique_ptr<in::Intake> intake_;
  std::unique_ptr<in::Held> held_;
  std::uint64_t last_seq_ = 0;
};

class InboundReceive : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = online(service(), "+15550000001", "alice laptop");
    bob_ = online(service(), "+15550000002", "bob laptop");
    ASSERT_TRUE(alice_ && bob_);
    for (Device* d : {alice_.get(), bob_.get()}) d->client->events_until_pong();
    receiver_ = std::make_unique<Receiver>(*bob_, dir_, clock_);
    receiver_->start();
    receiver_->shared().listen([this](messenger::Event e) { events_.push_back(std::move(e)); });
  }
  ~InboundReceive() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Alice claims bob's keys once and seals each text in the same session.
  void send_text(const std::string& text, char id,
                 const std::function<void(v1::ChatMessage&)>& more = {}) {
    if (!session_) {
      v1::ClientFrame claim;
      claim.mutable_keys_claim()->set_user_id(bob_->creds.user_id());
      auto answer = alice_->client->call(claim);
      ASSERT_TRUE(answer && answer->has_keys_claimed());
      ASSERT_EQ(answer->keys_claimed().devices_size(), 1);
      auto s = alice_->crypto.create_outbound_session(answer->keys_claimed().devices(0));
      ASSERT_TRUE(s.has_value());
      session_ = std::move(*s);
    }
    v1::Content c;
    c.set_version(1);
    c.mutable_chat_message()->set_message_id(std::string(16, id));
    c.mutable_chat_message()->mutable_text()->set_text(text);
    if (more) more(*c.mutable_chat_message());
    seal_and_send(*alice_, *session_, c, static_cast<std::uint8_t>(id));
  }

  // A session from `from` (one of bob's other devices) to bob's laptop, over the keys the
  // service hands out for bob.
  void session_to_laptop(Device& from, std::optional<crypto::olm::Session>& session) {
    v1::ClientFrame claim;
    claim.mutable_keys_claim()->set_user_id(bob_->creds.user_id());
    auto answer = from.client->call(claim);
    ASSERT_TRUE(answer && answer->has_keys_claimed());
    for (const auto& d : answer->keys_claimed().devices())
      if (d.device_keys().device_id() == bob_->creds.device_id())
        if (auto s = from.crypto.create_outbound_session(d)) session = std::move(*s);
    ASSERT_TRUE(session);
  }

  // Seals `c` from `from` for bob's laptop under an envelope id of `fill` bytes, and sends it.
  void seal_and_send(Device& from, crypto::olm::Session& session, const v1::Content& c,
                     std::uint8_t fill) {
    proto::EnvelopeId eid{};
    eid.fill(fill);
    auto env = account::envelope::seal(session, account::diagnostics::identity(from.crypto),
                                       account::diagnostics::identity(bob_->crypto), eid, c);
    ASSERT_TRUE(env.has_value());
    v1::ClientFrame send;
    *send.mutable_send()->add_envelopes() = std::move(*env);
    auto accepted = from.client->call(send);
    ASSERT_TRUE(accepted && accepted->has_accepted());
  }

  int added() const {
    int n = 0;
    for (const auto& e : events_) n += std::holds_alternative<messenger::events::MessageAdded>(e);
    return n;
  }

  test_support::TempDir tmp_{"orlind-inbound-e2e"};
  std::filesystem::path dir_ = tmp_.path();
  util::ManualClock clock_;
  std::unique_ptr<Device> alice_, bob_;
  std::unique_ptr<Receiver> receiver_;
  std::optional<crypto::olm::Session> session_;
  std::vector<messenger::Event> events_;
};

TEST_F(InboundReceive, AFirstEnvelopeWaitsForTheSendersDeviceListThenEverythingArrivesOnce) {
  send_text("hello bob", 'a');
  receiver_->pass();
  // Bob did not know alice's device: the event was held and acknowledged, then her list
  // came by keys query and the held event was replayed.
  EXPECT_EQ(receiver_->count("SELECT COUNT(*) FROM held"), 0);
  EXPECT_EQ(receiver_->count("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_EQ(added(), 1);
  // The held envelope was acknowledged when it was held (the replay adds none).
  EXPECT_GE(receiver_->acks, 1);

  send_text("second", 'b');
  receiver_->pass();
  EXPECT_EQ(receiver_->count("SELECT COUNT(*) FROM messages"), 2);
  EXPECT_EQ(added(), 2);
  // Both delivery receipts wait in one low-priority row for alice.
  EXPECT_EQ(receiver_->count("SELECT COUNT(*) FROM outbox WHERE low = 1"), 1);

  // A restart reads everything back: nothing arrives again, nothing is stored twice.
  receiver_->start();
  receiver_->reconnect(service());
  receiver_->pass();
  EXPECT_EQ(receiver_->count("SELECT COUNT(*) FROM messages"), 2);
  EXPECT_EQ(added(), 2);
  send_text("after the restart", 'c');
  receiver_->pass();
  EXPECT_EQ(receiver_->count("SELECT COUNT(*) FROM messages"), 3);
  EXPECT_EQ(added(), 3);
}

TEST_F(InboundReceive, AReceivedPhotoIsQueuedForDownloadAsThePolicyAllows) {
  auto photo = [](v1::ChatMessage& m) {
    auto* a = m.mutable_attachment();
    a->set_kind(1);
    a->set_mime_type("image/jpeg");
    auto* v = a->add_variants();
    v->set_quality(2);
    v->set_blob_id("blob1");
    v->set_download_token("token");
    v->set_key(std::string(32, 'k'));
    v->set_digest(std::string(32, 'd'));
    v->set_segment_size(65536);
    v->set_size(1000);
    v->set_encrypted_size(1016);
  };
  send_text("", 'p', photo);
  receiver_->pass();
  ASSERT_EQ(receiver_->count("SELECT COUNT(*) FROM messages"), 1);
  // No network reported yet counts as mobile, where photos are fetched.
  EXPECT_EQ(receiver_->count("SELECT COUNT(*) FROM transfers WHERE upload = 0 AND quality = 2"), 1);
}

TEST_F(InboundReceive, AViewOnceOpenedOnTheOtherOwnDeviceBecomesATombstoneHere) {
  // A view-once photo from alice waits unopened on bob's laptop, its file in its folder.
  const std::string alice = alice_->creds.user_id();
  const std::string id16(16, 'v');
  const std::string id = "76767676-7676-7676-7676-767676767676";
  const auto media = dir_ / "media";
  {
    auto db = receiver_->shared().db();
    db->set_media_root(media);
    store::StoredMessage m;
    m.id = id;
    m.peer = alice;
    m.status = store::MessageStatus::delivered;
    m.text = "look once";
    m.view_once = 1;
    ASSERT_TRUE(store::messages(*db).insert(m).has_value());
  }
  std::filesystem::create_directories(media / id);
  std::ofstream(media / id / "photo.jpg") << "pixels";

  // Bob opens it on his phone, which tells his laptop.
  auto phone = online(service(), "+15550000002", "bob phone");
  ASSERT_TRUE(phone);
  std::optional<crypto::olm::Session> session;
  ASSERT_NO_FATAL_FAILURE(session_to_laptop(*phone, session));
  v1::Content c;
  c.set_version(1);
  c.mutable_receipt()->set_kind(4);
  c.mutable_receipt()->add_message_ids(id16);
  *c.mutable_receipt()->mutable_conversation() = proto::conversation_for_chat(alice);
  ASSERT_NO_FATAL_FAILURE(seal_and_send(*phone, *session, c, 0x42));

  receiver_->pass();
  auto db = receiver_->shared().db();
  auto m = store::messages(*db).find(id);
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->view_once, 3);
  EXPECT_TRUE((*m)->text.empty());
  EXPECT_FALSE(std::filesystem::exists(media / id));
  int updated = 0;
  for (const auto& e : events_)
    updated += std::holds_alternative<messenger::events::MessageUpdated>(e);
  EXPECT_EQ(updated, 1);
}

TEST_F(InboundReceive, AnOwnDeviceAddedBehindTheAccountsBackCannotSpeakForItUntilBound) {
  // A device registered on bob's account that none of his bound devices approved.
  receiver_->shared().own_devices_gate = true;
  auto phone = online(service(), "+15550000002", "bob phone");
  ASSERT_TRUE(phone);
  std::optional<crypto::olm::Session> session;
  ASSERT_NO_FATAL_FAILURE(session_to_laptop(*phone, session));
  v1::Content c;
  c.set_version(1);
  c.mutable_chat_message()->set_message_id(std::string(16, 'f'));
  c.mutable_chat_message()->mutable_text()->set_text("sent as bob");
  *c.mutable_chat_message()->mutable_conversation() =
      proto::conversation_for_chat(alice_->creds.user_id());
  ASSERT_NO_FATAL_FAILURE(seal_and_send(*phone, *session, c, 0x66));

  receiver_->pass();
  EXPECT_EQ(receiver_->count("SELECT COUNT(*) FROM messages"), 0) << "nothing is shown as bob's";
  EXPECT_EQ(added(), 0);
  const std::uint64_t seq = receiver_->last_seq();
  EXPECT_GT(seq, 0u);
  {
    auto db = receiver_->shared().db();
    auto stash = messenger::group_stash::load(*db);
    ASSERT_TRUE(stash);
    ASSERT_EQ(stash->size(), 1u);
    EXPECT_EQ(stash->front().chat, "own:" + std::to_string(phone->creds.device_id()));
  }
  bool due = true;
  ASSERT_TRUE(messenger::restore_engine::replay_group_stash(
      receiver_->shared(), receiver_->me(), due, in::stash_ports(*receiver_, receiver_->intake())));
  EXPECT_EQ(receiver_->count("SELECT COUNT(*) FROM messages"), 0) << "still not bound";

  // Bob binds the phone: what it said is applied once, and last_seq stays where it was.
  {
    auto db = receiver_->shared().db();
    v1::OwnDevices list;
    list.set_format(1);
    for (const Device* d : {bob_.get(), phone.get()}) {
      auto* entry = list.add_devices();
      entry->set_device_id(d->creds.device_id());
      const auto& k = d->crypto.ed25519_key().bytes;
      entry->set_ed25519(std::string(k.begin(), k.end()));
    }
    ASSERT_TRUE(messenger::own_devices::save(*db, list));
  }
  due = true;
  ASSERT_TRUE(messenger::restore_engine::replay_group_stash(
      receiver_->shared(), receiver_->me(), due, in::stash_ports(*receiver_, receiver_->intake())));
  EXPECT_EQ(receiver_->count("SELECT COUNT(*) FROM messages WHERE outgoing = 1"), 1);
  EXPECT_EQ(added(), 1);
  EXPECT_EQ(receiver_->last_seq(), seq);
  {
    auto db = receiver_->shared().db();
    EXPECT_TRUE(messenger::group_stash::load(*db)->empty());
  }
}

}  // namespace
}  // namespace orlind::testsvc
