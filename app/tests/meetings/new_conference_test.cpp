// The new conference page and its time page on the demo repository: the choice of
// people and assistants, a call now and a conference scheduled into a new group
// chat, the failures that keep the group made, and their pictures in light and dark.

#include <gtest/gtest.h>

#include "calls/call_services.h"
#include "calls/group/group_call_services.h"
#include "features/meetings/meeting_assistants.h"
#include "features/meetings/meeting_reminders.h"
#include "features/meetings/new_conference.h"
#include "features/meetings/upcoming_meetings.h"
#include "groups/group_root_view.h"
#include "meetings/time_list_turns.h"

#include <QAccessible>
#include <QQmlContext>
#include <QQmlProperty>
#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>

namespace orlind::app {
namespace {

using testing::drain;

TEST(ConferenceGroupName, FirstWordsJoinedAndCutAtSixtyUnits) {
  struct Case {
    QStringList labels;
    QString name;
  };
  const Case cases[] = {
      {{"Anna Petrova", "Boris"}, "Anna, Boris"},
      {{"+49 151 2345678", ""}, "+49, Unknown"},
      {{QString(40, u'a'), QString(40, u'b')}, QString(40, u'a') + ", " + QString(18, u'b')},
  };
  for (const Case& c : cases) EXPECT_EQ(conferenceGroupName(c.labels, "Unknown number"), c.name);
  EXPECT_EQ(conferenceGroupTitle("  Quarterly\n plan "), "Quarterly plan");
  EXPECT_EQ(conferenceGroupTitle(QString(70, u'q')), QString(60, u'q'));
}

TEST(MeetingAssistantsPlan, KeepsThreeExpertsAndClearsWithoutAssistants) {
  MeetingAssistants a;
  const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
  a.planFor("g:1", false, {"tax", "lawyer", "pm", "rnd"}, t0);
  ASSERT_TRUE(a.pending());
  EXPECT_EQ(a.pending()->experts, (QStringList{"tax", "lawyer", "pm"}));
  EXPECT_FALSE(a.take("g:2", t0));
  EXPECT_TRUE(a.take("g:1", t0.addSecs(120)));
  EXPECT_FALSE(a.pending());
  a.planFor("g:1", true, {}, t0);
  EXPECT_FALSE(a.take("g:1", t0.addSecs(121)));  // too late: dropped
  a.planFor("g:1", true, {}, t0);
  a.planFor("g:1", false, {}, t0);
  EXPECT_FALSE(a.pending());
  EXPECT_EQ(expertLabel("rnd", "ru"), "Главный инженер");
  EXPECT_EQ(expertLabel("rnd", "de"), "Chief engineer");
  EXPECT_EQ(expertLabel("astrologer", "en"), "astrologer");
}

class ConferenceRepo : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  bool failCreate = false, failSend = false;
  int creates = 0;
  QStringList names;
  QStringList sentTo;
  std::vector<MeetingCard> cards;
  QStringList fallbacks;
  QStringList sentIds;
  void createGroup(const QString& name, const QStringList& ids, const std::optional<QByteArray>& avatar,
                   Reply<QString> done) override {
    if (failCreate) return done(std::unexpected(MessagingError::badState("offline")));
    ++creates;
    names << name;
    FakeMessagingRepository::createGroup(name, ids, avatar, std::move(done));
  }
  void sendMeeting(const QString& chatId, const MeetingCard& card, const QString& fallback,
                   Reply<ChatMessage> done) override {
    if (failSend) return done(std::unexpected(MessagingError::badState("offline")));
    sentTo << chatId;
    cards.push_back(card);
    fallbacks << fallback;
    FakeMessagingRepository::sendMeeting(chatId, card, fallback,
                                         [this, done = std::move(done)](MessagingResult<ChatMessage> r) {
                                           if (r) sentIds << r->id;
                                           done(std::move(r));
                                         });
  }
};

class NewConferenceView : public testing::GroupRootView<ConferenceRepo> {
 protected:
  void SetUp() override {
    GroupRootView::SetUp();
    // Six callable people besides the two the fixture knows.
    repo().lookupContacts({"+79001110001", "+79001110002", "+79001110003", "+79001110004"}, {});
    step();
    _scope.read(meetingClockProvider).setNow([] {
      return QDateTime(QDate(2031, 1, 14), QTime(9, 40), Qt::LocalTime);
    });
    load("/calls/conference");
    ASSERT_TRUE(showing("new-conference-page"));
  }
  NewConferenceController* page() {
    QQuickItem* p = shown("new-conference-page");
    return p ? p->findChild<NewConferenceController*>() : nullptr;
  }
  // Anna picked, Call pressed and the schedule card chosen: the time page's controller.
  ConferenceWhenController* scheduleForAnna() {
    NewConferenceController* c = page();
    if (!c) return nullptr;
    c->toggle(testing::kAnnaId);
    drain();
    press("conference-audio");
    press("conference-when-later");
    return c->whenPage();
  }
  // The word the bar over every screen shows, once it shows.
  QString landingNotice() {
    if (!showing("landing-notice")) return {};
    QQuickItem* text = shown("landing-notice")->findChild<QQuickItem*>("snack-bar-text");
    return text ? text->property("text").toString() : QString();
  }
  bool enabled(const QString& name) {
    QQuickItem* i = shown(name);
    return i && i->isEnabled();
  }
  // What a screen reader is told of an item: Accessible.name, .description, .checked, ...
  static QVariant said(QQuickItem* item, const char* what) {
    return item ? QQmlProperty::read(item, QString("Accessible.") + what, qmlContext(item)) : QVariant();
  }
  QVariant said(const QString& name, const char* what) { return said(shown(name), what); }
  // The name of the wheel row that a screen reader is told is selected.
  static QString selectedRow(QQuickItem* in) {
    if (!in) return {};
    for (QQuickItem* c : in->childItems()) {
      if (c->isVisible() && said(c, "selected").toBool()) return said(c, "name").toString();
      if (const QString found = selectedRow(c); !found.isEmpty()) return found;
    }
    return {};
  }
};

TEST_F(NewConferenceView, UpToFourPeopleAndWithoutABotOnlyTheSecretary) {
  NewConferenceController* c = page();
  ASSERT_TRUE(c);
  EXPECT_FALSE(enabled("conference-audio"));
  EXPECT_FALSE(enabled("conference-video"));
  EXPECT_EQ(shown("conference-error"), nullptr);
  // The secretary runs on this computer; the experts are not offered, and what they lack is
  // said plainly with how to get it here.
  EXPECT_NE(shown("conference-assistant-secretary"), nullptr);
  EXPECT_EQ(shown("conference-assistant-tax"), nullptr);
  EXPECT_TRUE(textOf("conference-assistants-hint").contains("own device"))
      << textOf("conference-assistants-hint").toStdString();
  const QString needs = textOf("conference-experts-need-bot");
  EXPECT_TRUE(needs.startsWith(
      "The experts and a summary after the call need a chat with your own agent bot"))
      << needs.toStdString();
  EXPECT_TRUE(needs.contains("Start your agent bot on this computer")) << needs.toStdString();

  const QStringList five{testing::kAnnaId, "u79001110001", "u79001110002", "u79001110003", "u79001110004"};
  for (const QString& id : five) c->toggle(id);
  drain();
  EXPECT_TRUE(c->tooMany());
  EXPECT_TRUE(textOf("conference-error").contains("4")) << textOf("conference-error").toStdString();
  EXPECT_FALSE(enabled("conference-audio"));
  c->toggle("u79001110004");
  drain();
  EXPECT_EQ(shown("conference-error"), nullptr);
  EXPECT_TRUE(enabled("conference-audio"));
  EXPECT_TRUE(enabled("conference-video"));
  EXPECT_EQ(c->groupName().left(6), "Anna, ");

  c->toggle("u79001110003");
  c->toggle("u79001110002");
  drain();
  useTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("new_conference_light", {"conference-audio", "conference-hint"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("new_conference_dark", {"conference-video"}));
}

// The assistants section is read whole above the buttons at any window height: where the
// window is too low for it, it scrolls rather than hiding its last lines under them.
TEST_F(NewConferenceView, TheAssistantsSectionIsNeverCutOffUnderTheButtons) {
  for (const bool bot : {false, true}) {
    if (bot) addBot();
    for (const int height : {1100, 760, 560, 420}) {
      _harness->window()->resize(640, height);
      drain();
      QQuickItem* hint = shown("conference-assistants-hint");
      QQuickItem* section = shown("conference-assistants-section");
      QQuickItem* audio = shown("conference-audio");
      ASSERT_TRUE(hint && section && audio);
      // The section's scroll area (the section sits in its content item).
      QQuickItem* scroll = section->parentItem() ? section->parentItem()->parentItem() : nullptr;
      ASSERT_TRUE(scroll && scroll->inherits("QQuickFlickable"));
      const QString at = QString("bot %1, height %2").arg(bot).arg(height);
      // The hint's lines are all laid out: none is dropped for lack of room.
      EXPECT_FALSE(hint->property("truncated").toBool()) << at.toStdString();
      const qreal buttonsTop = audio->mapToScene(QPointF(0, 0)).y();
      const qreal scrollBottom = scroll->mapToScene(QPointF(0, scroll->height())).y();
      EXPECT_LE(scrollBottom, buttonsTop) << at.toStdString();
      if (scroll->property("contentHeight").toReal() > scroll->height() + 0.5) {
        EXPECT_TRUE(scroll->property("interactive").toBool())
            << at.toStdString() << ": cut off and cannot scroll";
      } else {
        const qreal hintBottom = hint->mapToScene(QPointF(0, hint->height())).y();
        EXPECT_LE(hintBottom, scrollBottom + 0.5) << at.toStdString();
      }
    }
  }
  _harness->window()->resize(900, 760);
}

// Two quick clicks on two people pick both: the first pick does not move the rows.
TEST_F(NewConferenceView, APickLeavesTheRowsWhereTheyAre) {
  NewConferenceController* c = page();
  const QString anna = "group-pick-" + testing::kAnnaId, other = "group-pick-u79001110001";
  ASSERT_TRUE(showing(anna) && showing(other));
  auto centre = [&](const QString& name) {
    QQuickItem* i = shown(name);
    return i ? i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint() : QPoint();
  };
  const QPoint first = centre(anna), second = centre(other);
  QTest::mouseClick(_harness->window(), Qt::LeftButton, Qt::NoModifier, first);
  QTest::mouseClick(_harness->window(), Qt::LeftButton, Qt::NoModifier, second);
  drain();
  EXPECT_EQ(c->selected(), (QStringList{testing::kAnnaId, "u79001110001"}));
  EXPECT_EQ(centre(other), second);
}

TEST_F(NewConferenceView, AssistantChipsTakeTheSecretaryAndUpToThreeExperts) {
  addBot();
  NewConferenceController* c = page();
  ASSERT_TRUE(showing("conference-assistants"));
  int snacks = 0;
  QString lastSnack;
  QObject::connect(c, &NewConferenceController::snack, [&](const QString& k) { ++snacks, lastSnack = k; });

  press("conference-assistant-secretary");
  EXPECT_TRUE(c->secretary());
  EXPECT_EQ(textOf("conference-assistants-chosen"), "Secretary");
  press("conference-assistant-secretary");
  EXPECT_FALSE(c->secretary());
  EXPECT_EQ(shown("conference-assistants-chosen"), nullptr);

  for (const char* id : {"lawyer", "tax", "pm", "rnd"}) press(QString("conference-assistant-") + id);
  EXPECT_EQ(c->experts(), (QStringList{"lawyer", "tax", "pm"}));
  EXPECT_EQ(snacks, 1);
  EXPECT_EQ(lastSnack, "meetingExpertsMax");
  EXPECT_FALSE(c->secretary());  // experts alone leave the switch, the chip still shows chosen
  EXPECT_TRUE(shown("conference-assistant-secretary")->property("checked").toBool());
  EXPECT_EQ(textOf("conference-assistants-chosen"), "Secretary · Lawyer · Tax · Manager");
  EXPECT_EQ(textOf("conference-assistants-hint"), "Up to 3 experts in a call");
  useTheme("light");
  c->toggle(testing::kAnnaId);
  drain();
  EXPECT_TRUE(_harness->saveCheckedPng("new_conference_assistants_light", {"conference-assistants"}));

  press("conference-assistant-pm");
  EXPECT_EQ(c->experts(), (QStringList{"lawyer", "tax"}));
  // Unpicking the secretary while only experts are chosen drops them all.
  press("conference-assistant-secretary");
  EXPECT_TRUE(c->experts().isEmpty());
  EXPECT_FALSE(c->secretary());
}

// Without a bot chat the secretary chosen here still starts with the call, on this computer.
TEST_F(NewConferenceView, WithoutABotTheChosenSecretaryStartsWithTheCall) {
  NewConferenceController* c = page();
  c->toggle(testing::kAnnaId);
  drain();
  press("conference-assistant-secretary");
  EXPECT_EQ(textOf("conference-assistants-chosen"), "Secretary");
  press("conference-audio");
  ASSERT_TRUE(showing("conference-when-page"));
  press("conference-when-go");
  step();
  const MeetingAssistants& assistants = _scope.read(meetingAssistantsProvider);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return assistants.organizer(); }));
  EXPECT_FALSE(assistants.shownError());
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location().startsWith("/chats/g"); }))
      << location().toStdString();
}

