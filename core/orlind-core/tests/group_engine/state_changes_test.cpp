// A group made on this device, its next states and its admissions: what the records, the
// key record, the chain cache and the job queue hold afterwards, and what stays unchanged
// when a step is refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/ed25519.h"
#include "errors.pb.h"
#include "frames.pb.h"
#include "group_control.pb.h"
#include "group_engine/group_fixture.h"
#include "group_log.pb.h"
#include "labels/labels.h"
#include "messenger/base/event.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/group_engine/admission.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/creation.h"
#include "messenger/pipelines/group_engine/drain.h"
#include "messenger/pipelines/group_engine/own_admins.h"
#include "messenger/pipelines/group_engine/state_post.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/group_links.h"
#include "messenger/pipelines/groups/group_seal.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "messenger/pipelines/groups/roster.h"
#include "proto/codec.h"
#include "store/tables.h"

namespace orlind::messenger::group_engine::test {
namespace {

using group_log::Job;
namespace edit = groups_v2::edit;

// What a queued job is, in one word, for comparing whole queues.
std::string kind_of(const Job& job) {
  // The checks run in a fixed order and the first match names the job. A control of a kind not
  // listed still parses and comes out as "control", so a queue comparison shows it as an
  // unexpected entry instead of dropping it.
  if (job.kind == Job::Kind::Control) {
    v1::GroupControl c;
    if (!c.ParseFromString(job.payload)) return "bad control";
    if (c.has_group_create()) return "create";
    if (c.has_group_set_policy()) return "policy";
    if (c.has_group_join_token()) return "token";
    if (c.has_group_set_members()) return "members";
    return "control";
  }
  if (job.kind != Job::Kind::Post) return "other";
  v1::GroupPost post;
  // The ciphertext is a message serialized inside the post, so both layers must parse before the
  // post can be classified.
  v1::GroupCiphertext c;
  if (!post.ParseFromString(job.payload) || !c.ParseFromString(post.ciphertext()))
    return "bad post";
  // Only the presence of a sealed state is looked at. A post without one counts as "roster",
  // whatever else it carries.
  return c.sealed_state().empty() ? "roster" : "state";
}

CreateRequest request(std::string name, bool channel = false) {
  CreateRequest r;
  r.name = std::move(name);
  r.channel = channel;
  return r;
}

// Runs the engine against a fake link that answers client frames, and reads results back from
// three places: the stored record and keys, the chain reached through gv2, and the queued jobs.
// googletest builds a new fixture object for each test, so the caches in gv2, the refusal flag and
// the list of announced chats start fresh each time.
class StateChangesTest : public GroupEngineTest {
 protected:
  void SetUp() override {
    link = attach([this](const v1::ClientFrame& f, FakeLink& l) {
      auto a = answer_to(f);
      // The flag refuses whichever group control arrives, not just a create, so a test must reset
      // it before the next step that has to succeed.
      if (f.has_group_control() && refuse_create) {
        a.mutable_error()->set_code(v1::Error::BadRequest);
        a.mutable_error()->set_message("group exists");
      } else {
        a.mutable_group_control_ok();
      }
      l.push(std::move(a));
    });
    // Chat ids are appended in order with repeats kept, which lets a test tell one announcement
    // from two.
    shared().listen([this](const Event& e) {
      if (auto* g = std::get_if<events::GroupChanged>(&e)) changed.push_back(g->chat_id);
    });
  }
  Shared& shared() { return engine().shared(); }
  std::string own_key() {
    const auto& ed = engine().crypto().ed25519_key().bytes;
    return {ed.begin(), ed.end()};
  }
  // A failed creation is recorded by EXPECT and then returned as an empty id, because ASSERT
  // cannot be used in a function that returns a value. The error text is read only when the check
  // fails.
  std::string create(CreateRequest req) {
    auto chat = gv2_create(engine(), gv2, std::move(req));
    EXPECT_TRUE(chat) << chat.error().message;
    return chat.value_or("");
  }
  std::vector<Job> jobs(const std::string& chat) {
    auto db = shared().db();
    auto [head, tail] = *group_log::queue_ends(*db, chat);
    std::vector<Job> out;
    // The queue is the half-open range from head to tail: with head 3 and tail 5, jobs 3 and 4 are
    // read. Each job has its own row, named from the chat and its number, so a gap inside the
    // range is reported as a failure.
    for (auto n = head; n < tail; ++n) {
      auto row = store::groups(*db).get(group_log::job_name(chat, n));
      EXPECT_TRUE(row && *row);
      const std::string text(row->value().begin(), row->value().end());
      out.push_back(*Job::parse(text));
    }
    return out;
  }
  std::vector<std::string> kinds(const std::string& chat) {
    std::vector<std::string> out;
    for (const auto& j : jobs(chat)) out.push_back(kind_of(j));
    return out;
  }
  // Loads from the store on each call and returns a copy, so a value taken before a step does not
  // follow later changes.
  group_log::V2Keys keys(const std::string& chat) {
    auto db = shared().db();
    return *group_log::V2Keys::load(*db, chat);
  }
  std::vector<GroupV2State> chain_of(const std::string& chat) {
    // Goes through gv2, so the answer may come from its cache. Call gv2.clear_caches() first when
    // the stored record is what has to be tested.
    auto c = group_engine::chain(shared(), gv2, chat);
    EXPECT_TRUE(c);
    return c.value_or(std::vector<GroupV2State>{});
  }
  // The public state a queued state post carries, opened with the group's state key.
  std::optional<v1::PublicGroupState> state_of(const std::string& chat, const Job& job) {
    v1::GroupPost post;
    v1::GroupCiphertext c;
    if (!post.ParseFromString(job.payload) || !c.ParseFromString(post.ciphertext()))
      return std::nullopt;
    auto gid = proto::parse_group_chat_id(chat);
    // Opening takes the state key, the word "state" and the group id, so a post sealed for another
    // purpose or another group gives no state here.
    auto plain = group_log::open(keys(chat).state_key.as_text(), "state", *gid, c.sealed_state());
    if (!plain) return std::nullopt;
    v1::PublicGroupState s;
    if (!s.ParseFromArray(plain->data(), static_cast<int>(plain->size()))) return std::nullopt;
    // Epoch 0 on the outer post is passed over. Any other value must repeat the epoch inside the
    // signed state.
    if (post.epoch() != 0) {
      v1::GroupStateV2 inner;
      inner.ParseFromString(s.signed_state());
      EXPECT_EQ(post.epoch(), inner.epoch());
    }
    // The envelope id is recomputed from the state's signature alone, so it depends on nothing
    // else in the post.
    EXPECT_EQ(post.envelope_id(), group_log::envelope_id(s.signature()));
    return s;
  }

