// Groups end to end on the real core and the test service, with three app instances:
// the first makes a group with the other two on the new-group page and moves it to a
// large group from the info page, where the three talk; it mentions the third through
// the picker, whose app (out of focus) raises a notification for that message; it turns
// topics on and adds one, in which the second writes from the topic page; and it makes a
// channel with a post that the second comments on from the comments sheet, while the
// third only reads. The other instances are this program run again as children
// (app_instance.h).

#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <vector>

#include "app_instance.h"
#include "data/messaging/chat_state.h"
#include "data/notifications/desktop_notifications_holder.h"
#include "features/groups/groups_v2_providers.h"
#include "features/groups/thread_pages.h"
#include "shell/desktop_notifications.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

// One app's turn may span several screens of another's, each bounded on its own.
constexpr std::chrono::seconds kTurn(600);
constexpr char kBobVariable[] = "ORLIND_E2E_GROUP_BOB";
constexpr char kCarolVariable[] = "ORLIND_E2E_GROUP_CAROL";
const QString kAlice = QStringLiteral("+15550007501");
const QString kBob = QStringLiteral("+15550007502");
const QString kCarol = QStringLiteral("+15550007503");
const QString kHello = QStringLiteral("Hello, climbers");
const QString kAnswer = QStringLiteral("Hi from the second app");
const QString kMentionTail = QStringLiteral("bring the rope");
const QString kTopicText = QStringLiteral("Who has a spare harness?");
const QString kPost = QStringLiteral("Trail report: the north ridge is dry");
const QString kComment = QStringLiteral("Thanks, going Saturday");

// The desktop's notification sink, recording what the app posts.
class RecordingNotifier final : public DesktopNotifier {
 public:
  struct Post {
    QString title, body;
    std::optional<QString> messageId;
  };
  void show(const QString& body, std::function<void()>, const QString& title,
            std::optional<QString> messageId) override {
    posts.push_back({title, body, std::move(messageId)});
  }
  void remove(const QString&) override {}
  std::vector<Post> posts;
};

// An app instance with the group steps the test drives on its screens.
class GroupApp : public testing::ChatApp {
 public:
  explicit GroupApp(const QString& serverUrl) : ChatApp(serverUrl) {
    prepareScope = [](ProviderScope& s) {
      s.overrideWith<DesktopNotifier>(desktopNotifierProvider, [](ProviderScope&) {
        return std::make_unique<RecordingNotifier>();
      });
    };
  }
  RecordingNotifier& notifier() {
    return static_cast<RecordingNotifier&>(scope().read(desktopNotifierProvider));
  }

