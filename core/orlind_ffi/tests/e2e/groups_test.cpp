// Groups through the product library against the test service: a v2 group and a
// first-generation group made by one account and changed by its calls (name, topics,
// switches, members, admins, links; joining by an invite while the admin is offline; an
// admin's and the owner's leave, seen by the others), and the refusals of bad arguments,
// unknown chats and a closed messenger, which change nothing. Each device waits until it
// has seen the states a step builds on: the group rules order states by version only, so a
// state still on its way would win over a concurrent one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Text = std::optional<std::string>;
using Names = std::vector<std::string>;

// Drives group calls on three messengers, alice, bob and carol, that share one test service, and
// compares the state each device ends up with. Tests mostly make a group as alice, then use
// wait_info for v2 groups or wait_group for first-generation ones until the other devices hold the
// state the next step builds on. Those helpers read the view first and again on group events, so a
// change that came early is not missed. Refusal tests go through tables of bad input and read the
// state again afterwards. Handles are zero whenever no messenger is open, which close_and_wait,
// open and TearDown rely on.
struct Account {
  ServiceDevice device;
  // Belongs to the account and not to the messenger, so alice can be closed and opened again on
  // her own data.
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
      people[i]->device = service.devices[i];
      ASSERT_NO_FATAL_FAILURE(open(*people[i]));
    }
    // Waiting starts after all three are opened, so they connect side by side. Each account's keys
    // are on the service before a test begins, so a group made right away can reach the other
    // devices.
    for (Account* a : people) {
      ASSERT_TRUE(wait_connected(a->handle, *a->events));
      const auto keys =
          service.ask("keys " + a->device.user_id + " " + std::to_string(a->device.device_id));
      ASSERT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");
    }
  }

  // Runs after a failed SetUp too; accounts that were not opened by then still have a zero handle
  // and are skipped.
  void TearDown() override {
    for (Account* a : people)
      if (a->handle != 0) lib().release_messenger(std::exchange(a->handle, 0));
  }

  // Fills the account's handle and event stream. SetUp uses it for all three, and the invite test
  // calls it again to bring alice back on the same directory.
  void open(Account& a) {
    // The invite card endpoints take plain requests on the service's base URL.
    MessengerConfig config = service.config_for(a.device, a.dir.path());
    config.server_url = service.http_url;
    open_messenger(config, a.handle, a.events, false);
  }

  // Closes the messenger and waits for the end of its event stream.
  static void close_and_wait(Account& a) {
    // Close comes first because it still needs the handle. The exchange then leaves zero behind,
    // so TearDown does not release the messenger a second time, and the last wait holds the test
    // until its stream is over.
    ASSERT_TRUE(lib().call<fn::Messenger_close>(a.handle).has_value());
    lib().release_messenger(std::exchange(a.handle, 0));
    ASSERT_TRUE(a.events->wait_end());
  }

  // The engine has heard from the service that it keeps v2 groups.
  static bool wait_groups(Account& a) {
    // A failed call counts as "not yet", so the helper ends in false and the caller's ASSERT
    // reports it.
    auto available = [&] {
      return lib().call<fn::Messenger_groups_v2_available>(a.handle).value_or(false);
    };
    // The answer may have come before this call, and then no further event need follow, so the
    // question is put once before waiting. While waiting it is put again at each event, whatever
    // its kind.
    if (available()) return true;
    return a.events->wait_for([&](const MessengerEvent&) { return available(); });
  }

  // Two layers are folded into one here. A failed call is recorded as a test failure, while a chat
  // that is no v2 group of this account is a successful call with an empty answer; the caller gets
  // nullopt for both.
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
    // The event is just the signal to look again; the condition is tested on the state read back
    // from the library. A state that came and went between two looks is missed, so `pred` should
    // describe one that lasts until the test's next step.
    return a.events->wait_for([&](const MessengerEvent& e) {
      return e.kind == MessengerEventKind::group_changed && holds();
    });
  }

  // Waits, on the account's events, until its view of a first-generation group satisfies
  // `pred`; a chat without a group row does not.
  static bool wait_group(Account& a, const std::string& chat,
                         const std::function<bool(const GroupInfo&)>& pred) {
    // The first-generation call fails with not_found as long as the device has no row for the
    // chat. That is normal while a group is on its way, so the failure is read as "not yet" and
    // not recorded, unlike in info.
    auto holds = [&] {
      auto i = lib().call<fn::Messenger_group_info>(a.handle, chat);
      return i && pred(*i);
    };
    if (holds()) return true;
    return a.events->wait_for([&](const MessengerEvent& e) {
      return e.kind == MessengerEventKind::group_changed && holds();
    });
  }

  // In a v2 group the members are plain user ids and the admins a separate list, whereas a
  // first-generation member carries its role in its own entry.
  static bool lists(const GroupV2Info& i, const std::string& user) {
    return std::ranges::find(i.members, user) != i.members.end();
  }

  ServiceProcess service{{"+15550006001", "+15550006002", "+15550006003"}};
  Account alice, bob, carol;
  // In the order of the service's devices, so SetUp gives the first device to alice, the second to
  // bob and the third to carol.
  Account* people[3] = {&alice, &bob, &carol};
};

