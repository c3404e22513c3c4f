// Group message encryption: the outbound session is announced once, reused, replaced when
// it must be, and everything it sends opens for a member holding the epoch key.
#include "messenger/pipelines/group_engine/encryption.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "group_engine/group_fixture.h"
#include "messenger/pipelines/groups/sender_sessions.h"
#include "store/tables.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::GroupChain;

// Every state and EpochKey in these tests is built from these same 32 bytes; a new epoch here
// changes the number and the commitment, not the key.
const std::string kEpochKey(32, 'k');

// Plays both ends of a group post: encrypt() sends through the engine, the fake link answers the
// uploads, and open_as_member() reads the result. State, record and the stored session persist
// between calls within one test, which is what lets a later post reuse an earlier session.
class EncryptionTest : public GroupEngineTest {
 public:  // the table of changes below reaches in
  void SetUp() override {
    record.group_id = kGroupId;
    state = at_epoch(0);
    link = attach([this](const v1::ClientFrame& f, FakeLink& l) {
      if (!f.has_group_keys_upload()) return;
      // Recorded before the answer is chosen, so a refused upload counts in uploads just as an
      // accepted one does.
      uploads.push_back(f.group_keys_upload());
      auto a = answer_to(f);
      if (refuse_upload)
        a.mutable_error()->set_code(v1::Error::Internal);
      else
        a.mutable_group_control_ok();
      l.push(std::move(a));
    });
  }
  // The commitment covers the group id and the epoch as well as the key, so it has to be
  // recomputed whenever the epoch number is set; key_of() checks the key against it.
  GroupV2State at_epoch(std::uint64_t epoch) {
    GroupV2State s = chain.head();
    s.state.set_epoch(epoch);
    s.state.set_epoch_commitment(group_keys::epoch_commitment(kEpochKey, kGroupId, epoch));
    return s;
  }
  group_keys::EpochKey key_of(const GroupV2State& s) {
    // Dereferenced unchecked: the state must come from at_epoch(), whose commitment matches
    // kEpochKey.
    return *group_keys::EpochKey::from_bytes(kGroupId, s.state.epoch(), kEpochKey,
                                             s.state.epoch_commitment());
  }
  v1::GroupPlaintext text(const std::string& body) {
    v1::GroupPlaintext p;
    p.mutable_content()->set_fallback_text(body);
    return p;
  }
  std::expected<v1::GroupCiphertext, EngineError> encrypt(const std::string& body) {
    // Rebuilt on each call, so a test that assigns a new state changes the key used by its next
    // post.
    const auto key = key_of(state);
    return encrypt_v2(engine(), {kChat, record, keys, state, key, false}, text(body));
  }
  // What a member with the epoch key reads: the session from the announcement it saw,
  // then each post's plaintext.
  std::optional<v1::GroupPlaintext> open_as_member(const v1::GroupCiphertext& c) {
    // An announcement replaces the inbound session held so far. A post without one is opened with
    // the session left by an earlier call, so posts must be passed in the order they were sent.
    if (!c.sealed_announcement().empty()) {
      auto plain = key_of(state).open(c.sealed_announcement());
      if (!plain) return std::nullopt;
      v1::GroupSenderKey announcement;
      if (!announcement.ParseFromArray(plain->data(), static_cast<int>(plain->size())))
        return std::nullopt;
      auto in = group_keys::inbound_from_announcement(announcement, std::nullopt);
      if (!in) return std::nullopt;
      inbound.emplace(std::move(*in));
    }
    // No announcement has been seen yet, so there is no session to decrypt with.
    if (!inbound) return std::nullopt;
    auto d = group_keys::decrypt(*inbound, c.megolm());
    if (!d) return std::nullopt;
    last_index = d->plaintext.size() ? d->message_index : 0;
    v1::GroupPlaintext p;
    if (!p.ParseFromArray(d->plaintext.data(), static_cast<int>(d->plaintext.size())))
      return std::nullopt;
    // Size of the decrypted bytes with their padding, which the parser accepts as part of the
    // message.
    plain_size = d->plaintext.size();
    return p;
  }
  std::optional<OutRec> stored(bool channel = false) {
    auto db = engine().shared().db();
    auto v = store::groups(*db).get(OutRec::name(kChat, channel));
    // The first test catches a failed read, the second a missing record. An unparsable record also
    // gives nullopt, so an empty result does not by itself mean that nothing is stored.
    if (!v || !*v) return std::nullopt;
    return OutRec::from_json(std::string((*v)->begin(), (*v)->end()));
  }

  GroupChain chain;
  groups_v2::V2Record record;
  group_log::V2Keys keys;
  GroupV2State state;
  FakeLink* link = nullptr;
  std::vector<v1::GroupKeysUpload> uploads;
  // Read when an upload arrives, so a test can set it after SetUp has attached the link.
  bool refuse_upload = false;
  std::optional<crypto::megolm::InboundSenderSession> inbound;
  std::uint32_t last_index = 0;
  std::size_t plain_size = 0;
};

