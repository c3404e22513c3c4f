// The thread screens of groups v2 on the demo: the topic list in place of a
// group's messages, a topic's page with its bars and composer, a channel's
// posts with their footer, and the comments sheet; what each shows, sends
// once and says on failure, with their pictures in light and dark.

#include <gtest/gtest.h>

#include <algorithm>

#include "data/groups/group_providers.h"
#include "features/chats/chat_page_controller.h"
#include "features/chats/message_list_model.h"
#include "features/chat_list/new_chat_controller.h"
#include "features/groups/group_pages.h"
#include "features/groups/groups_v2_providers.h"
#include "features/groups/thread_feeds.h"
#include "features/groups/thread_pages.h"
#include "group_root_view.h"

namespace orlind::app {
namespace {

using testing::drain;

const QString kGear = "0123456789abcdef0123456789abcdef";
const QString kTrips = "fedcba9876543210fedcba9876543210";
const QString kAnna = testing::kAnnaId;
const QString kBob = "u491512345678";
const QString kHeart = QString::fromUcs4(U"\u2764\uFE0F");
const QString kThumbs = QString::fromUcs4(U"\U0001F44D");

class ThreadScreens : public testing::GroupRootView<FakeMessagingRepository> {
 protected:
  ThreadServices& services() { return _scope.read(threadServicesProvider); }
  QString me() { return services().page.myId.value().value_or("u-me"); }
  // A demo group with Anna and Bob, and its groups-v2 record as given.
  QString group(GroupV2Info info) {
    info.chatId = groupWith({kAnna, kBob});
    if (info.chatId.isEmpty()) return {};
    info.memberCount = 3;
    groupsV2().seed(info, {me(), kAnna, kBob});
    step();
    return info.chatId;
  }
  static GroupV2Info withTopics(bool admin) {
    GroupV2Info info;
    info.switches.topicsOn = true;
    info.amAdmin = admin;
    info.topics = {GroupTopic{},
                   GroupTopic{.id = kGear,
                              .title = "Gear",
                              .emoji = QString::fromUcs4(U"\U0001F9D7"),
                              .locked = true,
                              .lastText = QString("Who has a spare rope?")},
                   GroupTopic{.id = kTrips, .title = "Trips", .closed = true}};
    return info;
  }
  static GroupV2Info channel(bool commentsOn = true) {
    GroupV2Info info;
    info.switches.mode = GroupMode::Channel;
    info.switches.signPosts = true;
    info.switches.viewsOn = true;
    info.switches.commentsOn = commentsOn;
    return info;
  }
  ChatMessage from(const QString& chatId, const QString& id, const QString& sender,
                   const QString& name, const QString& text, int minute) {
    ChatMessage m;
    m.id = id;
    m.chatId = chatId;
    m.text = text;
    m.sentAt = _clock->now().addSecs(60 * minute);
    m.status = MessageStatus::Delivered;
    m.senderId = sender;
    m.senderName = name;
    return m;
  }
  ChatPageController* chatPage() {
    QQuickItem* page = shown("chat-page");
    return page ? page->findChild<ChatPageController*>() : nullptr;
  }
  // What the conversation's list says of one message.
  QVariant rowOf(const QString& id, MessageListModel::Role role) {
    ChatPageController* page = chatPage();
    QAbstractItemModel* model = page ? &page->list() : nullptr;
    if (!model) return {};
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex i = model->index(row, 0);
      if (i.data(MessageListModel::IdRole).toString() == id) return i.data(role);
    }
    return {};
  }
  std::optional<QString> myReaction(const QString& chatId, const QString& postId) {
    const auto& c = services().counters.value(chatId, postId);
    return c ? c->mine : std::nullopt;
  }
  // Waits until the shown item stops moving (sheets slide in).
  void settle(const QString& name) {
    QPointF last(-1, -1);
    int still = 0;
    EXPECT_TRUE(QmlHarness::waitFor([&] {
      QQuickItem* i = shown(name);
      const QPointF at = i ? i->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
      still = i && at == last ? still + 1 : 0;
      last = at;
      return still >= 5;
    })) << name.toStdString();
  }
  // The bubbles' colours blend after the theme's; waits until every shown one took the theme.
  static void bubblesIn(QQuickItem* item, std::vector<QQuickItem*>& out) {
    if (!item->isVisible()) return;
    if (item->objectName().startsWith("bubble-")) out.push_back(item);
    for (QQuickItem* child : item->childItems()) bubblesIn(child, out);
  }
  void bubblesTake(const QString& mode) {
    EXPECT_TRUE(QmlHarness::waitFor([&] {
      std::vector<QQuickItem*> bubbles;
      bubblesIn(_harness->window()->contentItem(), bubbles);
      return std::ranges::all_of(bubbles, [&](QQuickItem* b) {
        const int l = b->property("fill").value<QColor>().lightness();
        return mode == "dark" ? l < 100 : l > 150;
      });
    })) << mode.toStdString();
  }
  void pictures(const QString& name, const QStringList& mustShow) {
    for (const char* mode : {"light", "dark"}) {
      useTheme(mode);
      bubblesTake(mode);
      EXPECT_TRUE(_harness->saveCheckedPng(name + "_" + mode, mustShow))
          << name.toStdString() << mode;
    }
  }
};

TEST_F(ThreadScreens, TheTopicListStandsInPlaceOfTheMessagesAndOpensATopicPage) {
  const QString id = group(withTopics(false));
  ASSERT_FALSE(id.isEmpty());
  load(chatRoute(id));
  ASSERT_TRUE(showing("topics-list"));
  EXPECT_EQ(textOf("topic-title-general"), "General");
  EXPECT_EQ(textOf("topic-title-" + kGear), "Gear");
  EXPECT_EQ(textOf("topic-last-" + kGear), "Who has a spare rope?");
  EXPECT_FALSE(shown("topic-last-general"));
  // the marks: the lock by the raw id, so General (not locked) has none
  EXPECT_TRUE(shown("topic-lock-" + kGear));
  EXPECT_FALSE(shown("topic-lock-"));
  EXPECT_TRUE(shown("topic-closed-" + kTrips));
  pictures("group_topics_list", {"topics-list", "topic-general", "topic-" + kGear});

  // A reader opens the locked topic: no composer, the locked bar.
  clickWhenStill("topic-" + kGear);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == topicLocation(id, kGear); }))
      << location().toStdString();
  ASSERT_TRUE(showing("topic-page"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("topic-title") == "Gear"; }));
  EXPECT_TRUE(showing("topic-locked-bar"));
  EXPECT_FALSE(shown("topic-composer"));
  EXPECT_TRUE(shown("topic-empty"));
  // Back always leads to the group's conversation.
  clickWhenStill("topic-back");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == chatRoute(id); }))
      << location().toStdString();

  // Topics turned off: the messages are back.
  GroupV2Info off = withTopics(false);
  off.chatId = id;
  off.switches.topicsOn = false;
  off.topics.clear();
  groupsV2().seed(off, {me(), kAnna, kBob});
  ASSERT_TRUE(gone("topics-list"));
  EXPECT_TRUE(showing("messages") || showing("chat-empty"));
}

