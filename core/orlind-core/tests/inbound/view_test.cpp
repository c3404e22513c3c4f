// The message view: which text shows, reply previews, view-once reveals, votes, transfer
// state, and the people a group line or a notice names.
#include "messenger/pipelines/message_view/view.h"

#include "inbound/fixture.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/tables.h"

namespace orlind::messenger::inbound::test {
namespace {

class ViewTest : public Fixture {
 protected:
  store::StoredMessage row(std::string id, std::string chat = "bob") {
    store::StoredMessage m;
    m.id = std::move(id);
    m.peer = std::move(chat);
    m.text = "body";
    m.status = store::MessageStatus::delivered;
    return m;
  }
  void put(const store::StoredMessage& m) {
    auto db = shared_->db();
    ASSERT_TRUE(store::messages(*db).insert(m).has_value());
  }
  ChatMessage look(store::StoredMessage m) {
    auto db = shared_->db();
    auto v = view(*db, "alice", std::move(m), neighbours_);
    EXPECT_TRUE(v.has_value());
    return v.value_or(ChatMessage{});
  }
  static constexpr const char* kA = "00000000-0000-4000-8000-00000000000a";
  static constexpr const char* kB = "00000000-0000-4000-8000-00000000000b";
};

TEST_F(ViewTest, ReplyPreviewsNeverRevealViewOnceAndFallBackOutsideTheChat) {
  auto quoted = row(kA);
  quoted.view_once = 1;
  quoted.attachment = store::StoredAttachment{};
  quoted.attachment->kind = store::AttachmentKind::Image;
  put(quoted);
  auto reply = row(kB);
  reply.reply_to = kA;
  auto v = look(reply);
  ASSERT_TRUE(v.reply_to);
  EXPECT_EQ(v.reply_to->text, "");
  EXPECT_EQ(v.reply_to->kind, store::AttachmentKind::Image);

  reply.peer = "carol";
  reply.quote = store::StoredQuote{"stored words", true, std::nullopt};
  v = look(reply);
  EXPECT_EQ(v.reply_to->text, "stored words");
  EXPECT_TRUE(v.reply_to->outgoing);
  EXPECT_FALSE(v.reply_to->kind);
}

TEST_F(ViewTest, ViewOnceWindowsAndWhatTheyShow) {
  struct Case {
    store::AttachmentKind kind;
    std::uint32_t duration_ms, window_s, expected;
  };
  for (auto c : {Case{store::AttachmentKind::Video, 7200, 0, 11},
                 Case{store::AttachmentKind::Video, 500, 0, 5},
                 Case{store::AttachmentKind::Image, 0, 20, 10},
                 Case{store::AttachmentKind::Image, 0, 15, 15}}) {
    auto m = row(kA);
    m.view_once = 1;
    m.view_window_s = c.window_s;
    m.attachment = store::StoredAttachment{};
    m.attachment->kind = c.kind;
    m.attachment->duration_ms = c.duration_ms;
    m.attachment->thumbnail = std::vector<std::uint8_t>{1, 2};
    auto v = look(m);
    ASSERT_TRUE(v.view_once);
    EXPECT_EQ(v.view_once->window_s, c.expected);
    EXPECT_EQ(v.text, "");
    EXPECT_FALSE(v.attachment->thumbnail);
  }
  auto mine = row(kA);
  mine.outgoing = true;
  mine.view_once = 2;
  mine.viewed_by = {"bob"};
  auto v = look(mine);
  EXPECT_EQ(v.text, "");
  EXPECT_EQ(v.view_once->viewers, 1u);
  auto open = row(kA);
  open.view_once = 2;
  open.view_closes_at_ms = 99;
  v = look(open);
  EXPECT_EQ(v.text, "body");
  EXPECT_EQ(v.view_once->closes_at_ms, 99);
}

TEST_F(ViewTest, PollVotesMeetingAnswersAndDeletedMessages) {
  auto m = row(kA);
  m.poll = store::StoredPoll{"Q", {"a", "b", "c"}, false};
  put(m);
  {
    auto db = shared_->db();
    ASSERT_TRUE(store::reactions(*db).set(kA, "bob", "2\xEF\xB8\x8F\xE2\x83\xA3", 1).has_value());
    ASSERT_TRUE(store::reactions(*db).set(kA, "alice", "\xF0\x9F\x94\x9F", 2).has_value());
  }
  auto v = look(m);
  ASSERT_EQ(v.poll_votes.size(), 1u);
  EXPECT_EQ(v.poll_votes[0].user_id, "bob");
  EXPECT_EQ(v.poll_votes[0].option, 1u);
  EXPECT_EQ(v.reactions.size(), 2u);

  m.deleted = true;
  m.unsupported = std::vector<std::uint8_t>{};
  v = look(m);
  EXPECT_FALSE(v.poll);
  EXPECT_TRUE(v.poll_votes.empty());
  EXPECT_FALSE(v.unsupported);
}

TEST_F(ViewTest, AClosedPollCountsTheVotesSetByItsClose) {
  auto m = row(kA);
  m.poll = store::StoredPoll{"Q", {"a", "b"}, false};
  put(m);
  {
    auto db = shared_->db();
    ASSERT_TRUE(store::reactions(*db).set(kA, "bob", "1\xEF\xB8\x8F\xE2\x83\xA3", 100).has_value());
    ASSERT_TRUE(
        store::reactions(*db).set(kA, "alice", "2\xEF\xB8\x8F\xE2\x83\xA3", 101).has_value());
  }
  auto voters = [&](const store::StoredPoll& poll) {
    m.poll = poll;
    std::vector<std::string> who;
    for (const auto& v : look(m).poll_votes) who.push_back(v.user_id);
    return who;
  };
  using Who = std::vector<std::string>;
  EXPECT_EQ(voters({"Q", {"a", "b"}, true, 101}), (Who{"bob", "alice"}));
  EXPECT_EQ(voters({"Q", {"a", "b"}, true, 100}), Who{"bob"});
  EXPECT_EQ(voters({"Q", {"a", "b"}, true, 99}), Who{});
  // Closed before its close time was kept: the votes it holds stand.
  EXPECT_EQ(voters({"Q", {"a", "b"}, true, 0}), (Who{"bob", "alice"}));
}

TEST_F(ViewTest, StatusTimersAndDownloads) {
  auto m = row(kA);
  m.status = store::MessageStatus::failed;
  m.expire_at = 5;
  m.attachment = store::StoredAttachment{};
  m.attachment->local_path = "a/b.jpg";
  m.attachment->variants.push_back({});
  m.attachment->variants.back().blob_id = "x";
  m.attachment->variants.back().size = 40;
  auto v = look(m);
  EXPECT_EQ(v.status, store::MessageStatus::failed);
  EXPECT_FALSE(v.expires_at_ms);
  EXPECT_EQ(v.attachment->download, store::TransferState::done);
  EXPECT_EQ(v.attachment->progress, 1.0);
  EXPECT_EQ(v.attachment->size, 40u);
}

// A group line and a notice reach the app as the chat shows them: the kind numbered as the
// app numbers it, and everyone named as this device knows them (a phone number at least).
TEST_F(ViewTest, GroupLinesAndNoticesNameThePeopleInThem) {
  const std::string chat = "g:000102030405060708090a0b0c0d0e0f";
  {
    auto db = shared_->db();
    ASSERT_TRUE(store::contacts(*db).set_phone("bob", "+15550100").has_value());
    ASSERT_TRUE(store::contacts(*db).set_profile("carol", "Carol", std::nullopt, 0).has_value());
    v1::GroupState state;
    state.set_name("Knots");
    const std::string bytes = state.SerializeAsString();
    groups::Group g;
    g.chat = chat;
    g.record.state.assign(bytes.begin(), bytes.end());
    ASSERT_TRUE(g.save(*db).has_value());
  }
  using Names = std::vector<std::string>;
  auto line = [&](std::int32_t kind, std::string actor, Names targets,
                  std::optional<std::string> name) {
    auto m = row(kA, chat);
    m.text.clear();
    m.system = store::StoredGroupEvent{kind, std::move(actor), std::move(targets), std::move(name), {}};
    return look(m).group_event;
  };

  // Made by the own account without a profile name: no name for it, the group's name filled in.
  auto made = line(1, "alice", {"bob", "carol"}, std::nullopt);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->kind, 0);
  EXPECT_EQ(made->actor, "alice");
  EXPECT_FALSE(made->actor_name);
  EXPECT_EQ(made->target_names, (Names{"+15550100", "Carol"}));
  EXPECT_EQ(made->new_name, "Knots");