TEST_F(EncryptionTest, TheFirstPostAnnouncesTheSessionAndLaterOnesReuseIt) {
  auto first = encrypt("hello");
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].sender_keys_size(), 1);
  EXPECT_EQ(uploads[0].group_id(), kGroupId);
  EXPECT_EQ(uploads[0].sender_keys(0).session_id(), first->session_id());
  // The post and the upload carry the same sealed bytes, so a member can learn the session from
  // either.
  EXPECT_EQ(uploads[0].sender_keys(0).sealed(), first->sealed_announcement());
  EXPECT_EQ(uploads[0].wraps_size(), 0);
  auto p1 = open_as_member(*first);
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->content().fallback_text(), "hello");
  EXPECT_EQ(p1->session_id(), first->session_id());
  EXPECT_EQ(p1->announcement_hash().size(), 32u);
  EXPECT_EQ(plain_size, 256u) << "padded to its bucket";
  EXPECT_TRUE(stored()->sent);

  auto second = encrypt("again");
  ASSERT_TRUE(second);
  EXPECT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(second->sealed_announcement().empty());
  EXPECT_EQ(second->session_id(), first->session_id());
  auto p2 = open_as_member(*second);
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->content().fallback_text(), "again");
  EXPECT_TRUE(p2->announcement_hash().empty());
  // Message indexes start at 0 within a session, so index 1 shows that the second post advanced
  // the first one's ratchet.
  EXPECT_EQ(last_index, 1u);
}

TEST_F(EncryptionTest, ASessionIsReplacedByANewEpochAWeekOrANewCertificate) {
  // The two cases around kMaxSessionAgeMs fix the boundary: one millisecond less keeps the
  // session, exactly that age replaces it.
  struct Case {
    const char* name;
    std::function<void(EncryptionTest&)> change;
    bool replaced;
  } cases[] = {
      {"same day", [](EncryptionTest& t) { t.clock.advance(std::chrono::hours(24)); }, false},
      {"just under a week",
       [](EncryptionTest& t) { t.clock.advance(std::chrono::milliseconds(kMaxSessionAgeMs - 1)); },
       false},
      {"a week",
       [](EncryptionTest& t) { t.clock.advance(std::chrono::milliseconds(kMaxSessionAgeMs)); },
       true},
      {"new epoch", [](EncryptionTest& t) { t.state = t.at_epoch(1); }, true},
      {"new certificate", [](EncryptionTest& t) { t.record.cert = "another"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto db = engine().shared().db();
      // The cases share one fixture and its clock keeps moving forward. Removing the record makes
      // "one" start a session at the current time, so age left over from an earlier case cannot
      // cause the replacement.
      ASSERT_TRUE(store::groups(*db).remove(OutRec::name(kChat, false)));
    }
    // Undoes the epoch and certificate changes an earlier case may have made.
    state = at_epoch(0);
    record.cert.clear();
    auto first = encrypt("one");
    ASSERT_TRUE(first);
    c.change(*this);
    // Taken after "one" has made its own upload, so the difference below belongs to "two" alone.
    const auto before = uploads.size();
    auto next = encrypt("two");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->session_id() != first->session_id(), c.replaced);
    EXPECT_EQ(uploads.size(), before + (c.replaced ? 1 : 0));
    EXPECT_EQ(next->sealed_announcement().empty(), !c.replaced);
  }
}

TEST_F(EncryptionTest, AThousandPostsUseUpASession) {
  auto first = encrypt("0");
  ASSERT_TRUE(first);
  // With "0" already sent, these 999 posts bring the session to 1000; "1000" is the 1001st and
  // needs a new one.
  for (int i = 1; i < 1000; ++i) ASSERT_TRUE(encrypt(std::to_string(i)));
  auto next = encrypt("1000");
  ASSERT_TRUE(next);
  EXPECT_NE(next->session_id(), first->session_id());
  EXPECT_EQ(uploads.size(), 2u);
}

TEST_F(EncryptionTest, ARefusedUploadKeepsCarryingTheAnnouncement) {
  refuse_upload = true;
  auto first = encrypt("one");
  ASSERT_TRUE(first) << "a refusal does not stop the post";
  EXPECT_FALSE(first->sealed_announcement().empty());
  EXPECT_FALSE(stored()->sent);
  auto second = encrypt("two");
  ASSERT_TRUE(second);
  // The refused upload is not tried again by the second post; the announcement travels inside the
  // post instead.
  EXPECT_EQ(uploads.size(), 1u);
  EXPECT_EQ(second->sealed_announcement(), first->sealed_announcement());
  // A member that missed the first post can read the second on its own.
  auto p = open_as_member(*second);
  // The first post was never opened here, so inbound was empty and the session came from the
  // second post's own announcement.
  ASSERT_TRUE(p);
  EXPECT_EQ(p->content().fallback_text(), "two");
  EXPECT_FALSE(p->announcement_hash().empty());
}

