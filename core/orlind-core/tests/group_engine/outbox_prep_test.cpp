// Outbox items of a v2 group: what becomes a stored post, what is finished or failed
// without one, and what waits for the group round.
#include "messenger/pipelines/group_engine/outbox_prep.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "errors.pb.h"
#include "group_engine/admin_group.h"
#include "group_engine/group_fixture.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::GroupChain;
using Outcome = Preparation::Outcome;

const std::string kKey(32, 'k');

// Each test builds a group with make_group, turns content into an outbox row with row_of, and
// passes it to prepare_post or send_v2_item. The fake link stands for the service and counts the
// uploads and posts that reach it.
class OutboxPrepTest : public GroupEngineTest {
 protected:
  void SetUp() override {
    // Key uploads are accepted at once, and group posts get either the error in post_error or
    // acceptance under gseq 7. Other frames get no answer from this handler.
    attach([this](const v1::ClientFrame& f, FakeLink& l) {
      auto a = answer_to(f);
      if (f.has_group_keys_upload()) {
        ++uploads;
        a.mutable_group_control_ok();
      } else if (f.has_group_post()) {
        ++posts;
        // Zero means no error, so a test that leaves post_error alone has its posts accepted.
        if (post_error)
          a.mutable_error()->set_code(static_cast<v1::Error::Code>(post_error));
        else
          a.mutable_group_accepted()->set_gseq(7);
      } else {
        return;
      }
      l.push(std::move(a));
    });
  }
  // The group with this device as an admin (or not) and u4 on the admin roster.
  void make_group(bool admin = true, std::int32_t mode = groups_v2::kModeGroup) {
    auto genesis = groups_v2::testing::genesis_state(g.owner, {}, mode);
    // The commitment ties epoch 0 to kKey and has to be in the state before the record is built
    // from it. A stored key with other bytes does not count as the epoch's key.
    genesis.set_epoch_commitment(group_keys::epoch_commitment(kKey, kGroupId, 0));
    if (admin) add_own_admin(genesis, engine());
    record = record_with_admin_entry(genesis, g.owner, "u4").record;
    save(record);
    keys.epochs[0].k_e = crypto::SecretBytes::from_text(kKey);
    // The channel test computes its expected thread tag from these same 32 bytes.
    keys.epochs[0].tag = crypto::SecretBytes::from_text(std::string(32, 't'));
    auto db = engine().shared().db();
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  store::OutboxEntry row_of(const v1::Content& content, std::int64_t n = 1) {
    store::OutboxEntry row;
    row.item.peer_user_id = kChat;
    const std::string bytes = content.SerializeAsString();
    row.item.content.assign(bytes.begin(), bytes.end());
    // The envelope id is derived from this salt, so n = 1 gives sixteen bytes of 0x01, the value
    // the first test expects. The row number also names the stored post, so tests take a new n
    // whenever they want a fresh preparation.
    row.item.salt.assign(16, static_cast<std::uint8_t>(n));
    row.n = n;
    return row;
  }
  v1::Content message(std::vector<std::string> mentions = {}) {
    v1::Content c;
    auto* m = c.mutable_chat_message();
    m->set_message_id(std::string(16, 'm'));
    m->mutable_text()->set_text("hi");
    for (auto& u : mentions) m->add_mentions()->set_user_id(u);
    return c;
  }
  // Calling this again with the same n stands for a second attempt at the same outbox row, even if
  // the content passed differs.
  std::expected<Preparation, EngineError> prepare(const v1::Content& c, std::int64_t n = 1) {
    return prepare_post(engine(), gv2, row_of(c, n));
  }

  GroupChain g;
  Gv2 gv2;
  // The record and the keys stay here after make_group so that a test can change one part and save
  // them again.
  groups_v2::V2Record record;
  group_log::V2Keys keys;
  int uploads = 0;
  int posts = 0;
  int post_error = 0;
};

TEST_F(OutboxPrepTest, AChatMessageBecomesOneStoredPostSentAgainUnchanged) {
  make_group();
  // The list holds the own user, a roster user, an unknown user and the roster user again; the
  // post keeps only the two "u4" entries, in order.
  auto p = prepare(message({kUser, "u4", "u9", "u4"}));
  ASSERT_TRUE(p) << p.error().text();
  ASSERT_EQ(p->outcome, Outcome::post);
  const v1::GroupPost& post = *p->post;
  EXPECT_EQ(post.group_id(), kGroupId);
  EXPECT_EQ(post.kind(), v1::Message);
  EXPECT_TRUE(post.thread_tag().empty());
  EXPECT_EQ(post.envelope_id(), group_log::envelope_id(std::string(16, '\x01')));
  EXPECT_EQ(
      std::vector<std::string>(post.mention_user_ids().begin(), post.mention_user_ids().end()),
      std::vector<std::string>({"u4", "u4"}))
      << "not the own user, not one off the roster; repeats stay";
  v1::GroupCiphertext c;
  ASSERT_TRUE(c.ParseFromString(post.ciphertext()));
  EXPECT_FALSE(c.sealed_announcement().empty());
  EXPECT_EQ(uploads, 1);

  // Same row number but no mentions this time: equal bytes show that the stored post is returned
  // and the new content is not prepared.
  auto again = prepare(message());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->post->SerializeAsString(), post.SerializeAsString());
  EXPECT_EQ(uploads, 1) << "the stored post is sent as it is";
}