TEST_F(Groups, AV2GroupIsMadeRenamedPostedIntoAndItsMembersAndAdminsChanged) {
  // Creating a v2 group depends on what the service told this engine, so each test that makes or
  // moves to one waits for this first.
  ASSERT_TRUE(wait_groups(alice));
  const std::string bob_id = bob.device.user_id, carol_id = carol.device.user_id;

  // The name is given with spaces and a line break around it and must come back as "Climbers". The
  // two flags are read back below as is_channel false and invite_open true.
  auto made = lib().call<fn::Messenger_create_group_v2>(
      alice.handle, std::string("  Climbers \n"), false, Names{bob_id}, true,
      std::optional<wire::Bytes>{});
  ASSERT_TRUE(made.has_value()) << why(made);
  const std::string chat = *made;
  EXPECT_TRUE(chat.starts_with("g:")) << chat;
  // The fallback is the opposite of the expected value in both lines: false where true is
  // expected, true where false is. A failed call therefore fails the check and cannot pass as the
  // right answer.
  EXPECT_EQ(lib().call<fn::Messenger_is_group_v2>(alice.handle, chat).value_or(false), true);
  EXPECT_EQ(lib().call<fn::Messenger_is_group_v2>(alice.handle, bob_id).value_or(true), false);

  // Read without waiting: alice's own device must hold the new group as soon as the call returns.
  // Bob's membership is different and may show later, so it is awaited at the end of this block.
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
  // An empty id stands for a topic that does not exist yet. It comes back with an id of 32
  // characters, which the posts below use.
  std::vector<GroupTopicV2> topics{{.topic_id = "", .title = "Routes", .icon_emoji = "🧗",
                                    .locked = true, .closed = false}};
  auto topped = lib().call<fn::Messenger_group_v2_set_topics>(alice.handle, chat, true, topics);
  ASSERT_TRUE(topped.has_value()) << why(topped);
  // The first three switches are read back as comments_on, sign_posts and views_on. The last two
  // arguments are accepted here without being read back.
  auto switched = lib().call<fn::Messenger_group_v2_set_switches>(alice.handle, chat, true, false,
                                                                  true, false, 30u);
  ASSERT_TRUE(switched.has_value()) << why(switched);
  // One read after three changes shows that they add up: the name set first is still there after
  // the topics and the switches were written.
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

  // Posts: the text as given, comments under a post, one topic; the feeds tell them apart.
  const std::string topic = now->topics[0].topic_id;
  // The two optional texts after the message are the post it comments on and the topic it belongs
  // to. With both empty the message lands in the main feed. Its outer spaces stay, unlike those of
  // a group name.
  auto post = lib().call<fn::Messenger_send_group_v2>(alice.handle, chat, std::string(" hi all "),
                                                      Text{}, Text{}, Names{bob_id});
  ASSERT_TRUE(post.has_value()) << why(post);
  EXPECT_EQ(post->text, " hi all ");
  EXPECT_EQ(post->chat_id, chat);
  auto comment = lib().call<fn::Messenger_send_group_v2>(alice.handle, chat, std::string("first"),
                                                         Text{post->id}, Text{}, Names{});
  ASSERT_TRUE(comment.has_value()) << why(comment);
  auto in_topic = lib().call<fn::Messenger_send_group_v2>(alice.handle, chat, std::string("route"),
                                                          Text{}, Text{topic}, Names{});
  ASSERT_TRUE(in_topic.has_value()) << why(in_topic);
  // An id without its first character has 31 characters and is no topic id. A group post still
  // goes through and lands in the main feed, as the check on "main" below shows, while
  // send_media_ex refuses the same id in the media test.
  auto short_topic = lib().call<fn::Messenger_send_group_v2>(
      alice.handle, chat, std::string("main"), Text{}, Text{topic.substr(1)}, Names{});
  ASSERT_TRUE(short_topic.has_value()) << why(short_topic);
  // Despite its name this collects the texts, which makes the expected lists readable. The order
  // of the feed is kept.
  const auto ids = [](const std::vector<ChatMessage>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.text);
    return out;
  };
  auto comments = lib().call<fn::Messenger_group_v2_comments>(alice.handle, chat, post->id, Text{},
                                                              500u);
  ASSERT_TRUE(comments.has_value()) << why(comments);
  // Comparing the whole list also proves that neither the post itself nor a message of a topic is
  // among the comments.
  EXPECT_EQ(ids(*comments), Names{"first"});
  auto topical = lib().call<fn::Messenger_group_v2_topic_messages>(alice.handle, chat, Text{topic},
                                                                   Text{}, 500u);
  ASSERT_TRUE(topical.has_value()) << why(topical);
  EXPECT_EQ(ids(*topical), Names{"route"});
  auto main_feed = lib().call<fn::Messenger_group_v2_topic_messages>(alice.handle, chat, Text{},
                                                                     Text{}, 500u);
  ASSERT_TRUE(main_feed.has_value()) << why(main_feed);
  const auto main_texts = ids(*main_feed);
  // The main feed is searched and not compared as a whole, so further entries in it do no harm.
  // What matters is that the two plain posts are there and that the comment and the topic's
  // message are not.
  EXPECT_NE(std::ranges::find(main_texts, " hi all "), main_texts.end());
  EXPECT_NE(std::ranges::find(main_texts, "main"), main_texts.end());
  EXPECT_EQ(std::ranges::find(main_texts, "first"), main_texts.end());
  EXPECT_EQ(std::ranges::find(main_texts, "route"), main_texts.end());

  struct Refused {
    std::string chat, text;
    Text root;
    std::string message;
  };
  // Four ways to fail: a text of nothing but white space, a person's chat in place of a group, a
  // comment used as the root of another comment, and an id that names no message. The third shows
  // that comments go one level deep.
  const Refused refused_posts[] = {
      {chat, " \n ", Text{}, "invalid argument: text is empty"},
      {bob_id, "x", Text{}, "invalid argument: not a v2 group"},
      {chat, "x", Text{comment->id}, "invalid argument: thread_root is not a post of this chat"},
      {chat, "x", Text{"no-such-id"}, "invalid argument: thread_root is not a post of this chat"},
  };
  for (const auto& r : refused_posts) {
    SCOPED_TRACE(r.message);
    auto sent = lib().call<fn::Messenger_send_group_v2>(alice.handle, r.chat, r.text, r.root,
                                                        Text{}, Names{});
    ASSERT_FALSE(sent.has_value());
    // A failed call carries an error or, without one, a panic text. This assertion prints the
    // panic and stops before the error is read.
    ASSERT_TRUE(sent.error().error.has_value()) << sent.error().panic;
    EXPECT_EQ(sent.error().error->message, r.message);
  }
  comments = lib().call<fn::Messenger_group_v2_comments>(alice.handle, chat, post->id, Text{}, 500u);
  ASSERT_TRUE(comments.has_value()) << why(comments);
  // Still the single comment from before, so none of the refused posts was written under the post.
  EXPECT_EQ(comments->size(), 1u);

  auto leave_v2 = lib().call<fn::Messenger_leave_group>(alice.handle, chat);
  ASSERT_FALSE(leave_v2.has_value());
  // A missing error becomes a default one here, whose message does not match, so the check fails
  // without reading an absent value.
  EXPECT_EQ(leave_v2.error().error.value_or(MessengerError{}).message,
            "invalid argument: not a first-generation group");

  // Bob hears of the group and its new name.
  ASSERT_TRUE(wait_info(bob, chat, [](const GroupV2Info& i) { return i.name == "Boulderers"; }));

  // An open group has a link (the test service takes no joins by link, so carol is added).
  auto link = lib().call<fn::Messenger_group_v2_link>(alice.handle, chat);
  // Success and a link are separate answers: the call may succeed with no link at all, so the
  // inner value is checked before it is used.
  ASSERT_TRUE(link.has_value()) << why(link);
  ASSERT_TRUE(link->has_value());
  EXPECT_FALSE((*link)->empty());
  auto carol_in = lib().call<fn::Messenger_group_v2_add_members>(alice.handle, chat, Names{carol_id});
  ASSERT_TRUE(carol_in.has_value()) << why(carol_in);
  // The add call returning does not yet mean that the member is listed, so the test waits for
  // alice's own view before it goes on.
  ASSERT_TRUE(wait_info(alice, chat, [&](const GroupV2Info& i) { return lists(i, carol_id); }));

  // Bob is removed and added again.
  auto removed = lib().call<fn::Messenger_group_v2_remove_members>(alice.handle, chat, Names{bob_id});
  ASSERT_TRUE(removed.has_value()) << why(removed);
  // Alice's view must show bob gone before he is added again. Otherwise the wait after the second
  // add could be met by the old member list and prove nothing.
  ASSERT_TRUE(wait_info(alice, chat, [&](const GroupV2Info& i) { return !lists(i, bob_id); }));
  auto added = lib().call<fn::Messenger_group_v2_add_members>(alice.handle, chat, Names{bob_id});
  ASSERT_TRUE(added.has_value()) << why(added);
  ASSERT_TRUE(wait_info(alice, chat, [&](const GroupV2Info& i) { return lists(i, bob_id); }));

  // Only the owner makes admins; the owner makes carol one.
  auto by_bob = lib().call<fn::Messenger_group_v2_set_admin>(bob.handle, chat, carol_id, true);
  // Bob is an ordinary member at this point. The same call with the same arguments succeeds for
  // alice just below, so the refusal depends on who asks.
  ASSERT_FALSE(by_bob.has_value());
  ASSERT_TRUE(by_bob.error().error.has_value()) << by_bob.error().panic;
  EXPECT_EQ(by_bob.error().error->message, "group: only the owner changes admins");
  auto by_alice = lib().call<fn::Messenger_group_v2_set_admin>(alice.handle, chat, carol_id, true);
  ASSERT_TRUE(by_alice.has_value()) << why(by_alice);
  ASSERT_TRUE(wait_info(alice, chat, [&](const GroupV2Info& i) {
    return std::ranges::find(i.admin_ids, carol_id) != i.admin_ids.end();
  }));
}