TEST_F(NewConferenceView, CallNowMakesTheGroupPlansTheAssistantsAndOpensTheChat) {
  addBot();
  NewConferenceController* c = page();
  c->toggle(testing::kAnnaId);
  drain();
  press("conference-assistant-secretary");

  // The first try cannot make the group: the failure shows and the plan is cleared.
  repo().failCreate = true;
  press("conference-audio");
  ASSERT_TRUE(showing("conference-when-page"));
  EXPECT_EQ(textOf("conference-when-people"), "Anna");
  press("conference-when-go");  // the now card is the start
  EXPECT_TRUE(gone("conference-when-page"));
  EXPECT_EQ(c->error(), "callsTabFailed");
  EXPECT_TRUE(showing("conference-error"));
  EXPECT_FALSE(_scope.read(meetingAssistantsProvider).pending());

  repo().failCreate = false;
  press("conference-video");
  press("conference-when-go");
  step();
  ASSERT_EQ(repo().creates, 1);
  // The call starts in the new group at once, and its meeting carries the plan out: the
  // secretary runs there (the demo's bot is the account's own) and the plan is used up.
  const MeetingAssistants& assistants = _scope.read(meetingAssistantsProvider);
  const auto& groupCall = _scope.read(calls::groupCallServicesProvider).controller();
  EXPECT_TRUE(groupCall.chatId().startsWith("g:")) << groupCall.chatId().toStdString();
  EXPECT_TRUE(assistants.organizer());
  EXPECT_FALSE(assistants.pending());
  EXPECT_FALSE(assistants.shownError());
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location().startsWith("/chats/g"); }))
      << location().toStdString();
  EXPECT_NE(_scope.read(calls::groupCallServicesProvider).controller().phase(),
            calls::GroupCallController::Phase::idle);
}

