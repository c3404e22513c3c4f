// Receipts, typing and sender profiles, delivered through real envelopes.
#include <filesystem>
#include <fstream>

#include "inbound/fixture.h"
#include "messenger/records/profiles/profiles.h"
#include "proto/attachment_rules.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound::test {
namespace {

using S = store::MessageStatus;

// The wire carries message ids as 16 raw bytes, while the store keys its rows by the text form of
// the same UUID. The tests hold the raw form for receipts and convert it here to find a row. The
// result is dereferenced unchecked, so the argument must be exactly 16 bytes.
std::string uuid(const std::string& bytes16) {
  return util::Uuid::from_bytes(span_of(bytes16))->to_string();
}

// Builds contents as bob would send them and delivers them sealed, so that each check runs through
// decryption and intake rather than calling a handler directly.
class ArmsTest : public Fixture {
 protected:
  // An outgoing message of alice in `chat`, sent.
  void sent(const std::string& id16, const std::string& chat) {
    store::StoredMessage m;
    m.id = uuid(id16);
    m.peer = chat;
    m.outgoing = true;
    m.status = S::sent;
    m.text = "mine";
    auto db = shared_->db();
    // An ASSERT inside a helper leaves just the helper: after a failed insert the calling test is
    // marked failed but still goes on.
    ASSERT_TRUE(store::messages(*db).insert(m).has_value());
  }
  // The kind is a plain int and the ids are not checked, so that a test can also send kinds with
  // no meaning and ids of a wrong length. In these tests 1 is delivered, 2 is read and 4 is
  // viewed.
  v1::Content receipt(int kind, std::vector<std::string> ids) {
    v1::Content c;
    c.set_version(1);
    c.mutable_receipt()->set_kind(kind);
    for (auto& id : ids) c.mutable_receipt()->add_message_ids(id);
    return c;
  }
  // Dereferences the lookup unchecked, so the message must already be stored.
  store::MessageStatus status(const std::string& id16) { return message(uuid(id16))->status; }
  // The last sequence number handed out. It is raised before use, so the first delivery gets 1,
  // and all senders in a test share it.
  std::uint64_t seq_ = 0;
  // A failed delivery comes back as an empty event list, which would look like "nothing changed";
  // the EXPECT before it keeps such a failure from passing unnoticed.
  std::vector<Event> send(const v1::Content& c) {
    auto r = deliver(seal(bob_, c), ++seq_);
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::vector<Event>{});
  }
};

TEST_F(ArmsTest, ReceiptsMoveStatusForwardOnlyAndOnlyInTheSendersChat) {
  const std::string a(16, 'a'), b(16, 'b'), other(16, 'o');
  sent(a, "bob");
  sent(b, "bob");
  sent(other, "carol");
  // Of the three ids just the first may count: the second is one byte short and so does not name
  // the message b, and the third belongs to carol's chat while bob is the sender. Hence a single
  // status event.
  auto events = send(receipt(1, {a, std::string(15, 'b'), other}));
  EXPECT_EQ(status(a), S::delivered);
  EXPECT_EQ(status(b), S::sent);
  EXPECT_EQ(status(other), S::sent);
  EXPECT_EQ(events_of<events::MessageStatusChanged>(events), 1);
  send(receipt(2, {a}));
  EXPECT_EQ(status(a), S::read);
  // A delivered receipt arriving after the read one must not lower the status, and raises no
  // event.
  events = send(receipt(1, {a}));
  EXPECT_EQ(status(a), S::read);
  EXPECT_EQ(events_of<events::MessageStatusChanged>(events), 0);
  // Kinds 0, 3 and 5 say nothing.
  for (int kind : {0, 3, 5}) send(receipt(kind, {b}));
  EXPECT_EQ(status(b), S::sent);
}