  FakeLink* link = nullptr;
  Gv2 gv2;
  bool refuse_create = false;
  std::vector<std::string> changed;
};

// The queue order is part of the contract. The create comes first, a token or policy follows it
// directly, and then the state goes ahead of the roster posts. A group queues two roster posts and
// a channel one, which matches the delta counts checked further down: one admin delta for both,
// and one member delta for a group only.
TEST_F(StateChangesTest, CreationOfGroupsAndChannelsKeepsWhatEachNeedsAndQueuesItInOrder) {
  struct Case {
    const char* name;
    bool channel, invite_open;
    std::vector<std::string> queue;
  } cases[] = {
      {"group", false, false, {"create", "state", "roster", "roster"}},
      {"group with an open link", false, true, {"create", "token", "state", "roster", "roster"}},
      {"channel", true, false, {"create", "policy", "state", "roster"}},
  };
  // The three cases share one engine and one gv2, so the list of announced chats grows from case
  // to case. The checks therefore look for this chat's id and do not count entries.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    CreateRequest req;
    req.name = "Team";
    req.channel = k.channel;
    req.invite_open = k.invite_open;
    const std::string chat = create(req);
    ASSERT_FALSE(chat.empty());
    auto gid = proto::parse_group_chat_id(chat);
    ASSERT_TRUE(gid);
    EXPECT_EQ(gid->size(), 16u);

    const auto c = chain_of(chat);
    ASSERT_EQ(c.size(), 1u);
    const auto& s = c[0].state;
    EXPECT_EQ(s.version(), 1u);
    EXPECT_EQ(s.epoch(), 1u);
    EXPECT_EQ(s.name(), "Team");
    EXPECT_EQ(s.mode(), k.channel ? groups_v2::kModeChannel : groups_v2::kModeGroup);
    EXPECT_EQ(s.owner_user_id(), kUser);
    ASSERT_EQ(s.admins_size(), 1);
    EXPECT_EQ(s.admins(0).device_ed25519(0), own_key());
    // The request sets neither history nor views, so these two settings show the defaults that the
    // channel flag picks.
    EXPECT_EQ(s.settings().history_for_new(), k.channel);
    EXPECT_EQ(s.settings().views_on(), k.channel);
    EXPECT_TRUE(s.settings().only_admins_can_edit());
    EXPECT_EQ(s.invite_open(), k.invite_open);
    ASSERT_EQ(s.changes_size(), 1);
    EXPECT_EQ(s.changes(0).kind(), groups_v2::kCreated);

    // Kept in a named variable because e1 below refers into it. A reference into the temporary
    // returned by keys() would dangle.
    const auto held = keys(chat);
    const auto& e1 = held.epochs.at(1);
    // Recomputing the commitment from the stored epoch key, the group id and epoch 1 proves that
    // the signed state and the key record belong together. A key saved from a different generation
    // step would fail here.
    EXPECT_EQ(s.epoch_commitment(), group_keys::epoch_commitment(e1.k_e.as_text(), *gid, 1));
    EXPECT_EQ(held.state_key.size(), 32u);
    EXPECT_EQ(held.roster_key.size(), 32u);
    EXPECT_EQ(held.admin_key.size(), 32u);
    // Optional keys are left empty when not needed, so size 0 means absent and 32 means present.
    EXPECT_EQ(held.invite_key.size(), k.invite_open ? 32u : 0u);
    EXPECT_EQ(e1.hk.size(), k.channel ? 32u : 0u);
    EXPECT_EQ(e1.csk_seed.size(), k.channel ? 32u : 0u);
    if (k.channel) {
      // The record holds the seed and the state holds the public key. Deriving the pair again
      // shows that the two halves match.
      auto pair = crypto::Ed25519KeyPair::from_seed(e1.csk_seed.view());
      ASSERT_TRUE(pair);
      EXPECT_EQ(s.csk_ed25519(), std::string(pair->public_key().begin(), pair->public_key().end()));
    } else {
      EXPECT_TRUE(s.csk_ed25519().empty());
    }

    EXPECT_EQ(kinds(chat), k.queue);
    const auto queued = jobs(chat);
    v1::GroupControl create_op;
    ASSERT_TRUE(create_op.ParseFromString(queued[0].payload));
    EXPECT_TRUE(groups_v2::signed_by(own_key(), labels::group_create_label, *gid,
                                     create_op.group_create().signature()));
    if (k.invite_open) {
      v1::GroupControl token;
      ASSERT_TRUE(token.ParseFromString(queued[1].payload));
      // The control carries a hash of the invite key, so it is checked by hashing the key kept in
      // the record.
      EXPECT_EQ(token.group_join_token().token_hash(),
                group_log::join_token_hash(held.invite_key.as_text()));
    }
    // Counts back from the end past the trailing roster posts: a channel has 4 jobs and 4 - 2 = 2,
    // a plain group 4 - 3 = 1, and a group with an open link 5 - 3 = 2. Each index lands on the
    // "state" entry.
    auto posted = state_of(chat, queued[queued.size() - (k.channel ? 2 : 3)]);
    ASSERT_TRUE(posted);
    // The exact bytes are compared, since the signature covers the serialized form and an equal
    // message encoded again need not give the same bytes.
    EXPECT_EQ(posted->signed_state(), c[0].bytes);

    const auto r = load(chat);
    EXPECT_EQ(r->pinned_owner, own_key());
    EXPECT_EQ(r->admin_deltas.size(), 1u);
    EXPECT_EQ(r->member_deltas.size(), k.channel ? 0u : 1u);
    EXPECT_TRUE(std::find(changed.begin(), changed.end(), chat) != changed.end());
    EXPECT_TRUE(gv2.due.contains(chat));
    auto db = shared().db();
    auto row = store::groups(*db).record(chat);
    EXPECT_TRUE(row && *row) << "the chat list sees the group";
  }
}

// The creator's own id stands in the middle of the member list on purpose: it must be skipped
// without disturbing the ids on either side.
TEST_F(StateChangesTest, InvitedMembersAreAdmittedButTheCreatorIsNotAdmittedAgain) {
  CreateRequest req;
  req.name = "Team";
  req.members = {"bob", kUser, "carol"};
  req.avatar = "";
  const std::string chat = create(req);
  EXPECT_EQ(chain_of(chat).size(), 1u) << "an empty avatar proposes nothing";
  const auto r = load(chat);
  EXPECT_EQ(r->admitted,
            (std::map<std::string, std::uint64_t>{{"bob", 1}, {"carol", 1}, {kUser, 1}}));
  // The first four jobs are those of a plain group. One control then adds both members together,
  // followed by two roster posts for each of them. There is no second state, because nobody had to
  // be taken off the revoked list.
  EXPECT_EQ(kinds(chat), (std::vector<std::string>{"create", "state", "roster", "roster", "members",
                                                   "roster", "roster", "roster", "roster"}));
  v1::GroupControl add;
  ASSERT_TRUE(add.ParseFromString(jobs(chat)[4].payload));
  EXPECT_EQ(std::vector<std::string>(add.group_set_members().add_user_ids().begin(),
                                     add.group_set_members().add_user_ids().end()),
            (std::vector<std::string>{"bob", "carol"}));
  // One member delta for the creator and one each for bob and carol.
  EXPECT_EQ(r->member_deltas.size(), 3u);
}

// The avatar is not part of the genesis. It is proposed as an ordinary change afterwards, which is
// why the chain has two states and why a bad picture is noticed only when the group already
// exists.
TEST_F(StateChangesTest, AnAvatarBecomesTheSecondStateAndARefusedOneKeepsTheGroup) {
  // Only the opening bytes look like a JPEG. That is enough to be accepted, so the picture is not
  // decoded at this point.
  const std::string jpeg = "\xFF\xD8\xFF\xE0 picture";
  CreateRequest req;
  req.name = "Team";
  req.avatar = jpeg;
  const std::string chat = create(req);
  const auto c = chain_of(chat);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].state.avatar_jpeg(), jpeg);
  // Setting an avatar makes a new version but no new epoch.
  EXPECT_EQ(c[1].state.epoch(), 1u);
  EXPECT_EQ(kinds(chat).back(), "state");

  req.avatar = "not a picture";
  // The call returns an error and no chat id, yet its group stays stored. A caller must not take a
  // failed creation to mean that nothing was written.
  auto refused = gv2_create(engine(), gv2, req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "protocol: malformed: avatar");
  auto db = engine().shared().db();
  EXPECT_EQ(group_log::v2_chats(*db)->size(), 2u) << "the group made before the refusal stays";
}

