#include <gtest/gtest.h>

#include "data/messaging/message_content.h"

namespace orlind::app {
namespace {

TEST(MessageContent, PollFallbackWithAndWithoutTheClosedMark) {
  ChatPoll poll{"Q", {"x", "y"}, false, {}};
  EXPECT_EQ(pollFallbackText(poll, "H"),
            QString::fromUtf8("📊 Q\n1\uFE0F\u20E3 x\n2\uFE0F\u20E3 y\nH"));
  const QStringList closed = pollFallbackText(poll, "H", QString("closed")).split('\n');
  ASSERT_EQ(closed.size(), 3);
  EXPECT_EQ(closed[0], QString::fromUtf8("📊 Q (closed)"));
  EXPECT_EQ(keycapOf(10), QString::fromUtf8("\U0001F51F"));

  poll.votes = {{"a", 1}, {"b", 1}, {"a", 0}};
  EXPECT_EQ(poll.voteOf("a"), 1);  // the first vote of that voter
  EXPECT_FALSE(poll.voteOf("c"));
  EXPECT_EQ(poll.countOf(1), 2);
  EXPECT_TRUE(poll.copyWith(true, std::nullopt).closed);
}

TEST(MessageContent, ChecklistFallbackAndToggle) {
  ChatChecklist list{"", {"a", "b"}, {1}};
  EXPECT_EQ(checklistFallbackText(list), QString::fromUtf8("☑️\n⬜ a\n✅ b"));
  EXPECT_EQ(list.toggled(0).toggled(0).done, list.done);
}

TEST(MessageContent, ContactAndLocationFallbacks) {
  EXPECT_EQ(contactFallbackText({"Ann", "+4912", ""}), QString::fromUtf8("👤 Ann\n+4912"));
  EXPECT_EQ(contactFallbackText({"Ann", "", "u1"}), QString::fromUtf8("👤 Ann"));
  EXPECT_EQ(contactFallbackText({"Ann", "+4912", ""}, QString("+49 12")), QString::fromUtf8("👤 Ann\n+49 12"));
  ChatLocation here{52.5, 13.4, 10, std::nullopt, false, ""};
  EXPECT_EQ(here.mapsUri().query(QUrl::FullyDecoded), "q=52.500000,13.400000");
  EXPECT_TRUE(locationFallbackText(here, "Location").startsWith(QString::fromUtf8("📍 Location\nhttps://")));

  const QDateTime now = QDateTime::currentDateTimeUtc();
  here.liveUntil = now.addSecs(-1);
  EXPECT_FALSE(here.liveAt(now));
  here.liveUntil = now.addSecs(60);
  EXPECT_TRUE(here.liveAt(now));
  here.stopped = true;
  EXPECT_FALSE(here.liveAt(now));
}

}  // namespace
}  // namespace orlind::app
