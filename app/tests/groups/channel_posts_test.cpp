// The rules of channel posts and topics: the post form of a message, compact
// counts, the footer's chips, member names, the comments' preview, topic
// titles, locations and what stands under a topic, and who a thread names.

#include "features/groups/channel_posts.h"

#include <gtest/gtest.h>

#include "data/router.h"
#include "features/groups/thread_list_model.h"
#include "features/groups/thread_pages.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

// The catalogue sits in a function-local static, so it is looked up once and the reference handed
// out stays valid for every test.
const L10n& en() {
  static const auto catalogue = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *catalogue;
}

// The heart is two code points, U+2764 and the variation selector U+FE0F. The same heart without
// the selector is a different string and would match neither the palette nor the counters.
const QString kHeart = QString::fromUcs4(U"\u2764\uFE0F");
const QString kThumbs = QString::fromUcs4(U"\U0001F44D");
const QString kFire = QString::fromUcs4(U"\U0001F525");
const QString kParty = QString::fromUcs4(U"\U0001F389");

// Each message gets the same sentAt, so a test that depends on time order has to shift the times
// itself, as the thread test does.
ChatMessage message(const QString& id, std::optional<QString> senderId,
                    std::optional<QString> senderName = {}) {
  ChatMessage m;
  m.id = id;
  m.chatId = "g:chan";
  m.text = "text " + id;
  m.sentAt = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  m.senderId = std::move(senderId);
  m.senderName = std::move(senderName);
  return m;
}