// A file sent with a topic id has to show up in that topic's feed and stay out of the main feed,
// on the sender's device and on a member's. The second half sends to wrong topics and then counts
// the feed again.
TEST_F(Groups, MediaSentIntoATopicLandsInThatTopicForEveryMember) {
  ASSERT_TRUE(wait_groups(alice));
  const std::string bob_id = bob.device.user_id;
  auto made =
      lib().call<fn::Messenger_create_group_v2>(alice.handle, std::string("Climbers"), false,
                                                Names{bob_id}, true, std::optional<wire::Bytes>{});
  ASSERT_TRUE(made.has_value()) << why(made);
  const std::string chat = *made;
  std::vector<GroupTopicV2> topics{
      {.topic_id = "", .title = "Gear", .icon_emoji = "", .locked = false, .closed = false}};
  auto topped = lib().call<fn::Messenger_group_v2_set_topics>(alice.handle, chat, true, topics);
  ASSERT_TRUE(topped.has_value()) << why(topped);
  // The library chooses the id of a new topic, so it is read back before anything can be sent
  // there.
  const std::string topic = info(alice, chat)->topics.at(0).topic_id;
  // Bob's device knows the topic and his own membership before the file goes out, so the check on
  // his feed does not depend on which of them arrives first.
  ASSERT_TRUE(wait_info(bob, chat, [&](const GroupV2Info& i) {
    return i.topics_on && lists(i, bob_id) && i.topics.size() == 1;
  }));

  const std::filesystem::path file = alice.dir.path() / "rack.txt";
  // The unnamed stream is destroyed at the end of this statement, which writes and closes the file
  // before it is sent.
  std::ofstream(file) << "two sets of cams";
  const OutgoingMedia media = file_media(file.string(), "text/plain", "rack.txt");
  // Target and topic are the only things that vary. A refusal in the table below can therefore
  // come from nothing but these two, since the same file went through before.
  auto send = [&](const std::string& to, Text topic_id) {
    return lib().call<fn::Messenger_send_media_ex>(
        alice.handle, to, media, SendQuality::original, Text{}, Text{}, Text{},
        SendOptions{.view_once = false, .view_window_s = 0, .topic_id = std::move(topic_id)});
  };
  auto sent = send(chat, topic);
  ASSERT_TRUE(sent.has_value()) << why(sent);
  // Looks for the file by its name in one feed: a topic's with its id, the main feed with an empty
  // `sub`. A failed call counts as not found, which lets bob's wait try again at the next event.
  const auto holds = [&](Account& a, const Text& sub) {
    auto feed =
        lib().call<fn::Messenger_group_v2_topic_messages>(a.handle, chat, sub, Text{}, 500u);
    return feed && std::ranges::any_of(*feed, [&](const ChatMessage& m) {
             return m.attachment &&
                    m.attachment->file_name == std::optional<std::string>("rack.txt");
           });
  };
  EXPECT_TRUE(holds(alice, Text{topic}));
  EXPECT_FALSE(holds(alice, Text{})) << "the main feed does not hold the topic's file";
  ASSERT_TRUE(bob.events->wait_for([&](const MessengerEvent&) { return holds(bob, Text{topic}); }))
      << "the member finds the file in the topic";
  // Checked after the file has arrived in the topic, so its absence from the main feed is not just
  // a matter of being early.
  EXPECT_FALSE(holds(bob, Text{}));

  // A topic outside a v2 group or not written as the state writes it is refused; so is a text
  // given a topic outside the group post.
  struct Refused {
    std::string to;
    Text topic;
    std::string message;
  };
  // A real topic sent to a person, an id of 31 characters, and one of the right length in capital
  // letters. The last shows that upper-case digits are not converted but refused.
  const Refused refused[] = {
      {bob_id, topic, "invalid argument: not a v2 group"},
      {chat, topic.substr(1), "invalid argument: topic_id must be 32 lowercase hex digits"},
      {chat, std::string(32, 'A'), "invalid argument: topic_id must be 32 lowercase hex digits"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.message);
    auto no = send(r.to, r.topic);
    ASSERT_FALSE(no.has_value());
    ASSERT_TRUE(no.error().error.has_value()) << no.error().panic;
    EXPECT_EQ(no.error().error->message, r.message);
  }
  // The topic and the chat are both valid here; it is the call that does not fit. Text for a topic
  // goes through send_group_v2, as in the test before this one.
  auto text = lib().call<fn::Messenger_send_text_ex>(
      alice.handle, chat, std::string("cams"), Text{},
      SendOptions{.view_once = false, .view_window_s = 0, .topic_id = topic});
  ASSERT_FALSE(text.has_value());
  ASSERT_TRUE(text.error().error.has_value()) << text.error().panic;
  EXPECT_EQ(text.error().error->message,
            "invalid argument: a text goes to a topic as a group post");
  // Reads the feed of the topic, whatever the variable's name suggests. One entry means that the
  // file from the successful send is all it holds.
  auto main = lib().call<fn::Messenger_group_v2_topic_messages>(alice.handle, chat, Text{topic},
                                                                Text{}, 500u);
  ASSERT_TRUE(main.has_value()) << why(main);
  EXPECT_EQ(main->size(), 1u) << "nothing refused was written into the topic";
}

