// Envelope intake: addressing, sender checks, Olm decryption, one transaction per envelope.
#include <fstream>
#include <functional>
#include <limits>

#include "crypto/ed25519.h"
#include "frames.pb.h"
#include "inbound/fixture.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/tamper_watch.h"
#include "messenger/pipelines/inbound/pipeline.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/groups/group_stash.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound::test {
namespace {

// Gives the text form under which a 16-byte wire id is stored, so a test can look up the row:
// sixteen 'm' bytes (0x6d) become 6d6d6d6d-6d6d-6d6d-6d6d-6d6d6d6d6d6d. The argument must be
// exactly 16 bytes long.
std::string uuid(const std::string& bytes16) {
  return util::Uuid::from_bytes(span_of(bytes16))->to_string();
}

// Gives this suite its own name over the shared fixture and serves as the base of the own-device
// fixtures further down.
class IntakeTest : public Fixture {};

TEST_F(IntakeTest, TextFromAConfirmedPeerIsStoredAnnouncedAndAnswered) {
  auto events = deliver(seal(bob_, text("hello")), 5);
  ASSERT_TRUE(events.has_value());
  ASSERT_EQ(events_of<events::MessageAdded>(*events), 1);
  // Sixteen 'm' bytes are the id that text() uses when the caller gives none, so two messages
  // built without an id share one row key.
  const auto id = uuid(std::string(16, 'm'));
  EXPECT_EQ(std::get<events::MessageAdded>(events->front()).message.message_id, id);
  auto m = message(id);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "hello");
  EXPECT_EQ(m->peer, "bob");
  EXPECT_FALSE(m->outgoing);
  EXPECT_EQ(m->status, store::MessageStatus::delivered);
  EXPECT_EQ(m->sent_at, 1'700'000'000'500);
  EXPECT_EQ(stored_last_seq(), 5u);
  // The receipt shows up in three places: the neighbour was asked for it, a low-priority row waits
  // in the outbox, and the mark that makes the outbox run is set.
  EXPECT_EQ(neighbours_.receipts, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox WHERE low = 1"), 1);
  EXPECT_TRUE(outbox_due);
  // The new inbound session and the used one-time key are on disk with the content.
  senders_->clear();
  // The cache was just emptied, so this record is read from the store. Device 7 is the one bob
  // seals with; the session and the seen pre-key message must both have been written.
  auto bob = senders_->user("bob");
  ASSERT_TRUE(bob.has_value());
  EXPECT_EQ((*bob)->device(7)->sessions.size(), 1u);
  EXPECT_EQ((*bob)->device(7)->inbound_seen.size(), 1u);
  // Reading the account back proves that the saved pickle already lacks the one-time key the first
  // message used. If it were still there after a restart, the key could be used a second time.
  ASSERT_TRUE(reload().has_value());
  EXPECT_TRUE(me_.olm_account().one_time_keys().empty());
}

TEST_F(IntakeTest, TheSamePreKeyMessageTwiceIsHandledOnce) {
  const auto env = seal(bob_, text("once"));
  auto first = deliver(env, 1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(events_of<events::MessageAdded>(*first), 1);
  // The second copy has a new seq but the same ciphertext. It yields no event, no second row and
  // no second receipt, yet its seq is recorded, so the service need not send it again.
  auto second = deliver(env, 2);
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_EQ(neighbours_.receipts, 1);
  EXPECT_EQ(stored_last_seq(), 2u);
}

TEST_F(IntakeTest, AFailedDispatchLeavesEverythingAsItWasAndTheRedeliverySucceeds) {
  std::optional<store::Bytes> pickle_before, user_before;
  {
    // The database handle lives in this inner block so that it is gone before deliver runs and
    // works on the same store.
    auto db = shared_->db();
    pickle_before = *db->meta("account");
    user_before = *store::users(*db).record("bob");
  }
  const auto env = seal(bob_, text("later"));
  // The receipt is part of handling the envelope, so its failure must undo the message row,
  // last_seq, the account pickle and bob's record together. A partial commit would lose the
  // message: the one-time key would be spent and the redelivery could not be opened.
  neighbours_.fail_receipts = true;
  auto failed = deliver(env, 9);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is(EngineErrorKind::storage));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(stored_last_seq(), 0u);
  {
    auto db = shared_->db();
    EXPECT_EQ(*db->meta("account"), pickle_before);
    // Sealed again with a fresh nonce would differ: the row itself was left alone.
    EXPECT_EQ(*store::users(*db).record("bob"), user_before);
  }
  // Memory went back to the store: the one-time key is usable for the redelivery.
  EXPECT_GE(reloads, 1);
  // The counter in memory has to go back as well; if it stayed at 9, the redelivery below under
  // the same seq could be taken for one already handled.
  EXPECT_EQ(last_seq_, 0u);
  neighbours_.fail_receipts = false;
  auto again = deliver(env, 9);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(events_of<events::MessageAdded>(*again), 1);
  EXPECT_EQ(stored_last_seq(), 9u);
}

// Envelopes that are dropped: no event, but their seq is stored so they are never retried.
TEST_F(IntakeTest, MisaddressedAndHostileEnvelopesAreDroppedAndRecorded) {
  // Each case damages one property of an envelope that would otherwise be accepted, so a failure
  // points at the check that let it through.
  struct Case {
    const char* name;
    std::function<void(v1::Envelope&)> spoil;
  };
  const std::vector<Case> cases = {
      {"no recipient", [](v1::Envelope& e) { e.clear_recipient(); }},
      {"another device", [](v1::Envelope& e) { e.mutable_recipient()->set_device_id(2); }},
      {"another user", [](v1::Envelope& e) { e.mutable_recipient()->set_user_id("carol"); }},
      {"echo of this device",
       [](v1::Envelope& e) {
         // Alice with device 1 is this device itself, so the envelope looks like one it sent and
         // got back.
         e.mutable_sender()->set_user_id("alice");
         e.mutable_sender()->set_device_id(1);
       }},
      {"no sender", [](v1::Envelope& e) { e.clear_sender(); }},
      {"empty sender", [](v1::Envelope& e) { e.mutable_sender()->set_user_id(""); }},
      {"kind 3", [](v1::Envelope& e) { e.set_kind(static_cast<v1::EnvelopeKind>(3)); }},
      {"garbage ciphertext", [](v1::Envelope& e) { e.set_ciphertext("\x08\xff\xff"); }},
      {"truncated ciphertext",
       [](v1::Envelope& e) { e.set_ciphertext(e.ciphertext().substr(0, e.ciphertext().size() / 2)); }},
      {"flipped byte",
       [](v1::Envelope& e) {
         auto c = e.ciphertext();
         c[c.size() - 3] ^= 0x40;
         e.set_ciphertext(c);
       }},
      {"unknown device", [](v1::Envelope& e) { e.mutable_sender()->set_device_id(8); }},
      {"other identity key", [](v1::Envelope& e) { e.set_sender_identity_key(std::string(32, 'k')); }},
      {"sender claims another user",
       [](v1::Envelope& e) { e.mutable_sender()->set_user_id("mallory"); }},
  };
  std::uint64_t seq = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sealed anew for each case, because spoil changes the envelope in place and the next case
    // needs an intact one.
    auto env = seal(bob_, text("x"));
    c.spoil(env);
    // The seq is raised before use, so the cases run as 101, 102 and so on. A drop still returns a
    // value: an error would mean the event was not handled and has to come again.
    auto r = deliver(env, ++seq);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(stored_last_seq(), seq);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  }
  // Nothing of the spoiled attempts stuck: a clean envelope from the same session still opens.
  auto ok = deliver(seal(bob_, text("clean")), ++seq);
  // This envelope opens although bob's session has moved on with each spoiled one: the skipped
  // messages do not block a later one.
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(events_of<events::MessageAdded>(*ok), 1);
}