TEST(ChannelPosts, CompactCountsAreCutToOneDecimal) {
  // Digits after the first decimal are dropped, not rounded: 1999 gives "1.9K" and 999'999 gives
  // "999.9K" instead of "1000K". A zero decimal is left out, values below 1000 and the negative
  // one stay plain, and M is the largest unit, hence "2000M".
  const std::vector<std::pair<qint64, QString>> cases = {
      {0, "0"},          {-5, "-5"},          {999, "999"},
      {1000, "1K"},      {1099, "1K"},        {1100, "1.1K"},
      {1999, "1.9K"},    {12'345, "12.3K"},   {999'999, "999.9K"},
      {1'000'000, "1M"}, {1'250'000, "1.2M"}, {2'000'000'000, "2000M"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(compactCount(n), text) << n;
}

TEST(ChannelPosts, APostComesFromTheChannelNamedAsItSigns) {
  struct Case {
    std::optional<QString> author;
    bool sign;
    QString name;
  };
  // The author is added only when the channel signs and something is left after trimming: "  Anna
  // " becomes "News · Anna", while a blank name counts as none.
  const std::vector<Case> cases = {{QString("  Anna "), true, "News · Anna"},
                                   {QString("   "), true, "News"},
                                   {std::nullopt, true, "News"},
                                   {QString("Anna"), false, "News"}};
  for (const Case& c : cases) {
    ChatMessage m = message("p1", "u-anna", c.author);
    // The fields that the post form must clear are filled first; on an empty message the checks
    // below would pass even if nothing were cleared. The deleted flag is set for the opposite
    // reason: it has to survive.
    m.reactions = {Reaction{.emoji = kHeart, .count = 2, .mine = true}};
    m.threadRoot = "p0";
    m.topicId = "t1";
    m.deleted = true;
    const ChatMessage post = asChannelPost(m, "News", c.sign);
    EXPECT_EQ(post.senderName, c.name) << c.author.value_or("<none>").toStdString();
    // The chat's own id replaces "u-anna" whether or not the post is signed.
    EXPECT_EQ(post.senderId, QString("g:chan"));
    EXPECT_TRUE(post.reactions.empty());
    EXPECT_FALSE(post.threadRoot || post.topicId);
    // everything else is the message's own
    EXPECT_EQ(post.text, m.text);
    EXPECT_EQ(post.id, m.id);
    EXPECT_TRUE(post.deleted);
  }
}

TEST(ChannelPosts, ChipsShowCountedReactionsOfThePaletteMostCountedFirst) {
  EXPECT_EQ(defaultReactionPalette().size(), 8);
  EXPECT_EQ(defaultReactionPalette().front(), kThumbs);
  EXPECT_TRUE(defaultReactionPalette().contains(kParty));
  EXPECT_EQ(channelPalette(GroupSwitches{}), defaultReactionPalette());
  // A palette set in the switches replaces the default one whole; an empty palette means the
  // default.
  EXPECT_EQ(channelPalette(GroupSwitches{.reactionPalette = {kFire}}), QStringList{kFire});

  PostCounters c;
  c.reactions = {{kHeart, 3}, {kThumbs, 3}, {kFire, 7}, {kParty, 0}, {"x", 9}};
  c.mine = kHeart;
  const std::vector<ReactionChip> chips = reactionChips(c, defaultReactionPalette());
  // "x" is outside the palette and the party popper counts nothing; equal counts keep the counters'
  // order.
  std::vector<ReactionChip> expected = {{kFire, 7, false}};
  // The counters are a map, which iterates by key and not in the order written above. The two
  // entries with count 3 are therefore read from the map itself instead of being listed in a fixed
  // order.
  for (const auto& [emoji, count] : c.reactions) {
    if (count == 3) expected.push_back({emoji, 3, emoji == kHeart});
  }
  EXPECT_EQ(chips, expected);
  // A palette the admins narrowed hides what the core still counts.
  EXPECT_EQ(reactionChips(c, {kThumbs}), (std::vector<ReactionChip>{{kThumbs, 3, false}}));
  EXPECT_TRUE(reactionChips(PostCounters{}, defaultReactionPalette()).empty());
}

TEST(ChannelPosts, MembersAreNamedByNameNumberOrIdAndTheReaderIsYou) {
  GroupInfo info;
  // The fallback runs name, phone, id, and an empty name counts as missing, so "u-num" shows its
  // number. "u-self" is marked isMe although the reader's id passed below is "u-me": both give
  // "You", and "Me myself" is passed over.
  info.members = {
      GroupMember{.id = "u-anna", .name = QString("Anna")},
      GroupMember{.id = "u-num", .name = QString(""), .phone = QString("+49 151 2345678")},
      GroupMember{.id = "u-bare"},
      GroupMember{.id = "u-self", .name = QString("Me myself"), .isMe = true}};
  const MemberNamer name = memberNamer(en(), &info, QString("u-me"));
  const std::vector<std::pair<QString, QString>> cases = {
      {"u-anna", "Anna"}, {"u-num", "+49 151 2345678"}, {"u-bare", "u-bare"}, {"u-self", "You"},
      {"u-me", "You"},    {"u-stranger", "u-stranger"}};
  for (const auto& [id, expected] : cases) EXPECT_EQ(name(id), expected) << id.toStdString();
  // Before the group record arrives only the reader is known.
  const MemberNamer early = memberNamer(en(), nullptr, QString("u-me"));
  EXPECT_EQ(early("u-me"), "You");
  EXPECT_EQ(early("u-anna"), "u-anna");
}

TEST(ChannelPosts, TheAvatarStackAndThePostPreview) {
  EXPECT_DOUBLE_EQ(avatarStackWidth(1, 11), 24);
  // At size 10 one avatar takes 22 and each further one adds 13, so three need 48 and neighbours
  // overlap by 9.
  EXPECT_DOUBLE_EQ(avatarStackWidth(3, 10), 2 * 13 + 22);
  EXPECT_DOUBLE_EQ(avatarStackHeight(14), 30);

  ChatMessage post = message("p1", std::nullopt);
  post.text = "  Hello \n";
  EXPECT_EQ(postPreview(post), "Hello");
  // Text that is blank after trimming counts as no text, so the file name stands in. With the
  // attachment gone too, the preview is empty.
  post.text = "   ";
  post.attachment = Attachment{.fileName = QString("plan.pdf")};
  EXPECT_EQ(postPreview(post), "plan.pdf");
  post.attachment.reset();
  EXPECT_EQ(postPreview(post), "");
}

TEST(Topics, TitlesLocationsAndWhatStandsUnderATopic) {
  // An empty id marks the general topic, and only there does a blank title fall back to the
  // catalogue's word.
  EXPECT_EQ(topicTitle(en(), GroupTopic{}), "General");
  EXPECT_EQ(topicTitle(en(), GroupTopic{.title = "  "}), "General");
  EXPECT_EQ(topicTitle(en(), GroupTopic{.title = "Lobby"}), "Lobby");
  // a stored topic keeps its title as it is, even an empty one
  EXPECT_EQ(topicTitle(en(), GroupTopic{.id = "ab", .title = " Gear "}), " Gear ");
  EXPECT_EQ(topicTitle(en(), GroupTopic{.id = "ab"}), "");

  // The location leads back to the chat and the topic, whatever the ids hold.
  for (const QString& topic :
       {QString(), QString("0123456789abcdef0123456789abcdef"), QString("a&b=c d")}) {
    // These ids hold characters that would split a path or a query if they went in raw. Reading
    // the location back through matchLocation proves that both ids return unchanged, the empty
    // topic included.
    const QString at = topicLocation("g:x/y?z", topic);
    const auto match = matchLocation(at);
    ASSERT_TRUE(match) << at.toStdString();
    EXPECT_EQ(match->route->pattern, "/chats/:id/topic");
    EXPECT_EQ(match->args.value("chatId").toString(), "g:x/y?z");
    EXPECT_EQ(match->args.value("topic").toString(), topic);
  }
  EXPECT_EQ(topicLocation("g:1", ""), "/chats/g%3A1/topic?t=");

  struct Case {
    bool locked, closed, admin;
    TopicBottom bottom;
  };
  // Closed outweighs the rest and holds for admins too. Locked only keeps members who are not
  // admins from the composer.
  const std::vector<Case> cases = {{false, false, false, TopicBottom::Composer},
                                   {true, false, true, TopicBottom::Composer},
                                   {true, false, false, TopicBottom::Locked},
                                   {false, true, true, TopicBottom::Closed},
                                   {true, true, false, TopicBottom::Closed}};
  for (const Case& c : cases) {
    EXPECT_EQ(topicBottom(GroupTopic{.locked = c.locked, .closed = c.closed}, c.admin), c.bottom)
        << c.locked << c.closed << c.admin;
  }
}

TEST(Threads, ASenderIsNamedWhereTheSenderChangesAndOwnMessagesStandOut) {
  std::vector<ChatMessage> list = {message("1", "u-anna"), message("2", "u-anna"),
                                   message("3", "u-bob"), message("4", "u-me"),
                                   message("5", "u-anna")};
  // The messages are spread ten minutes apart, from 0 to 2400 seconds, because message() gives
  // them all the same time and the order would otherwise be open.
  for (size_t i = 0; i < list.size(); ++i) list[i].sentAt = list[i].sentAt.addSecs(qint64(i) * 600);
  for (bool oldestFirst : {false, true}) {
    ThreadListModel model(oldestFirst);
    model.setMessages(list, QString("u-me"));
    ASSERT_EQ(model.count(), 5);
    QStringList order, named, own;
    for (int row = 0; row < model.count(); ++row) {
      const QModelIndex i = model.index(row);
      const QString id = model.data(i, MessageListModel::IdRole).toString();
      order << id;
      // Message 2 follows 1 from the same sender and goes unnamed; 5 is named again because 4
      // stands between it and the earlier ones. Of the run 1 and 2 the older message carries the
      // name in both orders, even where it comes in the later row.
      if (model.data(i, ThreadListModel::ShowSenderRole).toBool()) named << id;
      if (model.data(i, MessageListModel::OutgoingRole).toBool()) own << id;
    }
    EXPECT_EQ(order, oldestFirst ? QStringList({"1", "2", "3", "4", "5"})
                                 : QStringList({"5", "4", "3", "2", "1"}));
    // The ids were collected in row order, which differs between the two rounds; sorting lets one
    // expected list serve both.
    named.sort();
    EXPECT_EQ(named, QStringList({"1", "3", "5"})) << "the reader's own message goes unnamed";
    EXPECT_EQ(own, QStringList{"4"});
  }
}

}  // namespace
}  // namespace orlind::app