TEST_F(Groups, BadArgumentsAndUnknownChatsAreRefusedAndChangeNothing) {
  ASSERT_TRUE(wait_groups(alice));
  // Written like a real chat id, a prefix and 32 digits, but no group has it. This tests the
  // lookup, while "g:zz" further down tests the form.
  const std::string unknown = "g:" + std::string(32, '0');
  const std::string bob_id = bob.device.user_id;

  struct Create {
    std::string name;
    std::optional<wire::Bytes> avatar;
    std::string message;
  };
  // The avatar has 49,153 bytes, one more than the 49,152 that 48 KiB allow. The first case has no
  // avatar, so its refusal rests on the name alone.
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
  // This test has made no group, so a single group row in the list would have to come from one of
  // the refused calls.
  EXPECT_TRUE(std::ranges::none_of(*chats, [](const ChatSummary& c) { return c.is_group; }));

  // Chats that are no v2 group of this account: an absent info, group errors for changes.
  for (const std::string& chat : {unknown, bob_id, std::string("g:zz"), std::string()}) {
    SCOPED_TRACE(chat);
    // Asking about a chat that is no group is not an error: the call succeeds with an empty
    // answer. The changes that follow are errors for the same chat.
    auto i = lib().call<fn::Messenger_group_v2_info>(alice.handle, chat);
    ASSERT_TRUE(i.has_value()) << why(i);
    EXPECT_FALSE(i->has_value());
    EXPECT_EQ(lib().call<fn::Messenger_is_group_v2>(alice.handle, chat).value_or(true), false);
    auto renamed = lib().call<fn::Messenger_group_v2_rename>(alice.handle, chat, std::string("x"));
    ASSERT_FALSE(renamed.has_value());
    ASSERT_TRUE(renamed.error().error.has_value()) << renamed.error().panic;
    EXPECT_EQ(renamed.error().error->kind, MessengerErrorKind::invalid);
    // Just the start of the message is fixed for a rename, while the refused add below is compared
    // word for word.
    EXPECT_TRUE(renamed.error().error->message.starts_with("group: "))
        << renamed.error().error->message;
    // Adding to a chat without group states is refused and admits nobody.
    auto add = lib().call<fn::Messenger_group_v2_add_members>(alice.handle, chat, Names{bob_id});
    ASSERT_FALSE(add.has_value());
    ASSERT_TRUE(add.error().error.has_value()) << add.error().panic;
    EXPECT_EQ(add.error().error->kind, MessengerErrorKind::invalid);
    EXPECT_EQ(add.error().error->message, "group: unknown group");
    // The info is read a second time because the add could have left a new group state behind even
    // though it was refused.
    auto after = lib().call<fn::Messenger_group_v2_info>(alice.handle, chat);
    ASSERT_TRUE(after.has_value()) << why(after);
    EXPECT_FALSE(after->has_value());
    // A feed, too, answers for a chat that is no group, with an empty list and no error.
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
    // Plain words, a link whose path climbs upward and an empty text must all get the same answer
    // from the v2 join.
    auto v2 = lib().call<fn::Messenger_group_v2_join>(alice.handle, link);
    ASSERT_FALSE(v2.has_value());
    ASSERT_TRUE(v2.error().error.has_value()) << v2.error().panic;
    EXPECT_EQ(v2.error().error->message, "group: not a group link");
    // For the preview and the first-generation join the wording is left open. What counts is that
    // they fail with a proper error and not with a panic.
    auto preview = lib().call<fn::Messenger_preview_invite>(alice.handle, link);
    ASSERT_FALSE(preview.has_value());
    EXPECT_TRUE(preview.error().error.has_value()) << preview.error().panic;
    auto legacy = lib().call<fn::Messenger_join_by_invite>(alice.handle, link);
    ASSERT_FALSE(legacy.has_value());
    EXPECT_TRUE(legacy.error().error.has_value()) << legacy.error().panic;
  }
  // The first-generation call says not_found for an unknown group, where the v2 changes above
  // answer invalid with a "group: " message. Callers cannot treat the two alike.
  auto no_group = lib().call<fn::Messenger_group_invite_link>(alice.handle, unknown, false);
  ASSERT_FALSE(no_group.has_value());
  ASSERT_TRUE(no_group.error().error.has_value()) << no_group.error().panic;
  EXPECT_EQ(no_group.error().error->kind, MessengerErrorKind::not_found);
  auto no_move = lib().call<fn::Messenger_upgrade_group_v2>(alice.handle, unknown);
  ASSERT_FALSE(no_move.has_value());
  EXPECT_TRUE(no_move.error().error.has_value()) << no_move.error().panic;

  // The list is read again because the adds, the joins and the move above could each have left a
  // row.
  chats = lib().call<fn::Messenger_list_chats>(alice.handle);
  ASSERT_TRUE(chats.has_value()) << why(chats);
  EXPECT_TRUE(std::ranges::none_of(*chats, [](const ChatSummary& c) { return c.is_group; }));
}