TEST_F(ArmsTest, WithOwnReadReceiptsOffAPeersReadShowsAsDelivered) {
  {
    auto db = shared_->db();
    // The setting is stored as the character '0', not as a zero byte. The enclosing block lets go
    // of the database handle before the receipt is delivered.
    ASSERT_TRUE(db->set_meta("read_receipts", std::vector<std::uint8_t>{'0'}).has_value());
  }
  const std::string a(16, 'a');
  sent(a, "bob");
  send(receipt(2, {a}));
  EXPECT_EQ(status(a), S::delivered);
}

TEST_F(ArmsTest, TypingIsCappedRepeatsAreQuietAndAMessageEndsIt) {
  v1::Content t;
  t.set_version(1);
  t.mutable_typing()->set_typing(true);
  t.mutable_typing()->set_progress(250);
  // Handed to the intake directly instead of through send(), because this test chooses the last
  // argument, the time from which the content's age is counted.
  auto events = intake_->on_envelope(*this, seal(bob_, t), 0, clock_.wall_ms());
  ASSERT_TRUE(events.has_value());
  ASSERT_EQ(events->size(), 1u);
  auto changed = std::get<events::TypingChanged>(events->front());
  EXPECT_TRUE(changed.typing);
  EXPECT_EQ(changed.progress, 100u);
  events = intake_->on_envelope(*this, seal(bob_, t), 0, clock_.wall_ms());
  EXPECT_TRUE(events->empty());
  // The mark lasts six seconds from its arrival.
  {
    auto map = typing_.in();
    ASSERT_TRUE(map->contains("bob"));
    // The deadline is kept in monotonic time, whereas the age of a queued content is judged by
    // wall time. The clock is not advanced in this test, so the deadline can be compared exactly.
    EXPECT_EQ(map->at("bob").first, clock_.monotonic() + std::chrono::seconds(6));
  }
  // A queued typing content six seconds old or older is ignored; a younger one counts.
  t.mutable_typing()->set_typing(false);
  for (std::int64_t age : {60000, 6000}) {
    events = intake_->on_envelope(*this, seal(bob_, t), 40, clock_.wall_ms() - age);
    EXPECT_TRUE(events->empty()) << age;
  }
  events = intake_->on_envelope(*this, seal(bob_, t), 41, clock_.wall_ms() - 5999);
  ASSERT_EQ(events_of<events::TypingChanged>(*events), 1);
  // The stop just accepted took the mark away. It is set again here, since otherwise the message
  // below would have nothing to end and the count would be 0.
  t.mutable_typing()->set_typing(true);
  ASSERT_TRUE(intake_->on_envelope(*this, seal(bob_, t), 0, clock_.wall_ms()).has_value());
  // Both counters move past the 40 and 41 handed in directly above, so send() delivers the message
  // as 51.
  last_seq_ = 50;
  seq_ = 50;
  auto added = send(text("done typing"));
  EXPECT_EQ(events_of<events::TypingChanged>(added), 1);
}

TEST_F(ArmsTest, ASenderProfileStubNamesTheContactAndAsksForTheFullProfile) {
  auto c = text("hi");
  auto* p = c.mutable_chat_message()->mutable_sender_profile();
  p->set_display_name("   Bob Builder   ");
  p->set_phone_number("+15550100");
  p->set_updated_at_ms(77);
  p->set_link_speed(5);
  auto events = send(c);
  EXPECT_EQ(events_of<events::ChatChanged>(events), 1);
  auto db = shared_->db();
  auto row = store::contacts(*db).row("bob");
  ASSERT_TRUE(row.has_value());
  // The stub supplies the trimmed name and the phone, but its time of 77 and its link_speed of 5
  // leave zeros in the row. A profile_at of 0 means that no full profile has been applied yet.
  EXPECT_EQ(row->profile_name, "Bob Builder");
  EXPECT_EQ(row->phone, "+15550100");
  EXPECT_EQ(row->link_speed, 0);
  EXPECT_EQ(row->profile_at, 0);
  // The profile request rides in the same transaction as the message.
  EXPECT_EQ(*store::outbox(*db).has_message(""), false);
  int normal = 0;
  // Counts the rows queued with low = 0; the one expected is the profile request.
  auto stmt = db->connection().prepare("SELECT COUNT(*) FROM outbox WHERE low = 0");
  ASSERT_TRUE(stmt && stmt->step().value_or(false));
  normal = static_cast<int>(*stmt->int64(0));
  EXPECT_EQ(normal, 1);
}