TEST_F(ThreadScreens, ATopicPageNamesSendersWhereTheyChangeAndShowsItsBar) {
  const QString id = group(withTopics(false));
  groupsV2().seedTopicMessages(id, "",
                               {from(id, "m1", kAnna, "Anna", "Meet at the crag at nine", 1),
                                from(id, "m2", kAnna, "Anna", "Bring the long rope", 2),
                                from(id, "m3", kBob, "Bob", "On my way", 3)});
  load(topicLocation(id, ""));
  ASSERT_TRUE(showing("topic-msg-m3"));
  EXPECT_EQ(textOf("topic-title"), "General");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("topic-group-name") == "Climbers"; }));
  EXPECT_EQ(textOf("sender-m1"), "Anna");
  EXPECT_FALSE(shown("sender-m2"));
  EXPECT_EQ(textOf("sender-m3"), "Bob");
  // the newest stands at the bottom
  EXPECT_GT(shown("topic-msg-m3")->mapToScene({0, 0}).y(),
            shown("topic-msg-m1")->mapToScene({0, 0}).y());
  ASSERT_TRUE(showing("topic-composer"));
  EXPECT_FALSE(shown("topic-send")->isEnabled());
  pictures("group_topic_page", {"topic-title", "topic-msg-m1", "topic-composer"});

  // Typed and sent from the page: the message arrives through the live list.
  shown("topic-composer")->setProperty("text", "  Late, 10 minutes  ");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("topic-send")->isEnabled(); }));
  clickWhenStill("topic-send");
  step();
  ASSERT_TRUE(showing("topic-msg-v2-1"));
  EXPECT_EQ(textOf("topic-composer"), "");

  // A closed topic shows its bar to everyone, admins too.
  for (bool admin : {false, true}) {
    TopicPageController closed(services(), id, kTrips);
    GroupV2Info info = withTopics(admin);
    info.chatId = id;
    groupsV2().seed(info, {me(), kAnna, kBob});
    step();
    EXPECT_EQ(closed.bottom(), "closed") << admin;
    TopicPageController locked(services(), id, kGear);
    step();
    EXPECT_EQ(locked.bottom(), admin ? "composer" : "locked");
  }
  // A topic the info does not list (yet) is a bare one with the composer.
  TopicPageController unknown(services(), id, "cafe");
  step();
  EXPECT_EQ(unknown.title(), "");
  EXPECT_EQ(unknown.bottom(), "composer");
}