TEST_F(EncryptionTest, AFailedUploadStoresNothing) {
  // Here the send itself fails, unlike a refusal, which is an answer: the post fails too and no
  // session record is left behind.
  link->send_error = net::TransportError::closed();
  ASSERT_FALSE(encrypt("one"));
  EXPECT_FALSE(stored());
}

TEST_F(EncryptionTest, AnUnreadableRecordStartsAFreshSession) {
  // The three records fail at different depths: not JSON, JSON with fields missing, and a complete
  // record whose pickle is not a session. The last two claim sent is true, yet a new announcement
  // must still be uploaded.
  for (const std::string& bad :
       {std::string("not json"), std::string("{\"pickle\":[1],\"sent\":true}"),
        OutRec{{1, 2, 3}, {}, {}, true, {}}.to_json()}) {
    {
      auto db = engine().shared().db();
      ASSERT_TRUE(store::groups(*db).put(
          OutRec::name(kChat, false),
          std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size())));
    }
    const auto before = uploads.size();
    auto c = encrypt("x");
    ASSERT_TRUE(c) << bad;
    EXPECT_EQ(uploads.size(), before + 1);
    // For the first two records this also shows the bad bytes were overwritten, since stored()
    // could not have parsed them.
    EXPECT_TRUE(stored());
  }
}

TEST(GroupRecordTest, TheSessionRecordReadsInAnyOrderAndRefusesAnythingElse) {
  const OutRec r{{1}, {2, 3}, {4}, true, {}};
  // Compared as exact text: the writer has a fixed key order, no spaces, and bytes as decimal
  // numbers.
  EXPECT_EQ(r.to_json(),
            "{\"pickle\":[1],\"sealed_announcement\":[2,3],\"announcement_hash\":[4],"
            "\"sent\":true,\"cert\":[]}");
  auto back = OutRec::from_json(
      "{\"cert\":[],\"sent\":false,\"announcement_hash\":[4],\"sealed_announcement\":[2,3],"
      "\"pickle\":[1]}");
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->sent);
  EXPECT_EQ(back->sealed_announcement, std::vector<std::uint8_t>({2, 3}));
  // In order: empty input, wrong top-level type, no fields, missing fields, a repeated key, a
  // number too big for a byte, a number in place of a boolean, an unknown key, and text after the
  // closing brace.
  for (const char* bad :
       {"", "[]", "{}", "{\"pickle\":[1],\"sealed_announcement\":[],\"announcement_hash\":[]}",
        "{\"pickle\":[1],\"pickle\":[1],\"sealed_announcement\":[],\"announcement_hash\":[],"
        "\"sent\":true,\"cert\":[]}",
        "{\"pickle\":[256],\"sealed_announcement\":[],\"announcement_hash\":[],\"sent\":true,"
        "\"cert\":[]}",
        "{\"pickle\":[1],\"sealed_announcement\":[],\"announcement_hash\":[],\"sent\":1,"
        "\"cert\":[]}",
        "{\"pickle\":[1],\"sealed_announcement\":[],\"announcement_hash\":[],\"sent\":true,"
        "\"cert\":[],\"more\":1}",
        "{\"pickle\":[1],\"sealed_announcement\":[],\"announcement_hash\":[],\"sent\":true,"
        "\"cert\":[]} x"})
    EXPECT_FALSE(OutRec::from_json(bad)) << bad;
}

TEST(GroupPaddingTest, PlaintextsFillTheirBucketExactly) {
  struct Case {
    std::size_t length;  // encoded, unpadded
    // A bucket is used when at least 4 bytes are free: 252 fills 256, but 253 moves on to 1024.
    // For 126 the gap is 130: tag, one length byte and 127 bytes make 129, while two length bytes
    // and 128 make 131. Past 61436 no bucket is left, so 61437 stays as it is.
    std::size_t padded;
  } cases[] = {{3, 256},
               {252, 256},
               {253, 1024},
               {1020, 1024},
               // padding of 127 or 128 bytes cannot fill 256 exactly: the next bucket
               {126, 1024},
               {127, 256},
               {125, 256},
               {5000, 16384},
               {61436, 61440},
               {61437, 61437}};
  for (const auto& c : cases) {
    v1::GroupPlaintext p;
    // A session id field of the right size: one tag byte and a varint length before it.
    std::size_t body = c.length - 2;
    // The length prefix grows to two bytes at 128 and three at 16384, and each extra byte comes
    // out of the body. For 252: 250 becomes 249, and 1 + 2 + 249 = 252.
    if (body >= 128) --body;
    if (body >= 16384) --body;
    p.set_session_id(std::string(body, 's'));
    // Guards the arithmetic above, since some lengths, such as 130, cannot be reached with a
    // single field.
    ASSERT_EQ(p.ByteSizeLong(), c.length);
    pad(p);
    EXPECT_EQ(p.ByteSizeLong(), c.padded) << c.length;
  }
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
