// Groups through the product library against the test service: a v2 group made by one
// account and changed by its calls (name, topics, switches, members, admins, link), and the
// refusals of bad arguments, unknown chats and a closed
// messenger, which change nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "library.h"
#include "service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Text = std::optional<std::string>;
using Names = std::vector<std::string>;

struct Account {
  ServiceDevice device;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

class Groups : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.devices.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      Account& a = *people[i];
      a.device = service.devices[i];
      auto opened = lib().call<fn::Messenger_open>(std::nullopt,
                                                   service.config_for(a.device, a.dir.path()));
      ASSERT_TRUE(opened.has_value()) << why(opened);
      a.handle = *opened;
      a.events = std::make_unique<EventStream>(lib().new_port());
      ASSERT_TRUE(lib().call<fn::Messenger_events>(a.handle, std::to_string(a.events->port())));
    }
    for (Account* a : people) {
      ASSERT_TRUE(wait_connected(a->handle, *a->events));
      const auto keys =
          service.ask("keys " + a->device.user_id + " " + std::to_string(a->device.device_id));
      ASSERT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");
    }
  }

  void TearDown() override {
    for (Account* a : people)
      if (a->handle != 0) lib().release_messenger(std::exchange(a->handle, 0));
  }

  template <typename R>
  static std::string why(const R& r) {
    if (r) return {};
    return r.error().error ? r.error().error->message : r.error().panic;
  }

  // The engine has heard from the service that it keeps v2 groups.
  static bool wait_groups(Account& a) {
    auto available = [&] {
      return lib().call<fn::Messenger_groups_v2_available>(a.handle).value_or(false);
    };
    if (available()) return true;
    return a.events->wait_for([&](const MessengerEvent&) { return available(); });
  }

  static std::optional<GroupV2Info> info(Account& a, const std::string& chat) {
    auto got = lib().call<fn::Messenger_group_v2_info>(a.handle, chat);
    EXPECT_TRUE(got.has_value()) << why(got);
    return got ? *got : std::nullopt;
  }

  // Waits, on the account's events, until its view of the group satisfies `pred`.
  static bool wait_info(Account& a, const std::string& chat,
                        const std::function<bool(const GroupV2Info&)>& pred) {
    auto holds = [&] {
      auto i = info(a, chat);
      return i && pred(*i);
    };
    if (holds()) return true;
    return a.events->wait_for([&](const MessengerEvent& e) {
      return e.kind == MessengerEventKind::group_changed && holds();
    });
  }

  static bool lists(const GroupV2Info& i, const std::string& user) {
    return std::ranges::find(i.members, user) != i.members.end();
  }

  ServiceProcess service{{"+15550006001", "+15550006002", "+15550006003"}};
  Account alice, bob, carol;
  Account* people[3] = {&alice, &bob, &carol};
};