TEST_F(NewConferenceView, ScheduleChecksTheTimePageAndPostsTheCardIntoOneGroup) {
  addBot();
  NewConferenceController* c = page();
  press("conference-assistant-lawyer");
  c->toggle(testing::kAnnaId);
  c->toggle("u79001110001");
  drain();
  press("conference-video");
  ASSERT_TRUE(showing("conference-when-page"));
  ConferenceWhenController* when = c->whenPage();
  ASSERT_TRUE(when);
  // Opened at 09:40: the first start is 10:00 today, and the wheel says so.
  EXPECT_EQ(when->start().time(), QTime(10, 0));
  EXPECT_EQ(when->dayIndex(), 0);

  press("conference-when-later");
  ASSERT_TRUE(showing("conference-when-topic"));
  // The topic is the person's to give: an untouched field names nothing after the people.
  EXPECT_EQ(textOf("conference-when-topic"), "");
  press("conference-when-go");
  EXPECT_EQ(textOf("conference-when-error"), "Enter a topic");
  when->setTopic("   ");
  press("conference-when-go");
  EXPECT_EQ(textOf("conference-when-error"), "Enter a topic");
  when->setTopic("Quarterly plan");
  // A time already past is not taken: the first start still ahead is.
  when->setTime(9, 0);
  EXPECT_EQ(when->start(), QDateTime(QDate(2031, 1, 14), QTime(9, 45), Qt::LocalTime));
  // The page stood open while that time went by.
  _scope.read(meetingClockProvider).setNow([] {
    return QDateTime(QDate(2031, 1, 14), QTime(9, 50), Qt::LocalTime);
  });
  press("conference-when-go");
  EXPECT_EQ(textOf("conference-when-error"), "Pick a time in the future");
  _scope.read(meetingClockProvider).setNow([] {
    return QDateTime(QDate(2031, 1, 14), QTime(9, 40), Qt::LocalTime);
  });
  when->setDay(1);
  when->setTime(15, 30);
  press("conference-when-duration-90");
  EXPECT_EQ(when->duration(), 90);
  EXPECT_EQ(shown("conference-when-error"), nullptr);
  useTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("conference_when_light", {"conference-when-later", "conference-when-go"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("conference_when_dark", {"conference-when-zone"}));

  // Sending fails after the group was made: the next try posts into that same group.
  repo().failSend = true;
  press("conference-when-go");
  EXPECT_TRUE(gone("conference-when-page"));
  step();
  EXPECT_EQ(c->error(), "callsTabScheduleFailed");
  ASSERT_TRUE(c->createdChat());
  repo().failSend = false;
  press("conference-video");
  press("conference-when-later");
  c->whenPage()->setTopic("Quarterly plan");
  press("conference-when-go");
  step();
  EXPECT_EQ(repo().creates, 1);
  // The group goes by the conference's topic, not by the people in it.
  EXPECT_EQ(repo().names, QStringList{"Quarterly plan"});
  ASSERT_EQ(repo().cards.size(), 1u);
  const MeetingCard& card = repo().cards[0];
  EXPECT_EQ(card.topic(), "Quarterly plan");
  EXPECT_TRUE(card.conference());
  EXPECT_TRUE(card.video());
  EXPECT_EQ(card.startsAt(), QDateTime(QDate(2031, 1, 14), QTime(10, 0), Qt::LocalTime).toUTC());
  EXPECT_TRUE(repo().fallbacks[0].startsWith("📅 Meeting: Quarterly plan")) << repo().fallbacks[0].toStdString();
  // An expert alone asks for the secretary too.
  const auto plan = _scope.read(conferenceAssistantsProvider).of(repo().sentTo[0]);
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, (ConferenceAssistantsPlan{true, {"lawyer"}, true}));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == "/calls"; })) << location().toStdString();
  // Where the person lands: the word that it worked, and the conference in the tab's list.
  EXPECT_EQ(landingNotice(), "Conference scheduled. Everyone got the invitation.");
  ASSERT_EQ(repo().sentIds.size(), 1);
  EXPECT_TRUE(showing("calls-conference-" + repo().sentIds[0]));
  EXPECT_TRUE(showing("meeting-card-" + repo().sentIds[0]));
}

