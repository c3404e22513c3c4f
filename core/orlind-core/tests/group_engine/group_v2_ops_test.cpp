// The engine-side bodies of the v2 group operations: the info summary, rename, and the
// membership and admin changes with their permission checks. A refused operation leaves the
// record and the job queue as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "group_control.pb.h"
#include "group_engine/group_fixture.h"
#include "group_log.pb.h"
#include "messenger/features/group_v2/operations.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/creation.h"
#include "messenger/pipelines/group_engine/state_post.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::add_admin;
using groups_v2::testing::Device;
using groups_v2::testing::genesis_state;
using groups_v2::testing::sign_state;
namespace ops = group_v2_ops;

// Runs the group operations on an engine with a scripted link, then compares the stored record,
// the queue bounds and the info summary with their values from before the call. A test starts from
// create(), which makes the own user the owner, or from save_group(), which stores a chain signed
// by another device so that the own user can hold a lesser role. Operations that succeed are
// judged by the jobs they queue and by `gv2.round_due`, since no test here steps a round. All of
// them share `gv2`, whose cached chains and rosters must match the saved record.
class GroupV2OpsTest : public GroupEngineTest {
 protected:
  void SetUp() override {
    // A join is recorded before the refusal is looked at, so `joins` counts refused attempts too.
    // The early return matters: without it a second answer would go out for the same frame.
    attach([this](const v1::ClientFrame& f, FakeLink& l) {
      auto a = answer_to(f);
      if (f.has_group_join()) {
        joins.push_back(f.group_join());
        if (!refuse_join.empty()) {
          a.mutable_error()->set_code(v1::Error::BadRequest);
          a.mutable_error()->set_message(refuse_join);
          l.push(std::move(a));
          return;
        }
      }
      a.mutable_group_control_ok();
      l.push(std::move(a));
    });
  }
  // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. A
  // failed creation therefore yields an empty id and the test runs on with it.
  std::string create(std::vector<std::string> members, bool channel = false) {
    CreateRequest r;
    r.name = "Crew";
    r.channel = channel;
    r.members = std::move(members);
    auto chat = gv2_create(engine(), gv2, std::move(r));
    EXPECT_TRUE(chat) << chat.error().message;
    return chat.value_or("");
  }
  // The result has two layers: the outer one fails on an error, the inner one is empty when the
  // chat is not known. Both must hold here, and a default summary stands in otherwise so that the
  // caller can go on.
  GroupV2Info info(const std::string& chat) {
    auto i = ops::info(engine(), gv2, chat);
    EXPECT_TRUE(i) << i.error().message;
    EXPECT_TRUE(i && *i);
    return i && *i ? **i : GroupV2Info{};
  }
  // The control operations queued from position `from` on, in order.
  std::vector<std::string> controls(const std::string& chat, std::uint64_t from) {
    // Callers pass the tail they read before an operation, so only the jobs of that operation are
    // seen. With head 0, `from` 5 and tail 8, positions 5, 6 and 7 are read, and jobs of another
    // kind than Control are passed over.
    std::vector<std::string> out;
    auto db = engine().shared().db();
    auto [head, tail] = *group_log::queue_ends(*db, chat);
    for (auto n = std::max(head, from); n < tail; ++n) {
      auto row = store::groups(*db).get(group_log::job_name(chat, n));
      auto job = group_log::Job::parse(std::string(row->value().begin(), row->value().end()));
      if (job->kind != group_log::Job::Kind::Control) continue;
      v1::GroupControl c;
      c.ParseFromString(job->payload);
      out.push_back(c.has_group_set_members()       ? "members"
                    : c.has_group_set_controllers() ? "controllers"
                                                    : "other");
    }
    return out;
  }
  // Puts the record and both queue ends into one string, so a single comparison shows that a
  // refusal neither edited the record nor queued a job. A chat with no record and no queue gives
  // "none|0:0".
  std::string snapshot(const std::string& chat) {
    auto r = load(chat);
    auto [head, tail] = ends(chat);
    return (r ? r->to_json() : "none") + "|" + std::to_string(head) + ":" + std::to_string(tail);
  }