  // Whether the control `name` shows and can be used, within the usual bound.
  bool enables(const QString& name) {
    return QmlHarness::waitFor(
        [&] {
          QQuickItem* i = harness().find(name);
          return i && i->isVisible() && i->isEnabled();
        },
        60s);
  }
  // The first shown item whose name starts with `prefix`, other than the names in `besides`.
  QString shownWithPrefix(const QString& prefix, const QStringList& besides = {}) {
    QString found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (!found.isEmpty() || !i->isVisible()) return;
      const QString name = i->objectName();
      if (name.startsWith(prefix) && !besides.contains(name) && i->width() > 0) found = name;
      for (QQuickItem* c : i->childItems()) walk(c);
    };
    QmlHarness::waitFor(
        [&] {
          walk(harness().window()->contentItem());
          return !found.isEmpty();
        },
        60s);
    return found;
  }
  // The message this instance stored whose text ends with `tail`, once it is there.
  std::optional<ChatMessage> messageEndingWith(const QString& tail, bool outgoing) {
    std::optional<ChatMessage> found;
    QmlHarness::waitFor(
        [&] {
          for (const ChatMessage& m : added)
            if (m.text.endsWith(tail) && m.outgoing == outgoing) found = m;
          return found.has_value();
        },
        60s);
    return found;
  }
  // The chat id of the page the router shows, once it is a chat other than `besides`.
  QString openedChat(const QString& besides) {
    QString id;
    QmlHarness::waitFor(
        [&] {
          const QString at = where();
          if (!at.startsWith("/chats/") || at.mid(7).contains('/')) return false;
          id = QUrl::fromPercentEncoding(at.mid(7).toUtf8());
          return id != besides && id != "new";
        },
        60s);
    return id;
  }
  // Whether the groups-v2 info of the chat has come in and satisfies `holds`.
  bool v2Info(const QString& chatId, const std::function<bool(const GroupV2Info&)>& holds = {}) {
    auto& infos = scope().read(groupV2InfoProvider);
    return QmlHarness::waitFor(
        [&] {
          const auto& i = infos.info(chatId);
          return i && (!holds || holds(*i));
        },
        60s);
  }
  // In the open group's composer: "@", the member picked from the picker, then `tail`, sent.
  void mentionAndSend(const QString& userId, const QString& tail) {
    type("composer", "@");
    click("mention-" + userId);
    ASSERT_TRUE(gone("mention-picker"));
    harness().typeText(tail);
    click("send");
  }
  // The id of the message this instance stored whose text ends with `tail`, or empty.
  QString idEndingWith(const QString& tail, bool outgoing) {
    const auto m = messageEndingWith(tail, outgoing);
    return m ? m->id : QString();
  }
  // On the new-group page: the members, the kind when given, the name; answers the new chat.
  QString createGroup(const QStringList& members, const QString& name, bool channel) {
    go("/chats/new/group");
    if (!shows("new-group-page")) return {};
    // The kind choice shows once the service is known to keep large groups.
    if (channel) click("group-kind-channel");
    for (const QString& m : members) click("group-pick-" + m);
    for (const QString& m : members)
      if (!shows("group-chip-" + m)) return {};
    EXPECT_TRUE(
        harness().saveCheckedPng(channel ? "groups_e2e_new_channel" : "groups_e2e_new_group",
                                 {"group-chip-" + members.front(), "group-next"}));
    click("group-next");
    type("group-name", name);
    if (!enables("group-create")) return {};
    click("group-create");
    return openedChat({});
  }
};

// Both children open the same way: a group app registered as a peer of the parent, whose
// user id comes back in `parent`.
void openChild(GroupApp& app, const QString& phone, QString& parent) {
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  parent = testing::registerAsPeerApp(app, phone);
  ASSERT_FALSE(parent.isEmpty());
}

// The parent's line `word <argument>`; empty when another line came.
QString expectLine(const QString& word) {
  const auto line = fromParent();
  EXPECT_TRUE(line && line->startsWith(word + " ")) << line.value_or("no line").toStdString();
  return line && line->startsWith(word + " ") ? line->mid(word.size() + 1) : QString();
}

// The group the parent names, once its info is here; then the parent's first message in it,
// with the group open. Answers the group and that message's id.
std::pair<QString, QString> openGroupChat(GroupApp& app) {
  const QString group = expectLine("group");
  if (group.isEmpty() || !app.v2Info(group)) return {};
  tellParent("ready");
  app.openChat(chatRoute(group).mid(7));
  if (::testing::Test::HasFatalFailure()) return {};
  return {group, app.idEndingWith(kHello, false)};
}

// The channel the parent names, opened once its post is out: a subscriber reads, with the
// mute bar in place of the composer. Answers the name of the post's footer, or empty.
QString openChannel(GroupApp& app) {
  const QString channel = expectLine("channel");
  if (channel.isEmpty() || !app.v2Info(channel)) return {};
  tellParent("ready");
  if (fromParent() != QString("posted")) return {};
  app.go(chatRoute(channel));
  if (!app.shows("channel-mute-bar")) return {};
  return app.shownWithPrefix("post-footer-");
}