TEST_F(ArmsTest, AProfileRequestFromAPeerHoldingNothingIsAnsweredWithTheSenderStub) {
  // No profile is stored; the measured link class alone makes the stub worth sending.
  media_->note_chunk(false, 500'000, std::chrono::seconds(10));  // class 2
  // Walks the outbox from its start, using each row's n as the cursor, and keeps the profile
  // updates addressed to bob. Nothing is removed, so the result is the total queued so far, not
  // what is new since the last call. A failed query ends the walk just as the last row does.
  auto answers = [&] {
    std::vector<v1::ProfileUpdate> out;
    auto db = shared_->db();
    std::int64_t cursor = 0;
    while (auto row = store::outbox(*db).query(store::OutboxWalk::next_any, cursor)) {
      if (!*row) break;
      cursor = (*row)->n;
      v1::Content c;
      const auto& bytes = (*row)->item.content;
      if ((*row)->item.peer_user_id == "bob" &&
          c.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) && c.has_profile_update())
        out.push_back(c.profile_update());
    }
    return out;
  };
  // The argument is the time of the profile the asker says it holds; 0 means it holds none.
  auto request = [](std::int64_t have) {
    v1::Content c;
    c.set_version(1);
    c.mutable_profile_request()->set_have_updated_at_ms(have);
    return c;
  };
  // The peer claims a profile time this account never had: nothing goes.
  EXPECT_TRUE(send(request(5)).empty());
  EXPECT_TRUE(answers().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0) << "a request is no message";
  // Cleared so that the flag checked below can come only from the next request.
  outbox_due = false;
  send(request(0));
  auto sent = answers();
  ASSERT_EQ(sent.size(), 1u);
  // With no stored profile there is no time to report, so the stub goes out with 0 and the link
  // class.
  EXPECT_EQ(sent[0].updated_at_ms(), 0);
  EXPECT_EQ(sent[0].link_speed(), 2);
  EXPECT_TRUE(outbox_due);
  // Asked again in the same engine lifetime: answered once.
  send(request(0));
  // The whole outbox is counted again, so a total still at 1 shows that no second answer was
  // queued.
  EXPECT_EQ(answers().size(), 1u);
}

