// The group step and round: heads once per connection, the log fetched into the pending
// list with the cursor moved in the same transaction, and what each answer does.
#include "messenger/pipelines/group_engine/rounds.h"

#include <gtest/gtest.h>

#include "errors.pb.h"
#include "group_engine/group_fixture.h"
#include "group_log.pb.h"

namespace orlind::messenger::group_engine::test {
namespace {

// A post of a group whose state this device does not hold yet: it stays pending.
v1::GroupLogEntry entry(std::uint64_t gseq) {
  v1::GroupLogEntry e;
  e.set_gseq(gseq);
  e.set_kind(v1::Message);
  v1::GroupCiphertext c;
  // Fixed filler plus the sequence number: entry(1) has the same bytes each time it is built, and
  // entries with different numbers differ, so stored entries can be compared as serialized
  // strings.
  c.set_session_id(std::string(32, 's'));
  c.set_megolm("m" + std::to_string(gseq));
  e.set_ciphertext(c.SerializeAsString());
  return e;
}

// Plays the server for the group step. A test queues answers in heads, heads_error and batches,
// runs step(), and then reads what was asked and told from heads_asked, fetched_after, changed and
// the frames kept by the link.
class RoundsTest : public GroupEngineTest {
 protected:
  void SetUp() override {
    // The install hook hands back the Gv2 that the engine itself uses, so flags set or read by a
    // test are the ones that event handling and the step see.
    engine_.emplace(
        make_engine(keyed_state(), [this](EngineParts& parts) { gv2 = install(parts); }));
    // Records the chat id of each GroupChanged event. An empty string in the list is a change that
    // names no chat, as when the availability of v2 groups flips.
    shared->listen([this](const Event& e) {
      if (auto* g = std::get_if<events::GroupChanged>(&e)) changed.push_back(g->chat_id);
    });
    link = attach([this](const v1::ClientFrame& f, FakeLink& l) { answer(f, l); });
    shared->connections.fetch_add(1);  // as a connect does
  }
  // Answers heads queries and log fetches, and nothing else; an acknowledgement gets no reply but
  // stays readable in link->sent. With no batch queued, a fetch gets an empty, complete batch, so
  // a test that does not care about the log still ends its sync.
  void answer(const v1::ClientFrame& f, FakeLink& l) {
    auto a = answer_to(f);
    if (f.has_group_heads_query()) {
      ++heads_asked;
      if (heads_error)
        a.mutable_error()->set_code(static_cast<v1::Error::Code>(heads_error));
      else
        *a.mutable_group_heads() = heads;
    } else if (f.has_group_log_fetch()) {
      fetched_after.push_back(f.group_log_fetch().after_gseq());
      if (batches.empty()) {
        a.mutable_group_batch()->set_complete(true);
      } else {
        a = batches.front();
        // Batches are queued before the request exists, so the request id is filled in only now.
        a.set_request_id(f.request_id());
        batches.pop_front();
      }
    } else {
      return;
    }
    l.push(std::move(a));
  }
  // Queues one answer to a fetch. The next position is given apart from the entries, so a test can
  // make the two disagree.
  void batch(std::vector<std::uint64_t> gseqs, std::uint64_t next, bool complete) {
    v1::ServerFrame f;
    auto* b = f.mutable_group_batch();
    b->set_group_id(kGroupId);
    for (auto g : gseqs) *b->add_entries() = entry(g);
    b->set_next_after_gseq(next);
    b->set_complete(complete);
    batches.push_back(std::move(f));
  }
  void batch_error(int code) {
    v1::ServerFrame f;
    f.mutable_error()->set_code(static_cast<v1::Error::Code>(code));
    batches.push_back(std::move(f));
  }
  std::vector<std::uint64_t> acks() {
    std::vector<std::uint64_t> out;
    for (const auto& f : link->sent)
      if (f.has_group_log_ack()) out.push_back(f.group_log_ack().gseq());
    return out;
  }
  std::expected<void, EngineError> step() { return gv2_step(engine(), *gv2); }
  void new_connection() { shared->connections.fetch_add(1); }