TEST_F(Groups, AFirstGenerationGroupIsMadeEditedSharedAndJoinedByInvite) {
  const std::string me = alice.device.user_id, bob_id = bob.device.user_id;
  const std::string carol_id = carol.device.user_id;
  // Five entries stand for one other member: the empty one, alice's own id and the group id drop
  // out, and bob counts once although he is given twice, first with spaces around his id. With
  // alice as the owner that makes the two members checked below.
  auto made = lib().call<fn::Messenger_create_group>(
      alice.handle, std::string("  Ropes "),
      Names{"", " " + bob_id + " ", bob_id, me, "g:" + std::string(32, 'a')},
      std::optional<wire::Bytes>{});
  ASSERT_TRUE(made.has_value()) << why(made);
  const std::string chat = *made;
  EXPECT_EQ(lib().call<fn::Messenger_is_group_v2>(alice.handle, chat).value_or(true), false);

  auto first = lib().call<fn::Messenger_group_info>(alice.handle, chat);
  ASSERT_TRUE(first.has_value()) << why(first);
  EXPECT_EQ(first->name, "Ropes");
  ASSERT_EQ(first->members.size(), 2u);
  // The maker comes first and the added member second. Later checks use the index as well, so they
  // depend on this order.
  EXPECT_EQ(first->members[0].user_id, me);
  EXPECT_EQ(first->members[0].role, GroupRole::owner);
  EXPECT_TRUE(first->members[0].is_me);
  EXPECT_EQ(first->members[1].user_id, bob_id);
  EXPECT_EQ(first->members[1].role, GroupRole::member);
  EXPECT_EQ(first->my_role, GroupRole::owner);
  EXPECT_FALSE(first->left);
  EXPECT_FALSE(first->joining);
  // Nothing in the create call asks for this, so it is the setting a new group starts with.
  EXPECT_TRUE(first->only_admins_can_edit);

  // Members write to the group and the others read it there; a stranger cannot write to it.
  ASSERT_TRUE(wait_group(bob, chat, [](const GroupInfo& i) { return i.members.size() == 2; }));
  auto said = lib().call<fn::Messenger_send_text>(alice.handle, chat, std::string("hello, crew"),
                                                  std::optional<std::string>{});
  ASSERT_TRUE(said.has_value()) << why(said);
  // The message is matched by the id that alice's send returned, so a message has the same id on
  // both devices.
  ASSERT_TRUE(bob.events->wait_for([&](const MessengerEvent& e) {
    return e.kind == MessengerEventKind::message_added && e.chat_id == chat &&
           e.message_id == said->id;
  }));
  auto answered = lib().call<fn::Messenger_send_text>(bob.handle, chat, std::string("hi"),
                                                      std::optional<std::string>{});
  ASSERT_TRUE(answered.has_value()) << why(answered);
  // Carol's device has not been told of this group, yet she gets the membership error and not a
  // not_found one.
  auto stranger = lib().call<fn::Messenger_send_text>(carol.handle, chat, std::string("me too"),
                                                      std::optional<std::string>{});
  ASSERT_FALSE(stranger.has_value());
  EXPECT_EQ(stranger.error().error.value_or(MessengerError{}).message,
            "invalid argument: not a member of this group");

  // Carol is added (once, whatever the spelling) and removed again.
  auto added = lib().call<fn::Messenger_add_group_members>(
      alice.handle, chat, Names{" " + carol_id, carol_id, me, "g:" + std::string(32, 'b'), ""});
  ASSERT_TRUE(added.has_value()) << why(added);
  auto three = lib().call<fn::Messenger_group_info>(alice.handle, chat);
  ASSERT_TRUE(three.has_value()) << why(three);
  // Again five entries, with carol named twice, once with a space in front. Alice, the group id
  // and the empty entry add nobody, so two members become three.
  ASSERT_EQ(three->members.size(), 3u);
  // Searches by the user id of each entry; the result is checked against the end before its role
  // is read.
  const auto carol_entry = std::ranges::find(three->members, carol_id, &GroupMember::user_id);
  ASSERT_NE(carol_entry, three->members.end());
  EXPECT_EQ(carol_entry->role, GroupRole::member);
  ASSERT_TRUE(lib().call<fn::Messenger_remove_group_member>(alice.handle, chat, carol_id));
  auto two = lib().call<fn::Messenger_group_info>(alice.handle, chat);
  ASSERT_TRUE(two.has_value()) << why(two);
  EXPECT_EQ(two->members.size(), 2u);

  // Edits: a new name and description, then bob becomes an admin; the owner's role stays.
  auto edited = lib().call<fn::Messenger_update_group>(
      alice.handle, chat, Text{" Ropes and knots "}, std::optional<wire::Bytes>{}, false,
      Text{"  weekly  "}, std::optional<bool>{});
  ASSERT_TRUE(edited.has_value()) << why(edited);
  ASSERT_TRUE(lib().call<fn::Messenger_set_group_admin>(alice.handle, chat, bob_id, true));
  // Alice is the owner and tries to take her own rights away. The message covers two rules, and
  // here it is the second that applies, since she may change bob's role one line above.
  auto owner = lib().call<fn::Messenger_set_group_admin>(alice.handle, chat, me, false);
  ASSERT_FALSE(owner.has_value());
  ASSERT_TRUE(owner.error().error.has_value()) << owner.error().panic;
  EXPECT_EQ(owner.error().error->message,
            "invalid argument: only admins change roles, and not the owner's");
  auto now = lib().call<fn::Messenger_group_info>(alice.handle, chat);
  ASSERT_TRUE(now.has_value()) << why(now);
  // The edit and the role change came as two calls. Both show in one read, with the spaces around
  // the name and the description gone.
  EXPECT_EQ(now->name, "Ropes and knots");
  EXPECT_EQ(now->description, Text{"weekly"});
  ASSERT_EQ(now->members.size(), 2u);
  // Bob keeps his place in the list when his role changes.
  EXPECT_EQ(now->members[1].role, GroupRole::admin);

  // Carol's device hears of her removal, which came after her addition, so she no longer
  // counts as a member when she looks at the link later.
  ASSERT_TRUE(wait_group(carol, chat, [](const GroupInfo& i) { return i.left && !i.my_role; }));
  // Bob's device has alice's last state (the only one naming him admin under the new name)
  // before he leaves: a state of hers still on its way would be newer than his leave and,
  // by the group rules, take him back.
  ASSERT_TRUE(wait_group(bob, chat, [](const GroupInfo& i) {
    return i.name == "Ropes and knots" && i.my_role == GroupRole::admin;
  }));

  // Bob leaves; alice's device takes his leave and shows him gone; he cannot leave twice.
  auto bob_left = lib().call<fn::Messenger_leave_group>(bob.handle, chat);
  ASSERT_TRUE(bob_left.has_value()) << why(bob_left);
  // The chat stays readable after the leave. It is marked as left, gives bob no role and no longer
  // lists him, so alice is the one member shown.
  auto bob_now = lib().call<fn::Messenger_group_info>(bob.handle, chat);
  ASSERT_TRUE(bob_now.has_value()) << why(bob_now);
  EXPECT_TRUE(bob_now->left);
  EXPECT_FALSE(bob_now->my_role.has_value());
  ASSERT_EQ(bob_now->members.size(), 1u);
  EXPECT_EQ(bob_now->members[0].user_id, me);
  // Alice has to take the leave in before she shares the link, because the preview further down
  // counts the members as her device last knew them.
  ASSERT_TRUE(wait_group(alice, chat, [&](const GroupInfo& i) {
    return i.members.size() == 1 && i.members[0].user_id == me;
  }));
  auto again = lib().call<fn::Messenger_leave_group>(bob.handle, chat);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().error.value_or(MessengerError{}).message,
            "invalid argument: not a member of this group");

  // Alice shares an invite link, then goes offline, so carol's join waits for her.
  auto link = lib().call<fn::Messenger_group_invite_link>(alice.handle, chat, false);
  ASSERT_TRUE(link.has_value()) << why(link);
  // Asked again with the same flag, the call must return the same link and not a new one. A failed
  // call gives an empty text, which does not match.
  EXPECT_EQ(lib().call<fn::Messenger_group_invite_link>(alice.handle, chat, false).value_or(""),
            *link);
  ASSERT_NO_FATAL_FAILURE(close_and_wait(alice));

  // Alice's messenger is closed by now, so the preview cannot come from her device. It shows one
  // member because bob has left, and carol does not count as one since her removal has reached
  // her.
  auto preview = lib().call<fn::Messenger_preview_invite>(carol.handle, *link);
  ASSERT_TRUE(preview.has_value()) << why(preview);
  EXPECT_EQ(preview->chat_id, chat);
  EXPECT_EQ(preview->name, "Ropes and knots");
  EXPECT_EQ(preview->member_count, 1u);
  EXPECT_FALSE(preview->is_member);
  auto joined = lib().call<fn::Messenger_join_by_invite>(carol.handle, *link);
  ASSERT_TRUE(joined.has_value()) << why(joined);
  // The join returns the chat id at once, although nobody has admitted carol yet. Success here
  // means that she has asked, not that she is in.
  EXPECT_EQ(*joined, chat);
  auto waiting = lib().call<fn::Messenger_group_info>(carol.handle, chat);
  ASSERT_TRUE(waiting.has_value()) << why(waiting);
  // While a join waits, the chat is marked as joining and as left at the same time and has no
  // role. Code that reads `left` alone would take it for a group that is over.
  EXPECT_TRUE(waiting->joining);
  EXPECT_TRUE(waiting->left);
  EXPECT_FALSE(waiting->my_role.has_value());
  // Asking to join gives no rights yet: an edit is refused just as it is for a stranger.
  auto early = lib().call<fn::Messenger_update_group>(carol.handle, chat, Text{"Mine"},
                                                      std::optional<wire::Bytes>{}, false, Text{},
                                                      std::optional<bool>{});
  ASSERT_FALSE(early.has_value());
  ASSERT_TRUE(early.error().error.has_value()) << early.error().panic;
  EXPECT_EQ(early.error().error->message, "invalid argument: not a member of this group");

  // Carol gives up her join and asks again.
  ASSERT_TRUE(lib().call<fn::Messenger_leave_group>(carol.handle, chat));
  // Leaving also ends a join that is still waiting. Bob's second leave was refused because he had
  // neither a membership nor a waiting join.
  auto gave_up = lib().call<fn::Messenger_group_info>(carol.handle, chat);
  ASSERT_TRUE(gave_up.has_value()) << why(gave_up);
  EXPECT_FALSE(gave_up->joining);
  EXPECT_TRUE(gave_up->left);
  // The same link is used a second time, so giving up a join does not use it up.
  joined = lib().call<fn::Messenger_join_by_invite>(carol.handle, *link);
  ASSERT_TRUE(joined.has_value()) << why(joined);

  // Back online, alice's device admits carol, and carol's device hears of it.
  ASSERT_NO_FATAL_FAILURE(open(alice));
  ASSERT_TRUE(wait_connected(alice.handle, *alice.events));
  // All three conditions have to hold in one state: no longer joining, a member's role, and both
  // members listed.
  ASSERT_TRUE(wait_group(carol, chat, [](const GroupInfo& i) {
    return !i.joining && i.my_role == GroupRole::member && i.members.size() == 2;
  }));
  // No wait is needed on this side, because alice's device did the admitting and had the new
  // member before carol could hear of it.
  auto admitted = lib().call<fn::Messenger_group_info>(alice.handle, chat);
  ASSERT_TRUE(admitted.has_value()) << why(admitted);
  ASSERT_EQ(admitted->members.size(), 2u);
  EXPECT_EQ(admitted->members[1].user_id, carol_id);
  EXPECT_EQ(admitted->members[1].role, GroupRole::member);

  // The owner leaves too and hands the group to carol, whose device takes the leave.
  ASSERT_TRUE(lib().call<fn::Messenger_leave_group>(alice.handle, chat));
  // Carol was an ordinary member a moment ago. With alice gone she is the one person left and
  // holds the group as its owner.
  ASSERT_TRUE(wait_group(carol, chat, [&](const GroupInfo& i) {
    return i.members.size() == 1 && i.members[0].user_id == carol_id &&
           i.my_role == GroupRole::owner;
  }));
}