// Alice's second device, known to her records with a session to her, and her media folder.
class ViewedTest : public ArmsTest {
 protected:
  void SetUp() override {
    know(two_, true);
    open_session(two_);
    auto db = shared_->db();
    // view_once() writes its files below this same folder, so the tests can check on disk what the
    // engine deleted.
    db->set_media_root(dir_.path() / "media");
  }
  // A view-once photo in bob's chat with its folder on disk and a transfer row.
  std::string view_once(const std::string& id16, bool outgoing, std::uint8_t state) {
    store::StoredMessage m;
    m.id = uuid(id16);
    m.peer = "bob";
    m.outgoing = outgoing;
    m.status = outgoing ? S::sent : S::delivered;
    m.text = "look";
    m.view_once = state;
    m.view_window_s = 10;
    store::StoredAttachment a;
    a.kind = store::AttachmentKind::Image;
    a.mime_type = "image/jpeg";
    a.file_name = "secret.jpg";
    store::StoredVariant v;
    v.blob_id = "blob-" + m.id;
    v.size = 1234;
    v.quality = store::MediaQuality::Hd;
    a.variants.push_back(v);
    m.attachment = a;
    auto db = shared_->db();
    EXPECT_TRUE(store::messages(*db).insert(m).has_value());
    store::TransferRow t;
    t.message_id = m.id;
    t.job.peer_user_id = "bob";
    EXPECT_TRUE(store::transfers(*db).put(t).has_value());
    std::filesystem::create_directories(dir_.path() / "media" / m.id);
    std::ofstream(dir_.path() / "media" / m.id / "photo.jpg") << "pixels";
    return m.id;
  }
  // The notice comes from alice's own account, so its sender does not tell which chat is meant;
  // the conversation has to name it. A peer's notice, as sent through send(), does without.
  v1::Content viewed(const std::vector<std::string>& ids16) {
    v1::Content c = receipt(4, ids16);
    *c.mutable_receipt()->mutable_conversation() = proto::conversation_for_chat("bob");
    return c;
  }
  // Same as send(), but sealed by alice's second device. It draws on the same seq_, so numbers
  // keep rising when a test mixes both senders.
  std::vector<Event> from_two(const v1::Content& c) {
    auto r = deliver(seal(two_, c), ++seq_);
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::vector<Event>{});
  }
  // Same user as the account under test with another device number, which is what makes its
  // notices count as the account's own.
  Peer two_{account::DeviceCrypto::create("alice", 2), std::nullopt};
};

TEST_F(ViewedTest, AViewOnceOpenedOnAnotherOwnDeviceBecomesATombstoneWithoutItsMedia) {
  const std::string unopened(16, 'u'), opened(16, 'o'), mine(16, 'x'), gone(16, 'g');
  const std::string u = view_once(unopened, false, 1);
  const std::string o = view_once(opened, false, 2);
  const std::string x = view_once(mine, true, 1);
  const std::string g = view_once(gone, false, 3);
  auto events = from_two(viewed({unopened, opened, mine, gone}));
  // Four messages are named but two change: the unopened and the opened incoming ones.
  EXPECT_EQ(events_of<events::MessageUpdated>(events), 2);
  for (const auto& id : {u, o}) {
    SCOPED_TRACE(id);
    auto m = message(id);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->view_once, 3);
    // 86,400,000 ms is 24 hours, counted from when the notice is handled and not from when the
    // message was sent.
    EXPECT_EQ(m->expire_at, clock_.wall_ms() + 86'400'000);
    EXPECT_TRUE(m->text.empty());
    ASSERT_TRUE(m->attachment);
    EXPECT_FALSE(m->attachment->file_name);
    ASSERT_EQ(m->attachment->variants.size(), 1u);
    EXPECT_TRUE(m->attachment->variants[0].blob_id.empty());
    // The variant stays with its size, so the row can still say how large the media was, but with
    // no blob id it no longer leads to it.
    EXPECT_EQ(m->attachment->variants[0].size, 1234u);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "media" / id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transfers WHERE message_id = '" + id + "'"), 0);
  }
  // An outgoing message and a tombstone already are left as they were.
  for (const auto& id : {x, g}) {
    auto m = message(id);
    ASSERT_TRUE(m);
    // A rewrite would have emptied the text, so "look" shows that even the row already in state 3
    // was not touched again.
    EXPECT_EQ(m->text, "look");
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "media" / id / "photo.jpg"));
  }
  // A notice naming another chat changes nothing.
  const std::string other(16, 'c');
  const std::string c = view_once(other, false, 1);
  v1::Content elsewhere = receipt(4, {other});
  *elsewhere.mutable_receipt()->mutable_conversation() = proto::conversation_for_chat("carol");
  from_two(elsewhere);
  EXPECT_EQ(message(c)->view_once, 1);
}