// A person with a screen reader takes the same road: every control on it says what it is.
TEST_F(NewConferenceView, TheControlsOnTheWayToAScheduledConferenceSayWhatTheyAre) {
  addBot();
  NewConferenceController* c = page();
  EXPECT_EQ(said("conference-assistant-secretary", "name").toString(), "Secretary");
  EXPECT_EQ(said("conference-assistant-lawyer", "name").toString(), "Lawyer");
  EXPECT_FALSE(said("conference-assistant-secretary", "checked").toBool());
  press("conference-assistant-secretary");
  EXPECT_TRUE(said("conference-assistant-secretary", "checked").toBool());
  c->toggle(testing::kAnnaId);
  drain();
  press("conference-audio");
  ASSERT_TRUE(showing("conference-when-page"));
  EXPECT_EQ(said("conference-when-now", "name").toString(), "Now");
  EXPECT_TRUE(said("conference-when-now", "checked").toBool());
  EXPECT_EQ(said("conference-when-later", "name").toString(), "Schedule");
  press("conference-when-later");
  EXPECT_TRUE(said("conference-when-later", "checked").toBool());
  EXPECT_FALSE(said("conference-when-now", "checked").toBool());
  EXPECT_EQ(said("conference-when-duration-15", "name").toString(), "15 min");
  EXPECT_TRUE(said("conference-when-duration-60", "checked").toBool());
  // The wheels tell which row stands in the middle, and follow a change.
  EXPECT_EQ(selectedRow(shown("conference-when-hours")), "10");
  EXPECT_EQ(selectedRow(shown("conference-when-minutes")), "00");
  EXPECT_EQ(selectedRow(shown("conference-when-day")), "Today");
  c->whenPage()->setTime(11, 25);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return selectedRow(shown("conference-when-minutes")) == "25"; }))
      << selectedRow(shown("conference-when-minutes")).toStdString();
  EXPECT_EQ(selectedRow(shown("conference-when-hours")), "11");

  c->whenPage()->setTopic("Quarterly plan");
  press("conference-when-go");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == "/calls"; })) << location().toStdString();
  // The word where the person lands is read out, and the tab's large actions are buttons.
  ASSERT_TRUE(showing("landing-notice"));
  // The snack's message row is the alert (its text and action inside it).
  QQuickItem* notice = shown("landing-notice")->findChild<QQuickItem*>("snack-bar-text")->parentItem();
  EXPECT_EQ(said(notice, "name").toString(), "Conference scheduled. Everyone got the invitation.");
  EXPECT_EQ(said(notice, "role").toInt(), int(QAccessible::AlertMessage));
  EXPECT_EQ(said("calls-new-conference", "name").toString(), "New conference");
  EXPECT_EQ(said("calls-new-conference", "description").toString(), "Pick people and call them all at once");
  EXPECT_EQ(said("calls-new-conference", "role").toInt(), int(QAccessible::Button));
  EXPECT_EQ(said("calls-call-contact", "name").toString(), "Call a contact");
}