  std::shared_ptr<Gv2> gv2;
  FakeLink* link = nullptr;
  v1::GroupHeads heads;
  int heads_error = 0;
  int heads_asked = 0;
  std::deque<v1::ServerFrame> batches;
  std::vector<std::uint64_t> fetched_after;
  std::vector<std::string> changed;
};

TEST_F(RoundsTest, HeadsAreAskedOncePerConnectionAndMakeGroupsKnown) {
  auto* h = heads.add_heads();
  h->set_group_id(kGroupId);
  h->set_head(9);
  // Ids one byte short of and one byte past 16 must be passed over: the list of v2 chats below
  // holds kChat alone.
  for (std::size_t len : {15u, 17u}) heads.add_heads()->set_group_id(std::string(len, 'x'));
  ASSERT_TRUE(step());
  EXPECT_EQ(heads_asked, 1);
  auto record = load();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->group_id, kGroupId);
  EXPECT_EQ(record->head, 9u);
  {
    auto db = engine().shared().db();
    EXPECT_EQ(group_log::v2_chats(*db).value(), std::vector<std::string>({kChat}));
  }
  EXPECT_TRUE(engine().groups_v2_available().load());
  EXPECT_EQ(changed, std::vector<std::string>({""}));
  EXPECT_EQ(fetched_after, std::vector<std::uint64_t>({0})) << "the new group was synced";

  // Forces another round on the same connection, which shows that the heads query depends on the
  // connection count and not on a round being due.
  gv2->round_due = true;
  ASSERT_TRUE(step());
  EXPECT_EQ(heads_asked, 1) << "not again on the same connection";

  new_connection();  // the flag is already on: nothing to tell
  ASSERT_TRUE(step());
  EXPECT_EQ(heads_asked, 2);
  EXPECT_EQ(changed.size(), 1u);

