// The life of a first-generation group between real messengers on the service: three members
// talk, the owner shares the invite link, a fourth person reads the card and asks to join, the
// owner's device admits them and drops a request that names another group, everyone talks
// with the newcomer, and the owner moves the group to a second-generation one that all four
// hold, with the legacy chat's history kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "content.pb.h"
#include "crypto/bytes.h"
#include "fixture.h"
#include "legacy_groups.pb.h"
#include "messenger/base/event.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/send.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/groups/invite_links.h"
#include "messenger/pipelines/groups/invites.h"
#include "messenger/pipelines/groups/legacy_commits.h"
#include "messenger/pipelines/groups/legacy_join.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/tables.h"
#include "support/messenger_config.h"
#include "support/on_engine.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace groups = messenger::groups;
using Ids = std::set<std::string>;

constexpr auto kLimit = 30s;

// What one messenger announced: incoming texts by chat, and a count of every event, so that a
// test can wait for a condition that only an event can make true.
struct Heard {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t events = 0;
  std::multimap<std::string, std::string> texts;

  void add(const messenger::Event& e) {
    std::lock_guard lock(mutex);
    ++events;
    const auto* added = std::get_if<messenger::events::MessageAdded>(&e);
    if (added && added->message.message && !added->message.message->outgoing)
      texts.emplace(added->message.chat_id, added->message.message->text);
    cv.notify_all();
  }
  bool has(const std::string& chat, const std::string& text) {
    for (auto [it, end] = texts.equal_range(chat); it != end; ++it)
      if (it->second == text) return true;
    return false;
  }
  std::string seen() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& [c, t] : texts) out += c + "=" + t + "; ";
    return out;
  }
  bool wait_text(const std::string& chat, const std::string& text) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit, [&] { return has(chat, text); });
  }
  // `ready` is asked outside the lock (it may read the store) after every event.
  bool until(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard lock(mutex);
        seen = events;
      }
      if (ready()) return true;
      std::unique_lock lock(mutex);
      if (!cv.wait_until(lock, deadline, [&] { return events != seen; })) return ready();
    }
  }
};

enum Who { kAlice, kBob, kCarol, kDave, kPeople };
const char* const kNames[] = {"alice", "bob", "carol", "dave"};