TEST_F(ThreadScreens, AThreadSendsTheTrimmedTextOnceAndKeepsItWhenSendingFails) {
  const QString id = group(withTopics(false));
  TopicPageController general(services(), id, "");
  step();
  QStringList snacks;
  QObject::connect(&general, &ThreadScreen::failed, [&](const QString& k) { snacks << k; });
  general.setText("   ");
  EXPECT_FALSE(general.canSend());
  general.send();
  general.setText("  Hello all ");
  general.send();
  general.send();  // a second press while the first runs
  EXPECT_TRUE(general.sending());
  EXPECT_FALSE(general.canSend());
  step();
  ASSERT_EQ(general.count(), 1);
  EXPECT_EQ(general.text(), "");
  EXPECT_FALSE(general.sending());
  const auto& sent = services().topics.value(id, "");
  ASSERT_TRUE(sent && sent->size() == 1);
  EXPECT_EQ(sent->front().text, "Hello all");

  // The demo refuses a closed topic: the text stays and send is offered again.
  TopicPageController closed(services(), id, kTrips);
  QObject::connect(&closed, &ThreadScreen::failed, [&](const QString& k) { snacks << k; });
  closed.setText("Anyone?");
  closed.send();
  step();
  EXPECT_EQ(snacks, QStringList{"gv2ChangeFailed"});
  EXPECT_EQ(closed.text(), "Anyone?");
  EXPECT_TRUE(closed.canSend());
  EXPECT_EQ(closed.count(), 0);

  // Comments the same way: refused while comments are off, which the sheet also tells.
  const QString chan = group(channel(false));
  ChatMessage post = from(chan, "p1", kAnna, "Anna", "Trail report", 0);
  CommentsController comments(services(), chan, post);
  QObject::connect(&comments, &ThreadScreen::failed, [&](const QString& k) { snacks << k; });
  step();
  EXPECT_FALSE(comments.commentsOn());
  comments.setText("Nice");
  comments.send();
  step();
  EXPECT_EQ(snacks, QStringList({"gv2ChangeFailed", "gv2ChangeFailed"}));
  EXPECT_EQ(comments.text(), "Nice");
  EXPECT_EQ(comments.count(), 0);
}

