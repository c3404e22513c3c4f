#include <gtest/gtest.h>

#include <QLocale>

#include "features/chats/saved_messages.h"

namespace orlind::app {
namespace {

TEST(SavedMessages, RowSubtitleFollowsTheLastMessage) {
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale("en_US");
  EXPECT_EQ(savedRow(std::nullopt, now, locale)["subtitleKind"].toString(), "hint");

  ChatSummary empty;
  empty.id = "u1";
  const QVariantMap none = savedRow(empty, now, locale);
  EXPECT_EQ(none["subtitleKind"].toString(), "hint");
  EXPECT_EQ(none["timeText"].toString(), "");

  ChatSummary photo = empty;
  photo.lastText = "two\nlines";
  photo.lastKind = AttachmentKind::Image;
  photo.lastAt = now;
  const QVariantMap caption = savedRow(photo, now, locale);
  EXPECT_EQ(caption["subtitleKind"].toString(), "text");
  EXPECT_EQ(caption["subtitleBody"].toString(), "two lines");
  EXPECT_FALSE(caption["kindKey"].toString().isEmpty());
  EXPECT_FALSE(caption["timeText"].toString().isEmpty());
}

}  // namespace
}  // namespace orlind::app