TEST_F(ViewedTest, TheMediaFolderGoesAsALinkNeverThroughIt) {
  const std::string id16(16, 'l');
  const std::string id = view_once(id16, false, 1);
  // The message's folder is a link to a folder outside the media root.
  const auto outside = dir_.path() / "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "not media";
  // The real folder made by view_once() has to go first, because a link cannot be created where a
  // directory already stands.
  std::filesystem::remove_all(dir_.path() / "media" / id);
  std::filesystem::create_directory_symlink(outside, dir_.path() / "media" / id);
  from_two(viewed({id16}));
  EXPECT_EQ(message(id)->view_once, 3);
  // is_symlink looks at the link itself and does not follow it. Together with the surviving
  // keep.txt this shows that the link was removed and its target was not emptied.
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.path() / "media" / id));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
}

TEST_F(ViewedTest, APeersViewedNoticeMakesTheSendersStubATombstoneOnce) {
  const std::string id16(16, 'p');
  const std::string id = view_once(id16, true, 1);
  auto events = send(receipt(4, {id16}));
  EXPECT_EQ(events_of<events::MessageUpdated>(events), 1);
  auto m = message(id);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->view_once, 3);
  // Unlike a notice from an own device, a peer's notice concerns an outgoing message, and the row
  // records who viewed it.
  EXPECT_EQ(m->viewed_by, std::vector<std::string>{"bob"});
  EXPECT_EQ(m->expire_at, clock_.wall_ms() + 86'400'000);
  EXPECT_TRUE(send(receipt(4, {id16})).empty()) << "a repeated notice changes nothing";
}