  // The step still succeeds on this answer. The flag goes off, and since its value changed, a
  // second event without a chat id is sent.
  heads_error = v1::Error::BadRequest;  // the service no longer offers v2 groups
  new_connection();
  ASSERT_TRUE(step());
  EXPECT_FALSE(engine().groups_v2_available().load());
  EXPECT_EQ(changed, std::vector<std::string>({"", ""}));
}

// The pushed head reaches the record even though none was saved beforehand, and the event's
// sequence number is taken as processed.
TEST_F(RoundsTest, AHeadPushedAsAnEventMarksTheGroupDue) {
  ASSERT_TRUE(step());  // the connection's first round
  ASSERT_FALSE(gv2->round_due);
  v1::InboxEvent event;
  event.mutable_group_head()->set_group_id(kGroupId);
  event.mutable_group_head()->set_head(4);
  ASSERT_TRUE(engine().on_frame(messenger::test::event_frame(1, event)));
  EXPECT_TRUE(gv2->round_due);
  EXPECT_EQ(gv2->due, std::set<std::string>({kChat}));
  EXPECT_EQ(load()->head, 4u);
  EXPECT_EQ(engine().last_seq(), 1u);
}

TEST_F(RoundsTest, BatchesAreStoredWithTheCursorAndAcknowledged) {
  save(record_of({}));
  // The first batch is not complete, so the same step fetches again after 3; the second one ends
  // the sync. Each batch is acknowledged at its own last position, giving 3 and then 4.
  batch({1, 2, 3}, 3, false);
  batch({4}, 4, true);
  ASSERT_TRUE(step());
  EXPECT_EQ(fetched_after, std::vector<std::uint64_t>({0, 3}));
  EXPECT_EQ(pending().size(), 4u);
  EXPECT_EQ(load()->cursor, 4u);
  EXPECT_EQ(acks(), std::vector<std::uint64_t>({3, 4}));
  // Nothing applies them yet: the group is looked at again a second later, not sooner.
  EXPECT_EQ(gv2->later, std::set<std::string>({kChat}));
  // No time has passed, so this step fetches nothing. Once the clock moves one second, the next
  // fetch starts from the stored cursor, 4.
  ASSERT_TRUE(step());
  EXPECT_EQ(fetched_after.size(), 2u);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(step());
  EXPECT_EQ(fetched_after, std::vector<std::uint64_t>({0, 3, 4}));
}

// The batch says there is more but gives 0 as the next position. Going on would ask from the same
// place over and over, so one fetch must be all.
TEST_F(RoundsTest, ABatchWithoutANextPositionEndsTheSync) {
  save(record_of({}));
  batch({1}, 0, false);
  ASSERT_TRUE(step());
  EXPECT_EQ(fetched_after.size(), 1u);
}

TEST_F(RoundsTest, AFullPendingListStopsFetchingWithoutLosingEntries) {
  save(record_of({}));
  {
    std::vector<std::string> old;
    // Fills the list with entries 1 to 4990, which leaves room for ten. The batch below brings
    // twenty, 4991 to 5010, so 4991 to 5000 fit and the rest do not.
    for (std::uint64_t g = 1; g <= group_log::kMaxPendingEntries - 10; ++g)
      old.push_back(entry(g).SerializeAsString());
    auto db = engine().shared().db();
    ASSERT_TRUE(group_log::set_pending_entries(*db, kChat, old));
  }
  std::vector<std::uint64_t> gseqs;
  for (std::uint64_t g = 4991; g <= 5010; ++g) gseqs.push_back(g);
  batch(gseqs, 5010, false);
  ASSERT_TRUE(step());
  const auto kept = pending();
  ASSERT_EQ(kept.size(), group_log::kMaxPendingEntries);
  EXPECT_EQ(kept.front(), entry(1).SerializeAsString());
  v1::GroupLogEntry last;
  ASSERT_TRUE(last.ParseFromString(kept.back()));
  EXPECT_EQ(last.gseq(), 5000u);
  // The cursor follows the last entry kept, not the batch's next position of 5010. Moving it to
  // 5010 would skip the ten entries that were not stored.
  EXPECT_EQ(load()->cursor, 5000u) << "entries 5001 to 5010 are fetched again once there is room";
  EXPECT_EQ(fetched_after.size(), 1u);
}

// NotFound and Blocked mean the account has left a group whose states it holds. NotFound for a
// group with no states yet does not mark it left. An internal error changes nothing in the record,
// starts a back-off and keeps the group due.
TEST_F(RoundsTest, LogAnswersThatEndTheSync) {
  struct Case {
    int code;
    bool has_states;
    bool left;
    bool backoff;
  } cases[] = {{v1::Error::NotFound, true, true, false},
               {v1::Error::Blocked, true, true, false},
               {v1::Error::NotFound, false, false, false},
               {v1::Error::Internal, true, false, true}};
  groups_v2::testing::GroupChain g;
  const auto genesis = groups_v2::testing::sign_state(
      groups_v2::testing::genesis_state(g.owner, {&g.admin}), g.owner);
  ASSERT_TRUE(step());  // the connection's first round, with its heads
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    save(record_of(c.has_states ? std::vector{genesis} : std::vector<v1::PublicGroupState>{}));
    changed.clear();
    // Each case starts without a back-off and with the group due, or the step would not fetch and
    // the queued error would stay for the next case. The internal error comes last because the
    // checks after the loop need its back-off.
    gv2->backoff_until.reset();
    gv2->mark_due(kChat);
    batch_error(c.code);
    ASSERT_TRUE(step());
    EXPECT_EQ(load()->left, c.left);
    EXPECT_EQ(changed, c.left ? std::vector<std::string>({kChat}) : std::vector<std::string>{});
    EXPECT_EQ(gv2->backoff_until.has_value(), c.backoff);
    EXPECT_EQ(gv2->due.count(kChat), c.backoff ? 1u : 0u);
  }
  // After a back-off the group is fetched again, but not before the 3 seconds are up.
  const auto asked = fetched_after.size();
  // Still inside the back-off, so nothing is asked although the group is due. After three seconds
  // exactly one more fetch goes out and gets the empty, complete batch.
  ASSERT_TRUE(step());
  EXPECT_EQ(fetched_after.size(), asked);
  clock.advance(std::chrono::seconds(3));
  ASSERT_TRUE(step());
  EXPECT_EQ(fetched_after.size(), asked + 1);
}