  // A group of `owner` whose second state is the genesis with `edit` applied.
  void save_group(const Device& owner, std::int32_t mode,
                  const std::function<void(v1::GroupStateV2&)>& edit) {
    // The genesis is verified first because the successor is built on the verified state. Checking
    // the successor as well makes a bad `edit` fail here and not inside the operation under test.
    auto genesis = sign_state(genesis_state(owner, {}, mode), owner);
    auto first = groups_v2::verify_genesis(genesis, owner.key());
    ASSERT_TRUE(first);
    auto next = groups_v2::testing::successor(*first, owner, edit);
    ASSERT_EQ(groups_v2::testing::outcome(groups_v2::verify_inner(*first, next)), "ok");
    // The role test saves the same chat once per mode and role. Dropping the cached chains and
    // rosters keeps an operation from judging the new record by the previous one.
    gv2.chains.clear();
    gv2.rosters.clear();
    save(record_of({genesis, next}));
  }

  Gv2 gv2;
  // Joins in the order the link received them, refused ones included.
  std::vector<v1::GroupJoin> joins;
  // While this is not empty, the link answers every join with a BadRequest carrying this text.
  std::string refuse_join;
};

TEST_F(GroupV2OpsTest, InfoOfANewGroupAndAfterARename) {
  const std::string chat = create({"user-2", "user-3"});
  GroupV2Info i = info(chat);
  EXPECT_EQ(i.chat_id, chat);
  EXPECT_EQ(i.name, "Crew");
  EXPECT_FALSE(i.channel);
  EXPECT_TRUE(i.am_admin);
  EXPECT_EQ(i.owner_user_id, kUser);
  EXPECT_EQ(i.admin_ids, std::vector<std::string>{kUser});
  EXPECT_GE(i.member_count, 2u);
  EXPECT_FALSE(i.pending_consent);
  EXPECT_FALSE(i.left);
  EXPECT_FALSE(i.idle);  // the creation's jobs are queued

  // `i` was taken before the rename, so its epoch is the old one: a rename adds a state but starts
  // no new epoch, unlike the removal of a member.
  ASSERT_TRUE(ops::rename(engine(), gv2, chat, "Deck"));
  EXPECT_TRUE(gv2.round_due);
  EXPECT_EQ(info(chat).name, "Deck");
  EXPECT_EQ(info(chat).epoch, i.epoch);
}

TEST_F(GroupV2OpsTest, UnknownAndMalformedChatsChangeNothing) {
  // In order: a well-formed id that no group has, a text without the prefix, an empty text, and an
  // overlong id whose characters are not hex digits.
  for (const std::string& chat : {std::string("g:") + std::string(32, 'f'), std::string("garbage"),
                                  std::string(""), std::string("g:") + std::string(4096, 'z')}) {
    // Asking about an unknown chat is no error: the call succeeds with an empty result. The
    // operations that change something must fail instead.
    auto i = ops::info(engine(), gv2, chat);
    ASSERT_TRUE(i) << i.error().message;
    EXPECT_FALSE(*i) << chat;
    auto renamed = ops::rename(engine(), gv2, chat, "x");
    ASSERT_FALSE(renamed);
    // Rename reports an unknown group as an engine error with a protocol text, while the admin and
    // member operations return the unknown_group error. Both forms are pinned here.
    EXPECT_EQ(renamed.error(), GroupError::of(GroupErrorKind::engine, "protocol: unknown group"));
    auto admin = ops::set_admin(engine(), gv2, chat, "user-2", true, {});
    ASSERT_FALSE(admin);
    EXPECT_EQ(admin.error(), GroupError::unknown_group());
    EXPECT_FALSE(ops::remove_members(engine(), gv2, chat, {"user-2"}));
    auto added = ops::add_members(engine(), gv2, chat, {"user-2"});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), GroupError::unknown_group());
    EXPECT_FALSE(gv2.round_due);
    EXPECT_EQ(snapshot(chat), "none|0:0");
  }
}