// A change of admins says on every device whether the right was given or taken, as the state
// it leads to holds it.
TEST_F(Groups, AnAdminChangeSaysWhetherTheRightWasGivenOrTaken) {
  const std::string bob_id = bob.device.user_id;
  auto made = lib().call<fn::Messenger_create_group>(alice.handle, std::string("Belay"),
                                                     Names{bob_id}, std::optional<wire::Bytes>{});
  ASSERT_TRUE(made.has_value()) << why(made);
  const std::string chat = *made;
  // Bob's device has the group before the two admin changes are made, so each of them reaches it
  // as a change to a group it knows.
  ASSERT_TRUE(wait_group(bob, chat, [](const GroupInfo& i) { return i.members.size() == 2; }));
  ASSERT_TRUE(lib().call<fn::Messenger_set_group_admin>(alice.handle, chat, bob_id, true));
  ASSERT_TRUE(lib().call<fn::Messenger_set_group_admin>(alice.handle, chat, bob_id, false));
  // Picks the admin changes out of the chat's messages and keeps the flag of each, in the order of
  // the list. A failed call gives an empty list, which does not match the expected one.
  auto admin_lines = [&](Account& a) {
    std::vector<std::optional<bool>> out;
    auto page = lib().call<fn::Messenger_list_messages>(a.handle, chat,
                                                        std::optional<std::string>{}, 50u);
    if (!page) return out;
    for (const auto& m : *page)
      if (m.group_event && m.group_event->kind == GroupEventKind::admins_changed)
        out.push_back(m.group_event->admin);
    return out;
  };
  // Newest first: taken, then given before it.
  const std::vector<std::optional<bool>> given_then_taken{false, true};
  for (Account* a : {&alice, &bob}) {
    SCOPED_TRACE(a->device.phone);
    // The whole list is compared, so a missing line, a third one or a swapped order all fail.
    const auto seen = [&] { return admin_lines(*a) == given_then_taken; };
    // Alice may have both lines already, and then no further event need come, so the list is
    // checked once before waiting.
    EXPECT_TRUE(seen() || a->events->wait_for([&](const MessengerEvent&) { return seen(); }))
        << admin_lines(*a).size() << " admin lines";
  }
}

// A first-generation group that grew after it was made moves to a large group: every member,
// the one added later as well, holds the new chat and sees it listed, the mover included,
// and the old chat takes no more messages on anyone's device.
TEST_F(Groups, AMovedGroupIsListedForEveryoneAndItsOldChatIsHistory) {
  // The group starts as a first-generation one, but the move needs a service that keeps v2 groups.
  ASSERT_TRUE(wait_groups(alice));
  const std::string bob_id = bob.device.user_id, carol_id = carol.device.user_id;
  auto made = lib().call<fn::Messenger_create_group>(alice.handle, std::string("Crag"),
                                                     Names{bob_id}, std::optional<wire::Bytes>{});
  ASSERT_TRUE(made.has_value()) << why(made);
  const std::string chat = *made;
  ASSERT_TRUE(lib().call<fn::Messenger_add_group_members>(alice.handle, chat, Names{carol_id}));
  // The move starts once bob and carol both hold the group with its three members. Carol joined
  // after it was made, so her device needs the later state.
  for (Account* a : {&bob, &carol})
    ASSERT_TRUE(wait_group(*a, chat, [](const GroupInfo& i) { return i.members.size() == 3; }));

  auto moved = lib().call<fn::Messenger_upgrade_group_v2>(alice.handle, chat);
  ASSERT_TRUE(moved.has_value()) << why(moved);
  const std::string large = *moved;
  for (Account* a : people) {
    SCOPED_TRACE(a->device.phone);
    // The old chat is not removed. Its row stays and names the new chat in `moved_to`, and the
    // wait is for exactly that id.
    ASSERT_TRUE(
        wait_group(*a, chat, [&](const GroupInfo& i) { return i.moved_to == Text{large}; }));
    // Bob and carol have to receive the new group from alice's move. Three members there show that
    // carol, who was added later, was carried over too.
    if (a != &alice) {
      ASSERT_TRUE(wait_info(*a, large, [](const GroupV2Info& i) { return i.members.size() == 3; }));
    }
    // The call succeeds with an empty answer for a chat that is not listed, so both the call and
    // its value are checked.
    const auto listed = [&] {
      auto got = lib().call<fn::Messenger_listed_chat>(a->handle, large);
      return got && got->has_value();
    };
    EXPECT_TRUE(listed() || a->events->wait_for([&](const MessengerEvent&) { return listed(); }))
        << "the new chat is listed before anything is written in it";
    // Sent once this device knows of the move. Alice, who is still the old group's owner, is
    // refused like the others.
    auto late = lib().call<fn::Messenger_send_text>(a->handle, chat, std::string("still here?"),
                                                    std::optional<std::string>{});
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().error.value_or(MessengerError{}).message,
              "invalid argument: the group moved to a new chat");
  }
}