TEST_F(RoundsTest, AnUnexpectedLogAnswerIsAnErrorAndTheGroupStaysDue) {
  save(record_of({}));
  v1::ServerFrame odd;
  // A pong is a valid frame but no answer to a log fetch. The step reports it as an error, and the
  // group stays due so the fetch is not lost.
  odd.mutable_pong();
  batches.push_back(odd);
  auto r = step();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "protocol: unexpected group sync reply");
  EXPECT_EQ(gv2->due, std::set<std::string>({kChat}));
}

TEST_F(RoundsTest, ANewConnectionEndsABackOff) {
  // An hour ahead on a clock that the test never advances, so only the new connection can let the
  // round run.
  gv2->backoff_until = clock.monotonic() + std::chrono::hours(1);
  new_connection();
  ASSERT_TRUE(step());
  EXPECT_EQ(heads_asked, 1);
}

TEST_F(RoundsTest, AChangeOfTheOwnDevicesSettlesTheAccountGroupKeyAgain) {
  ASSERT_TRUE(step());
  ASSERT_TRUE(gv2->agk_settled);
  ASSERT_FALSE(gv2->round_due);
  v1::InboxEvent peer;
  // Both events are counted in last_seq, but only the one naming the account itself unsettles the
  // key and makes a round due.
  peer.mutable_device_list_changed()->set_user_id("bob");
  ASSERT_TRUE(engine().on_frame(messenger::test::event_frame(1, peer)));
  EXPECT_TRUE(gv2->agk_settled) << "another account's devices change nothing here";
  EXPECT_FALSE(gv2->round_due);
  v1::InboxEvent own;
  own.mutable_device_list_changed()->set_user_id(kUser);
  ASSERT_TRUE(engine().on_frame(messenger::test::event_frame(2, own)));
  EXPECT_FALSE(gv2->agk_settled);
  EXPECT_TRUE(gv2->round_due);
  EXPECT_EQ(engine().last_seq(), 2u);
}

TEST_F(RoundsTest, AReloadOfTheAccountEmptiesTheChainAndRosterCaches) {
  // Empty entries are enough here, since the test looks only at whether the maps are emptied by
  // the reload.
  gv2->chains[kChat] = {};
  gv2->rosters["42"] = {};
  ASSERT_TRUE(engine().reload());
  EXPECT_TRUE(gv2->chains.empty());
  EXPECT_TRUE(gv2->rosters.empty());
}

// Builds its own engine because the bot option must be set when the context is made. Even with a
// chat marked due the step succeeds, sends no frame at all, not even the heads query, and leaves
// no round due.
TEST(GroupRoundsBotTest, ABotAccountRunsNoRound) {
  messenger::test::TempDir dir;
  util::ManualClock clock;
  auto store = store::Store::open(dir.path() / "s.db", messenger::test::store_key());
  ASSERT_TRUE(store);
  MessengerConfig config;
  config.data_dir = dir.path();
  config.user_id = "bot";
  config.device_id = 1;
  test_support::ContextOptions options;
  auto media = orlind::test::served_media(config);
  options.clock = &clock;
  options.bot = true;
  std::shared_ptr<Shared> shared =
      test_support::context(std::move(config), std::move(*store), std::move(options));
  auto [tx, rx] = util::channel<Command>();
  auto engine = Engine::create(shared, std::make_shared<SessionHolders>(), std::move(media),
                               std::move(rx), account::DeviceCrypto::create("bot", 1));
  ASSERT_TRUE(engine);
  auto link = std::make_unique<FakeLink>(clock, FakeLink::Server{});
  // Taken before the link moves into the engine, which owns it from then on; the pointer is needed
  // to look at the sent frames.
  FakeLink* raw = link.get();
  engine->set_link(std::move(link));
  Gv2 gv2;
  gv2.mark_due(kChat);
  ASSERT_TRUE(gv2_step(*engine, gv2));
  EXPECT_TRUE(raw->sent.empty());
  EXPECT_FALSE(gv2.round_due);
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