TEST_F(GroupV2OpsTest, TheOwnersAdminChecks) {
  const std::string chat = create({"user-2"});
  // A lookup that succeeds but finds no device keys, so a grant can get past the membership check
  // and then fail for want of devices.
  const auto keys = [](Engine&, const std::string&) {
    return std::expected<std::vector<std::string>, GroupError>(std::vector<std::string>{});
  };
  struct Case {
    std::string user;
    bool admin;
    std::string error;  // empty: success without a change
    GroupErrorKind kind = GroupErrorKind::engine;
  };
  // The second case takes away a right that user-2 never had, which succeeds and changes nothing.
  // The stranger has no device keys either, yet the error is about membership, so that check comes
  // before the one on devices.
  for (const Case& c :
       {Case{kUser, false, "the owner stays an admin", GroupErrorKind::not_allowed},
        Case{"user-2", false, ""},
        Case{"stranger", true, "not a member", GroupErrorKind::not_member},
        Case{"user-2", true, "no devices of that account", GroupErrorKind::devices}}) {
    const std::string before = snapshot(chat);
    auto r = ops::set_admin(engine(), gv2, chat, c.user, c.admin, keys);
    // An unexpected success is compared as a default error, so the check fails cleanly without
    // reading an error that is not there.
    if (c.error.empty())
      EXPECT_TRUE(r) << c.user;
    else
      EXPECT_EQ(r ? GroupError{} : r.error(), GroupError::of(c.kind, c.error)) << c.user;
    EXPECT_EQ(snapshot(chat), before) << c.user;
  }
}

TEST_F(GroupV2OpsTest, RemovingAMemberStartsAnEpochAndQueuesTheRequest) {
  const std::string chat = create({"user-2", "user-3"});
  // The epoch and the tail must be read before the removal, as they are what its effect is
  // measured against.
  const auto epoch = info(chat).epoch;
  const auto tail = ends(chat).second;
  ASSERT_TRUE(ops::remove_members(engine(), gv2, chat, {"user-2"}));
  GroupV2Info after = info(chat);
  EXPECT_GT(after.epoch, epoch);
  EXPECT_EQ(std::count(after.members.begin(), after.members.end(), "user-2"), 0);
  EXPECT_EQ(controls(chat, tail), std::vector<std::string>{"members"});
  EXPECT_TRUE(gv2.round_due);

  // The tail is read again so that the job of the removal is not counted with that of the
  // addition.
  const auto tail2 = ends(chat).second;
  ASSERT_TRUE(ops::add_members(engine(), gv2, chat, {"user-4"}));
  EXPECT_EQ(controls(chat, tail2), std::vector<std::string>{"members"});
}

TEST_F(GroupV2OpsTest, RemovingAnAdminTakesTheRightInTheSameState) {
  const std::string chat = create({"user-2", "user-3"});
  // Gives one 32-byte key for whichever user is asked about, enough for the grant below to
  // succeed.
  const auto keys = [](Engine&, const std::string&) {
    return std::expected<std::vector<std::string>, GroupError>(
        std::vector<std::string>{std::string(32, '\x07')});
  };
  ASSERT_TRUE(ops::set_admin(engine(), gv2, chat, "user-2", true, keys));
  const GroupV2Info before = info(chat);
  // Without this check the test could pass on a user who never was an admin.
  ASSERT_EQ(std::count(before.admin_ids.begin(), before.admin_ids.end(), "user-2"), 1);

  auto removed = ops::remove_members(engine(), gv2, chat, {"user-2"});
  ASSERT_TRUE(removed) << removed.error().message;
  const GroupV2Info after = info(chat);
  // One call must clear the user from both lists, with no separate set_admin beforehand, while the
  // owner keeps the right.
  EXPECT_EQ(std::count(after.admin_ids.begin(), after.admin_ids.end(), "user-2"), 0);
  EXPECT_EQ(std::count(after.members.begin(), after.members.end(), "user-2"), 0);
  EXPECT_EQ(std::count(after.admin_ids.begin(), after.admin_ids.end(), kUser), 1);
}