// Turned with the mouse wheel, a time wheel keeps the row it comes to rest on: the time
// chosen is the one the person reads in its middle.
TEST_F(NewConferenceView, TheMouseWheelTurnsATimeWheelToTheRowItShows) {
  ConferenceWhenController* when = scheduleForAnna();
  ASSERT_TRUE(when);
  ASSERT_EQ(when->start().time(), QTime(10, 0));
  QQuickItem* wheel = shown("conference-when-hours");
  ASSERT_TRUE(wheel);
  QQuickItem* list = wheel->childItems().value(0);
  ASSERT_TRUE(list && list->inherits("QQuickListView"));
  // The row drawn across the wheel's middle. The list's content also holds the plain item
  // the list makes for its highlight, which sits where the current row is and has no text.
  auto middle = [&]() -> QString {
    QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
    const QPointF mid = wheel->mapToScene(QPointF(wheel->width() / 2, wheel->height() / 2));
    for (QQuickItem* row : content ? content->childItems() : QList<QQuickItem*>())
      if (row->isVisible() && row->property("text").isValid() && row->contains(row->mapFromScene(mid)))
        return row->property("text").toString();
    return {};
  };
  ASSERT_EQ(middle(), "10");
  const QPoint at = wheel->mapToScene(QPointF(wheel->width() / 2, wheel->height() / 2)).toPoint();
  QWheelEvent turn(at, _harness->window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QGuiApplication::sendEvent(_harness->window(), &turn);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return middle() != "10" && !list->property("moving").toBool(); }))
      << middle().toStdString();
  const QString shownHour = middle();
  EXPECT_TRUE(QmlHarness::waitFor([&] { return when->start().time().hour() == shownHour.toInt(); }))
      << "the wheel shows " << shownHour.toStdString() << ", the start is "
      << when->start().time().toString().toStdString();
  EXPECT_EQ(when->start().time().minute(), 0);
}