TEST_F(ThreadScreens, AChannelPostReadsAsTheChannelsWithItsFooterAndComments) {
  const QString id = group(channel());
  repo().seedMessages(id,
                      {from(id, "p1", kAnna, "Anna", "Trail report: the north ridge is dry", -30),
                       from(id, "p2", kBob, "  ", "Photos tonight", -20)});
  PostCounters counters;
  counters.views = 1234;
  counters.comments = 2;
  counters.reactions = {{kHeart, 3}, {kThumbs, 5}, {"x", 9}};
  counters.recentCommenterIds = {kBob, kAnna};
  counters.mine = kHeart;
  groupsV2().seedCounters(id, "p1", counters);
  groupsV2().seedComments(id, "p1",
                          {from(id, "c1", kBob, "Bob", "Great, thanks", 1),
                           from(id, "c2", kBob, "Bob", "Going Saturday", 2),
                           from(id, "c3", kAnna, "Anna", "Take water", 3)});
  load(chatRoute(id));
  ASSERT_TRUE(showing("post-footer-p1"));
  EXPECT_TRUE(showing("post-footer-p2"));
  // Signed posts: the channel and the author; an author of blanks leaves the channel alone.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("sender-p1") == "Climbers · Anna"; }))
      << textOf("sender-p1").toStdString();
  EXPECT_EQ(textOf("sender-p2"), "Climbers");
  // Reactions outside the palette are not shown; showing the post counted a view.
  ASSERT_TRUE(showing("post-reaction-p1-" + kThumbs));
  EXPECT_FALSE(shown("post-reaction-p1-x"));
  EXPECT_EQ(textOf("post-comments-text-p1"), "2 comments");
  EXPECT_EQ(textOf("post-comments-text-p2"), "Comment");
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    const auto& c = services().counters.value(id, "p1");
    return c && c->views == 1235;
  }));
  EXPECT_TRUE(shown("post-views-p1"));
  pictures("channel_posts", {"post-footer-p1", "post-reaction-p1-" + kHeart, "post-comments-p1"});

  // Tapping the own reaction takes it back; another chip moves it there.
  clickWhenStill("post-reaction-p1-" + kHeart);
  step();
  ASSERT_TRUE(services().counters.value(id, "p1"));
  EXPECT_EQ(services().counters.value(id, "p1")->mine, std::nullopt);
  EXPECT_EQ(services().counters.value(id, "p1")->reactions.at(kHeart), 2);
  clickWhenStill("post-reaction-p1-" + kThumbs);
  step();
  EXPECT_EQ(services().counters.value(id, "p1")->mine, kThumbs);
  EXPECT_EQ(services().counters.value(id, "p1")->reactions.at(kThumbs), 6);

  // The comments: the post's line, Bob named once for his two in a row. The
  // sheet is opened anew for each theme, as switching themes redraws the page.
  for (const char* mode : {"light", "dark"}) {
    useTheme(mode);
    bubblesTake(mode);
    clickWhenStill("post-comments-p1");
    ASSERT_TRUE(showing("comments-sheet"));
    ASSERT_TRUE(showing("comment-c3"));
    // The sheet's lines fill in as its feeds answer.
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return textOf("comments-post-preview") == "Climbers: Trail report: the north ridge is dry"; }))
        << textOf("comments-post-preview").toStdString();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("sender-c1") == "Bob"; }))
        << textOf("sender-c1").toStdString();
    EXPECT_FALSE(shown("sender-c2"));
    EXPECT_EQ(textOf("sender-c3"), "Anna");
    EXPECT_GT(shown("comment-c3")->mapToScene({0, 0}).y(),
              shown("comment-c1")->mapToScene({0, 0}).y());
    EXPECT_TRUE(shown("comments-visible-note"));
    EXPECT_FALSE(shown("comment-send")->isEnabled());
    settle("comments-sheet");
    EXPECT_TRUE(_harness->saveCheckedPng(QString("channel_comments_") + mode,
                                         {"comments-sheet", "comment-c1"}));
    if (QString(mode) == "light") {
      QObject* sheet = shown("chat-page")->findChild<QObject*>("comments-drawer");
      ASSERT_NE(sheet, nullptr);
      QMetaObject::invokeMethod(sheet, "close");
      ASSERT_TRUE(gone("comments-sheet"));
    }
  }
  shown("comment-field")->setProperty("text", "See you there");
  clickWhenStill("comment-send");
  step();
  ASSERT_TRUE(showing("comment-v2-1"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("post-comments-text-p1") == "3 comments"; }));
}

TEST_F(ThreadScreens, ConsecutivePostsRunAsTheChannelsAndNameEverySigner) {
  GroupV2Info info = channel();
  const QString id = group(info);
  auto post = [&](const QString& postId, const QString& sender, const QString& name, int second) {
    ChatMessage m = from(id, postId, sender, name, "Post " + postId, 0);
    m.sentAt = _clock->now().addSecs(-300 + second);
    return m;
  };
  ChatMessage liked = post("a1", kAnna, "Anna", 0);
  liked.reactions = {Reaction{kHeart, 2, true}};
  repo().seedMessages(id, {liked, post("a2", kAnna, "Anna", 30), post("b1", kBob, "Bob", 60)});
  load(chatRoute(id));
  ASSERT_TRUE(showing("post-footer-b1"));
  struct Case {
    bool signPosts;
    QStringList senders;  // the sender line of a1, a2, b1 ("" for none)
  };
  const Case cases[] = {
      // a signer's name stands again where it changes, inside the one run
      {true, {"Climbers · Anna", "", "Climbers · Bob"}},
      {false, {"Climbers", "", ""}},
  };
  for (const Case& c : cases) {
    info.chatId = id;
    info.switches.signPosts = c.signPosts;
    info.memberCount = 3;
    groupsV2().seed(info, {me(), kAnna, kBob});
    step();
    const QStringList ids{"a1", "a2", "b1"};
    for (int i = 0; i < ids.size(); ++i) {
      const QString name = "sender-" + ids[i];
      EXPECT_TRUE(QmlHarness::waitFor([&] {
        return c.senders[i].isEmpty() ? !shown(name) : textOf(name) == c.senders[i];
      })) << c.signPosts
          << " " << name.toStdString() << ": " << textOf(name).toStdString();
      // Both authors' posts are one run of the channel's.
      EXPECT_EQ(rowOf(ids[i], MessageListModel::FirstOfRunRole).toBool(), i == 0)
          << c.signPosts << i;
      EXPECT_EQ(rowOf(ids[i], MessageListModel::LastOfRunRole).toBool(), i == 2)
          << c.signPosts << i;
    }
  }
  // The bubble shows no reactions; the footer does.
  EXPECT_FALSE(shown("reaction-a1-" + kHeart));
  pictures("channel_post_run", {"bubble-a1", "bubble-b1", "post-footer-b1"});
}