// The second app: answers in the group, writes in the topic and comments on the post.
TEST(GroupsEndToEndMembers, SecondAppAnswersWritesInATopicAndComments) {
  if (qEnvironmentVariableIsEmpty(kBobVariable)) GTEST_SKIP() << "run by GroupsEndToEnd";
  GroupApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  QString parent;
  ASSERT_NO_FATAL_FAILURE(openChild(app, kBob, parent));

  const auto [large, hello] = openGroupChat(app);
  ASSERT_FALSE(hello.isEmpty());
  ASSERT_TRUE(app.shows("bubble-" + hello));
  ASSERT_NO_FATAL_FAILURE(app.mentionAndSend(parent, kAnswer));
  const QString mine = app.idEndingWith(kAnswer, true);
  ASSERT_FALSE(mine.isEmpty());
  ASSERT_TRUE(app.shows("bubble-" + mine));
  EXPECT_TRUE(app.harness().saveCheckedPng("groups_e2e_group_second_app",
                                           {"bubble-" + hello, "bubble-" + mine}));
  tellParent("answered");

  ASSERT_EQ(fromParent(), QString("mention"));
  tellParent("ready");
  ASSERT_TRUE(app.messageEndingWith(kMentionTail, false)) << "the mention reached every member";
  tellParent("mentioned");

  // Topics: the list stands in place of the messages; the new topic's page takes a message.
  const QString topic = expectLine("topic");
  ASSERT_TRUE(app.v2Info(large, [&](const GroupV2Info& i) {
    return i.switches.topicsOn &&
           std::ranges::any_of(i.topics, [&](const GroupTopic& t) { return t.id == topic; });
  }));
  app.go("/chats");
  ASSERT_TRUE(app.at("/chats"));
  app.go(chatRoute(large));
  ASSERT_TRUE(app.shows("topics-list"));
  ASSERT_TRUE(app.shows("topic-" + topic));
  EXPECT_TRUE(
      app.harness().saveCheckedPng("groups_e2e_topic_list", {"topic-general", "topic-" + topic}));
  // With a profile name, the core names one's own messages too: the page still leaves them unnamed.
  std::optional<Done> named;
  app.scope()
      .read(messagingRepositoryProvider)
      .repository()
      .profile()
      .setMyProfile(Profile{.name = QString("Bob"), .avatar = std::nullopt},
                    [&](Done r) { named = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return named.has_value(); }) && *named);
  app.click("topic-" + topic);
  ASSERT_TRUE(app.shows("topic-page"));
  ASSERT_TRUE(app.shows("topic-composer"));
  app.type("topic-composer", kTopicText);
  ASSERT_TRUE(app.enables("topic-send"));
  app.click("topic-send");
  const QString inTopic = app.shownWithPrefix("topic-msg-");
  ASSERT_FALSE(inTopic.isEmpty()) << "the topic's feed shows what was sent";
  const QString sent = inTopic.mid(QString("topic-msg-").size());
  EXPECT_EQ(app.harness().find("sender-" + sent), nullptr) << "one's own bubble goes unnamed";
  EXPECT_TRUE(app.harness().saveCheckedPng("groups_e2e_topic_page", {"topic-title", inTopic}));
  // A file sent with the topic lands in the topic's feed, not the group's own.
  QTemporaryDir files;
  const QString rack = files.filePath("rack.txt");
  {
    QFile f(rack);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("two sets of cams");
  }
  OutgoingMedia file;
  file.kind = AttachmentKind::File;
  file.mimeType = "text/plain";
  file.variants = {{MediaQuality::Original, rack}};
  file.fileName = "rack.txt";
  std::optional<MessagingResult<ChatMessage>> filed;
  app.scope()
      .read(messagingRepositoryProvider)
      .repository()
      .media()
      .sendMedia(large, file, std::nullopt, SendQuality::Original, std::nullopt, std::nullopt,
                 SendOptions{.topicId = topic}, [&](MessagingResult<ChatMessage> r) { filed = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return filed.has_value(); }));
  ASSERT_TRUE(*filed) << filed->error().message.toStdString();
  ASSERT_TRUE(app.shows("topic-msg-" + (*filed)->id)) << "the topic's page shows the file";
  tellParent("topic sent " + (*filed)->id);

  // The channel: a member reads and comments, and has no composer.
  const QString footer = openChannel(app);
  ASSERT_FALSE(footer.isEmpty());
  const QString post = footer.mid(QString("post-footer-").size());
  app.click("post-comments-" + post);
  ASSERT_TRUE(app.shows("comments-sheet"));
  ASSERT_TRUE(app.shows("comments-empty"));
  app.type("comment-field", kComment);
  ASSERT_TRUE(app.enables("comment-send"));
  app.click("comment-send");
  const QString comment = app.shownWithPrefix("comment-", {"comment-field", "comment-send"});
  ASSERT_FALSE(comment.isEmpty()) << "the sheet's feed shows the comment";
  EXPECT_TRUE(app.settles("comments-sheet") && app.settles(comment));
  EXPECT_TRUE(
      app.harness().saveCheckedPng("groups_e2e_comments_second_app", {"comments-sheet", comment}));
  tellParent("commented");
  ASSERT_EQ(fromParent(), QString("bye"));
}