// For an upgrade the create control is sent and answered before anything is stored. That is why a
// refusal leaves no group behind, and why the later queue has no "create" entry.
TEST_F(StateChangesTest, AnUpgradeRegistersFirstAndARefusalKeepsNothing) {
  CreateRequest req;
  req.name = "Old";
  req.upgrade = true;
  refuse_create = true;
  auto refused = gv2_create(engine(), gv2, req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the server did not create the group: group exists");
  {
    // The scope ends the database handle before creation runs again.
    auto db = shared().db();
    EXPECT_TRUE(group_log::v2_chats(*db)->empty());
  }
  refuse_create = false;
  const std::string chat = create(req);
  EXPECT_EQ(kinds(chat), (std::vector<std::string>{"state", "roster", "roster"}));
  // The genesis of an upgraded group records a different change kind from that of a new one.
  EXPECT_EQ(chain_of(chat)[0].state.changes(0).kind(), groups_v2::kUpgraded);
}

TEST_F(StateChangesTest, AProposalIsKeptQueuedAndRotatesWhenTheTipOwesIt) {
  const std::string chat = create(request("Team"));
  // The last argument asks for a rotation. With false, a rename raises the version to 2 and leaves
  // the epoch at 1.
  auto renamed = propose_and_post(engine(), gv2, chat, {edit::SetName{"Renamed"}}, false);
  ASSERT_TRUE(renamed) << renamed.error().text();
  EXPECT_EQ(renamed->state.version(), 2u);
  EXPECT_EQ(renamed->state.epoch(), 1u);
  EXPECT_EQ(load(chat)->states.size(), 2u);
  auto posted = state_of(chat, jobs(chat).back());
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->signed_state(), renamed->bytes);

  // A mode switch owes a fresh epoch: the next proposal carries it though none was asked for.
  ASSERT_TRUE(
      propose_and_post(engine(), gv2, chat, {edit::SetMode{groups_v2::kModeChannel}}, false));
  auto next = propose_and_post(engine(), gv2, chat, {edit::SetName{"Again"}}, false);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(next->state.epoch(), 2u);
  const auto held = keys(chat);
  // Stops the test here if epoch 2 is missing, because at(2) below would throw.
  ASSERT_TRUE(held.epochs.contains(2));
  auto gid = proto::parse_group_chat_id(chat);
  EXPECT_EQ(next->state.epoch_commitment(),
            group_keys::epoch_commitment(held.epochs.at(2).k_e.as_text(), *gid, 2));
  // The two optional keys follow different things: hk follows the history setting, which was off
  // when the group was made and is not changed by the mode switch, while the channel signing seed
  // follows the mode.
  EXPECT_TRUE(held.epochs.at(2).hk.empty()) << "a group without history for new members";
  EXPECT_EQ(next->state.csk_ed25519().size(), 32u) << "the tip is a channel now";
  EXPECT_EQ(held.epochs.at(2).csk_seed.size(), 32u);

  // What the caches hold is what a rebuild from the record gives.
  const auto cached = chain_of(chat);
  // Forces the next chain_of() to rebuild from the record. Four states are expected: genesis,
  // rename, mode switch and second rename.
  gv2.clear_caches();
  const auto rebuilt = chain_of(chat);
  ASSERT_EQ(cached.size(), 4u);
  ASSERT_EQ(rebuilt.size(), 4u);
  EXPECT_EQ(cached.back().bytes, rebuilt.back().bytes);
}