TEST_F(Groups, FirstGenerationRefusalsWriteNothing) {
  const std::string bob_id = bob.device.user_id;
  Names crowd;
  // With alice these 100 names would make 101 members, one more than a group takes.
  for (int i = 0; i < 100; ++i) crowd.push_back("user-" + std::to_string(i));
  // The shortest photo that is accepted below: four bytes with the usual JPEG start. Three of the
  // same bytes are refused.
  wire::Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0};
  wire::Bytes too_big(48 * 1024 + 1, 0xFF);
  // The other bytes are 0xFF already, so this one completes the JPEG start. Size is then the one
  // thing wrong with the photo: 49,153 bytes against a limit of 49,152.
  too_big[1] = 0xD8;
  struct Case {
    std::string name;
    Names members;
    std::optional<wire::Bytes> avatar;
    std::string message;
  };
  // Each row breaks a single rule and is otherwise acceptable: the name, then the photo's length,
  // size and first byte, then the number of members. The last row carries the good photo, so its
  // refusal comes from the crowd.
  const Case refused[] = {
      {" \t ", {bob_id}, std::nullopt, "invalid argument: name is empty"},
      {"A", {bob_id}, wire::Bytes{0xFF, 0xD8, 0xFF}, "invalid argument: avatar must be a JPEG of at most 48 KiB"},
      {"A", {bob_id}, too_big, "invalid argument: avatar must be a JPEG of at most 48 KiB"},
      {"A", {bob_id}, wire::Bytes{0x00, 0xD8, 0xFF, 0xE0}, "invalid argument: avatar must be a JPEG of at most 48 KiB"},
      {"A", crowd, jpeg, "invalid argument: too many members"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    auto made = lib().call<fn::Messenger_create_group>(alice.handle, c.name, c.members, c.avatar);
    ASSERT_FALSE(made.has_value());
    ASSERT_TRUE(made.error().error.has_value()) << made.error().panic;
    EXPECT_EQ(made.error().error->kind, MessengerErrorKind::invalid);
    EXPECT_EQ(made.error().error->message, c.message);
  }
  auto chats = lib().call<fn::Messenger_list_chats>(alice.handle);
  ASSERT_TRUE(chats.has_value()) << why(chats);
  EXPECT_TRUE(std::ranges::none_of(*chats, [](const ChatSummary& c) { return c.is_group; }));

  // 99 others and a photo of 4 bytes are accepted; a bad photo in an edit changes nothing.
  crowd.pop_back();
  // With one name taken off, 99 others and alice make exactly 100, the largest group allowed. The
  // names belong to no account of the test service and still count as members.
  auto made = lib().call<fn::Messenger_create_group>(alice.handle, std::string("Crowd"), crowd,
                                                     std::optional<wire::Bytes>{jpeg});
  ASSERT_TRUE(made.has_value()) << why(made);
  // This photo is long enough but starts with the wrong bytes. The new name in the same call is
  // fine, and the old one must still be there afterwards: an edit is taken as a whole or not at
  // all.
  auto bad = lib().call<fn::Messenger_update_group>(alice.handle, *made, Text{"New"},
                                                    std::optional<wire::Bytes>{wire::Bytes{1, 2, 3, 4}},
                                                    false, Text{}, std::optional<bool>{});
  ASSERT_FALSE(bad.has_value());
  auto info = lib().call<fn::Messenger_group_info>(alice.handle, *made);
  ASSERT_TRUE(info.has_value()) << why(info);
  EXPECT_EQ(info->name, "Crowd");
  EXPECT_EQ(info->members.size(), 100u);
  EXPECT_EQ(info->avatar, std::optional<wire::Bytes>{jpeg});

  // A full group takes nobody more; removing someone not listed changes nothing; the own
  // account leaves instead of removing itself.
  auto over = lib().call<fn::Messenger_add_group_members>(alice.handle, *made, Names{bob_id});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().error.value_or(MessengerError{}).message,
            "invalid argument: too many members");
  // Bob is not in this group, as the add above was refused. Removing him succeeds all the same, so
  // callers need not check the list first.
  EXPECT_TRUE(lib().call<fn::Messenger_remove_group_member>(alice.handle, *made, bob_id));
  auto self = lib().call<fn::Messenger_remove_group_member>(alice.handle, *made,
                                                            alice.device.user_id);
  ASSERT_FALSE(self.has_value());
  EXPECT_EQ(self.error().error.value_or(MessengerError{}).message,
            "invalid argument: use leave_group");
  info = lib().call<fn::Messenger_group_info>(alice.handle, *made);
  ASSERT_TRUE(info.has_value()) << why(info);
  EXPECT_EQ(info->members.size(), 100u);

  // Chats without a group row.
  for (const std::string& chat : {"g:" + std::string(32, '0'), bob_id, std::string()}) {
    SCOPED_TRACE(chat);
    // Unlike the v2 call, which answers an unknown chat with an empty value, the first-generation
    // info fails with not_found. The edits below fail with the same kind.
    auto i = lib().call<fn::Messenger_group_info>(alice.handle, chat);
    ASSERT_FALSE(i.has_value());
    ASSERT_TRUE(i.error().error.has_value()) << i.error().panic;
    EXPECT_EQ(i.error().error->kind, MessengerErrorKind::not_found);
    auto u = lib().call<fn::Messenger_update_group>(alice.handle, chat, Text{"x"},
                                                    std::optional<wire::Bytes>{}, false, Text{},
                                                    std::optional<bool>{});
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().error.value_or(MessengerError{}).kind, MessengerErrorKind::not_found);
    auto add = lib().call<fn::Messenger_add_group_members>(alice.handle, chat, Names{bob_id});
    ASSERT_FALSE(add.has_value());
    EXPECT_EQ(add.error().error.value_or(MessengerError{}).kind, MessengerErrorKind::not_found);
    auto gone = lib().call<fn::Messenger_leave_group>(alice.handle, chat);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().error.value_or(MessengerError{}).kind, MessengerErrorKind::not_found);
    auto a = lib().call<fn::Messenger_set_group_admin>(alice.handle, chat, bob_id, true);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().error.value_or(MessengerError{}).kind, MessengerErrorKind::not_found);
  }
  // A user who is not in the group.
  auto stranger = lib().call<fn::Messenger_set_group_admin>(alice.handle, *made, bob_id, true);
  // Here the group exists and the user is what does not fit, so the answer is an invalid argument
  // and not the not_found of the loop above.
  ASSERT_FALSE(stranger.has_value());
  EXPECT_EQ(stranger.error().error.value_or(MessengerError{}).message,
            "invalid argument: not a member");
}