TEST_F(Groups, AV2GroupIsMadeRenamedAndItsMembersAndAdminsChanged) {
  ASSERT_TRUE(wait_groups(alice));
  const std::string bob_id = bob.device.user_id, carol_id = carol.device.user_id;

  auto made = lib().call<fn::Messenger_create_group_v2>(
      alice.handle, std::string("  Climbers \n"), false, Names{bob_id}, true,
      std::optional<wire::Bytes>{});
  ASSERT_TRUE(made.has_value()) << why(made);
  const std::string chat = *made;
  EXPECT_TRUE(chat.starts_with("g:")) << chat;
  EXPECT_EQ(lib().call<fn::Messenger_is_group_v2>(alice.handle, chat).value_or(false), true);
  EXPECT_EQ(lib().call<fn::Messenger_is_group_v2>(alice.handle, bob_id).value_or(true), false);

  auto first = info(alice, chat);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->chat_id, chat);
  EXPECT_EQ(first->name, "Climbers");
  EXPECT_TRUE(first->am_admin);
  EXPECT_FALSE(first->is_channel);
  EXPECT_TRUE(first->invite_open);
  EXPECT_EQ(first->owner_user_id, alice.device.user_id);
  ASSERT_TRUE(wait_info(alice, chat, [&](const GroupV2Info& i) { return lists(i, bob_id); }));

  // Rename (trimmed), topics (a new topic gets an id of its own), switches.
  ASSERT_TRUE(lib().call<fn::Messenger_group_v2_rename>(alice.handle, chat,
                                                        std::string(" Boulderers ")));
  std::vector<GroupTopicV2> topics{{.topic_id = "", .title = "Routes", .icon_emoji = "🧗",
                                    .locked = true, .closed = false}};
  auto topped = lib().call<fn::Messenger_group_v2_set_topics>(alice.handle, chat, true, topics);
  ASSERT_TRUE(topped.has_value()) << why(topped);
  auto switched = lib().call<fn::Messenger_group_v2_set_switches>(alice.handle, chat, true, false,
                                                                  true, false, 30u);
  ASSERT_TRUE(switched.has_value()) << why(switched);
  auto now = info(alice, chat);
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->name, "Boulderers");
  EXPECT_TRUE(now->topics_on);
  ASSERT_EQ(now->topics.size(), 1u);
  EXPECT_EQ(now->topics[0].title, "Routes");
  EXPECT_EQ(now->topics[0].icon_emoji, "🧗");
  EXPECT_TRUE(now->topics[0].locked);
  EXPECT_EQ(now->topics[0].topic_id.size(), 32u);
  EXPECT_TRUE(now->comments_on);
  EXPECT_FALSE(now->sign_posts);
  EXPECT_TRUE(now->views_on);

  // Bob hears of the group and its new name.
  ASSERT_TRUE(wait_info(bob, chat, [](const GroupV2Info& i) { return i.name == "Boulderers"; }));

  // An open group has a link (the test service takes no joins by link, so carol is added).
  auto link = lib().call<fn::Messenger_group_v2_link>(alice.handle, chat);
  ASSERT_TRUE(link.has_value()) << why(link);
  ASSERT_TRUE(link->has_value());
  EXPECT_FALSE((*link)->empty());
  auto carol_in = lib().call<fn::Messenger_group_v2_add_members>(alice.handle, chat, Names{carol_id});
  ASSERT_TRUE(carol_in.has_value()) << why(carol_in);
  ASSERT_TRUE(wait_info(alice, chat, [&](const GroupV2Info& i) { return lists(i, carol_id); }));

  // Bob is removed and added again.
  auto removed = lib().call<fn::Messenger_group_v2_remove_members>(alice.handle, chat, Names{bob_id});
  ASSERT_TRUE(removed.has_value()) << why(removed);
  ASSERT_TRUE(wait_info(alice, chat, [&](const GroupV2Info& i) { return !lists(i, bob_id); }));
  auto added = lib().call<fn::Messenger_group_v2_add_members>(alice.handle, chat, Names{bob_id});
  ASSERT_TRUE(added.has_value()) << why(added);
  ASSERT_TRUE(wait_info(alice, chat, [&](const GroupV2Info& i) { return lists(i, bob_id); }));

  // Only the owner makes admins; the owner makes carol one.
  auto by_bob = lib().call<fn::Messenger_group_v2_set_admin>(bob.handle, chat, carol_id, true);
  ASSERT_FALSE(by_bob.has_value());
  ASSERT_TRUE(by_bob.error().error.has_value()) << by_bob.error().panic;
  EXPECT_EQ(by_bob.error().error->message, "group: only the owner changes admins");
  auto by_alice = lib().call<fn::Messenger_group_v2_set_admin>(alice.handle, chat, carol_id, true);
  ASSERT_TRUE(by_alice.has_value()) << why(by_alice);
  ASSERT_TRUE(wait_info(alice, chat, [&](const GroupV2Info& i) {
    return std::ranges::find(i.admin_ids, carol_id) != i.admin_ids.end();
  }));
}

