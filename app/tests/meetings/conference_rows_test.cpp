// The conference badge in the chat list over the demo repository, signed in: the row of a
// group whose conference is listed shows the start after the name, the other rows none, and
// the badge follows the card (a later start, a cancel); light and dark. Without the meetings
// feature's port the list shows no badges and works as before.

#include <gtest/gtest.h>

#include "features/chat_list/chat_list_model.h"
#include "features/meetings/meeting_reminders.h"
#include "groups/group_root_view.h"
#include "meetings/zone_guard.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::drain;

class ConferenceRows : public testing::GroupRootView<FakeMessagingRepository> {
 protected:
  void SetUp() override {
    GroupRootView::SetUp();
    _scope.read(meetingClockProvider).setNow([] {
      return QDateTime(QDate(2031, 1, 14), QTime(9, 40));
    });
  }
  // The badge's text: its text item's, whether or not crowding hides it.
  QString badgeText(const QString& chatId) {
    QQuickItem* badge = shown("conference-badge-" + chatId);
    if (!badge) return {};
    for (QQuickItem* c : badge->childItems())
      if (c->property("text").isValid()) return c->property("text").toString();
    return {};
  }
  QString send(const QString& chatId, const MeetingCard& card) {
    std::optional<MessagingResult<ChatMessage>> got;
    repo().sendMeeting(chatId, card, "fallback", [&](auto r) { got = r; });
    step();
    return got && *got ? (*got)->id : QString();
  }
  // A new group with Anna in which `card` was sent: the group's id and the card's message id.
  std::pair<QString, QString> groupPlanning(const MeetingCard& card) {
    const QString group = groupWith({testing::kAnnaId});
    return {group, group.isEmpty() ? QString() : send(group, card)};
  }
  void edit(const QString& id, const MeetingCard& card) {
    std::optional<Done> done;
    repo().editMeeting(id, card, "fallback", [&](Done r) { done = r; });
    step();
    ASSERT_TRUE(done && *done);
  }

  test::ZoneGuard _zone{"Europe/Berlin"};
  const MeetingCard _quarterly = MeetingCard::fromLocal(
      QDateTime(QDate(2031, 1, 15), QTime(15, 30)), "Quarterly plan", {}, true);
};

TEST_F(ConferenceRows, AListedConferenceBadgesItsChatRowAndFollowsTheCard) {
  // A plain meeting in the other group is no conference: it gets no badge.
  const auto [other, plain] =
      groupPlanning(MeetingCard::fromLocal(QDateTime(QDate(2031, 1, 15), QTime(11, 0)), "Chat"));
  ASSERT_FALSE(plain.isEmpty());
  const auto [planned, id] = groupPlanning(_quarterly);
  ASSERT_FALSE(id.isEmpty());

  load("/chats");
  step();
  ASSERT_TRUE(showing("conference-badge-" + planned));
  EXPECT_EQ(badgeText(planned), "Wed 15:30");
  EXPECT_EQ(shown("conference-badge-" + other), nullptr);
  EXPECT_TRUE(showing("chat-title-" + planned)) << "the name keeps its place beside the badge";
  for (const QString& mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng("chat_list_conference_badge_" + mode,
                                         {"conference-badge-" + planned, "chat-title-" + planned}));
  }

  // Moved a week on, the badge shows the day; cancelled, it goes.
  const MeetingCard later = MeetingCard::fromLocal(QDateTime(QDate(2031, 1, 22), QTime(15, 30)),
                                                   "Quarterly plan", {}, true);
  ASSERT_NO_FATAL_FAILURE(edit(id, later));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return badgeText(planned) == "Jan 22"; }))
      << badgeText(planned).toStdString();
  ASSERT_NO_FATAL_FAILURE(edit(id, later.copyWith(true)));
  EXPECT_TRUE(gone("conference-badge-" + planned));
}

// The root view of a program without the meetings feature: no conference port in the scope.
class ConferenceRowsWithoutMeetings : public ConferenceRows {
 protected:
  void installRoot(QQmlEngine& engine) override { buildRootView(engine, _scope); }
};

TEST_F(ConferenceRowsWithoutMeetings, TheListShowsNoBadgeAndOpensTheConferenceChat) {
  const auto [planned, id] = groupPlanning(_quarterly);
  ASSERT_FALSE(id.isEmpty());

  load("/chats");
  step();
  ASSERT_TRUE(showing("chat-title-" + planned));
  EXPECT_EQ(textOf("chat-title-" + planned), "Climbers");
  EXPECT_EQ(shown("conference-badge-" + planned), nullptr);

  // The row opens its chat, whose conference card shows there as ever.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill("chat-" + planned));
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    const auto match = matchLocation(location());
    return match && match->chatId == planned;
  })) << location().toStdString();
  EXPECT_TRUE(showing("meeting-card-" + id));
  EXPECT_EQ(shown("conference-badge-" + planned), nullptr);
}

}  // namespace
}  // namespace orlind::app