// The third app: reads the group, is mentioned while out of focus, and reads the channel.
TEST(GroupsEndToEndMembers, ThirdAppReadsAndIsNotifiedOfItsMention) {
  if (qEnvironmentVariableIsEmpty(kCarolVariable)) GTEST_SKIP() << "run by GroupsEndToEnd";
  GroupApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  QString parent;
  ASSERT_NO_FATAL_FAILURE(openChild(app, kCarol, parent));

  const auto [large, hello] = openGroupChat(app);
  const QString answer = app.idEndingWith(kAnswer, false);
  ASSERT_FALSE(hello.isEmpty());
  ASSERT_FALSE(answer.isEmpty()) << "the second app's answer reached the third";
  ASSERT_TRUE(app.shows("bubble-" + hello));
  ASSERT_TRUE(app.shows("bubble-" + answer));
  EXPECT_TRUE(app.harness().saveCheckedPng("groups_e2e_group_third_app",
                                           {"bubble-" + hello, "bubble-" + answer}));
  tellParent("read");

  // Out of focus, on the chat list: the mention becomes a desktop notification of the group.
  ASSERT_EQ(fromParent(), QString("mention"));
  app.go("/chats");
  ASSERT_TRUE(app.at("/chats"));
  // The notification is titled as the chat list names the chat, so the list has it first.
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return app.scope().read(chatListProvider).find(large) != nullptr; }, 60s));
  app.scope().read(windowFocusProvider).setFocused(false);
  tellParent("ready");
  const auto mention = app.messageEndingWith(kMentionTail, false);
  ASSERT_TRUE(mention);
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        return std::ranges::any_of(app.notifier().posts,
                                   [&](const auto& p) { return p.messageId == mention->id; });
      },
      60s))
      << "no notification for the mention";
  const auto& note = *std::ranges::find_if(
      app.notifier().posts, [&](const auto& p) { return p.messageId == mention->id; });
  EXPECT_EQ(note.body, mention->text);
  EXPECT_TRUE(note.body.startsWith("@")) << note.body.toStdString();
  const ChatSummary* summary = app.scope().read(chatListProvider).find(large);
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(note.title, chatDisplayTitle(*summary));
  tellParent("notified");

  // The channel reads without a composer.
  app.scope().read(windowFocusProvider).setFocused(true);
  const QString footer = openChannel(app);
  ASSERT_FALSE(footer.isEmpty());
  EXPECT_TRUE(
      app.harness().saveCheckedPng("groups_e2e_channel_third_app", {footer, "channel-mute-bar"}));
  tellParent("read");
  ASSERT_EQ(fromParent(), QString("bye"));
}

class GroupsEndToEnd : public testing::AppsTest {
 protected:
  GroupsEndToEnd()
      : AppsTest({{kBobVariable, "GroupsEndToEndMembers.SecondApp*"},
                  {kCarolVariable, "GroupsEndToEndMembers.ThirdApp*"}},
                 {kAlice, kBob, kCarol}) {}
  testing::ChildApp& bob() { return *_children[0]; }
  testing::ChildApp& carol() { return *_children[1]; }
  void toBoth(const QString& line) {
    bob().send(line);
    carol().send(line);
  }
};