// A notch of the mouse wheel, a touchpad's glide worth one notch and an arrow key each move
// a time wheel by one row, never two, and the start follows the row the wheel shows.
TEST_F(NewConferenceView, EachTimeWheelMovesOneRowANotchAGlideOrAKey) {
  ConferenceWhenController* when = scheduleForAnna();
  ASSERT_TRUE(when);
  ASSERT_EQ(when->start().time(), QTime(10, 0));
  struct Wheel {
    const char* name;
    std::function<int()> row;
  };
  const Wheel wheels[] = {
      {"conference-when-hours", [&] { return when->start().time().hour(); }},
      {"conference-when-minutes", [&] { return when->start().time().minute() / 5; }},
  };
  for (const Wheel& w : wheels) {
    SCOPED_TRACE(w.name);
    QQuickItem* wheel = shown(w.name);
    ASSERT_TRUE(wheel);
    ASSERT_NO_FATAL_FAILURE(test::checkTimeListTurns(*_harness, wheel, w.row, [&] { _harness->click(wheel); }));
    QQuickItem* list = wheel->childItems().value(0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->property("currentIndex").toInt(), w.row()) << "the wheel shows another row";
  }
  EXPECT_EQ(when->start().time(), QTime(12, 10));
}

// At the side-by-side window size a person sets the time with clicks, the arrow keys and
// the mouse wheel at the first try, is offered no hour that is past, and sees why Save
// did nothing right above it.
TEST_F(NewConferenceView, TheTimeWheelsTakeClicksKeysAndNotchesAndOfferNothingPast) {
  _harness->window()->resize(640, 760);
  drain();
  ASSERT_TRUE(showing("new-conference-page"));
  ConferenceWhenController* when = scheduleForAnna();
  ASSERT_TRUE(when);
  ASSERT_EQ(when->start().time(), QTime(10, 0));
  QQuickItem* hours = shown("conference-when-hours");
  ASSERT_TRUE(hours);
  // The wheel's row drawn with `label`, where it can be seen.
  auto row = [&](QQuickItem* wheel, const QString& label) -> QQuickItem* {
    QQuickItem* list = wheel->childItems().value(0);
    QQuickItem* content = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
    const QRectF seen = wheel->mapRectToScene(QRectF(0, 0, wheel->width(), wheel->height()));
    for (QQuickItem* r : content ? content->childItems() : QList<QQuickItem*>()) {
      if (r->isVisible() && r->property("text").toString() == label &&
          seen.contains(r->mapToScene(QPointF(r->width() / 2, r->height() / 2))))
        return r;
    }
    return nullptr;
  };
  auto hourIs = [&](int h) {
    return QmlHarness::waitFor([&] { return when->start().time().hour() == h; });
  };

  // A past hour is faded and a click on it changes nothing.
  QQuickItem* eight = row(hours, "08");
  ASSERT_TRUE(eight);
  EXPECT_LT(eight->opacity(), 1.0);
  _harness->click(eight);
  drain();
  EXPECT_EQ(when->start().time(), QTime(10, 0));
  // A click takes the row clicked.
  ASSERT_TRUE(row(hours, "12"));
  _harness->click(row(hours, "12"));
  EXPECT_TRUE(hourIs(12)) << when->start().time().toString().toStdString();
  // The arrow keys step one row at a time.
  _harness->pressKey(Qt::Key_Down);
  EXPECT_TRUE(hourIs(13)) << when->start().time().toString().toStdString();
  _harness->pressKey(Qt::Key_Up);
  _harness->pressKey(Qt::Key_Up);
  EXPECT_TRUE(hourIs(11)) << when->start().time().toString().toStdString();
  // One notch of the mouse wheel is one row.
  const QPoint at = hours->mapToScene(QPointF(hours->width() / 2, hours->height() / 2)).toPoint();
  QWheelEvent notch(at, _harness->window()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QGuiApplication::sendEvent(_harness->window(), &notch);
  EXPECT_TRUE(hourIs(12)) << when->start().time().toString().toStdString();
  // Up to the first hour that is left today: 09, at 09:45, the first start still ahead.
  for (int i = 0; i < 5; ++i) _harness->pressKey(Qt::Key_Up);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return when->start().time() == QTime(9, 45); }))
      << when->start().time().toString().toStdString();
  QQuickItem* minutes = shown("conference-when-minutes");
  ASSERT_TRUE(minutes && row(minutes, "40"));
  EXPECT_LT(row(minutes, "40")->opacity(), 1.0);

  // The time goes by while the page is open: Save says why it does nothing, above itself.
  when->setTopic("Planning");
  _scope.read(meetingClockProvider).setNow([] {
    return QDateTime(QDate(2031, 1, 14), QTime(9, 50), Qt::LocalTime);
  });
  press("conference-when-go");
  ASSERT_TRUE(showing("conference-when-error"));
  QQuickItem* error = shown("conference-when-error");
  QQuickItem* save = shown("conference-when-go");
  const QRectF errorRect = error->mapRectToScene(QRectF(0, 0, error->width(), error->height()));
  const qreal saveTop = save->mapToScene(QPointF(0, 0)).y();
  EXPECT_EQ(error->property("text").toString(), "Pick a time in the future");
  EXPECT_GE(errorRect.top(), 0);
  EXPECT_LE(errorRect.bottom(), saveTop) << "the message is under the button";
  EXPECT_TRUE(_harness->saveCheckedPng("conference_when_in_past", {"conference-when-error"}));
  _harness->window()->resize(900, 760);
}

