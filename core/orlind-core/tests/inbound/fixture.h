/*
 * Gives tests a receiving device with a real store and real sessions, with themselves as the host
 * around the pipeline. `know` writes a peer's device into alice's records, `open_session` gives
 * that peer a session towards her, `seal` makes an envelope and `deliver` hands it to the intake;
 * a peer needs the session before it can seal. `deliver` returns the events to the test, while
 * `process_event` emits and acknowledges them as an engine does. The account and the last seq live
 * both in memory and in the store, and `reload` puts the stored ones back.
 */
#pragma once
// Two devices in one process: "alice" device 1 receives through the inbound pipeline with a
// real store in a temporary folder; "bob" device 7 seals envelopes for her with real Olm
// sessions. The engine around the pipeline is a small fake host.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/device_crypto.h"
#include "account/envelope.h"
#include "keys.pb.h"
#include "messenger/base/holders.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/engine/meta_values.h"
#include "messenger/pipelines/inbound/held.h"
#include "messenger/pipelines/inbound/intake.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/served_media.h"
#include "store/store.h"
#include "store/tables.h"
#include "test_support/bytes.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"
#include "util/expected.h"

namespace orlind::messenger::inbound::test {

using test_support::TempDir;

using test_support::text_of;
// A view on the string's bytes, not a copy: the string must outlive it.
inline std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Neighbours on the store, with group members and a store failure to switch on.
class TestNeighbours : public StoreNeighbours {
 public:
  explicit TestNeighbours(const TransferProgress& progress) : StoreNeighbours("alice", progress) {}
  std::expected<bool, store::StoreError> is_member(store::Store& db, std::string_view chat,
                                                   std::string_view user) override {
    // Off by default, so tests set membership through `members` without building a group in the
    // store.
    if (stored_members) return StoreNeighbours::is_member(db, chat, user);
    return members.contains({std::string(chat), std::string(user)});
  }
  std::expected<std::vector<std::string>, store::StoreError> other_members(
      store::Store&, std::string_view chat) override {
    std::vector<std::string> out;
    // Leaves out "alice", since the others are meant as seen from this account. This list comes
    // from `members` whatever `stored_members` says.
    for (const auto& [c, u] : members)
      if (c == chat && u != "alice") out.push_back(u);
    return out;
  }
  std::expected<bool, store::StoreError> is_blocked(store::Store&, std::string_view user) override {
    return blocked.contains(std::string(user));
  }
  std::expected<void, store::StoreError> queue_receipt(
      store::Store& db, std::string_view recipient, std::string_view chat, std::int32_t kind,
      const std::vector<std::string>& ids) override {
    // Fails before counting, so `receipts` holds only those passed on to the store.
    if (fail_receipts) return std::unexpected(store::StoreError::database("disk full"));
    ++receipts;
    return StoreNeighbours::queue_receipt(db, recipient, chat, kind, ids);
  }
  std::expected<bool, store::StoreError> may_pin(store::Store& db, std::string_view chat,
                                                 std::string_view user) override {
    // Only group chats follow `pinners`; other chats keep the rule of the base class.
    if (!chat.starts_with("g:")) return StoreNeighbours::may_pin(db, chat, user);
    return pinners.contains({std::string(chat), std::string(user)});
  }
  std::set<std::pair<std::string, std::string>> members;
  bool stored_members = false;  // membership as the stored groups have it, not `members`
  std::set<std::pair<std::string, std::string>> pinners;  // who the group's record lets pin
  std::set<std::string> blocked;
  bool fail_receipts = false;
  int receipts = 0;
};

// Device lists that the test confirms by hand.
class TestSenders : public StoreSenders {
 public:
  using StoreSenders::StoreSenders;
  // Fetches nothing: it counts the call and lets `on_sync`, if set, change the records as an
  // answer would.
  std::expected<void, EngineError> sync_devices(const std::string& id, bool) override {
    ++syncs;
    if (on_sync) on_sync(id);
    return {};
  }
  // Own devices the signed own-device list does not bind (decided in the device layer).
  std::expected<bool, EngineError> own_sender_trusted(std::uint32_t device,
                                                      std::span<const std::uint8_t>) override {
    // Each own device is trusted unless the test lists it in `unbound`; the key is not looked at.
    return !unbound.contains(device);
  }
  // Counts the records written as an opening ahead of their turn encoded them.
  std::expected<void, EngineError> save_encoded(store::Store& db, const std::string& id,
                                                std::string_view json,
                                                const store::SealedUser* sealed) override {
    // Counts the call before the write, so a save that fails is counted too.
    ++encoded_saves;
    return StoreSenders::save_encoded(db, id, json, sealed);
  }
  std::function<void(const std::string&)> on_sync;
  int syncs = 0;
  int encoded_saves = 0;
  std::set<std::uint32_t> unbound;
};

// A sending device. `session` stays empty until `open_session` fills it, and `seal` dereferences
// it unchecked.
struct Peer {
  account::DeviceCrypto crypto;
  std::optional<crypto::olm::Session> session;
  account::DeviceIdentity identity() const {
    return {crypto.user_id(), crypto.device_id(), crypto.curve25519_key(), crypto.ed25519_key()};
  }
};

// The fixture is the Host itself and passes `*this` to the intake, so tests can read what the
// pipeline asked for straight from the members.
class Fixture : public ::testing::Test, public Host {
 protected:
  Fixture()
      : clock_(1'700'000'000'000),
        me_(account::DeviceCrypto::create("alice", 1)),
        bob_{account::DeviceCrypto::create("bob", 7), std::nullopt},
        neighbours_(*progress_) {
    auto st = store::Store::open(dir_.path() / "store.db", std::vector<std::uint8_t>(32, 7));
    EXPECT_TRUE(st.has_value());
    MessengerConfig config;
    config.data_dir = dir_.path();
    config.user_id = "alice";
    config.device_id = 1;
    test_support::ContextOptions options;
    // Has to come before `config` is moved into the context below.
    media_ = orlind::test::served_media(config);
    options.clock = &clock_;
    shared_ = test_support::context(std::move(config), std::move(*st), std::move(options));
    shared_->lend_transfer_progress(progress_);
    // The order matters: the senders need the shared state, the intake needs the senders and
    // neighbours, and the held envelopes need the intake.
    senders_ = std::make_unique<TestSenders>(*shared_);
    intake_ = std::make_unique<Intake>(*senders_, neighbours_);
    held_ = std::make_unique<Held>(*intake_);
    {
      auto db = shared_->db();
      auto pickle = me_.to_pickle();
      // Stored at once so that `reload` has an account to read. The block ends before `know_bob`,
      // which takes its own handle on the store.
      EXPECT_TRUE(db->set_meta("account", pickle.view()).has_value());
    }
    shared_->listen([this](Event e) { emitted.push_back(std::move(e)); });
    know_bob(true);
    open_session(bob_);
  }