TEST_F(OutboxPrepTest, ItemsThatFinishFailOrWait) {
  make_group();
  v1::Content typing;
  typing.mutable_typing();
  v1::Content keep_delete;
  keep_delete.mutable_delete_()->set_message_id(std::string(16, 'x'));
  // Copied before the flag is set, so the two deletions differ only in being for everyone. The
  // first has nothing to send; the second finds no stored message to delete.
  v1::Content gone_target = keep_delete;
  gone_target.mutable_delete_()->set_for_everyone(true);
  v1::Content reply = message();
  reply.mutable_chat_message()->set_thread_root(std::string(16, 'r'));
  struct Case {
    const char* name;
    v1::Content content;
    Outcome outcome;
  } cases[] = {
      {"not a group kind", typing, Outcome::finish},
      {"a deletion for this device only", keep_delete, Outcome::finish},
      {"a deletion of an unknown message", gone_target, Outcome::finish},
      {"a reply to a root without a post reference", reply, Outcome::fail},
  };
  std::int64_t n = 10;
  for (const auto& c : cases) {
    // A new row number for each case keeps a post stored for one item from answering for another.
    auto p = prepare(c.content, ++n);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->outcome, c.outcome) << c.name;
  }
  auto bad = row_of(message(), 20);
  // Both bytes have the continuation bit set, so the first protobuf tag never ends and the content
  // cannot be parsed.
  bad.item.content = {0xff, 0xff};
  EXPECT_EQ(prepare_post(engine(), gv2, bad)->outcome, Outcome::fail);
  auto stranger = row_of(message(), 21);
  // No record was saved for this chat, so the item fails instead of waiting for a round.
  stranger.item.peer_user_id = proto::group_chat_id(std::string(16, 'S'));
  EXPECT_EQ(prepare_post(engine(), gv2, stranger)->outcome, Outcome::fail);
  EXPECT_EQ(uploads, 0);
}

TEST_F(OutboxPrepTest, QueuedJobsAMissingKeyOrCertificateMakeTheItemWait) {
  make_group(/*admin=*/false);
  auto p = prepare(message());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->outcome, Outcome::wait) << "a member without a certificate";
  // A waiting item also marks its chat as due, which is how the group round learns that there is
  // work for it.
  EXPECT_EQ(gv2.due, std::set<std::string>({kChat}));

  struct Cert {
    std::uint64_t epoch_to;
    bool visible;
    // Both certificates have the same epoch_to, so visibility alone decides between a post and a
    // wait.
    Outcome outcome;
  } certs[] = {{0, true, Outcome::post}, {0, false, Outcome::wait}};
  std::int64_t n = 30;
  for (const auto& c : certs) {
    v1::GroupCert cert;
    cert.set_epoch_to(c.epoch_to);
    cert.set_visible(c.visible);
    cert.set_signature("signed");
    record.cert = cert.SerializeAsString();
    save(record);
    auto r = prepare(message(), ++n);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, c.outcome) << c.visible;
  }

  queue({group_log::Job::seen(1)});
  // Cleared by hand so that the last expectation can only be met by the preparation that follows.
  gv2.round_due = false;
  auto queued = prepare(message(), 40);
  EXPECT_EQ(queued->outcome, Outcome::wait);
  EXPECT_TRUE(gv2.round_due);
}