// "Now" during another call makes no group, which its members would see with no call in it:
// the page says why and stays.
TEST_F(NewConferenceView, NowDuringAnotherCallMakesNoGroupAndSaysWhyOnThePage) {
  NewConferenceController* c = page();
  c->toggle(testing::kAnnaId);
  drain();
  auto& oneToOne = _scope.read(calls::callServicesProvider).controller();
  auto& groupCall = _scope.read(calls::groupCallServicesProvider).controller();
  const QString other = groupWith({testing::kAnnaId});
  struct Case {
    const char* name;
    std::function<void()> begin, end;
  } cases[] = {
      {"one-to-one", [&] { ASSERT_TRUE(oneToOne.startCall(testing::kAnnaId, false)); },
       [&] { oneToOne.hangUp(); }},
      {"group",
       [&] {
         _scope.read(calls::groupCallServicesProvider).startInChat(other, false, [](auto) {});
       },
       [&] { groupCall.leave(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.begin();
    step();
    // A group call's page is put aside: the conference page is in sight again.
    if (shown("group-call-page")) {
      press("group-call-minimize");
      ASSERT_TRUE(gone("group-call-page"));
    }
    ASSERT_TRUE(showing("new-conference-page"));
    const int creates = repo().creates;
    press("conference-audio");
    press("conference-when-go");
    step();
    ASSERT_TRUE(showing("conference-error"));
    EXPECT_EQ(textOf("conference-error"), "Finish the current call first");
    EXPECT_EQ(repo().creates, creates) << "no group was made";
    EXPECT_EQ(location(), "/calls/conference");
    EXPECT_TRUE(showing("new-conference-page"));
    k.end();
    step();
  }
  EXPECT_TRUE(_harness->saveCheckedPng("new_conference_busy", {"conference-error"}));
}

TEST_F(NewConferenceView, ClosingTheTimePageDoesNothingAndANewChoiceMakesANewGroup) {
  NewConferenceController* c = page();
  c->toggle(testing::kAnnaId);
  drain();
  press("conference-audio");
  ASSERT_TRUE(showing("conference-when-page"));
  EXPECT_TRUE(_scope.read(routerProvider).back());
  EXPECT_TRUE(gone("conference-when-page"));
  EXPECT_EQ(repo().creates, 0);
  EXPECT_EQ(location(), "/calls/conference");

  repo().failSend = true;
  press("conference-audio");
  press("conference-when-later");
  c->whenPage()->setTopic("Retro");
  press("conference-when-go");
  step();
  ASSERT_TRUE(c->createdChat());
  c->toggle("u79001110001");
  drain();
  EXPECT_FALSE(c->createdChat());
  EXPECT_EQ(c->error(), "");
}

}  // namespace
}  // namespace orlind::app