TEST_F(Groups, BadArgumentsAndUnknownChatsAreRefusedAndChangeNothing) {
  ASSERT_TRUE(wait_groups(alice));
  const std::string unknown = "g:" + std::string(32, '0');
  const std::string bob_id = bob.device.user_id;

  struct Create {
    std::string name;
    std::optional<wire::Bytes> avatar;
    std::string message;
  };
  const Create refused[] = {
      {" \t\n", std::nullopt, "invalid argument: name is empty"},
      {"Big", wire::Bytes(48 * 1024 + 1, 0xFF), "invalid argument: avatar must be a JPEG of at most 48 KiB"},
  };
  for (const auto& c : refused) {
    auto made = lib().call<fn::Messenger_create_group_v2>(alice.handle, c.name, false,
                                                          Names{bob_id}, false, c.avatar);
    ASSERT_FALSE(made.has_value()) << c.message;
    ASSERT_TRUE(made.error().error.has_value()) << made.error().panic;
    EXPECT_EQ(made.error().error->kind, MessengerErrorKind::invalid);
    EXPECT_EQ(made.error().error->message, c.message);
  }
  auto chats = lib().call<fn::Messenger_list_chats>(alice.handle);
  ASSERT_TRUE(chats.has_value()) << why(chats);
  EXPECT_TRUE(std::ranges::none_of(*chats, [](const ChatSummary& c) { return c.is_group; }));

  // Chats that are no v2 group of this account: an absent info, group errors for changes.
  for (const std::string& chat : {unknown, bob_id, std::string("g:zz"), std::string()}) {
    SCOPED_TRACE(chat);
    auto i = lib().call<fn::Messenger_group_v2_info>(alice.handle, chat);
    ASSERT_TRUE(i.has_value()) << why(i);
    EXPECT_FALSE(i->has_value());
    EXPECT_EQ(lib().call<fn::Messenger_is_group_v2>(alice.handle, chat).value_or(true), false);
    auto renamed = lib().call<fn::Messenger_group_v2_rename>(alice.handle, chat, std::string("x"));
    ASSERT_FALSE(renamed.has_value());
    ASSERT_TRUE(renamed.error().error.has_value()) << renamed.error().panic;
    EXPECT_EQ(renamed.error().error->kind, MessengerErrorKind::invalid);
    EXPECT_TRUE(renamed.error().error->message.starts_with("group: "))
        << renamed.error().error->message;
    // Adding to a chat without group states admits nobody (whatever it answers).
    (void)lib().call<fn::Messenger_group_v2_add_members>(alice.handle, chat, Names{bob_id});
    auto after = lib().call<fn::Messenger_group_v2_info>(alice.handle, chat);
    ASSERT_TRUE(after.has_value()) << why(after);
    EXPECT_FALSE(after->has_value());
    auto page = lib().call<fn::Messenger_group_v2_topic_messages>(alice.handle, chat, Text{}, Text{},
                                                                  500u);
    ASSERT_TRUE(page.has_value()) << why(page);
    EXPECT_TRUE(page->empty());
  }

  // Links of no group, for both generations.
  for (const std::string& link :
       {std::string("not a link"), std::string("https://orlind.app/j/../../v1/ws#AAAA"),
        std::string()}) {
    SCOPED_TRACE(link);
    auto v2 = lib().call<fn::Messenger_group_v2_join>(alice.handle, link);
    ASSERT_FALSE(v2.has_value());
    ASSERT_TRUE(v2.error().error.has_value()) << v2.error().panic;
    EXPECT_EQ(v2.error().error->message, "group: not a group link");
    auto preview = lib().call<fn::Messenger_preview_invite>(alice.handle, link);
    ASSERT_FALSE(preview.has_value());
    EXPECT_TRUE(preview.error().error.has_value()) << preview.error().panic;
    auto legacy = lib().call<fn::Messenger_join_by_invite>(alice.handle, link);
    ASSERT_FALSE(legacy.has_value());
    EXPECT_TRUE(legacy.error().error.has_value()) << legacy.error().panic;
  }
  auto no_group = lib().call<fn::Messenger_group_invite_link>(alice.handle, unknown, false);
  ASSERT_FALSE(no_group.has_value());
  ASSERT_TRUE(no_group.error().error.has_value()) << no_group.error().panic;
  EXPECT_EQ(no_group.error().error->kind, MessengerErrorKind::not_found);
  auto no_move = lib().call<fn::Messenger_upgrade_group_v2>(alice.handle, unknown);
  ASSERT_FALSE(no_move.has_value());
  EXPECT_TRUE(no_move.error().error.has_value()) << no_move.error().panic;

  chats = lib().call<fn::Messenger_list_chats>(alice.handle);
  ASSERT_TRUE(chats.has_value()) << why(chats);
  EXPECT_TRUE(std::ranges::none_of(*chats, [](const ChatSummary& c) { return c.is_group; }));
}

TEST_F(Groups, AClosedMessengerAnswersClosedToEveryGroupCall) {
  ASSERT_TRUE(lib().call<fn::Messenger_close>(alice.handle).has_value());
  const std::string chat = "g:" + std::string(32, 'a');
  std::vector<std::optional<MessengerError>> errors;
  auto keep = [&](const auto& r) {
    EXPECT_FALSE(r.has_value());
    errors.push_back(r ? std::nullopt : r.error().error);
  };
  keep(lib().call<fn::Messenger_create_group_v2>(alice.handle, std::string(" "), false, Names{},
                                                 false, std::optional<wire::Bytes>{}));
  keep(lib().call<fn::Messenger_group_v2_info>(alice.handle, chat));
  keep(lib().call<fn::Messenger_is_group_v2>(alice.handle, chat));
  keep(lib().call<fn::Messenger_group_v2_rename>(alice.handle, chat, std::string("x")));
  keep(lib().call<fn::Messenger_group_v2_set_mode>(alice.handle, chat, true));
  keep(lib().call<fn::Messenger_group_v2_consent>(alice.handle, chat, true));
  keep(lib().call<fn::Messenger_group_v2_mark_seen>(alice.handle, chat, std::string("p")));
  keep(lib().call<fn::Messenger_group_v2_comments>(alice.handle, chat, std::string("p"), Text{},
                                                   20u));
  keep(lib().call<fn::Messenger_group_invite_link>(alice.handle, chat, true));
  keep(lib().call<fn::Messenger_join_by_invite>(alice.handle, std::string("x")));
  for (const auto& e : errors) {
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, MessengerErrorKind::closed);
    EXPECT_EQ(e->message, "messenger is closed");
  }
}

}  // namespace
}  // namespace orlind::ffi::e2e