class LegacyJoinStory : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    for (int i = 0; i < kPeople; ++i) {
      creds_[i] = *service().add_device("+1555000950" + std::to_string(i), kNames[i]);
      auto config = testing::config_for(service(), creds_[i], dir_.path() / kNames[i]);
      // The invite endpoints take plain requests on the service's base URL.
      config.server_url = service().http_url();
      auto m = messenger::Messenger::open(std::move(config), testing::quick_options());
      ASSERT_TRUE(m.has_value()) << m.error().text();
      m_[i] = std::move(*m);
      m_[i]->listen([this, i](const messenger::Event& e) { heard_[i].add(e); });
    }
    for (const auto& c : creds_) ASSERT_TRUE(testing::keys_published(service(), c, kLimit));
  }

  const std::string& id(int i) const { return creds_[i].user_id(); }

  // A group `gid` owned by alice, with bob and carol, stored on the devices of `on`.
  std::string store_group(const std::string& gid, const std::string& name,
                          std::initializer_list<int> on) {
    v1::GroupState s;
    s.set_group_id(gid);
    s.set_version(2);
    s.set_name(name);
    for (int i : {kAlice, kBob, kCarol}) {
      auto* member = s.add_members();
      member->set_user_id(id(i));
      member->set_role(i == kAlice ? 2 : 0);
    }
    groups::Group g;
    g.chat = groups::chat_id(s.group_id());
    const std::string bytes = s.SerializeAsString();
    g.record.state.assign(bytes.begin(), bytes.end());
    g.state = s;
    for (int i : on) {
      auto db = m_[i]->shared()->db();
      EXPECT_TRUE(g.save(*db).has_value());
    }
    return g.chat;
  }

  std::optional<groups::Group> group(int i, const std::string& chat) {
    auto db = m_[i]->shared()->db();
    auto loaded = groups::Group::load(*db, chat);
    EXPECT_TRUE(loaded.has_value());
    return loaded && *loaded ? std::move(**loaded) : std::optional<groups::Group>();
  }
  std::optional<std::string> row(int i, const std::string& chat) {
    auto db = m_[i]->shared()->db();
    auto r = store::groups(*db).record(chat);
    EXPECT_TRUE(r.has_value());
    return r && *r ? std::optional<std::string>(std::string((*r)->begin(), (*r)->end()))
                   : std::nullopt;
  }
  // Whether the device of `i` holds `chat` as a current member.
  bool member_of(int i, const std::string& chat) {
    auto g = group(i, chat);
    return g && g->is_member(id(i));
  }

  bool send(int i, const std::string& chat, const std::string& text) {
    messenger::outbound::SendServices services;
    services.is_member = [](store::Store& st, const std::string& c,
                            const std::string& user) -> std::expected<bool, store::StoreError> {
      auto g = groups::Group::load(st, c);
      if (!g) return std::unexpected(g.error());
      return *g && (*g)->is_member(user);
    };
    auto sent = messenger::facade::send_text(*m_[i], {chat, text}, services);
    EXPECT_TRUE(sent.has_value()) << (sent ? "" : sent.error().text());
    return sent.has_value();
  }
  // Posts into a second-generation group from the engine's outbox.
  bool post_v2(int i, const std::string& chat, const std::string& text) {
    v1::Content body;
    body.mutable_chat_message()->set_message_id(std::string(16, 'v'));
    body.mutable_chat_message()->mutable_text()->set_text(text);
    return on_engine<bool>(*m_[i], [chat, body](messenger::Engine& e) {
             auto db = e.shared().db();
             const bool ok =
                 store::outbox(*db)
                     .insert(std::nullopt,
                             messenger::outbound::outbox_item(chat, body, false, false), false)
                     .has_value();
             e.gv2()->round_due = true;
             e.mark_outbox_due();
             return ok;
           })
        .value_or(false);
  }
  // The texts the legacy chat holds on the device of `i`, own posts included.
  std::multiset<std::string> history(int i, const std::string& chat) {
    auto db = m_[i]->shared()->db();
    auto rows = store::messages(*db).page(chat, store::SubFilter::any(), std::nullopt, 200);
    EXPECT_TRUE(rows.has_value());
    std::multiset<std::string> out;
    if (rows)
      for (const auto& r : *rows)
        if (!r.text.empty()) out.insert(r.text);
    return out;
  }

  test_support::TempDir dir_;
  v1::DeviceCredentials creds_[kPeople];
  std::unique_ptr<messenger::Messenger> m_[kPeople];
  Heard heard_[kPeople];
};