TEST_F(StateChangesTest, KeepingAStateWithNoCachedChainLeavesTheRebuildToTheRecord) {
  const std::string chat = create(request("Team"));
  // This copies the last state. A reference would point into the vector that chain_of() returns
  // and that is gone after this line.
  const auto tip = chain_of(chat).back();
  auto proposal = groups_v2::propose_many(tip, {edit::SetName{"B"}}, local_proposer(engine()));
  ASSERT_TRUE(proposal);
  auto verified = groups_v2::verify_inner(tip, *proposal);
  ASSERT_TRUE(verified);
  // The caches are cleared after the proposal is verified and before it is kept, so keep_state
  // meets a chat with no cached chain. If it started a chain from the new state alone, the genesis
  // would be missing below.
  gv2.clear_caches();
  ASSERT_TRUE(keep_state(engine(), gv2, chat, *proposal, *verified));
  const auto c = chain_of(chat);
  ASSERT_EQ(c.size(), 2u) << "the genesis stays in the chain";
  EXPECT_EQ(c[1].state.name(), "B");
}

TEST_F(StateChangesTest, ChannelRotationsFollowTheModeTheStateEndsIn) {
  const std::string chat = create(request("News", true));
  // An empty edit list with the rotation flag set gives a state whose purpose is the new epoch.
  auto rotated = propose_and_post(engine(), gv2, chat, {}, true);
  ASSERT_TRUE(rotated) << rotated.error().text();
  auto held = keys(chat);
  const auto& e2 = held.epochs.at(2);
  auto pair = crypto::Ed25519KeyPair::from_seed(e2.csk_seed.view());
  ASSERT_TRUE(pair);
  EXPECT_EQ(rotated->state.csk_ed25519(),
            std::string(pair->public_key().begin(), pair->public_key().end()));
  EXPECT_EQ(e2.hk.size(), 32u) << "a channel keeps history for new members";

  // The switch and the rotation share one proposal, so the new epoch's keys are chosen for the
  // mode after the edit. Epoch 3 gets no signing seed even though the state before it was a
  // channel.
  auto to_group =
      propose_and_post(engine(), gv2, chat, {edit::SetMode{groups_v2::kModeGroup}}, true);
  ASSERT_TRUE(to_group) << to_group.error().text();
  EXPECT_TRUE(to_group->state.csk_ed25519().empty());
  EXPECT_TRUE(keys(chat).epochs.at(3).csk_seed.empty());
}