// Who may change the group: the own user as a plain admin, a member, a removed user and a
// stranger, in a group and in a channel. Each refusal leaves everything as it was.
TEST_F(GroupV2OpsTest, OnlyTheOwnerChangesAdminsAndNonAdminsChangeNothing) {
  // The owner is another user than the engine's own, so the own user is at most a plain admin in
  // this test.
  Device owner{"owner"};
  // The admin entry names the own user through a different device, and `am_admin` is still
  // expected to be true: the right goes by user and not by this device's key.
  Device own_other_device{kUser};
  enum class Role { admin, member, removed, stranger };
  for (const std::int32_t mode : {groups_v2::kModeGroup, groups_v2::kModeChannel}) {
    for (const Role role : {Role::admin, Role::member, Role::removed, Role::stranger}) {
      SCOPED_TRACE(std::to_string(mode) + "/" + std::to_string(static_cast<int>(role)));
      save_group(owner, mode, [&](v1::GroupStateV2& s) {
        if (role == Role::admin) add_admin(s, own_other_device, 2);
        if (role == Role::removed) s.add_revoked_user_ids(kUser);
      });
      const std::string before = snapshot(kChat);

      // Both directions are tried, granting the right to someone and taking it from the owner.
      // Even a plain admin gets the same refusal for each.
      auto admin = ops::set_admin(engine(), gv2, kChat, "owner-friend", true, {});
      ASSERT_FALSE(admin);
      EXPECT_EQ(admin.error().message, "only the owner changes admins");
      auto taken = ops::set_admin(engine(), gv2, kChat, "owner", false, {});
      ASSERT_FALSE(taken);
      EXPECT_EQ(taken.error().message, "only the owner changes admins");
      // The admin role is left out because a success here would change the record and break the
      // comparison with `before`.
      if (role != Role::admin) {
        EXPECT_FALSE(ops::rename(engine(), gv2, kChat, "Mine"));
        EXPECT_FALSE(ops::remove_members(engine(), gv2, kChat, {"owner"}));
        EXPECT_FALSE(ops::set_switches(engine(), gv2, kChat, {true, true, true, true, 5}));
        EXPECT_FALSE(ops::set_topics(engine(), gv2, kChat, true, {{"", "Mine", "", false, false}}));
      }
      EXPECT_EQ(snapshot(kChat), before);
      auto i = ops::info(engine(), gv2, kChat);
      ASSERT_TRUE(i && *i);
      EXPECT_EQ((*i)->am_admin, role == Role::admin);
      EXPECT_EQ((*i)->channel, mode == groups_v2::kModeChannel);
      EXPECT_EQ((*i)->name, "Team");
    }
  }
}

TEST_F(GroupV2OpsTest, InfoReadsTopicsSwitchesAndCountsFromTheNewestState) {
  Device owner{"owner"};
  save_group(owner, groups_v2::kModeGroup, [](v1::GroupStateV2& s) {
    auto* t = s.add_topics();
    // The length is passed explicitly and the rest is filled with zero bytes: 2 + 14 = 16 bytes,
    // read back below as 32 hex digits, "0aff" and 28 zeros.
    t->set_topic_id(std::string("\x0a\xff", 2) + std::string(14, '\0'));
    t->set_title("News");
    t->set_hidden(true);
    s.set_topics_on(true);
    s.add_revoked_user_ids("gone");
  });
  auto i = ops::info(engine(), gv2, kChat);
  ASSERT_TRUE(i && *i);
  EXPECT_FALSE((*i)->am_admin);
  ASSERT_EQ((*i)->topics.size(), 1u);
  EXPECT_EQ((*i)->topics[0].topic_id, "0aff" + std::string(28, '0'));
  EXPECT_EQ((*i)->topics[0].title, "News");
  EXPECT_TRUE((*i)->topics_on);
  EXPECT_FALSE((*i)->comments_on);    // no settings in the state
  EXPECT_EQ((*i)->member_count, 1u);  // empty rosters
  EXPECT_TRUE((*i)->members.empty());
  EXPECT_TRUE((*i)->idle);  // a non-admin with nothing queued
  EXPECT_EQ((*i)->admin_ids, std::vector<std::string>{"owner"});
  EXPECT_EQ((*i)->name, "Team");
}