  // ---- Host ----
  Shared& shared() override { return *shared_; }
  Typing& typing() override { return typing_; }
  media::MediaState& media() override { return *media_; }
  SenderDevice me() const override {
    const auto& k = me_.ed25519_key().bytes;
    return {"alice", 1, {k.begin(), k.end()}};
  }
  account::DeviceCrypto& crypto() override { return me_; }
  std::uint64_t last_seq() const override { return last_seq_; }
  void set_last_seq(std::uint64_t seq) override { last_seq_ = seq; }
  // Replaces the account and last seq in memory with the stored ones, so whatever was not written
  // is lost. Without a stored account the one in memory stays.
  std::expected<void, EngineError> reload() override {
    ++reloads;
    auto db = shared_->db();
    auto pickle = db->meta("account");
    ORLIND_TRY_MAP(EngineError, pickle);
    if (*pickle) {
      auto rebuilt = account::DeviceCrypto::from_pickle("alice", 1, text_of(**pickle));
      ORLIND_TRY_MAP(EngineError, rebuilt);
      me_ = std::move(*rebuilt);
    }
    auto seq = db->meta("last_seq");
    ORLIND_TRY_MAP(EngineError, seq);
    last_seq_ = meta_u64(*seq);
    return {};
  }
  bool in_request() const override { return requesting; }
  std::expected<void, EngineError> acknowledge(std::uint64_t seq) override {
    acks.push_back(seq);
    return {};
  }
  // What the engine does with a live event.
  std::expected<void, EngineError> process_event(const v1::InboxEvent& event) override {
    const auto s = event.seq();
    // A seq at or below the last one was handled before and is skipped. Seq 0 marks an event
    // outside the numbering: it is handled, but neither moves the last seq nor is acknowledged.
    if (s != 0 && s <= last_seq_) return {};
    auto events = intake_->on_envelope(*this, event.envelope(), s, event.server_time_ms());
    ORLIND_TRY(events);
    for (auto& e : *events) shared_->emit(std::move(e));
    if (s == 0) return {};
    // Only after the envelope was handled and its events emitted, so an acknowledged seq is one
    // that is done.
    last_seq_ = s;
    return acknowledge(s);
  }
  void mark_outbox_due() override { outbox_due = true; }
  void mark_restore_due() override { restore_due = true; }
  void mark_own_resign_due() override { resign_due = true; }