// The account's diagnostic log names each dropped envelope with its cause, and a store
// failure with its cause; it holds neither the message text nor any key.
TEST_F(IntakeTest, TheLogSaysWhyAndHoldsNoSecret) {
  // The log must be open before the first delivery, since the checks at the end expect a line for
  // each envelope from the first on.
  const auto log_file = dir_.path() / "diagnostics.log";
  ASSERT_TRUE(shared_->diag().open(log_file));
  const std::string secret = "meet me at the old mill 4711";
  struct Case {
    std::function<void(v1::Envelope&)> spoil;
    const char* why;
  };
  const std::vector<Case> cases = {
      {[](v1::Envelope& e) { e.mutable_recipient()->set_device_id(2); },
       "dropped: not addressed to this device"},
      {[](v1::Envelope& e) { e.clear_sender(); }, "dropped: no sender"},
      {[](v1::Envelope& e) { e.set_kind(static_cast<v1::EnvelopeKind>(3)); },
       "dropped: unknown kind 3"},
      {[](v1::Envelope& e) { e.set_ciphertext("\x08\xff\xff"); },
       "dropped: not an Olm pre-key message"},
      {[](v1::Envelope& e) {
         auto c = e.ciphertext();
         // The flip leaves the ciphertext readable as a pre-key message, so it gets past the
         // format check and fails in decryption. That is why its cause differs from the one for
         // the garbage bytes above.
         c[c.size() - 3] ^= 0x40;
         e.set_ciphertext(c);
       },
       "dropped: a replayed pre-key message, or one no session can take"},
      {[](v1::Envelope& e) { e.mutable_sender()->set_user_id("mallory"); },
       "from mallory/7 dropped: the sending device is not confirmed"},
  };
  // The first case runs as 201 and the sixth as 206, which puts the store failure at 207. The log
  // checks below spell out these numbers, so adding a case means changing the 207 there.
  std::uint64_t seq = 200;
  for (const auto& c : cases) {
    auto env = seal(bob_, text(secret));
    c.spoil(env);
    ASSERT_TRUE(deliver(env, ++seq).has_value());
  }
  // A store failure is logged with its cause; the redelivery is stored.
  const auto env = seal(bob_, text(secret));
  neighbours_.fail_receipts = true;
  ASSERT_FALSE(deliver(env, ++seq).has_value());
  neighbours_.fail_receipts = false;
  // The seq is not raised here: this is the redelivery of the same envelope under 207, and it is
  // the one message that ends up stored.
  ASSERT_TRUE(deliver(env, seq).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);

  std::ifstream in(log_file);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Each line must carry the envelope's seq. The causes are searched for separately, so the order
  // of the lines does not matter.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_NE(log.find("envelope " + std::to_string(201 + i) + " from "), std::string::npos) << i;
  for (const auto& c : cases) EXPECT_NE(log.find(c.why), std::string::npos) << c.why << "\n" << log;
  EXPECT_NE(log.find("envelope 207 from bob/7 not stored: database: disk full"), std::string::npos) << log;
  EXPECT_NE(log.find("disk full"), std::string::npos);

  // The fragment is listed beside the full text so that a log line quoting only a part of the
  // message is noticed too.
  std::vector<std::string> secrets{secret, "old mill"};
  // A key can reach a log in several spellings, so the raw bytes, the hex and the base64 form are
  // each searched for.
  auto add = [&](std::span<const std::uint8_t> key) {
    secrets.emplace_back(key.begin(), key.end());
    secrets.push_back(util::to_hex(key));
    secrets.push_back(util::to_base64(key));
  };
  // Covers both ends of the conversation: the Curve25519 and Ed25519 identity keys of this device
  // and of bob's.
  for (const auto* c : {&me_, &bob_.crypto}) {
    add(c->curve25519_key().bytes);
    add(c->ed25519_key().bytes);
  }
  add(std::vector<std::uint8_t>(32, 7));  // the store key
  for (const auto& s : secrets) EXPECT_EQ(log.find(s), std::string::npos) << s;
}