TEST_F(GroupV2OpsTest, SwitchesKeepTheTimerAndRetention) {
  const std::string chat = create({"user-2"});
  // The timer, the retention and the edit rule are not among the values set_switches takes, so
  // they are put in place through a direct proposal first.
  v1::GroupSettings timed;
  timed.set_only_admins_can_edit(false);
  timed.set_expires_in_s(3600);
  timed.set_retention_days(30);
  ASSERT_TRUE(propose_and_post(engine(), gv2, chat, {groups_v2::edit::SetSettings{timed}}, false));
  const auto tail = ends(chat).second;
  // The values are, in order, comments, signed posts, views, history for new members, and the slow
  // mode in seconds. The checks below read them back one by one.
  ASSERT_TRUE(ops::set_switches(engine(), gv2, chat, {true, true, false, true, 30}));
  const auto held = group_engine::chain(engine().shared(), gv2, chat);
  ASSERT_TRUE(held && !held->empty());
  const auto& settings = held->back().state.settings();
  EXPECT_TRUE(settings.comments_on());
  EXPECT_TRUE(settings.sign_posts());
  EXPECT_FALSE(settings.views_on());
  EXPECT_TRUE(settings.history_for_new());
  EXPECT_EQ(settings.slow_mode_s(), 30u);
  // These three were not passed to set_switches. They survive only if it starts from the current
  // settings and not from empty ones.
  EXPECT_EQ(settings.expires_in_s(), 3600u);
  EXPECT_EQ(settings.retention_days(), 30u);
  EXPECT_FALSE(settings.only_admins_can_edit());
  EXPECT_EQ(controls(chat, tail), std::vector<std::string>{"other"});  // the posting policy
  GroupV2Info i = info(chat);
  EXPECT_TRUE(i.comments_on);
  EXPECT_TRUE(i.sign_posts);
  // The info gives back every switch the call sets, so a later change of one keeps the rest.
  EXPECT_TRUE(i.history_for_new);
  EXPECT_EQ(i.slow_mode_s, 30u);
}

TEST_F(GroupV2OpsTest, TopicsWithoutAValidIdBecomeNewTopics) {
  const std::string chat = create({"user-2"});
  const std::string kept = "00112233445566778899aabbccddeeff";
  // The first id is 32 hex digits and is kept. The second has the right length but begins with
  // "zz", so it is treated like the missing third one and the topic gets a fresh id.
  ASSERT_TRUE(ops::set_topics(engine(), gv2, chat, true,
                              {{kept, "Kept", "*", true, false},
                               {"zz112233445566778899aabbccddeeff", "Bad", "", false, true},
                               {"", "New", "", false, false}}));
  GroupV2Info i = info(chat);
  EXPECT_TRUE(i.topics_on);
  ASSERT_EQ(i.topics.size(), 3u);
  EXPECT_EQ(i.topics[0], (GroupTopicV2{kept, "Kept", "*", true, false}));
  EXPECT_EQ(i.topics[1].title, "Bad");
  EXPECT_TRUE(i.topics[1].closed);
  EXPECT_EQ(i.topics[1].topic_id.size(), 32u);
  // Each new topic must get an id of its own, or two topics of one call would share one.
  EXPECT_NE(i.topics[1].topic_id, i.topics[2].topic_id);
  // Unknown groups change nothing.
  auto unknown = ops::set_topics(engine(), gv2, "g:" + std::string(32, '1'), true, {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "protocol: unknown group");
  EXPECT_FALSE(ops::set_switches(engine(), gv2, "g:" + std::string(32, '1'), {}));
  EXPECT_EQ(snapshot("g:" + std::string(32, '1')), "none|0:0");
}

TEST_F(GroupV2OpsTest, AReactionIsQueuedAsATaggedPostOfThePostsEpoch) {
  const std::string chat = create({"user-2"});
  const std::string post_id = "0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6b";
  const std::uint64_t epoch = info(chat).epoch;
  {
    // A reaction names only the post, so the chat and the epoch have to be found through this
    // stored reference. The block ends the database handle before the operations run.
    auto db = engine().shared().db();
    group_log::PostRef ref;
    ref.chat = chat;
    ref.epoch = epoch;
    ASSERT_TRUE(group_log::set_post_ref(*db, post_id, ref));
    ref.epoch = epoch + 7;  // an epoch whose keys this device never had
    ASSERT_TRUE(group_log::set_post_ref(*db, "keyless", ref));
  }
  // Refusals queue nothing.
  for (const auto& [id, error] : std::vector<std::pair<std::string, GroupError>>{
           {"no-such-post", GroupError::of(GroupErrorKind::invalid, "not a group post")},
           {"", GroupError::of(GroupErrorKind::invalid, "not a group post")},
           {"keyless", GroupError::of(GroupErrorKind::not_ready, "no tag key (read-only link)")}}) {
    const std::string before = snapshot(chat);
    auto r = ops::react(engine(), gv2, id, std::string("\xF0\x9F\x91\x8D"));
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), error) << id;
    EXPECT_EQ(snapshot(chat), before) << id;
  }
  // Read after the refusals, so the loop below sees just the jobs of the two calls that follow.
  const auto tail = ends(chat).second;
  ASSERT_TRUE(ops::react(engine(), gv2, post_id, std::string("\xF0\x9F\x91\x8D")));
  // No emoji means that the reaction is taken back. This queues a post of its own.
  ASSERT_TRUE(ops::react(engine(), gv2, post_id, std::nullopt));
  EXPECT_TRUE(gv2.round_due);
  std::vector<v1::GroupPost> posts;
  {
    auto db = engine().shared().db();
    for (auto n = tail; n < group_log::queue_ends(*db, chat)->second; ++n) {
      auto row = store::groups(*db).get(group_log::job_name(chat, n));
      auto job = group_log::Job::parse(std::string(row->value().begin(), row->value().end()));
      ASSERT_EQ(job->kind, group_log::Job::Kind::Post);
      posts.emplace_back().ParseFromString(job->payload);
    }
  }
  ASSERT_EQ(posts.size(), 2u);
  for (const auto& p : posts) {
    // The post carries tags and no ciphertext, so the reaction travels without a message body.
    EXPECT_EQ(p.kind(), v1::ReactionTag);
    EXPECT_EQ(p.epoch(), epoch);
    EXPECT_EQ(proto::group_chat_id(p.group_id()), chat);
    EXPECT_EQ(p.thread_tag().size(), 16u);
    EXPECT_EQ(p.envelope_id().size(), 16u);
    EXPECT_TRUE(p.ciphertext().empty());
  }
  // Equal thread tags tie both posts to the same target. The withdrawal differs by its empty
  // reaction tag, and its own envelope id keeps it from passing for a repeat of the first.
  EXPECT_EQ(posts[0].thread_tag(), posts[1].thread_tag());
  EXPECT_EQ(posts[0].reaction_tag().size(), 8u);
  EXPECT_TRUE(posts[1].reaction_tag().empty());
  EXPECT_NE(posts[0].envelope_id(), posts[1].envelope_id());
}

