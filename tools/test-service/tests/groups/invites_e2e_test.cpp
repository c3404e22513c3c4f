// Invite cards on the service follow the first-generation group as the invite owner's device
// stores it: a refresh re-posts the card of the latest row, a delete drops a card, and groups
// whose invite another account owns, absent chats and damaged rows post nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "cards.pb.h"
#include "crypto/aead.h"
#include "fixture.h"
#include "legacy_groups.pb.h"
#include "messenger/base/shared.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/groups/invite_cards.h"
#include "messenger/pipelines/groups/invites.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/tables.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace groups = messenger::groups;

constexpr auto kLimit = 20s;
const std::string kKey(32, 'k');

// The name in the card kept under `id`, or "" when there is none or it does not open.
std::string card_name(const Hub& hub, const std::string& id) {
  const std::string* blob = hub.invite_blob(id);
  if (blob == nullptr || blob->size() < 25 || (*blob)[0] != 0x01) return "";
  const auto bytes = crypto::bytes_of(*blob);
  auto plain = crypto::xchacha20poly1305_decrypt(crypto::bytes_of(kKey), bytes.subspan(1, 24),
                                                 bytes.subspan(25),
                                                 crypto::bytes_of("orlind/invite/v1"));
  if (!plain) return "";
  v1::GroupInviteCard card;
  if (!card.ParseFromArray(plain->data(), static_cast<int>(plain->size()))) return "";
  return card.name();
}

class InviteCards : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550007001", "alice");
    auto config = testing::config_for(service(), alice_, dir_.path() / "alice");
    config.server_url = service().http_url();  // the invite endpoints take REST requests
    auto m = messenger::Messenger::open(std::move(config), testing::quick_options());
    ASSERT_TRUE(m.has_value()) << m.error().text();
    m_ = std::move(*m);
  }

  v1::GroupState state(char id, const std::string& name, const std::string& owner,
                       const std::string& invite_id) {
    v1::GroupState s;
    s.set_group_id(std::string(16, id));
    s.set_version(3);
    s.set_name(name);
    auto* member = s.add_members();
    member->set_user_id(alice_.user_id());
    member->set_role(2);
    s.set_invite_id(invite_id);
    s.set_invite_key(kKey);
    s.set_invite_owner_user_id(owner);
    return s;
  }

  void save(const v1::GroupState& s, bool joining = false) {
    groups::Group g;
    g.chat = groups::chat_id(s.group_id());
    const std::string bytes = s.SerializeAsString();
    g.record.state.assign(bytes.begin(), bytes.end());
    g.record.joining = joining;
    g.state = s;
    auto db = m_->shared()->db();
    ASSERT_TRUE(g.save(*db).has_value());
  }

  std::string post_card(const v1::GroupState& s) {
    auto blob = groups::card_blob(s);
    EXPECT_TRUE(blob.has_value());
    auto id = groups::Invites::make(*m_->shared()).create(*blob);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().message);
    return id.value_or("");
  }

  test_support::TempDir dir_;
  v1::DeviceCredentials alice_;
  std::unique_ptr<messenger::Messenger> m_;
};

TEST_F(InviteCards, TheOwnersLatestRowIsRepostedAndOthersPostNothing) {
  auto& shared = *m_->shared();
  const std::string id = post_card(state('a', "Book club", alice_.user_id(), ""));
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(service().wait_until([&](const Hub& h) { return card_name(h, id) == "Book club"; },
                                   kLimit));

  // Two changes in a row: the refresh reads the row as stored when it runs.
  save(state('a', "Reading circle", alice_.user_id(), id));
  save(state('a', "Night owls", alice_.user_id(), id));
  groups::refresh_invite_later(shared, groups::chat_id(std::string(16, 'a')));
  EXPECT_TRUE(service().wait_until([&](const Hub& h) { return card_name(h, id) == "Night owls"; },
                                   kLimit));

  // A second card, dropped by the delete request.
  const std::string other = post_card(state('b', "Old link", alice_.user_id(), ""));
  ASSERT_FALSE(other.empty());
  groups::delete_invite_later(shared, other);
  EXPECT_TRUE(service().wait_until([&](const Hub& h) { return h.invite_blob(other) == nullptr; },
                                   kLimit));

  // None of these may touch the card: another account owns the invite, the group has no
  // invite id, there is no such chat, or the row does not decode.
  save(state('c', "Hijack", "someone-else", id));
  save(state('d', "No link", alice_.user_id(), ""));
  {
    auto db = shared.db();
    const std::string junk = "{\"state\":\"not bytes\"";
    ASSERT_TRUE(store::groups(*db)
                    .set_record(groups::chat_id(std::string(16, 'e')),
                                std::vector<std::uint8_t>(junk.begin(), junk.end()))
                    .has_value());
  }
  for (char c : std::string("cdef"))
    groups::refresh_invite_later(shared, groups::chat_id(std::string(16, c)));
  groups::refresh_invite_later(shared, "not a chat");
  // Close joins every invite request still running; later ones are dropped.
  m_->close();
  EXPECT_EQ(shared.invite_crew().size(), 0u);
  groups::refresh_invite_later(shared, groups::chat_id(std::string(16, 'a')));
  EXPECT_EQ(shared.invite_crew().size(), 0u);
  EXPECT_TRUE(service().wait_until([&](const Hub& h) { return card_name(h, id) == "Night owls"; },
                                   kLimit));
}

// The id goes into request paths and every member's state, so one the service should never
// give makes no link and leaves the group as it was.
TEST_F(InviteCards, AnIdTheServiceShouldNeverGiveMakesNoLink) {
  const v1::GroupState before = state('g', "Hikers", alice_.user_id(), "");
  ASSERT_NO_FATAL_FAILURE(save(before));
  const std::string chat = groups::chat_id(before.group_id());
  for (const std::string& bad : {std::string(), std::string("a/b"), std::string("../v1/ws"),
                                 std::string(65, 'a'), std::string("a.b")}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(service().name_next_invite(bad));
    auto link = m_->group_invite_link(chat, false);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().text(), "bad response: invite id");
  }
  auto db = m_->shared()->db();
  auto kept = groups::Group::load(*db, chat);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((**kept).state.SerializeAsString(), before.SerializeAsString());
}

// Who may not share the link is told so before any card goes to the service.
TEST_F(InviteCards, OnlyACurrentAdminPostsACard) {
  struct Case {
    char id;
    std::int32_t role;  // -1: not listed
    bool joining;
    std::string refusal;
  } cases[] = {
      {'m', 0, false, "invalid argument: only admins share the invite link"},
      {'n', -1, false, "invalid argument: not a member of this group"},
      {'j', 1, true, "invalid argument: not a member of this group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    v1::GroupState s = state(c.id, "Hikers", "", "");
    s.mutable_members(0)->set_user_id(c.role < 0 ? "someone-else" : alice_.user_id());
    s.mutable_members(0)->set_role(std::max(c.role, 0));
    ASSERT_NO_FATAL_FAILURE(save(s, c.joining));
    auto link = m_->group_invite_link(groups::chat_id(s.group_id()), false);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().text(), c.refusal);
  }
  std::size_t cards = 1;
  ASSERT_TRUE(service().inspect([&](const Hub& h) { cards = h.invite_count(); }));
  EXPECT_EQ(cards, 0u);
}

}  // namespace
}  // namespace orlind::testsvc