TEST_F(GroupsEndToEnd, AGroupATopicAMentionAndAChannelAcrossThreeApps) {
  const auto b = childRegisters(bob(), kBob);
  ASSERT_TRUE(b);
  const auto c = childRegisters(carol(), kCarol);
  ASSERT_TRUE(c);
  GroupApp app(_service.value("http"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(registerAndIntroduce(app, kAlice, {*b, *c}));
  // Both are known by number, so the member picker offers them.
  ASSERT_EQ(app.lookUp(kBob), b->userId);
  ASSERT_EQ(app.lookUp(kCarol), c->userId);

  // A group of the three on the new-group page, moved to a large group from its info page;
  // the large group opens in its place, and the three talk in it.
  const QString group = app.createGroup({b->userId, c->userId}, "Climbers", false);
  ASSERT_FALSE(group.isEmpty());
  app.go(chatRoute(group) + "/info");
  ASSERT_TRUE(app.shows("group-member-" + c->userId));
  EXPECT_TRUE(app.harness().saveCheckedPng("groups_e2e_info_page",
                                           {"group-info-name", "group-member-" + b->userId}));
  ASSERT_NO_FATAL_FAILURE(app.clickInList("group-info-list", "group-upgrade"));
  app.click("gv2-confirm");
  const QString large = app.openedChat(group);
  ASSERT_FALSE(large.isEmpty());
  ASSERT_TRUE(
      app.v2Info(large, [](const GroupV2Info& i) { return i.amAdmin && i.memberCount == 3; }));
  toBoth("group " + large);
  ASSERT_EQ(bob().next(kTurn), QString("ready"));
  ASSERT_EQ(carol().next(kTurn), QString("ready"));
  ASSERT_TRUE(app.shows("composer"));
  ASSERT_NO_FATAL_FAILURE(app.mentionAndSend(b->userId, kHello));
  const QString hello = app.idEndingWith(kHello, true);
  ASSERT_FALSE(hello.isEmpty());
  ASSERT_EQ(bob().next(kTurn), QString("answered"));
  ASSERT_EQ(carol().next(kTurn), QString("read"));
  const QString answer = app.idEndingWith(kAnswer, false);
  ASSERT_FALSE(answer.isEmpty());
  ASSERT_TRUE(app.shows("bubble-" + answer));
  EXPECT_TRUE(app.harness().saveCheckedPng("groups_e2e_group_first_app",
                                           {"bubble-" + hello, "bubble-" + answer}));
  toBoth("mention");
  ASSERT_EQ(bob().next(kTurn), QString("ready"));
  ASSERT_EQ(carol().next(kTurn), QString("ready"));

  // "@" offers both members; the third is picked and the post goes to everyone.
  ASSERT_TRUE(app.shows("composer"));
  app.type("composer", "@");
  ASSERT_TRUE(app.shows("mention-" + c->userId));
  EXPECT_TRUE(app.visible("mention-" + b->userId));
  EXPECT_FALSE(app.visible("mention-" + app.account().userId)) << "nobody mentions themselves";
  EXPECT_TRUE(app.harness().saveCheckedPng("groups_e2e_mention_picker",
                                           {"mention-picker", "mention-" + c->userId}));
  app.click("mention-" + c->userId);
  ASSERT_TRUE(app.gone("mention-picker"));
  app.harness().typeText(kMentionTail);
  app.harness().pressKey(Qt::Key_Return);
  const auto mention = app.messageEndingWith(kMentionTail, true);
  ASSERT_TRUE(mention);
  EXPECT_TRUE(mention->text.startsWith("@")) << mention->text.toStdString();
  ASSERT_EQ(bob().next(kTurn), QString("mentioned"));
  ASSERT_EQ(carol().next(kTurn), QString("notified"));

  // Topics on from the settings section, one added in the topic editor.
  app.go(chatRoute(large) + "/info");
  ASSERT_NO_FATAL_FAILURE(app.clickInList("group-info-list", "gv2-topics"));
  ASSERT_TRUE(app.v2Info(large, [](const GroupV2Info& i) { return i.switches.topicsOn; }));
  ASSERT_NO_FATAL_FAILURE(app.clickInList("group-info-list", "gv2-edit-topics"));
  ASSERT_TRUE(app.shows("topic-editor-list"));
  app.click("topic-add");
  app.type("topic-name", "Gear");
  app.click("topic-save");
  ASSERT_TRUE(app.gone("topic-dialog"));
  app.click("topics-save");
  ASSERT_TRUE(app.v2Info(large, [](const GroupV2Info& i) {
    return i.topics.size() == 2 && i.topics[1].title == "Gear";
  }));
  const QString topic = app.scope().read(groupV2InfoProvider).info(large)->topics[1].id;
  ASSERT_EQ(topic.size(), 32);
  bob().send("topic " + topic);
  const QString sent = bob().next(kTurn).value_or(QString());
  ASSERT_TRUE(sent.startsWith("topic sent ")) << sent.toStdString();
  const QString filed = sent.mid(QString("topic sent ").size());
  app.go(chatRoute(large));
  ASSERT_TRUE(app.shows("topic-" + topic));
  app.go(topicLocation(large, topic));
  const QString inTopic = app.shownWithPrefix("topic-msg-");
  ASSERT_FALSE(inTopic.isEmpty()) << "the second app's message in the topic";
  EXPECT_TRUE(app.shows("topic-msg-" + filed)) << "the second app's file in the topic";
  EXPECT_TRUE(
      app.harness().saveCheckedPng("groups_e2e_topic_page_first_app", {"topic-title", inTopic}));

  // A channel with both as subscribers: a post, commented on by the second app.
  const QString channel = app.createGroup({b->userId, c->userId}, "Trail news", true);
  ASSERT_FALSE(channel.isEmpty());
  ASSERT_TRUE(app.v2Info(
      channel, [](const GroupV2Info& i) { return i.switches.mode == GroupMode::Channel; }));
  toBoth("channel " + channel);
  ASSERT_EQ(bob().next(kTurn), QString("ready"));
  ASSERT_EQ(carol().next(kTurn), QString("ready"));
  // The admin has the composer, but a post without a mention takes the messaging
  // repository's way, which the core refuses for every group chat; the post goes out
  // through the groups-v2 client instead.
  ASSERT_TRUE(app.shows("composer")) << "the admin posts";
  std::optional<MessagingResult<ChatMessage>> posted;
  app.scope()
      .read(groupsV2Provider)
      .client()
      .sendText(channel, kPost, {}, [&](MessagingResult<ChatMessage> r) { posted = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return posted.has_value(); }, 60s));
  ASSERT_TRUE(posted->has_value()) << posted->error().message.toStdString();
  const QString post = (*posted)->id;
  ASSERT_FALSE(post.isEmpty());
  ASSERT_TRUE(app.shows("post-footer-" + post));
  toBoth("posted");
  ASSERT_EQ(bob().next(kTurn), QString("commented"));
  ASSERT_EQ(carol().next(kTurn), QString("read"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        QQuickItem* t = app.harness().find("post-comments-text-" + post);
        return t && t->property("text").toString() == "1 comment";
      },
      60s))
      << "the footer counts the comment";
  EXPECT_TRUE(app.harness().saveCheckedPng("groups_e2e_channel_post",
                                           {"post-footer-" + post, "post-comments-" + post}));
  app.click("post-comments-" + post);
  ASSERT_TRUE(app.shows("comments-sheet"));
  const QString comment = app.shownWithPrefix("comment-", {"comment-field", "comment-send"});
  ASSERT_FALSE(comment.isEmpty());
  EXPECT_TRUE(app.settles("comments-sheet") && app.settles(comment));
  EXPECT_TRUE(
      app.harness().saveCheckedPng("groups_e2e_comments_sheet", {"comments-sheet", comment}));

  toBoth("bye");
  expectChildPassed(bob(), "the second app's own checks");
  expectChildPassed(carol(), "the third app's own checks");
}
#endif

}  // namespace
}  // namespace orlind::app