  // Bob adds the own account and a stranger: every target has its place in the names.
  auto added = line(2, "bob", {"alice", "dave"}, std::nullopt);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->kind, 1);
  EXPECT_EQ(added->actor_name, "+15550100");
  EXPECT_EQ(added->targets, (Names{"alice", "dave"}));
  EXPECT_EQ(added->target_names, (Names{"", ""}));

  EXPECT_EQ(line(13, "bob", {}, std::nullopt)->kind, 9);
  EXPECT_FALSE(line(12, "bob", {}, std::nullopt));

  // A timer notice by Carol names her; the own account's has no actor.
  auto notice = [&](std::string actor) {
    auto m = row(kB, chat);
    m.text.clear();
    m.notice = store::StoredNotice{1, std::move(actor), 60, 0, {}};
    return look(m).notice;
  };
  auto hers = notice("carol");
  ASSERT_TRUE(hers);
  EXPECT_EQ(hers->kind, 0);
  EXPECT_EQ(hers->actor, "carol");
  EXPECT_EQ(hers->actor_name, "Carol");
  EXPECT_EQ(hers->expires_in_s, 60u);
  auto mine = notice("alice");
  ASSERT_TRUE(mine);
  EXPECT_FALSE(mine->actor);
  EXPECT_FALSE(mine->actor_name);
}