TEST_F(StateChangesTest, RefusedProposalsChangeNothing) {
  // Unknown group.
  auto unknown = propose_and_post(engine(), gv2, kChat, {edit::SetName{"x"}}, false);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "protocol: unknown group");

  const std::string chat = create(request("Team"));
  const auto before = kinds(chat);
  // The rules refuse an epoch that goes back: nothing is kept or queued.
  auto bad = propose_and_post(engine(), gv2, chat,
                              {edit::NewEpoch{0, std::string(32, 'c'), std::nullopt}}, false);
  ASSERT_FALSE(bad);
  // Only the prefix is compared, so the rules may word their refusal freely.
  EXPECT_TRUE(bad.error().text().starts_with("protocol: ")) << bad.error().text();
  EXPECT_EQ(load(chat)->states.size(), 1u);
  EXPECT_EQ(kinds(chat), before);

  // Without the state key the rotation's keys are stored but the state is not kept.
  {
    // Blanks the stored state key, without which the new state cannot be sealed for posting.
    auto k = keys(chat);
    k.state_key.clear();
    auto db = shared().db();
    ASSERT_TRUE(k.save(*db, chat));
  }
  auto keyless = propose_and_post(engine(), gv2, chat, {}, true);
  ASSERT_FALSE(keyless);
  EXPECT_EQ(keyless.error().text(), "protocol: no state key");
  // The new epoch's keys are written before the state is sealed, so epoch 2 is in the key record
  // while the record, the chain and the queue still end at epoch 1.
  EXPECT_TRUE(keys(chat).epochs.contains(2));
  EXPECT_EQ(load(chat)->states.size(), 1u);
  EXPECT_EQ(chain_of(chat).size(), 1u);
  EXPECT_EQ(kinds(chat), before);
}