TEST_F(IntakeTest, AnUnconfirmedSenderIsDroppedHere) {
  // Replaces bob's confirmed record with an unconfirmed one. The intake itself drops such an
  // envelope without an event; holding it for later is the work of Held, which stands before it.
  know_bob(false);
  auto r = deliver(seal(bob_, text("hi")), 3);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(IntakeTest, TheServicesTimeIsTakenWithinTheClocksBounds) {
  // A view-once item lives a week from its time: a service time near the end of the range
  // must neither overflow that sum nor give the item a past expiry.
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  // Seven days of 86,400,000 ms. Added to kTop - 1000 it would overflow a signed 64-bit value,
  // which is undefined behaviour in C++.
  constexpr std::int64_t kWeek = 604'800'000;
  const std::int64_t now = clock_.wall_ms();
  // Zero, negative times and times after the start of 2100 (4,102,444,800,000 ms) are replaced by
  // the local clock. A time that is merely ahead is cut to ten minutes past now, so a year ahead
  // becomes now + 600,000, and a time five seconds ago is kept as it is.
  struct Case {
    std::int64_t service;
    std::int64_t sent_at;
  } cases[] = {
      {0, now},                                      // none: the local clock
      {-1, now},
      {std::numeric_limits<std::int64_t>::min(), now},
      {kTop, now},                                   // garbage
      {kTop - 1000, now},
      {4'102'444'800'001, now},                      // past 2100
      {now + 365 * 86'400'000LL, now + 600'000},     // far ahead: at most the lead
      {now - 5'000, now - 5'000},                    // a plausible time is kept
  };
  std::uint64_t seq = 0;
  char id = 'a';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    // The id is raised before use, so the first case gets sixteen 'b' bytes. Distinct ids keep a
    // case from finding the row of the one before.
    auto content = text("once", std::string(16, ++id));
    content.mutable_chat_message()->set_view_once(true);
    // Calls the intake directly because the service time, its last argument, is what varies here.
    auto r = intake_->on_envelope(*this, seal(bob_, content), ++seq, c.service);
    ASSERT_TRUE(r.has_value());
    auto m = message(uuid(std::string(16, id)));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sent_at, c.sent_at);
    EXPECT_EQ(m->expire_at, c.sent_at + kWeek);
    // A missing expiry counts as 0 and fails here, so the item must have an end and that end must
    // lie ahead.
    EXPECT_GT(m->expire_at.value_or(0), shared_->now_ms());
  }
}

