// Post counters and seen marks of v2 groups on the engine side: the service's tags turned
// back into posts and palette emojis, hostile answers refused with nothing written, the
// per-chat seen-mark throttle under the hand-set clock, and a join whose request is lost
// with the connection.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <span>

#include "frames.pb.h"
#include "group_engine/group_fixture.h"
#include "group_log.pb.h"
#include "messenger/features/group_v2/counters.h"
#include "messenger/features/group_v2/operations.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "messenger/pipelines/group_engine/creation.h"
#include "messenger/pipelines/groups/group_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace orlind::messenger {
// Readable failures: the post, its comments, views and reactions as hex.
void PrintTo(const GroupPostCounters& c, std::ostream* os) {
  *os << c.post_id << " comments " << c.comments << " views " << c.views << " [";
  // Emojis are printed as hex, so two that look alike on a console can still be told apart in a
  // failure.
  for (const auto& [emoji, n] : c.reactions)
    *os << util::to_hex(std::span<const std::uint8_t>(
               reinterpret_cast<const std::uint8_t*>(emoji.data()), emoji.size()))
        << ":" << n << " ";
  *os << "]";
}
}  // namespace orlind::messenger

namespace orlind::messenger::group_engine::test {
namespace {

namespace ops = group_v2_ops;
using namespace std::chrono_literals;

const std::string kThumbs = "\xF0\x9F\x91\x8D";
// Its first byte is E2 and that of kThumbs is F0, so the heart comes first wherever reactions are
// ordered by bytes.
const std::string kHeart = "\xE2\x9D\xA4\xEF\xB8\x8F";
const std::string kPostA = "0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6b";
// Differs from kPostA in the last digit only, so a tag has to depend on the whole id to keep the
// two posts apart.
const std::string kPostB = "0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6c";

std::string hex(const std::string& bytes) {
  return util::to_hex(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

class GroupV2CountersTest : public GroupEngineTest {
 protected:
  void SetUp() override {
    // The link is attached before the group is created below, so that any request the creation
    // sends finds a server to answer it.
    link = attach([this](const v1::ClientFrame& f, FakeLink& l) {
      if (f.has_group_counters_query()) {
        queries.push_back(f.group_counters_query());
        if (counters_reply) {
          auto a = *counters_reply;
          // The prepared reply is a copied template: a test sets it before the request exists, and
          // the id of the actual request is filled in here.
          a.set_request_id(f.request_id());
          l.push(std::move(a));
        }
        return;
      }
      auto a = answer_to(f);
      if (f.has_group_join()) {
        ++joins;
        if (drop_join) {
          // Cleared before the link fails, so exactly one join is lost and a later one is
          // answered.
          drop_join = false;
          l.fail(net::TransportError{});
          return;
        }
      }
      // Calling the mutable accessor is enough to select this body; the answer carries no fields
      // of its own.
      a.mutable_group_control_ok();
      l.push(std::move(a));
    });
    CreateRequest r;
    r.name = "Crew";
    r.members = {"user-2"};
    auto made = gv2_create(engine(), gv2, std::move(r));
    ASSERT_TRUE(made) << made.error().message;
    chat = *made;
    auto db = engine().shared().db();
    auto keys = group_log::V2Keys::load(*db, chat);
    ASSERT_TRUE(keys && !keys->epochs.empty());
    // The map is ordered by epoch, so its last entry is the newest. The tests compute tags from
    // that entry's tag key, as the service's answer would contain them.
    epoch = keys->epochs.rbegin()->first;
    tag_key = std::string(keys->epochs.rbegin()->second.tag.as_text());
    ASSERT_EQ(tag_key.size(), 32u);
  }
  void refer(const std::string& post, std::uint64_t gseq, std::uint64_t at_epoch,
             std::optional<std::string> in_chat = std::nullopt) {
    // A default argument cannot name the member `chat`, so an absent `in_chat` stands for it here.
    group_log::PostRef ref;
    ref.chat = in_chat.value_or(chat);
    ref.gseq = gseq;
    ref.epoch = at_epoch;
    auto db = engine().shared().db();
    ASSERT_TRUE(group_log::set_post_ref(*db, post, ref));
  }
  std::string thread_tag(const std::string& post) {
    // Uses the tag key of the newest epoch, so the result fits only posts that were referred to at
    // `epoch`.
    return group_keys::thread_tag(tag_key, group_engine::uuid_bytes(post));
  }
  std::string reaction(const std::string& post, const std::string& emoji) {
    // Hex text, because the answer's reaction map is keyed by strings of hex digits. The post's id
    // goes into the tag, so one emoji has a different tag under each post.
    return hex(group_keys::reaction_tag(tag_key, group_engine::uuid_bytes(post), emoji));
  }
  std::string snapshot() {
    auto r = load(chat);
    auto [head, tail] = ends(chat);
    // Joins the record's JSON with the ends of the job queue, so comparing two snapshots shows
    // both a changed record and a job added or taken.
    return (r ? r->to_json() : "none") + "|" + std::to_string(head) + ":" + std::to_string(tail);
  }
  // The positions of the seen jobs queued for the chat, in order.
  std::vector<std::uint64_t> seen_jobs() {
    std::vector<std::uint64_t> out;
    auto db = engine().shared().db();
    auto [head, tail] = *group_log::queue_ends(*db, chat);
    // The tail is exclusive. Jobs of other kinds, such as any that the creation left behind, are
    // passed over.
    for (auto n = head; n < tail; ++n) {
      auto row = store::groups(*db).get(group_log::job_name(chat, n));
      auto job = group_log::Job::parse(std::string(row->value().begin(), row->value().end()));
      if (job && job->kind == group_log::Job::Kind::Seen) out.push_back(*job->seen_position());
    }
    return out;
  }

  Gv2 gv2;
  FakeLink* link = nullptr;
  std::string chat, tag_key;
  std::uint64_t epoch = 0;
  std::vector<v1::GroupCountersQuery> queries;
  // While this is empty, a counters query is recorded but gets no answer.
  std::optional<v1::ServerFrame> counters_reply;
  int joins = 0;
  bool drop_join = false;
};

TEST_F(GroupV2CountersTest, TagsOfTheAnswerComeBackAsPostsAndPaletteEmojis) {
  refer(kPostA, 11, epoch);
  refer(kPostB, 12, epoch);
  refer("keyless", 13, epoch + 7);                             // keys of that epoch never came
  refer("elsewhere", 14, epoch, "g:" + std::string(32, 'a'));  // another group's post
  v1::ServerFrame reply;
  auto* c = reply.mutable_group_counters();
  c->set_group_id("ignored");
  auto* stray = c->add_threads();  // a thread nobody asked for
  stray->set_thread_tag(std::string(16, 'x'));
  stray->set_comments(99);
  auto* t = c->add_threads();
  t->set_thread_tag(thread_tag(kPostA));
  t->set_comments(3);
  auto& m = *t->mutable_reactions();
  m[reaction(kPostA, kThumbs)] = 2;
  m[reaction(kPostA, kHeart)] = 5;
  // The same thumbs tag in capitals with stray characters: it decodes to the same tag.
  std::string loud = reaction(kPostA, kThumbs);
  for (auto& ch : loud) ch = static_cast<char>(std::toupper(ch));
  // The characters '-', 'z' and 'q' are no hex digits and are skipped in decoding. The entry
  // therefore counts as thumbs too, and it is expected as a reaction of its own with count 1, not
  // added to the 2 above.
  m["-z" + loud + "q"] = 1;
  m[std::string(16, 'f')] = 9;                     // 8 bytes of no palette emoji
  m[reaction(kPostA, kThumbs).substr(0, 14)] = 4;  // 7 bytes
  // Sits in the thread of kPostA, where it matches none of that post's own tags, so it must be
  // dropped and not credited to either post.
  m[reaction(kPostB, kThumbs)] = 6;                // another post's thumbs
  m[reaction(kPostA, "\xF0\x9F\xA6\x84")] = 8;     // an emoji outside the palette
  auto* va = c->add_views();
  // Views are matched by position and not by tag: 11 is where kPostA was referred to, so that post
  // gets the 4 views and kPostB, at 12, keeps 0.
  va->set_gseq(11);
  va->set_views(4);
  counters_reply = reply;
  const std::string before = snapshot();

  auto got =
      ops::counters(engine(), gv2, chat, {kPostB, "missing", "keyless", "elsewhere", kPostA});
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(queries.size(), 1u);
  // Of the five posts asked for, only two have a reference in this chat with keys at hand. The
  // other three are left out of the query and of the result.
  ASSERT_EQ(queries[0].thread_tags_size(), 2);
  EXPECT_EQ(queries[0].thread_tags(0), thread_tag(kPostB));
  EXPECT_EQ(queries[0].thread_tags(1), thread_tag(kPostA));
  // Same order as the tags, which is the order of the request: kPostB first, then kPostA.
  EXPECT_EQ(std::vector<std::uint64_t>(queries[0].gseqs().begin(), queries[0].gseqs().end()),
            (std::vector<std::uint64_t>{12, 11}));
  EXPECT_EQ(proto::group_chat_id(queries[0].group_id()), chat);
  // kPostB is listed with zeros although the answer has no thread for it, so a post that could be
  // asked about is not lost from the result.
  const std::vector<GroupPostCounters> want{
      {kPostB, 0, {}, 0, std::nullopt},
      // by emoji bytes, then count
      {kPostA, 3, {{kHeart, 5}, {kThumbs, 1}, {kThumbs, 2}}, 4, std::nullopt},
  };
  EXPECT_EQ(*got, want);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(GroupV2CountersTest, RefusedAndMalformedAnswersChangeNothing) {
  refer(kPostA, 11, epoch);
  v1::ServerFrame refused;
  refused.mutable_error()->set_code(v1::Error::BadRequest);
  refused.mutable_error()->set_message("no");
  v1::ServerFrame other;
  // A well-formed answer of another kind, without an error body; it has to be refused just like an
  // error.
  other.mutable_group_heads();
  struct Case {
    std::string name;
    std::string chat_id;
    std::optional<v1::ServerFrame> reply;
    std::string error;
    std::size_t queries;
  };
  // The last two cases expect no query, as a bad chat id is refused before anything is sent; that
  // is why they need no reply.
  const std::vector<Case> cases{
      {"error body", chat, refused, "counters refused", 1},
      {"wrong body", chat, other, "counters refused", 1},
      {"not a group chat", "u:someone", std::nullopt, "chat", 0},
      {"short group id", "g:abcd", std::nullopt, "chat", 0},
  };
  for (const auto& k : cases) {
    // The handler appends to this list, so without clearing it the count would include the queries
    // of earlier cases.
    queries.clear();
    counters_reply = k.reply;
    const std::string before = snapshot();
    auto got = ops::counters(engine(), gv2, k.chat_id, {kPostA});
    ASSERT_FALSE(got) << k.name;
    EXPECT_EQ(got.error().message, k.error) << k.name;
    EXPECT_EQ(queries.size(), k.queries) << k.name;
    EXPECT_EQ(snapshot(), before) << k.name;
  }
  // No post kept: the query still goes, and an empty answer comes back.
  queries.clear();
  v1::ServerFrame empty;
  empty.mutable_group_counters();
  counters_reply = empty;
  auto none = ops::counters(engine(), gv2, chat, {"missing"});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(queries.size(), 1u);
}

TEST_F(GroupV2CountersTest, SeenMarksAreThrottledPerChatOnTheEngineClock) {
  refer(kPostA, 11, epoch);
  refer(kPostB, 12, epoch);
  // The creation may have left this set; clearing it ties the check below to the seen mark.
  gv2.round_due = false;
  auto first = ops::mark_seen(engine(), gv2, chat, kPostA);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(*first);
  EXPECT_TRUE(gv2.round_due);
  // Another post of the same chat within the gap queues nothing.
  clock.advance(9s);
  // Had this refused mark restarted the gap, the mark one second later would be refused as well.
  EXPECT_FALSE(*ops::mark_seen(engine(), gv2, chat, kPostB));
  // A post without a reference does not stamp the chat.
  clock.advance(1s);
  EXPECT_FALSE(*ops::mark_seen(engine(), gv2, chat, "missing"));
  // Exactly 10 seconds after the first mark: 9 were too few, and 10 are enough.
  EXPECT_TRUE(*ops::mark_seen(engine(), gv2, chat, kPostB));
  EXPECT_EQ(seen_jobs(), (std::vector<std::uint64_t>{11, 12}));

  // Read receipts off: nothing queued, nothing stamped.
  clock.advance(10s);
  {
    auto db = engine().shared().db();
    // The setting is stored as the character '0', not as a byte of value zero.
    const std::uint8_t off[] = {'0'};
    ASSERT_TRUE(db->set_meta("read_receipts", off));
  }
  // The 10 seconds have passed again, so the refusal comes from the setting and not from the
  // throttle.
  EXPECT_FALSE(*ops::mark_seen(engine(), gv2, chat, kPostA));
  {
    auto db = engine().shared().db();
    const std::uint8_t on[] = {'1'};
    ASSERT_TRUE(db->set_meta("read_receipts", on));
  }
  // No time has passed since the refused try, so success here shows that the try did not stamp the
  // chat.
  EXPECT_TRUE(*ops::mark_seen(engine(), gv2, chat, kPostA));
  EXPECT_EQ(seen_jobs(), (std::vector<std::uint64_t>{11, 12, 11}));

  // A chat without a record answers the group error; its posts of another chat are no mark.
  const std::string gone = "g:" + std::string(32, 'b');
  refer("orphan", 5, epoch, gone);
  auto unknown = ops::mark_seen(engine(), gv2, gone, "orphan");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "unknown group");
  clock.advance(10s);
  // The gap is over, so what refuses this mark is that the post's reference names another chat;
  // the count of three jobs confirms it.
  EXPECT_FALSE(*ops::mark_seen(engine(), gv2, chat, "orphan"));
  EXPECT_EQ(seen_jobs().size(), 3u);
}

TEST_F(GroupV2CountersTest, AJoinLostWithTheConnectionIsSentAgain) {
  const std::string group_id(16, '\x5c');
  const std::string joined_chat = proto::group_chat_id(group_id);
  const std::vector<std::uint8_t> invite(32, 9);
  const std::string text = ops::compose_link(group_id, invite, std::string(32, 'o'));
  {
    AgkRecord agk;
    agk.serial = 1;
    agk.secret = crypto::SecretBytes(std::vector<std::uint8_t>(32, 3));
    auto db = engine().shared().db();
    ASSERT_TRUE(save_agk(*db, agk));
  }
  // Makes the handler fail the link when the join arrives, so the request goes out but no answer
  // comes back.
  drop_join = true;
  auto lost = ops::join(engine(), gv2, text);
  ASSERT_FALSE(lost);
  EXPECT_EQ(joins, 1);
  // The lost join must leave no record behind, so that a chat the service never confirmed does not
  // appear as joined.
  EXPECT_FALSE(load(joined_chat));

  // The failure may have left the engine offline. A new link brings its own handler, which has to
  // count joins itself for the total below to hold.
  if (!engine().online())
    attach([this](const v1::ClientFrame& f, FakeLink& l) {
      if (f.has_group_join()) ++joins;
      auto a = answer_to(f);
      a.mutable_group_control_ok();
      l.push(std::move(a));
    });
  auto again = ops::join(engine(), gv2, text);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, joined_chat);
  // One lost and one answered: the second call sent a request of its own and did not rely on the
  // first.
  EXPECT_EQ(joins, 2);
  EXPECT_TRUE(load(joined_chat));
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