TEST_F(StateChangesTest, AdmissionUnrevokesQueuesInOrderAndResetsTheWraps) {
  const std::string chat = create(request("Team"));
  // Brings the chat to version 2 and epoch 2 with bob revoked, so admitting him needs a new state
  // that clears the list.
  ASSERT_TRUE(propose_and_post(engine(), gv2, chat, {edit::RevokeUsers{{"bob"}}}, true));
  {
    auto r = *load(chat);
    // Carol is not being admitted, so her mark must survive while bob's is removed.
    r.wrapped = {"bob", "carol"};
    save(r, chat);
  }
  const auto before = jobs(chat).size();
  ASSERT_TRUE(admit(engine(), gv2, chat, {"bob", "dave", "dave"}));
  const auto c = chain_of(chat);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c.back().state.revoked_user_ids_size(), 0);
  EXPECT_EQ(c.back().state.epoch(), 2u) << "no rotation on admission";
  auto all = kinds(chat);
  // Slices by the count taken earlier, which holds only while no job leaves the head of the queue
  // in between.
  const std::vector<std::string> added(all.begin() + static_cast<std::ptrdiff_t>(before),
                                       all.end());
  // The server's member list comes first, then the state that lifts the revocation, then two
  // roster posts for each requested entry. Dave is listed twice, so three entries give six posts.
  EXPECT_EQ(added, (std::vector<std::string>{"members", "state", "roster", "roster", "roster",
                                             "roster", "roster", "roster"}));
  v1::GroupControl add;
  ASSERT_TRUE(add.ParseFromString(jobs(chat)[before].payload));
  // Repeated ids are passed on as given, so bob, dave and dave make three.
  EXPECT_EQ(add.group_set_members().add_user_ids_size(), 3);
  const auto r = load(chat);
  EXPECT_EQ(r->admitted.at("bob"), 2u);
  EXPECT_EQ(r->admitted.at("dave"), 2u);
  EXPECT_EQ(r->wrapped, (std::set<std::string>{"carol"}));

  // A chat with no held state is left alone.
  ASSERT_TRUE(admit(engine(), gv2, kChat, {"bob"}));
  EXPECT_FALSE(load(kChat));
}