TEST_F(Groups, AClosedMessengerAnswersClosedToEveryGroupCall) {
  // Closed but not released: the handle stays valid for the calls below, which is what lets them
  // answer at all. TearDown releases it.
  ASSERT_TRUE(lib().call<fn::Messenger_close>(alice.handle).has_value());
  const std::string chat = "g:" + std::string(32, 'a');
  std::vector<std::optional<MessengerError>> errors;
  // Takes any result type, since the calls below return different things. A call that succeeds is
  // recorded as a failure and stored without an error, so the loop further down stops on it.
  auto keep = [&](const auto& r) {
    EXPECT_FALSE(r.has_value());
    errors.push_back(r ? std::nullopt : r.error().error);
  };
  keep(lib().call<fn::Messenger_create_group_v2>(alice.handle, std::string("A"), false, Names{},
                                                 false, std::optional<wire::Bytes>{}));
  keep(lib().call<fn::Messenger_update_group>(alice.handle, chat, Text{"x"},
                                              std::optional<wire::Bytes>{}, false, Text{},
                                              std::optional<bool>{}));
  keep(lib().call<fn::Messenger_group_v2_info>(alice.handle, chat));
  keep(lib().call<fn::Messenger_is_group_v2>(alice.handle, chat));
  keep(lib().call<fn::Messenger_group_v2_rename>(alice.handle, chat, std::string("x")));
  keep(lib().call<fn::Messenger_group_v2_set_mode>(alice.handle, chat, true));
  keep(lib().call<fn::Messenger_group_v2_consent>(alice.handle, chat, true));
  keep(lib().call<fn::Messenger_group_v2_mark_seen>(alice.handle, chat, std::string("p")));
  keep(lib().call<fn::Messenger_group_v2_comments>(alice.handle, chat, std::string("p"), Text{},
                                                   20u));
  keep(lib().call<fn::Messenger_group_invite_link>(alice.handle, chat, true));
  // This text is no invite link, yet the answer must be "closed": the join looks at the state of
  // the messenger before it looks at the link.
  keep(lib().call<fn::Messenger_join_by_invite>(alice.handle, std::string("x")));
  keep(lib().call<fn::Messenger_create_group>(alice.handle, std::string("A"), Names{},
                                              std::optional<wire::Bytes>{}));
  keep(lib().call<fn::Messenger_group_info>(alice.handle, chat));
  keep(lib().call<fn::Messenger_leave_group>(alice.handle, chat));
  // A blank text is refused as empty on an open messenger. Here the closed state comes first, the
  // other way round from the blank group names at the end of this test.
  keep(lib().call<fn::Messenger_send_group_v2>(alice.handle, chat, std::string(" "), Text{}, Text{},
                                               Names{}));
  keep(lib().call<fn::Messenger_set_group_admin>(alice.handle, chat, std::string("u"), true));
  for (const auto& e : errors) {
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, MessengerErrorKind::closed);
    EXPECT_EQ(e->message, "messenger is closed");
  }
  // Bad arguments are refused as such, closed or not.
  auto unnamed = lib().call<fn::Messenger_create_group_v2>(alice.handle, std::string(" "), false,
                                                           Names{}, false,
                                                           std::optional<wire::Bytes>{});
  ASSERT_FALSE(unnamed.has_value());
  EXPECT_EQ(unnamed.error().error.value_or(MessengerError{}).message,
            "invalid argument: name is empty");
  auto blank = lib().call<fn::Messenger_update_group>(alice.handle, chat, Text{"  "},
                                                      std::optional<wire::Bytes>{}, false, Text{},
                                                      std::optional<bool>{});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().error.value_or(MessengerError{}).message,
            "invalid argument: name is empty");
}

// The card behind an invite link follows the group's photo, whoever of its admins changes it:
// the owner's device posts it again after its own change and after another admin's.
TEST_F(Groups, AnInvitesPreviewShowsThePhotoTheGroupHasNow) {
  const std::string bob_id = bob.device.user_id;
  // Makes 600 bytes that start like a JPEG and are filled with one value from the fourth byte on.
  // Photos made with 1, 2 and 3 share their start and size and differ in content alone, so a stale
  // one is told apart.
  auto photo = [](std::uint8_t fill) {
    wire::Bytes jpeg(600, fill);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    jpeg[2] = 0xFF;
    return jpeg;
  };
  using Photo = std::optional<wire::Bytes>;
  auto made = lib().call<fn::Messenger_create_group>(alice.handle, std::string("Crag"),
                                                     Names{bob_id}, Photo{photo(1)});
  ASSERT_TRUE(made.has_value()) << why(made);
  const std::string chat = *made;
  auto link = lib().call<fn::Messenger_group_invite_link>(alice.handle, chat, false);
  ASSERT_TRUE(link.has_value()) << why(link);
  // Asks as carol, who is not in the group, so the photo has to come with the invite and not from
  // a group state on her device. A failed preview is recorded and gives no photo.
  auto seen = [&] {
    auto preview = lib().call<fn::Messenger_preview_invite>(carol.handle, *link);
    EXPECT_TRUE(preview.has_value()) << why(preview);
    return preview ? preview->avatar : Photo{};
  };
  // Checked right after the link was made, without a wait: the card with the first photo must be
  // in place once the link is handed out.
  EXPECT_EQ(seen(), Photo{photo(1)});

  // The second photo is not looked at on its own. It lies between the other two, so the card has
  // to move past alice's change to bob's.
  ASSERT_TRUE(lib().call<fn::Messenger_update_group>(alice.handle, chat, Text{}, Photo{photo(2)},
                                                     false, Text{}, std::optional<bool>{}));
  ASSERT_TRUE(lib().call<fn::Messenger_set_group_admin>(alice.handle, chat, bob_id, true));
  // Bob may change the photo once his device knows that he is an admin. The state that says so was
  // also made after alice's second photo, so his edit builds on it.
  ASSERT_TRUE(
      wait_group(bob, chat, [](const GroupInfo& i) { return i.my_role == GroupRole::admin; }));
  ASSERT_TRUE(lib().call<fn::Messenger_update_group>(bob.handle, chat, Text{}, Photo{photo(3)},
                                                     false, Text{}, std::optional<bool>{}));
  // Alice's device must have bob's photo before it is closed, because it is the one that posts the
  // card for his change.
  ASSERT_TRUE(
      wait_group(alice, chat, [&](const GroupInfo& i) { return i.avatar == Photo{photo(3)}; }));
  // The owner's card posts end with its messenger.
  ASSERT_NO_FATAL_FAILURE(close_and_wait(alice));
  // Alice is offline now, so the preview shows what her device left on the service.
  EXPECT_EQ(seen(), Photo{photo(3)});
}

}  // namespace
}  // namespace orlind::ffi::e2e