TEST_F(GroupV2OpsTest, MalformedLinksAreRefusedWithNothingStored) {
  const std::string id(32, 'a');
  // The part after "#" holds 64 bytes, the invite key and the owner key of 32 bytes each. One byte
  // less or more must be refused.
  const std::string key64 = util::to_base64url(std::vector<std::uint8_t>(64, 7));
  const std::string key63 = util::to_base64url(std::vector<std::uint8_t>(63, 7));
  const std::string key65 = util::to_base64url(std::vector<std::uint8_t>(65, 7));
  // The well-formed link comes first, so the refusals below are due to what each text changes.
  // Space around the link is allowed.
  ASSERT_TRUE(ops::parse_link("  orlind://g2/" + id + "#" + key64 + "\n"));
  // The last character of 64 bytes carries two unused bits; setting one is not canonical.
  std::string loose = key64;
  // The last byte is 7, which ends in the bits 11, so the last character stands for 110000, or
  // 'w'. Using 'x' for 110001 changes only a bit that belongs to no byte.
  loose.back() = loose.back() == 'w' ? 'x' : 'w';
  // Each text breaks one thing: the scheme's case, the "#", the length or digits of the id, the
  // length or padding of the key. The "#" put inside the key replaces one character, so the total
  // length stays right and only the content is wrong.
  for (const std::string& text :
       {std::string(""), std::string("   "), std::string("orlind://g2/"),
        "ORLIND://g2/" + id + "#" + key64, "orlind://g2/" + id + key64,
        "orlind://g2/" + std::string(31, 'a') + "#" + key64,
        "orlind://g2/" + std::string(30, 'a') + "zz#" + key64, "orlind://g2/" + id + "#" + key63,
        "orlind://g2/" + id + "#" + key65, "orlind://g2/" + id + "#" + key64 + "=",
        "orlind://g2/" + id + "##" + key64,
        "orlind://g2/" + id + "#" + key64.substr(0, 40) + "#" + key64.substr(41),
        "orlind://g2/" + id + "#" + loose,
        "orlind://g2/" + id + "#" + key64 + std::string(100000, 'A'),
        "orlind://g2/" + id + "#" + std::string(86, '%')}) {
    // The output is cut because one of the texts is over 100,000 characters long.
    EXPECT_FALSE(ops::parse_link(text)) << text.substr(0, 120);
    auto joined = ops::join(engine(), gv2, text);
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().message, "not a group link");
  }
  // A bad link must be refused before a frame is sent.
  EXPECT_TRUE(joins.empty());
  EXPECT_EQ(snapshot(proto::group_chat_id(std::string(16, '\xaa'))), "none|0:0");
}