// In a channel the admission goes to the admin log and the member log stays empty, so ordinary
// members do not learn of it from there.
TEST_F(StateChangesTest, AChannelAdmitsWithOneHiddenAdminLogEntry) {
  const std::string chat = create(request("News", true));
  const auto before = load(chat)->admin_deltas.size();
  ASSERT_TRUE(admit(engine(), gv2, chat, {"bob"}));
  const auto r = load(chat);
  ASSERT_EQ(r->admin_deltas.size(), before + 1);
  EXPECT_TRUE(r->member_deltas.empty());
  v1::GroupRosterDelta d;
  v1::GroupRosterDeltaBody body;
  // The delta wraps a signed body as bytes, so reading the user and the visibility takes two
  // parses.
  ASSERT_TRUE(d.ParseFromString(r->admin_deltas.back()));
  ASSERT_TRUE(body.ParseFromString(d.signed_delta()));
  EXPECT_EQ(body.user_id(), "bob");
  EXPECT_EQ(body.visibility(), groups_v2::kHidden);
  EXPECT_FALSE(body.admin());
}

// The step compares the devices in the own admin entry with the bound list. Devices that stay keep
// their order, new ones go to the end, and only a removal rotates the epoch.
TEST_F(StateChangesTest, TheOwnAdminEntryFollowsTheBoundDevices) {
  const std::string a = own_key();
  auto fresh_key = [] {
    const auto pub = crypto::Ed25519KeyPair::generate().public_key();
    return std::string(pub.begin(), pub.end());
  };
  const std::string b = fresh_key(), c = fresh_key();
  // An ASSERT inside a lambda leaves only the lambda, so a failure here is recorded while the test
  // body goes on.
  auto bind = [&](std::vector<std::string> keys) {
    v1::OwnDevices list;
    list.set_format(1);
    for (const auto& k : keys) list.add_devices()->set_ed25519(k);
    auto db = shared().db();
    ASSERT_TRUE(own_devices::save(*db, list));
  };
  auto entry_with = [&](const std::string& chat, std::vector<std::string> devices) {
    auto tip = chain_of(chat).back();
    edit::SetAdmins set;
    set.admins.push_back({kUser, std::move(devices), true});
    auto r = propose_and_post(engine(), gv2, chat, {set}, false);
    ASSERT_TRUE(r) << r.error().text();
  };
  struct Case {
    const char* name;
    std::vector<std::string> entry, bound;
    std::optional<std::vector<std::string>> proposed;  // none: no proposal
    bool rotates;
  } cases[] = {
      {"a device joined", {a, b}, {a, b, c}, std::vector<std::string>{a, b, c}, false},
      {"a device left", {a, b, c}, {c, a}, std::vector<std::string>{a, c}, true},
      {"same devices in another order", {a, b, c}, {c, b, a}, std::nullopt, false},
      {"this device is not listed first", {b, a}, {a, b, c}, std::nullopt, false},
  };
  // In the second case the bound list is {c, a} but {a, c} is proposed, as the entry's order wins.
  // In the last case c is missing from the entry, yet nothing is proposed because b is listed
  // first. Devices sharing an entry thus do not all propose the same change.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string chat = create(request("Team"));
    // Writes the entry outright, so each case starts from a known list whatever the previous case
    // left bound.
    entry_with(chat, k.entry);
    bind(k.bound);
    const auto before = chain_of(chat);
    ASSERT_TRUE(own_admin_devices_step(engine(), gv2, chat, before.back().state.admins()));
    const auto after = chain_of(chat);
    if (!k.proposed) {
      EXPECT_EQ(after.size(), before.size());
      continue;
    }
    ASSERT_EQ(after.size(), before.size() + 1);
    const auto& own = after.back().state.admins(0);
    EXPECT_EQ(std::vector<std::string>(own.device_ed25519().begin(), own.device_ed25519().end()),
              *k.proposed);
    EXPECT_EQ(after.back().state.epoch() > before.back().state.epoch(), k.rotates);
  }
}