TEST_F(OutboxPrepTest, WithoutTheEpochKeyTheItemWaitsForTheRound) {
  make_group();
  // A key is held for epoch 0, but the genesis commits to kKey, so it is treated like a missing
  // one: the item waits and does not fail.
  keys.epochs[0].k_e = crypto::SecretBytes::from_text(std::string(32, 'z'));  // not committed
  {
    auto db = engine().shared().db();
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  auto p = prepare(message());
  EXPECT_EQ(p->outcome, Outcome::wait);
  EXPECT_TRUE(gv2.due.contains(kChat));
}

TEST_F(OutboxPrepTest, AChannelAdminPostsInTheChannelsNameAndCommentsInItsOwn) {
  make_group(/*admin=*/true, groups_v2::kModeChannel);
  keys.admin_key = crypto::SecretBytes::from_text(std::string(32, 'a'));
  keys.epochs[0].csk_seed = crypto::SecretBytes::from_text(std::string(32, 'c'));
  {
    auto db = engine().shared().db();
    ASSERT_TRUE(keys.save(*db, kChat));
    // The reference is stored under the text form of the id that message() uses as sixteen raw 'm'
    // bytes. The comment below needs it, since a reply whose root has no reference fails.
    ASSERT_TRUE(group_log::set_post_ref(
        *db,
        util::Uuid(util::Uuid::Bytes{'m', 'm', 'm', 'm', 'm', 'm', 'm', 'm', 'm', 'm', 'm', 'm',
                                     'm', 'm', 'm', 'm'})
            .to_string(),
        {kChat, 1, 0, std::nullopt, std::nullopt}));
  }
  auto post = prepare(message(), 1);
  ASSERT_TRUE(post) << post.error().text();
  EXPECT_EQ(post->post->kind(), v1::Post);
  // A post opens its own thread: its tag is made from its own message id. The comment names that
  // id as its root and so gets the same tag.
  EXPECT_EQ(post->post->thread_tag(),
            group_keys::thread_tag(std::string(32, 't'), std::string(16, 'm')));
  auto comment = message();
  comment.mutable_chat_message()->set_thread_root(std::string(16, 'm'));  // on the post
  auto c = prepare(comment, 2);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->post->kind(), v1::Comment);
  EXPECT_EQ(c->post->thread_tag(), post->post->thread_tag());
  EXPECT_EQ(uploads, 2) << "a channel session and a device session";
  v1::Content reaction;
  reaction.mutable_reaction()->set_message_id(std::string(16, 'm'));
  // A channel takes no reactions, so the item is finished without a post.
  EXPECT_EQ(prepare(reaction, 3)->outcome, Outcome::finish);
}

TEST_F(OutboxPrepTest, TheServicesAnswerToAPostDecidesTheRow) {
  make_group();
  {
    auto db = engine().shared().db();
    // send_v2_item handles only chats registered as v2 groups; the tests that call prepare_post
    // directly do not need this step.
    ASSERT_TRUE(group_log::add_v2_chat(*db, kChat));
  }
  using Kind = outbound::V2Sent::Kind;
  struct Case {
    int error;
    std::optional<Kind> kind;  // none: the retry-after error
    bool post_kept;
  } cases[] = {{0, Kind::finished, false},
               {v1::Error::NotFound, Kind::failed, false},
               {v1::Error::Blocked, Kind::failed, false},
               {v1::Error::StaleEpoch, Kind::waiting, false},
               {v1::Error::Internal, std::nullopt, true}};
  std::int64_t n = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    post_error = c.error;
    auto row = row_of(message(), ++n);
    row.message_id = "msg-" + std::to_string(n);
    auto r = send_v2_item(engine(), gv2, row);
    if (c.kind) {
      // Two layers are checked: the call succeeded, and it handled the item. An empty inner value
      // means the chat is not a v2 group.
      ASSERT_TRUE(r && *r);
      EXPECT_EQ((*r)->kind, *c.kind);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(EngineErrorKind::retry_after));
    }
    auto db = engine().shared().db();
    EXPECT_EQ(store::groups(*db).get(prepared_name(n)).value().has_value(), c.post_kept);
    auto ref = group_log::post_ref(*db, *row.message_id).value();
    // Only an accepted post has a place in the group's log, so a reference is written for error 0
    // alone, with the gseq the link gave.
    EXPECT_EQ(ref.has_value(), c.error == 0);
    if (ref) {
      EXPECT_EQ(ref->gseq, 7u);
    }
  }
  // An accepted reply in a topic's thread is placed with its thread root and its topic, as
  // the topic and thread pages look posts up.
  post_error = 0;
  auto reply = row_of(message(), ++n);
  store::StoredMessage stored;
  stored.id = util::Uuid::now_v7().to_string();
  stored.peer = kChat;
  stored.outgoing = true;
  stored.text = "hi";
  // The content from message() names no root or topic, so the reference below can take both only
  // from this stored message, found by the row's message id. It has to be inserted before the item
  // is sent.
  stored.thread_root = "root-message";
  stored.topic_id = std::string(32, 'a');
  reply.message_id = stored.id;
  {
    auto db = engine().shared().db();
    ASSERT_TRUE(store::messages(*db).insert(stored));
  }
  auto sent = send_v2_item(engine(), gv2, reply);
  ASSERT_TRUE(sent && *sent);
  {
    auto db = engine().shared().db();
    auto ref = group_log::post_ref(*db, stored.id).value();
    ASSERT_TRUE(ref);
    EXPECT_EQ(*ref, (group_log::PostRef{kChat, 7, 0, "root-message", std::string(32, 'a')}));
  }
  // A chat that is not a v2 group is left to the legacy path.
  auto legacy = row_of(message(), 99);
  legacy.item.peer_user_id = proto::group_chat_id(std::string(16, 'L'));
  auto r = send_v2_item(engine(), gv2, legacy);
  ASSERT_TRUE(r);
  // Success with an empty value, unlike the failure prepare_post gives for a chat without a
  // record.
  EXPECT_FALSE(*r);
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