// A timer that starts at sending starts at sending on the receiving device too, read or not;
// one that starts at reading waits. A send time ahead of this device's clock counts as now.
TEST_F(IntakeTest, ALongTimerOfAReceivedMessageRunsFromItsSendUnread) {
  // All expected times are relative to this one reading, which works because the test does not
  // advance the clock between the cases.
  const std::int64_t now = shared_->now_ms();
  // The switch lies between 60 and 61 seconds. With 61 s and a send one second ago the end is now
  // - 1,000 + 61,000; with 60 s no end is stored until the message is read. A timer of 0 means
  // none, so its end stays empty as well.
  struct Case {
    std::uint32_t timer_s;
    std::int64_t service;
    std::optional<std::int64_t> expire_at;
  } cases[] = {
      {120, now - 5'000, now - 5'000 + 120'000},  // after sending: from the send
      {86'400, now - 60'000, now - 60'000 + 86'400'000},
      {61, now - 1'000, now - 1'000 + 61'000},
      {120, now + 300'000, now + 120'000},  // a send "later" than now: from now
      {60, now - 5'000, std::nullopt},      // after reading: waits for the reading
      {5, now - 5'000, std::nullopt},
      {0, now - 5'000, std::nullopt},
  };
  std::uint64_t seq = 0;
  char id = 'A';
  // In the case with a send five minutes ahead the timer counts from now and ends at now +
  // 120,000. Counting from the send would keep the message five minutes longer than its timer
  // allows.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.timer_s) + " s at " + std::to_string(c.service - now));
    auto content = text("timed", std::string(16, ++id));
    content.mutable_chat_message()->set_expires_in_s(c.timer_s);
    ASSERT_TRUE(intake_->on_envelope(*this, seal(bob_, content), ++seq, c.service).has_value());
    auto m = message(uuid(std::string(16, id)));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->expire_at, c.expire_at);
  }
}

TEST_F(IntakeTest, AShortMessageIdFallsBackToTheEnvelopeIdAndSendsNoReceipt) {
  // The message id is one byte short of a UUID. The envelope id, filled with 0x42 by the last
  // argument of seal, names the row instead, and no receipt goes out for a message without a
  // usable id of its own.
  auto r = deliver(seal(bob_, text("short", std::string(15, 'x')), 0x42), 1);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(message(uuid(std::string(16, '\x42'))));
  EXPECT_EQ(neighbours_.receipts, 0);
}

TEST_F(IntakeTest, UnknownContentBecomesAPlaceholderUnlessQuiet) {
  v1::Content c;
  c.set_version(1);
  c.set_fallback_text("Update the app to see this.");
  // Field 99 is a body this client does not know.
  std::string bytes = c.SerializeAsString() + std::string("\x9a\x06\x06" "future");
  // 0x9a 0x06 is the key of field 99 with a length, the next 0x06 is that length and "future" its
  // six bytes. The literal is split there because 'f' is a hex digit and would be read as part of
  // the escape. Parsing puts the field among the unknown ones, which protobuf writes out again
  // when the content is sealed.
  ASSERT_TRUE(c.ParseFromString(bytes));
  auto r = deliver(seal(bob_, c, 0x51), 1);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(events_of<events::MessageAdded>(*r), 1);
  const auto id = uuid(std::string(16, '\x51'));
  auto m = message(id);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "Update the app to see this.");
  // Three things are kept for unknown content: the fallback text to show, the raw content in the
  // message, and a row in the unsupported table by which sweep_unsupported finds it later.
  ASSERT_TRUE(m->unsupported);
  EXPECT_FALSE(m->unsupported->empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM unsupported"), 1);

  // The same unknown body with the quiet flag leaves no event and no placeholder; the count of 1
  // below is the message from the first delivery.
  c.set_quiet_if_unknown(true);
  auto quiet = deliver(seal(bob_, c, 0x52), 2);
  ASSERT_TRUE(quiet.has_value());
  EXPECT_TRUE(quiet->empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
}

TEST_F(IntakeTest, KnownBodiesWithoutAnArmAreNoMessages) {
  // These bodies are known to the client, so they must not be mistaken for unknown ones. The
  // fallback text set below is the bait: if a body fell through to the placeholder path, that text
  // would appear as a message.
  const std::vector<std::pair<const char*, std::function<void(v1::Content&)>>> bodies = {
      {"edit", [](v1::Content& c) { c.mutable_edit()->mutable_new_text()->set_text("changed"); }},
      {"delete", [](v1::Content& c) { c.mutable_delete_(); }},
      {"reaction", [](v1::Content& c) { c.mutable_reaction()->set_emoji("x"); }},
      {"call signal", [](v1::Content& c) { c.mutable_call_signal(); }},
      {"profile", [](v1::Content& c) { c.mutable_profile_update()->set_display_name("B"); }},
      {"timer", [](v1::Content& c) { c.mutable_expiry_timer()->set_expires_in_s(30); }},
      {"pin", [](v1::Content& c) { c.mutable_pin_message(); }},
      {"bot heartbeat", [](v1::Content& c) { c.mutable_bot_heartbeat(); }},
      {"bot message", [](v1::Content& c) { c.mutable_bot_message(); }},
      {"group state", [](v1::Content& c) { c.mutable_group_info_update(); }},
      {"group join request", [](v1::Content& c) { c.mutable_group_join_request(); }},
      {"restore request", [](v1::Content& c) { c.mutable_restore_request(); }},
  };
  std::uint64_t seq = 0;
  for (const auto& [name, fill] : bodies) {
    SCOPED_TRACE(name);
    v1::Content c;
    c.set_version(1);
    c.set_fallback_text("update to see this");
    fill(c);
    auto r = deliver(seal(bob_, c), ++seq);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(events_of<events::MessageAdded>(*r), 0);
    EXPECT_EQ(stored_last_seq(), seq) << "handled, so never delivered again";
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM unsupported"), 0);
  // An unread count without a message would leave a badge the user cannot clear, so the chats are
  // checked as well. COALESCE turns the NULL that SUM gives on an empty table into 0.
  EXPECT_EQ(count("SELECT COALESCE(SUM(unread), 0) FROM chats"), 0);
}

// Another device of the account, known to alice's records with a session to her.
class OwnListTest : public IntakeTest {
 protected:
  // Both steps are needed before two_ can be used as a sender: its record makes the intake accept
  // the device, and the open session is what seal encrypts with.
  void SetUp() override {
    know(two_, true);
    open_session(two_);
  }
  // Protobuf keeps bytes fields in a std::string, so the key is copied into one for setting and
  // comparing.
  static std::string key_of(const account::DeviceCrypto& c) {
    const auto& k = c.ed25519_key().bytes;
    return {k.begin(), k.end()};
  }
  // A list of `devices`, signed by `signer`.
  static v1::Content list_of(const account::DeviceCrypto& signer,
                             std::vector<const account::DeviceCrypto*> devices,
                             std::uint64_t serial) {
    // The fields are filled first and the signature is made last, over the bytes that
    // signing_bytes derives from them together with the user id "alice". Changing a field after
    // this function returns makes the signature fail, which the forgery test does from the other
    // side by altering the signature.
    v1::Content c;
    c.set_version(1);
    auto& l = *c.mutable_own_devices();
    l.set_format(1);
    own_devices::set_serial(l, serial);
    for (const auto* d : devices) {
      auto& entry = *l.add_devices();
      entry.set_device_id(d->device_id());
      entry.set_ed25519(key_of(*d));
    }
    l.set_at_ms(1000);
    l.set_signer_device_id(signer.device_id());
    l.set_signer_ed25519(key_of(signer));
    const auto sig = signer.sign(crypto::bytes_of(own_devices::signing_bytes("alice", l)));
    l.set_signature(std::string(sig.begin(), sig.end()));
    return c;
  }
  // Returns an empty result both when no list is stored and when loading fails, so a test that
  // expects a list has to check for one before reading it.
  std::optional<v1::OwnDevices> stored_list() {
    auto db = shared_->db();
    auto l = own_devices::load(*db);
    return l ? *l : std::nullopt;
  }
  // The session is empty here and is opened in SetUp.
  Peer two_{account::DeviceCrypto::create("alice", 2), std::nullopt};
  // This device never sends: it gets no record and no session, and only its id and key appear in
  // lists.
  account::DeviceCrypto three_ = account::DeviceCrypto::create("alice", 3);
};

TEST_F(OwnListTest, AnOwnDevicesListIsMergedFromOwnDevicesOnlyAndResignedWhenItLacksADevice) {
  {
    auto db = shared_->db();
    // The starting point is a list of serial 1 naming devices 1 and 2, signed by this device.
    ASSERT_TRUE(own_devices::save(*db, list_of(me_, {&me_, &two_.crypto}, 1).own_devices()));
  }
  // A peer's list is ignored, and leaves no placeholder.
  ASSERT_TRUE(deliver(seal(bob_, list_of(bob_.crypto, {&bob_.crypto}, 5)), 1).has_value());
  // Bob's list had serial 5. Had it been considered at all, the higher serial would have counted
  // as newer than the stored 1.
  EXPECT_EQ(own_devices::serial_of(*stored_list()), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);

  // The other device adds a third: adopted as it came, and announced.
  emitted.clear();
  auto r = deliver(seal(two_, list_of(two_.crypto, {&me_, &two_.crypto, &three_}, 2)), 2);
  ASSERT_TRUE(r.has_value());
  // This list has a higher serial and lacks none of the known devices, so it is stored under its
  // own serial 2, with no new signature from this device.
  EXPECT_EQ(own_devices::serial_of(*stored_list()), 2u);
  EXPECT_EQ(stored_list()->devices_size(), 3);
  EXPECT_EQ(events_of<events::OwnDevicesChanged>(emitted), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);

  // A newer list that left the third out: the merge keeps it, this device signs the result
  // with the next serial and queues it for the account's other devices.
  const int outbox_before = count("SELECT COUNT(*) FROM outbox");
  // Serial 3 names two devices while the stored list names three. The union of three differs from
  // what device 2 signed, so it needs a signature from this device and the serial after the
  // received one, 3 + 1 = 4.
  r = deliver(seal(two_, list_of(two_.crypto, {&me_, &two_.crypto}, 3)), 3);
  ASSERT_TRUE(r.has_value());
  const auto merged = stored_list();
  EXPECT_EQ(own_devices::serial_of(*merged), 4u);
  EXPECT_EQ(merged->devices_size(), 3);
  EXPECT_EQ(merged->signer_ed25519(), key_of(me_));
  EXPECT_TRUE(own_devices::well_formed("alice", *merged));
  // Exactly one row is added: the new list queued for the other devices.
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), outbox_before + 1);
  EXPECT_TRUE(outbox_due);
}

TEST_F(OwnListTest, AMergeThatCannotBeSignedNowIsLeftToTheUpkeep) {
  {
    auto db = shared_->db();
    ASSERT_TRUE(own_devices::save(*db, list_of(me_, {&me_, &two_.crypto, &three_}, 1).own_devices()));
    // The trigger makes each insert into the outbox fail, so the merged list can be stored but its
    // signed form cannot be queued.
    ASSERT_TRUE(db->connection()
                    .prepare("CREATE TRIGGER no_outbox BEFORE INSERT ON outbox BEGIN "
                             "SELECT RAISE(ABORT, 'disk full'); END")
                    ->run());
  }
  // A newer list without the third device: the merge is stored, its signing fails.
  auto r = deliver(seal(two_, list_of(two_.crypto, {&me_, &two_.crypto}, 2)), 1);
  // An error is returned although the event counts as handled. This differs from a failed receipt,
  // which leaves last_seq alone: here the merge stays stored with an empty signature, and
  // resign_due passes the rest of the work on.
  EXPECT_FALSE(r.has_value());
  EXPECT_TRUE(stored_list()->signature().empty());
  EXPECT_EQ(stored_last_seq(), 1u) << "the event is not taken up again";
  EXPECT_TRUE(resign_due) << "so the engine's upkeep signs and sends it";
}

TEST_F(OwnListTest, AForgedListFlagsTheDeviceThatSentItAndChangesNothing) {
  {
    auto db = shared_->db();
    ASSERT_TRUE(own_devices::save(*db, list_of(me_, {&me_, &two_.crypto}, 1).own_devices()));
  }
  // Device 2 sends a list claiming to add a third, with a signature that does not hold.
  auto forged = list_of(two_.crypto, {&me_, &two_.crypto, &three_}, 2);
  (*forged.mutable_own_devices()->mutable_signature())[0] ^= 1;
  emitted.clear();
  ASSERT_TRUE(deliver(seal(two_, forged), 1).has_value());
  // The forged list had serial 2 and a third device. Neither reached the stored list, because the
  // signature is checked before anything is merged.
  EXPECT_EQ(own_devices::serial_of(*stored_list()), 1u);
  EXPECT_EQ(stored_list()->devices_size(), 2);
  // The event is emitted although the list is unchanged: what changed is the set of flagged
  // devices.
  EXPECT_EQ(events_of<events::OwnDevicesChanged>(emitted), 1);
  std::vector<own_devices::DeviceKey> flagged;
  {
    auto db = shared_->db();
    flagged = *own_devices::load_tampered(*db);
  }
  // The flag names the device by id and Ed25519 key together, so it belongs to that key and not
  // merely to the number 2.
  EXPECT_EQ(flagged, (std::vector<own_devices::DeviceKey>{{2, key_of(two_.crypto)}}));
  EXPECT_EQ(stored_last_seq(), 1u);

  // The same forgery again flags nothing new; a peer's forged list flags nobody.
  emitted.clear();
  ASSERT_TRUE(deliver(seal(two_, forged), 2).has_value());
  auto peer_forged = list_of(bob_.crypto, {&bob_.crypto}, 9);
  peer_forged.mutable_own_devices()->set_signature("x");
  ASSERT_TRUE(deliver(seal(bob_, peer_forged), 3).has_value());
  // Covers both deliveries above. Device 2 is flagged already, so nothing changes, and a list from
  // bob is ignored before its signature could matter.
  EXPECT_EQ(events_of<events::OwnDevicesChanged>(emitted), 0);
  auto db = shared_->db();
  EXPECT_EQ(own_devices::load_tampered(*db)->size(), 1u);
}

TEST_F(OwnListTest, ADeviceWithoutAListTakesNoListFromAnotherDevice) {
  // The empty store is the precondition of this test: with nothing of its own to compare against,
  // the device has no ground for accepting another device's signature.
  ASSERT_FALSE(stored_list()) << "never linked: no list came with a provision";
  // Neither a list that leaves this device out nor one that names it: the service alone
  // says the signer is on the account, and a list it has signed would bind its devices.
  ASSERT_TRUE(deliver(seal(two_, list_of(two_.crypto, {&two_.crypto, &three_}, 4)), 1).has_value());
  EXPECT_FALSE(stored_list());
  emitted.clear();
  // This list does name the device, and still it is not stored. Its seq is recorded all the same,
  // as for other content that was handled and ignored.
  ASSERT_TRUE(
      deliver(seal(two_, list_of(two_.crypto, {&two_.crypto, &me_, &three_}, 5)), 2).has_value());
  EXPECT_FALSE(stored_list());
  EXPECT_EQ(events_of<events::OwnDevicesChanged>(emitted), 0);
  EXPECT_EQ(stored_last_seq(), 2u);

  // The same list signed by this device itself is taken.
  ASSERT_TRUE(deliver(seal(two_, list_of(me_, {&me_, &two_.crypto}, 6)), 3).has_value());
  // Device 2 delivered this list, but this device signed it. The signer decides, not the sender of
  // the envelope.
  ASSERT_TRUE(stored_list());
  EXPECT_EQ(own_devices::serial_of(*stored_list()), 6u);
}

TEST_F(IntakeTest, ABlockedSenderLeavesNoTrace) {
  // The seq must advance for a blocked sender too, otherwise the service would keep delivering the
  // same envelope.
  neighbours_.blocked.insert("bob");
  auto r = deliver(seal(bob_, text("spam")), 4);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(stored_last_seq(), 4u);
}

TEST_F(IntakeTest, AGroupMessageNeedsBothMembers) {
  auto c = text("to the group");
  const std::string gid(16, '\x11');
  c.mutable_chat_message()->mutable_conversation()->set_group_id(gid);
  // No memberships are set up yet, so neither alice nor bob counts as a member and the message is
  // not stored.
  auto r = deliver(seal(bob_, c), 1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);

  // A group chat is named "g:" followed by the hex of its id: sixteen 0x11 bytes give 32 times the
  // digit 1. Members are looked up by this name, so it has to match the id in the message exactly.
  const std::string chat = "g:" + std::string(32, '1');
  neighbours_.members = {{chat, "alice"}, {chat, "bob"}};
  auto c2 = text("again", std::string(16, 'n'));
  c2.mutable_chat_message()->mutable_conversation()->set_group_id(gid);
  auto r2 = deliver(seal(bob_, c2), 2);
  ASSERT_TRUE(r2.has_value());
  auto m = message(uuid(std::string(16, 'n')));
  ASSERT_TRUE(m);
  // In a group, peer holds the chat and sender the person who wrote; in a direct chat the other
  // person is the peer.
  EXPECT_EQ(m->peer, chat);
  EXPECT_EQ(m->sender, "bob");
}

}  // namespace
}  // namespace orlind::messenger::inbound::test

namespace orlind::messenger::inbound::test {
namespace {

// Answers each request with a closed connection, so the test below can pass only if the intake
// finds what it needs in the cache or the store.
class Offline final : public devices::KeyService {
 public:
  std::expected<v1::ServerFrame, EngineError> request(v1::ClientFrame) override {
    return std::unexpected(EngineError::closed());
  }
};

// With the device layer's own cache, the sessions the intake advances are the ones the
// device layer stores and sends with.
TEST_F(IntakeTest, TheDeviceLayersCacheServesTheIntake) {
  // The senders and the function passed to them refer to state, service and hooks by reference, so
  // these are declared first and outlive them.
  devices::DeviceState state;
  Offline service;
  devices::DeviceHooks hooks;
  DeviceSenders senders(state, [&] {
    return devices::DeviceSync(state, *shared_, me_, service, hooks);
  });
  Intake intake(senders, neighbours_);
  auto r = intake.on_envelope(*this, seal(bob_, text("via devices")), 1, 1'700'000'000'500);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(events_of<events::MessageAdded>(*r), 1);
  // Asks the cache of the shared state directly, without loading. Finding bob here shows that the
  // intake worked on the device layer's own record and not on a private copy.
  auto* cached = state.users.cached("bob");
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->device(7)->sessions.size(), 1u);
  // The stored record is read past the cache. One session in each shows that memory and store
  // agree after the envelope.
  auto stored = devices::read_user(*shared_->db(), "bob");
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ((*stored)->device(7)->sessions.size(), 1u);
}

}  // namespace
}  // namespace orlind::messenger::inbound::test

namespace orlind::messenger::inbound::test {
namespace {

TEST_F(IntakeTest, StartingAgainForgetsGoneRowsAndKeepsWhatIsStillUnknown) {
  v1::Content c;
  c.set_version(1);
  c.set_fallback_text("later");
  std::string bytes = c.SerializeAsString() + std::string("\x9a\x06\x01" "z");
  ASSERT_TRUE(c.ParseFromString(bytes));
  ASSERT_TRUE(deliver(seal(bob_, c, 0x71), 1).has_value());
  {
    auto db = shared_->db();
    // A row whose message does not exist, as is left when the message has gone but its entry here
    // has not.
    ASSERT_TRUE(db->connection().exec("INSERT INTO unsupported (id) VALUES ('gone')").has_value());
  }
  // A stored message whose kept content this version reads is rewritten in its stored form.
  store::StoredMessage old;
  old.id = "00000000-0000-4000-8000-000000000001";
  old.peer = "bob";
  old.text = "placeholder";
  auto readable = text("readable now");
  const std::string raw = readable.SerializeAsString();
  // The kept bytes are an ordinary chat message, standing for content that was unknown when it
  // arrived and that the client can read by now.
  old.unsupported = std::vector<std::uint8_t>(raw.begin(), raw.end());
  {
    auto db = shared_->db();
    ASSERT_TRUE(store::messages(*db).insert(old).has_value());
    ASSERT_TRUE(db->connection().exec("INSERT INTO unsupported (id) VALUES ('" + old.id + "')").has_value());
  }
  // One row from the received envelope, one for 'gone' and one for the old message. The sweep
  // deletes the second, rewrites the message of the third, and keeps the first because field 99 is
  // still unknown.
  EXPECT_EQ(count("SELECT COUNT(*) FROM unsupported"), 3);
  ASSERT_TRUE(intake_->sweep_unsupported(*shared_).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM unsupported"), 1);
  auto m = message(old.id);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "readable now");
  // The kept bytes must be cleared with the rewrite, or the message would still count as
  // unsupported although its text is shown.
  EXPECT_FALSE(m->unsupported);
}

}  // namespace
}  // namespace orlind::messenger::inbound::test

namespace orlind::messenger::inbound::test {
namespace {

// A drop during a request wait (a device sync inside a send) must not pull records out
// from under the waiting caller, and must leave them as they were.
TEST_F(IntakeTest, ADropDuringARequestWaitKeepsTheCachedRecordsUntouched) {
  ASSERT_TRUE(deliver(seal(bob_, text("first")), 1).has_value());
  auto before = senders_->user("bob");
  ASSERT_TRUE(before.has_value());
  // Stands for the pointer a caller keeps while it waits for a request. Clearing or reloading the
  // cache at that time would leave it pointing at a destroyed record.
  devices::UserRecord* held = *before;
  const auto sessions = held->device(7)->sessions.size();
  // Taken as copies, because a reference into the record would change along with it and the
  // comparison at the end would prove nothing.
  const auto seen = held->device(7)->inbound_seen;
  // Tells the intake that a request is being waited for. The bit flipped below then makes it drop
  // the envelope in exactly that state.
  requesting = true;
  auto env = seal(bob_, text("spoiled", std::string(16, 's')));
  env.mutable_recipient()->set_device_id(1);
  std::string c = env.ciphertext();
  c[c.size() - 2] ^= 0x01;
  env.set_ciphertext(c);
  auto r = deliver(env, 2);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  auto after = senders_->user("bob");
  ASSERT_TRUE(after.has_value());
  // Compares addresses, not contents: an equal record loaded anew would still break the waiting
  // caller.
  EXPECT_EQ(*after, held);
  EXPECT_EQ(held->device(7)->sessions.size(), sessions);
  EXPECT_EQ(held->device(7)->inbound_seen, seen);
}

}  // namespace
}  // namespace orlind::messenger::inbound::test

namespace orlind::messenger::inbound::test {
namespace {

class UnboundOwnDeviceTest : public OwnListTest {
 protected:
  // Builds what one of alice's own devices sends as a copy of her message to bob. The conversation
  // names the other party, since the sender of the envelope is alice herself.
  static v1::Content to_bob(std::string body, std::string id16) {
    auto c = text(std::move(body), std::move(id16));
    c.mutable_chat_message()->mutable_conversation()->set_user_id("bob");
    return c;
  }
  // Returns the entries by value, so they stay usable after the database handle is gone.
  std::vector<group_stash::Stashed> stash() {
    auto db = shared_->db();
    return *group_stash::load(*db);
  }
};

TEST_F(UnboundOwnDeviceTest, ContentOfAnUnboundOwnDeviceWaitsInTheStashAndABoundOnesFlows) {
  // Device 2 is known to the service but the signed list does not bind it.
  senders_->unbound = {2};
  ASSERT_TRUE(deliver(seal(two_, to_bob("injected", std::string(16, 'i'))), 1).has_value());
  v1::Content typing;
  typing.set_version(1);
  typing.mutable_typing()->set_typing(true);
  // Typing is worth showing for a moment only, so it is dropped instead of stashed, while its seq
  // is still recorded.
  typing.mutable_conversation()->set_user_id("bob");
  ASSERT_TRUE(deliver(seal(two_, typing), 2).has_value());

  EXPECT_FALSE(message(uuid(std::string(16, 'i')))) << "nothing it says is shown";
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(stored_last_seq(), 2u) << "both were handled";
  const auto kept = stash();
  ASSERT_EQ(kept.size(), 1u) << "typing is dropped, the message waits";
  // Entries of own devices are filed under "own:" and the device id, apart from the group chats
  // whose names begin with "g:".
  EXPECT_EQ(kept[0].chat, "own:2");
  EXPECT_EQ(kept[0].user, "alice");
  EXPECT_EQ(kept[0].device, 2u);
  EXPECT_EQ(kept[0].seq, 1u);
  // This is the Curve25519 key the envelope was opened with, not the Ed25519 key by which the
  // signed list names the device.
  EXPECT_EQ(kept[0].identity_key, text_of(two_.crypto.curve25519_key().bytes));
  v1::Content content;
  // The stash holds the decrypted content. The envelope could not be opened a second time, because
  // its session has already moved past it.
  ASSERT_TRUE(content.ParseFromString(kept[0].content));
  EXPECT_EQ(content.chat_message().text().text(), "injected");
  EXPECT_EQ(content.chat_message().conversation().user_id(), "bob");

  // Bound now: what it sends is applied at once.
  senders_->unbound.clear();
  ASSERT_TRUE(deliver(seal(two_, to_bob("hello", std::string(16, 'h'))), 3).has_value());
  auto m = message(uuid(std::string(16, 'h')));
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->outgoing);
  // Binding the device does not by itself release what waited: the entry from before is still
  // there and needs replay_group_stash.
  EXPECT_EQ(stash().size(), 1u);
}

TEST_F(UnboundOwnDeviceTest, TheReplayAppliesWhatABoundDeviceSaidWithoutMovingLastSeqBack) {
  senders_->unbound = {2};
  ASSERT_TRUE(deliver(seal(two_, to_bob("early", std::string(16, 'e'))), 3).has_value());
  // Bob's message moves last_seq to 9 while the entry with seq 3 is still waiting, which sets up
  // the case where a replay handles an older seq.
  ASSERT_TRUE(deliver(seal(bob_, text("later", std::string(16, 'b'))), 9).has_value());
  ASSERT_EQ(stored_last_seq(), 9u);

  // Not bound yet: the entry stays, nothing is shown; a clear mark runs nothing.
  bool due = true;
  ASSERT_TRUE(restore_engine::replay_group_stash(*shared_, me(), due, stash_ports(*this, *intake_)));
  // The mark is cleared even though the entry could not be applied. A later run therefore needs
  // the mark to be set again, as the next call shows: the device is bound by then, but nothing is
  // replayed.
  EXPECT_FALSE(due);
  EXPECT_FALSE(message(uuid(std::string(16, 'e'))));
  ASSERT_EQ(stash().size(), 1u);
  senders_->unbound.clear();
  ASSERT_TRUE(restore_engine::replay_group_stash(*shared_, me(), due, stash_ports(*this, *intake_)));
  EXPECT_EQ(stash().size(), 1u);

  emitted.clear();
  // Now both conditions hold, a bound device and a set mark, so the entry is applied, announced
  // and removed from the stash.
  due = true;
  ASSERT_TRUE(restore_engine::replay_group_stash(*shared_, me(), due, stash_ports(*this, *intake_)));
  auto m = message(uuid(std::string(16, 'e')));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "early");
  EXPECT_TRUE(stash().empty());
  EXPECT_EQ(events_of<events::MessageAdded>(emitted), 1);
  // The replayed entry carries seq 3. Storing that as the last seq would make the service deliver
  // everything after it again, so both the stored value and the one in memory must stay at 9.
  EXPECT_EQ(stored_last_seq(), 9u);
  EXPECT_EQ(last_seq(), 9u);
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