// The second call succeeds as well but changes nothing, so a single announcement is expected.
TEST_F(StateChangesTest, AForkIsMarkedOnceAndToldOnce) {
  ASSERT_TRUE(set_fork(engine(), kChat));
  ASSERT_TRUE(load(kChat));
  EXPECT_TRUE(load(kChat)->fork) << "a chat without a record gets one";
  ASSERT_TRUE(set_fork(engine(), kChat));
  EXPECT_EQ(changed, std::vector<std::string>{kChat});
}

// These conversions need no engine, so this is a plain test without the fixture.
TEST(StateConversions, BoundDevicesAreMatchedByUserAndKeyTogether) {
  devices::DeviceRecord one, two;
  one.ed25519 = {1, 2};
  two.ed25519 = {3};
  EXPECT_EQ(device_keys_of({one, two}), (std::vector<std::string>{"\x01\x02", "\x03"}));
  const auto bound = bound_device_test({{"bob", "kb"}, {"carol", "kc"}});
  EXPECT_TRUE(bound("bob", "kb"));
  EXPECT_FALSE(bound("bob", "kc")) << "another user's device";
  EXPECT_FALSE(bound("dave", "kb"));
}

TEST_F(StateChangesTest, DeltaTemplatesSkipBodiesThatDoNotDecode) {
  v1::GroupRosterDeltaBody body;
  body.set_user_id("bob");
  body.add_parent_hashes("p");
  body.mutable_state_ref()->set_state_version(3);
  v1::GroupRosterDelta good;
  good.set_signed_delta(body.SerializeAsString());
  v1::GroupRosterDelta bad;
  // Each byte has the varint continuation bit set, so the first field tag never ends and parsing
  // fails.
  bad.set_signed_delta("\xff\xff\xff");
  // The undecodable delta goes first, to show that the loop passes over it and still reaches the
  // good one.
  const auto out = delta_templates({bad, good});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].user_id(), "bob");
  // A template keeps whom the delta is about and drops its links to earlier deltas and to a state
  // version.
  EXPECT_EQ(out[0].parent_hashes_size(), 0);
  EXPECT_FALSE(out[0].has_state_ref());
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