TEST_F(ViewedTest, AViewOnceSentFromAnotherOwnDeviceIsStoredAsTheSendersStub) {
  // A view-once video note the account sent from its other device, as that device reports it.
  const std::string id16(16, 'v');
  const std::int64_t sent_at = clock_.wall_ms() - 5000;
  v1::Content c;
  c.set_version(1);
  auto& p = *c.mutable_sync_sent()->mutable_message();
  p.set_message_id(id16);
  *p.mutable_conversation() = proto::conversation_for_chat("bob");
  p.set_sent_at_ms(sent_at);
  p.set_view_once(true);
  auto& a = *p.mutable_attachment();
  a.set_kind(2);  // video
  a.set_mime_type("video/mp4");
  a.set_file_name("clip.mp4");
  a.set_thumbnail("thumb");
  a.set_duration_ms(4000);
  auto& v = *a.add_variants();
  v.set_quality(static_cast<int>(proto::Quality::Hd));
  v.set_blob_id("blobvo1");
  v.set_download_token("dt");
  v.set_key(std::string(32, 'k'));
  v.set_digest(std::string(32, 'd'));
  v.set_size(900'000);
  // Derived from the plain size with the shared helper, so that the two sizes agree.
  v.set_encrypted_size(proto::encrypted_size_for(900'000));
  c.mutable_sync_sent()->add_recipient_user_ids("bob");
  from_two(c);

  auto m = message(uuid(id16));
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->outgoing);
  EXPECT_EQ(m->view_once, 1);
  // 604,800,000 ms is seven days, counted from the stored sent_at. A message reported as viewed
  // gets 24 hours from the notice instead.
  const std::int64_t gone_at = m->sent_at + 604'800'000;  // the message's time, as timers use
  EXPECT_EQ(m->expire_at, gone_at);
  // It keeps what it was, never what it showed: a video, its length, size and quality.
  ASSERT_TRUE(m->attachment);
  EXPECT_EQ(m->attachment->kind, store::AttachmentKind::Video);
  EXPECT_EQ(m->attachment->duration_ms, 4000u);
  EXPECT_FALSE(m->attachment->file_name);
  EXPECT_FALSE(m->attachment->thumbnail);
  ASSERT_EQ(m->attachment->variants.size(), 1u);
  EXPECT_TRUE(m->attachment->variants[0].blob_id.empty());
  EXPECT_TRUE(m->attachment->variants[0].key.empty());
  EXPECT_EQ(m->attachment->variants[0].size, 900'000u);
  EXPECT_EQ(m->attachment->variants[0].quality, store::MediaQuality::Hd);
  // Its blob goes from the service when the stub does, unless a viewer says so earlier.
  auto db = shared_->db();
  // The row no longer holds the blob id, so the pending deletion carries it. The bound is
  // inclusive: nothing is due one millisecond before gone_at, and the blob is due at gone_at
  // itself.
  EXPECT_TRUE(store::blob_deletes(*db).due(gone_at - 1, 10)->empty());
  auto due = store::blob_deletes(*db).due(gone_at, 10);
  ASSERT_TRUE(due);
  ASSERT_EQ(due->size(), 1u);
  EXPECT_EQ((*due)[0].blob_id, "blobvo1");
}

TEST(Profiles, PhonesAndStubsFollowTheirRules) {
  TempDir dir;
  auto st = store::Store::open(dir.path() / "s.db", std::vector<std::uint8_t>(32, 3));
  ASSERT_TRUE(st.has_value());
  auto& db = *st;
  // A plus and 8 digits pass. Refused are 7 digits, a missing plus, a space inside, and 16 digits.
  for (auto [phone, ok] : std::vector<std::pair<std::string, bool>>{{"+12345678", true},
                                                                    {"+1234567", false},
                                                                    {"12345678901", false},
                                                                    {"+1234 5678", false},
                                                                    {"+1234567890123456", false}}) {
    SCOPED_TRACE(phone);
    // Each case uses its own user, so a number learned earlier cannot influence the next one. A
    // refused number is a successful call that returns false, not an error.
    auto learned = engine::learn_phone(db, "u" + phone, phone);
    ASSERT_TRUE(learned.has_value());
    EXPECT_EQ(*learned, ok);
  }
  // This user already has a number from the first case, and a later one, though well formed, does
  // not replace it.
  EXPECT_FALSE(*engine::learn_phone(db, "u+12345678", "+19999999999"));

  v1::ProfileUpdate stub;
  // Trimming comes before the cut to 64: the 74 characters become 70 and then 64 letters. Cutting
  // first would keep the two leading spaces and leave 62 letters.
  stub.set_display_name("  " + std::string(70, 'n') + "  ");
  auto r = engine::apply_profile_stub(db, "v", stub);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->changed);
  // The stub carries no time, so it can change the name without counting as newer.
  EXPECT_FALSE(r->newer);
  EXPECT_EQ(store::contacts(db).row("v")->profile_name, std::string(64, 'n'));

  v1::ProfileUpdate full;
  full.set_display_name("Vera");
  full.set_updated_at_ms(100);
  full.set_about("hi");
  ASSERT_TRUE(*engine::apply_full_profile(db, "v", full));
  stub.set_display_name("Other");
  stub.set_updated_at_ms(100);
  r = engine::apply_profile_stub(db, "v", stub);
  // Once a full profile is held, a stub no longer renames the contact, and an equal time of 100 is
  // not newer.
  EXPECT_FALSE(r->changed);
  EXPECT_FALSE(r->newer);
  stub.set_display_name("Vera");
  stub.set_updated_at_ms(200);
  r = engine::apply_profile_stub(db, "v", stub);
  EXPECT_FALSE(r->changed);
  // 200 is later than the stored 100, so the stub reports that a newer full profile exists while
  // writing nothing visible itself.
  EXPECT_TRUE(r->newer);
  // Older full profiles write nothing; a change only in the extra counts.
  full.set_display_name("Old");
  full.set_updated_at_ms(50);
  EXPECT_FALSE(*engine::apply_full_profile(db, "v", full));
  EXPECT_EQ(store::contacts(db).row("v")->profile_name, "Vera");
  full.set_display_name("Vera");
  full.set_updated_at_ms(300);
  full.set_about("changed");
  // The name is again "Vera", so the reported change cannot come from it.
  EXPECT_TRUE(*engine::apply_full_profile(db, "v", full));
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