TEST_F(GroupV2OpsTest, TheLinkOfAnOpenGroupNamesItsIdAndOwner) {
  const std::string closed = create({"user-2"});
  auto none = ops::link(engine(), gv2, closed);
  // A group that is not open for invites has no link. That is an empty result and not an error.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  CreateRequest r;
  r.name = "Open";
  r.invite_open = true;
  auto chat = gv2_create(engine(), gv2, std::move(r));
  ASSERT_TRUE(chat) << chat.error().message;
  auto text = ops::link(engine(), gv2, *chat);
  ASSERT_TRUE(text && *text);
  const std::string& link = **text;
  ASSERT_EQ(link.size(), 12u + 32 + 1 + 86);
  auto parsed = ops::parse_link(link);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(proto::group_chat_id(parsed->group_id), *chat);
  // The link carries the owner key that the record pins, so whoever joins can pin the same owner.
  EXPECT_EQ(parsed->owner_key, load(*chat)->pinned_owner);
  group_log::V2Keys keys;
  {
    auto db = engine().shared().db();
    keys = *group_log::V2Keys::load(*db, *chat);
  }
  EXPECT_EQ(parsed->invite_key.as_text(), keys.invite_key.as_text());
  // A group already held is joined at once, with nothing sent.
  auto again = ops::join(engine(), gv2, "  " + link + " ");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *chat);
  EXPECT_TRUE(joins.empty());
}

TEST_F(GroupV2OpsTest, JoiningKeepsARecordOnlyWhenAdmitted) {
  const std::string group_id(16, '\x5c');
  const std::string chat = proto::group_chat_id(group_id);
  const std::string owner_key(32, 'o');
  const std::vector<std::uint8_t> invite(32, 9);
  const std::string link = ops::compose_link(group_id, invite, owner_key);
  // This attempt must come before the account group key is saved. It sends no frame, which is why
  // only two joins are counted at the end.
  auto early = ops::join(engine(), gv2, link);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "the account group key is not ready yet");
  EXPECT_EQ(snapshot(chat), "none|0:0");
  {
    AgkRecord agk;
    agk.serial = 1;
    agk.secret = crypto::SecretBytes(std::vector<std::uint8_t>(32, 3));
    auto db = engine().shared().db();
    ASSERT_TRUE(save_agk(*db, agk));
  }

  // The service's own text must reach the caller, and no record may stay behind that would make
  // the group look joined.
  refuse_join = "invite closed";
  auto refused = ops::join(engine(), gv2, link);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "invite closed");
  EXPECT_FALSE(load(chat));

  refuse_join.clear();
  auto joined = ops::join(engine(), gv2, link);
  ASSERT_TRUE(joined) << joined.error().message;
  EXPECT_EQ(*joined, chat);
  ASSERT_EQ(joins.size(), 2u);
  EXPECT_EQ(joins.back().group_id(), group_id);
  EXPECT_EQ(joins.back().token().size(), 32u);
  EXPECT_EQ(joins.back().proof().size(), 32u);
  auto record = load(chat);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->link_reader);
  EXPECT_EQ(record->pinned_owner, owner_key);
  // Being marked due lets the next round fetch the group, as joining alone brings no state.
  EXPECT_TRUE(gv2.due.contains(chat));
  auto i = ops::info(engine(), gv2, chat);
  ASSERT_TRUE(i && *i);
  EXPECT_TRUE((*i)->link_reader);
  // The link holds only an id and keys, so the name stays empty until a state has been read.
  EXPECT_EQ((*i)->name, "");
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