TEST_F(LegacyJoinStory, AnInviteCardBringsInAFourthMemberAndTheMoveKeepsEveryone) {
  const std::string chat = store_group(std::string(16, 'J'), "Climbers", {kAlice, kBob, kCarol});
  // A second group of alice's, which no request may open by borrowing the first one's invite.
  const std::string other = store_group(std::string(16, 'O'), "Other", {kAlice});

  const char* const posts[] = {"from alice", "from bob", "from carol"};
  for (int i : {kAlice, kBob, kCarol}) ASSERT_TRUE(send(i, chat, posts[i]));
  for (int i : {kAlice, kBob, kCarol})
    for (int j : {kAlice, kBob, kCarol})
      if (i != j)
        ASSERT_TRUE(heard_[i].wait_text(chat, posts[j]))
            << kNames[i] << " " << posts[j] << ": " << heard_[i].seen();

  // Only an admin shares the link; asking twice gives the same link and one card.
  auto refused = m_[kBob]->group_invite_link(chat, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "invalid argument: only admins share the invite link");
  auto link = m_[kAlice]->group_invite_link(chat, false);
  ASSERT_TRUE(link) << link.error().text();
  EXPECT_TRUE(link->starts_with("https://orlind.app/j/")) << *link;
  EXPECT_EQ(m_[kAlice]->group_invite_link(chat, false).value_or(""), *link);
  std::size_t cards = 0;
  ASSERT_TRUE(service().inspect([&](const Hub& h) { cards = h.invite_count(); }));
  EXPECT_EQ(cards, 1u);
  // Bob's copy of the group names the invite once alice's new state reaches him.
  ASSERT_TRUE(heard_[kBob].until([&] {
    auto g = group(kBob, chat);
    return g && !g->state.invite_id().empty();
  }));

  // Dave reads the card. A key changed in one character opens nothing and keeps nothing.
  auto card = m_[kDave]->fetch_invite(*link);
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->chat_id, chat);
  EXPECT_EQ(card->name, "Climbers");
  EXPECT_EQ(card->member_count, 3u);
  EXPECT_FALSE(card->already_member);
  ASSERT_EQ(card->card.admin_user_ids_size(), 1);
  EXPECT_EQ(card->card.admin_user_ids(0), id(kAlice));
  std::string wrong_key = *link;
  wrong_key[wrong_key.size() - 5] = wrong_key[wrong_key.size() - 5] == 'A' ? 'B' : 'A';
  auto broken = m_[kDave]->join_by_invite(wrong_key);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "invalid argument: the invite link is broken");
  auto junk = m_[kDave]->join_by_invite("https://orlind.app/j/../../v1/ws#AAAA");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().text(), "invalid argument: not a Orlind invite link");
  // A card the service keeps that is no sealed card, and an id the service does not know.
  const std::string key_part = link->substr(link->find('#'));
  auto junk_id = groups::Invites::make(*m_[kDave]->shared()).create(crypto::bytes_of("not a card"));
  ASSERT_TRUE(junk_id) << junk_id.error().text();
  auto junk_card = m_[kDave]->fetch_invite("orlind://j/" + *junk_id + key_part);
  ASSERT_FALSE(junk_card);
  EXPECT_EQ(junk_card.error().text(), "invalid argument: the invite link is broken");
  auto unknown = m_[kDave]->join_by_invite("https://orlind.app/j/nobody" + key_part);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, messenger::MessengerErrorKind::server);
  EXPECT_EQ(row(kDave, chat), std::nullopt);

  // First a request that names alice's other group with this group's invite: dropped. It
  // travels ahead of the real one, so once dave is admitted it has been judged.
  const std::string other_before = *row(kAlice, other);
  {
    groups::OpenedInvite forged = std::move(*card);
    forged.card.set_group_id(std::string(16, 'O'));
    forged.chat_id = other;
    auto db = m_[kDave]->shared()->db();
    auto queued = groups::queue_join(*db, id(kDave), forged, std::nullopt);
    ASSERT_TRUE(queued && !*queued);
  }
  auto joined = m_[kDave]->join_by_invite(*link);
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_EQ(*joined, chat);
  {
    auto waiting = group(kDave, chat);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->record.joining);
  }

  // Alice's device admits dave; the admitting state reaches every member, dave included.
  for (int i = 0; i < kPeople; ++i) {
    EXPECT_TRUE(heard_[i].until([&] {
      auto g = group(i, chat);
      return g && !g->record.joining && g->is_member(id(kDave));
    })) << kNames[i];
  }
  EXPECT_TRUE(member_of(kDave, chat));
  {
    auto on_alice = group(kAlice, chat);
    ASSERT_TRUE(on_alice);
    EXPECT_EQ(on_alice->state.members_size(), 4);
    ASSERT_EQ(on_alice->state.changes_size(), 1);
    EXPECT_EQ(on_alice->state.changes(0).kind(), groups::kJoinedByLink);
  }
  EXPECT_EQ(*row(kAlice, other), other_before);
  EXPECT_FALSE(member_of(kDave, other));
  // Now a member, the link answers the chat at once.
  EXPECT_EQ(m_[kDave]->join_by_invite(*link).value_or(""), chat);

  // The owner's device re-posts the card once dave is in; a reset then replaces the link, the
  // old card leaves the service and the old link opens nothing any more.
  auto old = groups::parse_invite_link(*link);
  ASSERT_TRUE(old);
  auto members_on_card = [&](const Hub& h) {
    const std::string* blob = h.invite_blob(old->invite_id);
    if (blob == nullptr) return -1;
    auto opened = groups::open_card(crypto::bytes_of(*blob), old->key.view());
    return opened ? static_cast<int>(opened->member_count()) : -1;
  };
  EXPECT_TRUE(service().wait_until([&](const Hub& h) { return members_on_card(h) == 4; }, kLimit));
  auto fresh = m_[kAlice]->group_invite_link(chat, true);
  ASSERT_TRUE(fresh) << fresh.error().text();
  EXPECT_NE(*fresh, *link);
  EXPECT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.invite_blob(old->invite_id) == nullptr; }, kLimit));
  auto stale = m_[kDave]->fetch_invite(*link);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, messenger::MessengerErrorKind::server);
  auto renewed = m_[kBob]->fetch_invite(*fresh);
  ASSERT_TRUE(renewed) << renewed.error().text();
  EXPECT_TRUE(renewed->already_member);
  EXPECT_EQ(renewed->member_count, 4u);

  ASSERT_TRUE(send(kDave, chat, "from dave"));
  for (int i : {kAlice, kBob, kCarol}) EXPECT_TRUE(heard_[i].wait_text(chat, "from dave")) << kNames[i];
  ASSERT_TRUE(send(kBob, chat, "welcome dave"));
  EXPECT_TRUE(heard_[kDave].wait_text(chat, "welcome dave"));

  // The move: a second-generation group of all four, the legacy chat keeping its history.
  auto moved = m_[kAlice]->upgrade_group_v2(chat);
  ASSERT_TRUE(moved) << moved.error().text();
  for (int i = 0; i < kPeople; ++i) {
    EXPECT_TRUE(heard_[i].until([&] {
      auto g = group(i, chat);
      return g && g->state.changes_size() == 1 &&
             g->state.changes(0).kind() == groups::kUpgraded &&
             g->state.changes(0).target_user_ids_size() == 1 &&
             g->state.changes(0).target_user_ids(0) == *moved;
    })) << kNames[i];
  }
  ASSERT_TRUE(post_v2(kAlice, *moved, "moved in"));
  const Ids everyone = {id(kAlice), id(kBob), id(kCarol), id(kDave)};
  for (int i = 0; i < kPeople; ++i) {
    if (i != kAlice) EXPECT_TRUE(heard_[i].wait_text(*moved, "moved in")) << kNames[i];
    auto info = m_[i]->group_v2_info(*moved);
    ASSERT_TRUE(info && *info) << kNames[i];
    EXPECT_EQ((*info)->name, "Climbers");
    EXPECT_EQ((*info)->owner_user_id, id(kAlice));
    Ids seen((*info)->members.begin(), (*info)->members.end());
    seen.insert((*info)->owner_user_id);
    EXPECT_EQ(seen, everyone) << kNames[i];
    EXPECT_EQ(m_[i]->is_group_v2(chat).value_or(true), false);
    // The legacy chat keeps every post its member held; dave joined after the first three.
    std::multiset<std::string> expected = {"from dave", "welcome dave"};
    if (i != kDave) expected.insert(std::begin(posts), std::end(posts));
    EXPECT_EQ(history(i, chat), expected) << kNames[i];
  }
}

}  // namespace
}  // namespace orlind::testsvc