TEST_F(ViewTest, TransfersAtRestShowTheirStateAndHowFarTheyGot) {
  struct Row {
    store::MediaQuality quality;
    bool upload, wifi_only, failed;
    std::uint64_t offset, size;
  };
  struct Case {
    const char* what;
    bool outgoing;
    std::vector<Row> rows;
    store::TransferState up, down;
    double progress;
  } cases[] = {
      {"an upload waiting for Wi-Fi",
       true,
       {{store::MediaQuality::Hd, true, true, false, 0, 400}},
       store::TransferState::paused,
       store::TransferState::none,
       0.0},
      {"half an upload before a restart",
       true,
       {{store::MediaQuality::Standard, true, false, false, 150, 300},
        {store::MediaQuality::Hd, true, true, false, 0, 900}},
       store::TransferState::queued,
       store::TransferState::none,
       0.5},
      {"a failed upload",
       true,
       {{store::MediaQuality::Standard, true, true, true, 30, 300}},
       store::TransferState::failed,
       store::TransferState::none,
       0.1},
      {"a download a quarter done",
       false,
       {{store::MediaQuality::Standard, false, false, false, 25, 100}},
       store::TransferState::none,
       store::TransferState::queued,
       0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = row(kA);
    m.outgoing = c.outgoing;
    m.attachment = store::StoredAttachment{};
    {
      auto db = shared_->db();
      ASSERT_TRUE(db->connection().prepare("DELETE FROM transfers")->run());
      for (const auto& r : c.rows) {
        store::TransferRow t;
        t.message_id = kA;
        t.quality = r.quality;
        t.upload = r.upload;
        t.wifi_only = r.wifi_only;
        t.failed = r.failed;
        t.job.peer_user_id = "bob";
        t.job.offset = r.offset;
        t.job.size = r.size;
        ASSERT_TRUE(store::transfers(*db).put(t).has_value());
      }
      // Rows go in as not failed; the worker marks them later.
      auto stored = store::transfers(*db).of(kA);
      ASSERT_TRUE(stored);
      for (auto t : *stored) {
        for (const auto& r : c.rows)
          if (r.failed && r.quality == t.quality && r.upload == t.upload) t.failed = true;
        ASSERT_TRUE(store::transfers(*db).update(t).has_value());
      }
    }
    auto v = look(m);
    ASSERT_TRUE(v.attachment);
    EXPECT_EQ(v.attachment->upload, c.up);
    EXPECT_EQ(v.attachment->download, c.down);
    EXPECT_DOUBLE_EQ(v.attachment->progress, c.progress);
  }
  // A running worker's own report comes first.
  {
    auto db = shared_->db();
    shared_->transfer_progress().set(kA, false, store::TransferState::running, 0.75);
  }
  auto m = row(kA);
  m.attachment = store::StoredAttachment{};
  auto v = look(m);
  EXPECT_EQ(v.attachment->download, store::TransferState::running);
  EXPECT_DOUBLE_EQ(v.attachment->progress, 0.75);
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