  // ---- helpers ----
  // Bob's device as alice's records hold it; `confirmed`: settled and announced.
  void know_bob(bool confirmed) { know(bob_, confirmed); }

  // The peer's device as the only device of its user in alice's records.
  void know(const Peer& peer, bool confirmed) {
    auto record = devices::UserRecord::fresh(peer.crypto.user_id());
    devices::DeviceRecord d;
    d.device_id = peer.crypto.device_id();
    const auto& c = peer.crypto.curve25519_key().bytes;
    const auto& e = peer.crypto.ed25519_key().bytes;
    d.curve25519.assign(c.begin(), c.end());
    d.ed25519.assign(e.begin(), e.end());
    // One argument sets both flags; a test that needs a device settled but not announced has to
    // write its own record.
    d.settled = confirmed;
    d.announced = confirmed;
    record.devices.push_back(std::move(d));
    auto db = shared_->db();
    ASSERT_TRUE(store_user(*db, record).has_value());
    // Drops the records held in memory, so the next lookup reads the row just written.
    senders_->clear();
  }

  void open_session(Peer& peer) {
    auto otk = me_.one_time_keys_for_upload(1);
    ASSERT_FALSE(otk.empty());
    // Once marked, the key is not offered for upload again, so the next peer gets a fresh one.
    me_.mark_keys_as_published();
    auto session = peer.crypto.create_outbound_session(me_.device_keys(), otk.front());
    ASSERT_TRUE(session.has_value());
    peer.session = std::move(*session);
    auto db = shared_->db();
    auto pickle = me_.to_pickle();
    // The account holds the private half of the one-time key. Without this write, a `reload`
    // before the peer's first message would lose it and the message could not be opened.
    ASSERT_TRUE(db->set_meta("account", pickle.view()).has_value());
  }

  // Each call moves the peer's session on, so envelopes are best sealed in the order they are to
  // be sent. The id is one byte repeated: 1, 2, 3 and so on, or `id_byte` when a test wants a
  // certain or repeated id, with 0 meaning the next one.
  v1::Envelope seal(Peer& from, const v1::Content& content, std::uint8_t id_byte = 0) {
    proto::EnvelopeId id{};
    id.fill(id_byte ? id_byte : ++next_id_);
    auto env = account::envelope::seal(*from.session, from.identity(),
                                       account::DeviceIdentity{"alice", 1, me_.curve25519_key(),
                                                               me_.ed25519_key()},
                                       id, content);
    EXPECT_TRUE(env.has_value());
    return *env;
  }