TEST_F(ThreadScreens, APostReactsThroughTheGroupsClientWithTheChannelsPalette) {
  GroupV2Info info = channel();
  info.switches.reactionPalette = {kThumbs, kHeart};
  const QString id = group(info);
  repo().seedMessages(id, {from(id, "p1", kAnna, "Anna", "Trail report", -5)});
  load(chatRoute(id));
  ASSERT_TRUE(showing("post-footer-p1"));
  ChatPageController* page = chatPage();
  ASSERT_NE(page, nullptr);
  QStringList snacks;
  QObject::connect(page, &ChatPageController::snack, [&](const QString& k) { snacks << k; });

  // A double tap likes with the palette's first; liked already, it stays.
  for (int tap = 0; tap < 2; ++tap) {
    page->like("p1");
    step();
    EXPECT_EQ(myReaction(id, "p1"), kThumbs) << tap;
  }
  // The menu offers the palette alone: picking another moves the reaction,
  // picking the held one takes it back.
  ASSERT_TRUE(QMetaObject::invokeMethod(shown("chat-page"), "openMenu", Q_ARG(QVariant, "p1"),
                                        Q_ARG(QVariant, QVariant()), Q_ARG(QVariant, true)));
  ASSERT_TRUE(showing("quick-react-" + kHeart));
  EXPECT_TRUE(shown("quick-react-" + kThumbs));
  EXPECT_FALSE(shown("quick-react-" + QString::fromUcs4(U"\U0001F525")));
  EXPECT_FALSE(shown("emoji-more"));
  EXPECT_TRUE(shown("quick-react-" + kThumbs)->property("selected").toBool());
  EXPECT_TRUE(_harness->saveCheckedPng("channel_post_menu", {"quick-react-" + kHeart}));
  clickWhenStill("quick-react-" + kHeart);
  step();
  EXPECT_EQ(myReaction(id, "p1"), kHeart);
  page->react("p1", "");
  step();
  EXPECT_EQ(myReaction(id, "p1"), std::nullopt);
  page->react("p1", "");  // nothing held: nothing sent
  step();
  EXPECT_EQ(myReaction(id, "p1"), std::nullopt);

  // None of it went the ordinary way.
  std::optional<MessagingResult<std::vector<ChatMessage>>> listed;
  repo().listMessages(id, 50, std::nullopt, [&](auto r) { listed = r; });
  step();
  ASSERT_TRUE(listed && *listed);
  ASSERT_FALSE((*listed)->empty());
  for (const ChatMessage& m : **listed) EXPECT_TRUE(m.reactions.empty()) << m.id.toStdString();

  // A refused reaction says so.
  groupsV2().refuseNextChange("offline");
  page->like("p1");
  step();
  EXPECT_EQ(snacks, QStringList{"gv2ChangeFailed"});
  EXPECT_EQ(myReaction(id, "p1"), std::nullopt);
}

TEST_F(ThreadScreens, TheFooterFollowsTheSwitchesAndNeverMarksOwnPosts) {
  GroupV2Info quiet = channel();
  quiet.switches.viewsOn = false;
  quiet.switches.commentsOn = false;
  const QString id = group(quiet);
  PostFooterController own(services(), id, "mine", true);
  PostFooterController other(services(), id, "theirs", false);
  step();
  own.markSeen();
  other.markSeen();
  other.markSeen();
  step();
  EXPECT_EQ(own.counters().views, 0);
  EXPECT_EQ(other.counters().views, 1);
  // No counters yet: no chips, 0 views; views and comments off show neither.
  EXPECT_EQ(own.chips()->count(), 0);
  EXPECT_EQ(own.views(), "0");
  EXPECT_FALSE(own.viewsOn() || own.commentsOn());
  // The commenters are named; the reader is "You".
  PostCounters c;
  c.recentCommenterIds = {me(), kAnna, "u-stranger", kBob};
  groupsV2().seedCounters(id, "mine", c);
  step();
  EXPECT_EQ(own.commenters(), QStringList({"You", "Anna", "u-stranger"}));

  // A reaction that fails says so.
  PostFooterController lost(services(), "g:none", "p", false);
  QStringList snacks;
  QObject::connect(&lost, &ThreadScreen::failed, [&](const QString& k) { snacks << k; });
  lost.react(kHeart);
  step();
  EXPECT_EQ(snacks, QStringList{"gv2ChangeFailed"});
}

}  // namespace
}  // namespace orlind::app
