// The meeting sheet on the conversation screen over the demo repository: a new
// meeting picked day by day and sent, its checks, and a change of a sent card,
// light and dark.

#include <gtest/gtest.h>

#include <QQuickItem>

#include "chats/chat_page_screen.h"
#include "core/settings.h"
#include "features/meetings/meeting_reminders.h"
#include "meetings/zone_guard.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using test::ZoneGuard;
using testing::drain;

const QString kDemo = FakeMessagingRepository::kDemoUserId;

class MeetingScreens : public testing::ChatPageScreen, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ChatPageScreen::SetUp();
    _scope.overrideWith<MeetingClock>(meetingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MeetingClock>([this] { return _now; });
    });
  }
  void openChat() {
    if (GetParam()) _scope.read(settingsProvider).setThemeMode(ThemeMode::Dark);
    open(420, "/chats/" + kDemo, 900);
    ASSERT_TRUE(shows("composer"));
    _page = controller();
    ASSERT_NE(_page, nullptr);
  }
  QString text(const QString& name) { return item(name) ? item(name)->property("text").toString() : QString(); }
  void typeInto(const QString& name, const QString& t) {
    clickSettled(name);
    _harness->typeText(t);
    drain();
  }
  void pictures(const QString& name, const QStringList& mustShow) {
    for (const QString& n : mustShow) settle(n);
    EXPECT_TRUE(_harness->saveCheckedPng(name + (GetParam() ? "_dark" : "_light"), mustShow));
  }
  std::optional<ChatMessage> lastMeeting() {
    std::optional<ChatMessage> found;
    for (const ChatMessage& m : _page->ordered())
      if (m.meeting) found = m;
    return found;
  }

  ZoneGuard _zone{"Europe/Berlin"};
  QDateTime _now = QDateTime(QDate(2026, 5, 4), QTime(10, 10));
  ChatPageController* _page = nullptr;
};

TEST_P(MeetingScreens, ANewMeetingIsPickedCheckedAndSent) {
  openChat();
  emit _page->richSheetAsked("meeting");
  ASSERT_NO_FATAL_FAILURE(settle("meeting-topic-field"));
  EXPECT_EQ(text("meeting-date"), "Mon, May 4, 2026");
  EXPECT_EQ(text("meeting-time"), "11:00");
  EXPECT_EQ(text("meeting-zone"), "Your time zone: CEST, UTC+2");
  EXPECT_TRUE(item("meeting-duration-60")->property("selected").toBool());
  pictures("meeting_sheet_new", {"meeting-topic-field", "meeting-date", "meeting-zone", "meeting-duration-120",
                                 "meeting-agenda-field", "meeting-send"});

  clickSettled("meeting-send");
  ASSERT_TRUE(shows("meeting-error"));
  EXPECT_EQ(text("meeting-error"), "Enter a topic");
  pictures("meeting_sheet_error", {"meeting-error"});

  typeInto("meeting-topic-field", "Quarter plan");
  // The day before today cannot be picked; the day after can.
  clickSettled("meeting-date");
  ASSERT_NO_FATAL_FAILURE(settle("meeting-day-5"));
  EXPECT_FALSE(item("meeting-day-3")->property("enabled").toBool());
  EXPECT_FALSE(item("meeting-date-previous")->property("enabled").toBool());
  pictures("meeting_date_picker", {"meeting-day-5"});
  clickSettled("meeting-day-5");
  EXPECT_EQ(text("meeting-date"), "Tue, May 5, 2026");
  clickSettled("meeting-time");
  ASSERT_NO_FATAL_FAILURE(settle("meeting-hour-11"));
  clickSettled("meeting-hour-9");
  clickSettled("meeting-time-ok");
  EXPECT_EQ(text("meeting-time"), "09:00");
  clickSettled("meeting-duration-30");
  EXPECT_TRUE(item("meeting-duration-30")->property("selected").toBool());
  typeInto("meeting-agenda-field", "Numbers");
  clickSettled("meeting-send");
  ASSERT_TRUE(gone("meeting-sheet-body"));

  const auto sent = lastMeeting();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->meeting->startsAt(), QDateTime(QDate(2026, 5, 5), QTime(7, 0), Qt::UTC));
  EXPECT_EQ(sent->meeting->durationMin(), 30);
  EXPECT_EQ(sent->meeting->topic(), "Quarter plan");
  EXPECT_EQ(sent->meeting->agenda(), "Numbers");
}

TEST_P(MeetingScreens, AChangeStartsFromTheCardAndReplacesIt) {
  openChat();
  const MeetingCard card(QDateTime(QDate(2026, 5, 6), QTime(12, 30), Qt::UTC), 90, 120, "CEST", "Review",
                         "Old notes", false, true, false);
  std::optional<MessagingResult<ChatMessage>> got;
  repo().sendMeeting(kDemo, card, "x", [&](MessagingResult<ChatMessage> r) { got = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }));
  ASSERT_TRUE(*got);
  const QString id = (*got)->id;

  QQuickItem* slot = item("meeting-sheet-slot");
  ASSERT_NE(slot, nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(slot, "edit", Q_ARG(QString, id), Q_ARG(QVariant, meetingRow(card))));
  ASSERT_NO_FATAL_FAILURE(settle("meeting-topic-field"));
  EXPECT_EQ(text("meeting-topic-field"), "Review");
  EXPECT_EQ(text("meeting-agenda-field"), "Old notes");
  EXPECT_EQ(text("meeting-time"), "14:30");
  EXPECT_TRUE(item("meeting-duration-90")->property("selected").toBool());
  EXPECT_EQ(text("meeting-send"), "Save");
  pictures("meeting_sheet_edit", {"meeting-topic-field", "meeting-send"});

  clickSettled("meeting-duration-45");
  clickSettled("meeting-send");
  ASSERT_TRUE(gone("meeting-sheet-body"));
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    const auto m = lastMeeting();
    return m && m->id == id && m->meeting->durationMin() == 45;
  }));
  EXPECT_TRUE(lastMeeting()->meeting->conference()) << "a conference stays one";
}

INSTANTIATE_TEST_SUITE_P(Themes, MeetingScreens, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace orlind::app