  // Names no conversation, so from a peer it lands in the chat with that peer. Two texts without
  // an `id16` share one message id and count as the same message.
  static v1::Content text(std::string body, std::string id16 = std::string(16, 'm')) {
    v1::Content c;
    c.set_version(1);
    auto* m = c.mutable_chat_message();
    m->set_message_id(id16);
    m->mutable_text()->set_text(std::move(body));
    return c;
  }

  static v1::InboxEvent event_of(v1::Envelope env, std::uint64_t seq, std::int64_t t = 1'700'000'000'500) {
    v1::InboxEvent e;
    e.set_seq(seq);
    e.set_server_time_ms(t);
    *e.mutable_envelope() = std::move(env);
    return e;
  }

  // Straight to the intake, without the seq check, emitting or acknowledging of `process_event`.
  // The last seq rises only on success and never falls. The service time is fixed at half a second
  // ahead of `clock_`.
  std::expected<std::vector<Event>, EngineError> deliver(const v1::Envelope& env, std::uint64_t seq) {
    auto r = intake_->on_envelope(*this, env, seq, 1'700'000'000'500);
    if (r && seq > last_seq_) last_seq_ = seq;
    return r;
  }

  // What the store holds, as against `last_seq_` in memory; 0 also when the read fails.
  std::uint64_t stored_last_seq() {
    auto db = shared_->db();
    auto v = db->meta("last_seq");
    return v ? meta_u64(*v) : 0;
  }
  // A failed read looks the same as a missing message.
  std::optional<store::StoredMessage> message(const std::string& id) {
    auto db = shared_->db();
    auto m = store::messages(*db).find(id);
    return m ? *m : std::nullopt;
  }
  // For statements that give one number in the first column; -1 means that the statement failed or
  // gave no row.
  int count(const std::string& sql) {
    auto db = shared_->db();
    auto stmt = db->connection().prepare(sql);
    if (!stmt || !stmt->step().value_or(false)) return -1;
    return static_cast<int>(stmt->int64(0).value_or(-1));
  }
  // Counts the events of one kind, whichever chat they concern.
  template <class E>
  int events_of(const std::vector<Event>& list) const {
    int n = 0;
    for (const auto& e : list) n += std::holds_alternative<E>(e);
    return n;
  }

  // Declared first and so destroyed last: the folder outlives the store that lies in it.
  TempDir dir_;
  util::ManualClock clock_;
  account::DeviceCrypto me_;
  Peer bob_;
  std::unique_ptr<Shared> shared_;
  Typing typing_;
  std::unique_ptr<TestSenders> senders_;
  // The media state a handle would give; the host hands it to the pipeline.
  std::shared_ptr<media::MediaState> media_;
  // The record's, as an open messenger lends its own; made first, for the neighbours.
  std::shared_ptr<TransferProgress> progress_ = std::make_shared<TransferProgress>();
  // Has to stay below `progress_`, as members are made in the order they are declared and the
  // constructor hands `*progress_` to it.
  TestNeighbours neighbours_;
  // Built on `senders_` and `neighbours_`, so it stands below both and is destroyed before them.
  std::unique_ptr<Intake> intake_;
  std::unique_ptr<Held> held_;
  std::uint64_t last_seq_ = 0;
  // Raised before use, so the first envelope id is made of ones. One byte gives 255 different ids
  // before it wraps.
  std::uint8_t next_id_ = 0;
  std::vector<std::uint64_t> acks;
  // Only what goes through the shared state's `emit`; events returned by `deliver` are not in
  // here.
  std::vector<Event> emitted;
  bool outbox_due = false;
  bool resign_due = false;
  bool restore_due = false;
  bool requesting = false;
  int reloads = 0;
};

}  // namespace orlind::messenger::inbound::test
