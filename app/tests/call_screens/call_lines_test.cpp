
#include <gtest/gtest.h>

#include <QColor>

#include "harness/session_scope.h"
#include "calls/ui/call_debug_tools.h"
#include "calls/call_services.h"
#include "calls/peer_identity.h"
#include "calls/ui/recent_calls.h"
#include "chats/chat_page_screen.h"
#include "shell/phone_format.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "shell/simulation_clock.h"
#include "data/messaging/call_lines.h"
#include "data/messaging/chat_state.h"
#include "data/router.h"
#include "data/self_test_state.h"
#include "call_host.h"
#include "harness/fake_rtc.h"
#include "l10n/l10n_locale.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

using namespace calls;
using orlind::testing::QmlHarness;
using Outcome = orlind::app::CallOutcome;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

TEST(CallLineParts, IconsAndDetailsByOutcomeAndDirection) {
  const QDateTime at(QDate(2026, 3, 4), QTime(14, 5));
  struct Case {
    bool outgoing;
    Outcome outcome;
    int durationS;
    const char* icon;
    const char* detail;
  } cases[] = {
      {false, Outcome::canceled, 0, "call_missed", "14:05"},  // the caller gave up: missed here
      {true, Outcome::canceled, 0, "phone_forwarded", "14:05"},
      {false, Outcome::missed, 0, "call_missed", "14:05"},
      {true, Outcome::answered, 3599, "call_made", "59:59"},
      {false, Outcome::answered, 3600, "call_received", "1:00:00"},
      {false, Outcome::declined, 0, "phone_disabled", "14:05"},
      {true, Outcome::busy, 0, "phone_forwarded", "14:05"},
      {false, Outcome::failed, 0, "phone_disabled", "14:05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon + std::string(" ") + c.detail);
    const orlind::app::CallRecord r{"id", c.outgoing, c.outcome, at, c.durationS};
    EXPECT_EQ(callLineIcon(r), QString::fromLatin1(c.icon));
    EXPECT_EQ(callLineDetail(r, QLocale(QLocale::English)), QString::fromLatin1(c.detail));
  }
}

TEST(PeerIdentities, ResolveFromTheChatListThenTheContacts) {
  const auto english = lookupL10nOrEnglish(L10nLocale::fromTag(QStringLiteral("en")));
  const QString number = QStringLiteral("+4930123456");
  ChatSummary named;
  named.id = "u1";
  named.name = QStringLiteral("  Ada  ");
  named.phone = number;
  named.avatar = QByteArray();  // an empty photo hides nothing
  ChatSummary blank;
  blank.id = "u2";
  blank.name = QStringLiteral("   ");
  blank.customName = QStringLiteral("");
  ChatSummary renamed;
  renamed.id = "u4";
  renamed.name = QStringLiteral("Own name");
  renamed.customName = QStringLiteral("Given name");
  const std::vector<ChatSummary> chats{named, blank, renamed};
  const std::vector<Contact> contacts{
      {"u1", "+10000000000", QStringLiteral("Contact Ada"), QByteArray("photo")},
      {"u2", number, std::nullopt, std::nullopt},
      {"u3", "", QStringLiteral(" "), QByteArray()}};
  struct Case {
    const char* id;
    bool withChats, withContacts;
    const char* title;
    std::optional<QString> subtitle;
    std::optional<QByteArray> photo;
  } cases[] = {
      // The summary's fields come first, each trimmed; the contact fills what it lacks.
      {"u1", true, true, "Ada", formatPhone(number), QByteArray("photo")},
      // Known by number only: the formatted number is the title, with nothing under it.
      {"u2", true, true, "", std::nullopt, std::nullopt},
      {"u4", true, false, "Given name", std::nullopt, std::nullopt},
      // A list still loading counts as absent.
      {"u1", false, true, "Contact Ada", formatPhone("+10000000000"), QByteArray("photo")},
      {"u1", false, false, "Unknown number", std::nullopt, std::nullopt},
      // Blank names and empty photos count as absent: nothing is known.
      {"u3", true, true, "Unknown number", std::nullopt, std::nullopt},
      {"nobody", true, true, "Unknown number", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.withChats ? " chats" : "") +
                 (c.withContacts ? " contacts" : ""));
    const PeerIdentity who = resolvePeerIdentity(c.id, c.withChats ? &chats : nullptr,
                                                 c.withContacts ? &contacts : nullptr);
    const QString want = *c.title ? QString::fromUtf8(c.title) : formatPhone(number);
    EXPECT_EQ(who.title(*english), want);
    EXPECT_EQ(who.subtitle(), c.subtitle);
    EXPECT_EQ(who.photo, c.photo);
    if (who.name) EXPECT_FALSE(who.name->isEmpty());
    if (who.phone) EXPECT_EQ(*who.phone, who.phone->trimmed());
  }
}

// The demo repository, but one chat's history cannot be read.
class UnreadableChatRepository : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  void listMessages(const QString& chatId, int limit, std::optional<QString> beforeId,
                    Reply<std::vector<ChatMessage>> done) override {
    if (chatId == QLatin1String("u-unreadable")) {
      QMetaObject::invokeMethod(
          this, [done] { done(std::unexpected(MessagingError::badState("gone"))); },
          Qt::QueuedConnection);
      return;
    }
    FakeMessagingRepository::listMessages(chatId, limit, beforeId, std::move(done));
  }
};

TEST(RecentCalls, TheNewestHundredOfReadableChatsSkippingBots) {
  auto clock = std::make_shared<ManualSimulationClock>();
  MessagingRepositoryHolder holder(
      [clock] { return std::make_unique<UnreadableChatRepository>(clock); });
  auto& repo = static_cast<FakeMessagingRepository&>(holder.repository());
  int minute = 0;
  auto seed = [&](const QString& chat, int n) {
    std::vector<ChatMessage> messages;
    for (int i = 0; i < n; ++i) {
      ChatMessage m;
      m.id = repo.nextMessageId();
      m.senderId = chat;
      m.sentAt = clock->now().addSecs(60 * ++minute);
      m.call = orlind::app::CallRecord{QByteArray::number(minute), false, Outcome::answered,
                                       m.sentAt, 10};
      messages.push_back(m);
    }
    repo.seedMessages(chat, messages);
  };
  // Older calls, one in each of five chats: none of them among the newest hundred.
  for (int i = 0; i < 5; ++i) seed(QStringLiteral("u-old-%1").arg(i), 1);
  // 150 calls in two chats, interleaved in time; the newest calls are in a bot's chat and in
  // one whose history cannot be read.
  for (int round = 0; round < 5; ++round) {
    seed("u-a", 16);
    seed("u-b", 14);
  }
  seed("u-bot", 3);
  repo.setBot("u-bot", std::nullopt);
  seed("u-unreadable", 3);
  orlind::testing::SessionScope ports(holder);
  ChatListNotifier chats(ports.session(), ports.port(chatListPortProvider));
  RecentCallsModel model(ports.port(messagesPortProvider), chats, clock);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return chats.hasValue(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(model.chatsRead(), 0) << "nothing is read before the list is asked for";
  EXPECT_FALSE(model.loading());
  model.refresh();
  EXPECT_TRUE(model.loading());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !model.loading() && model.rows().size() == 100; }));
  // The newest chats fill the list; the chats whose last message is older than all of it are
  // never read (the reads already started finish).
  EXPECT_EQ(model.chatsRead(), RecentCallsModel::kReadsInFlight);
  EXPECT_EQ(model.rowsModel()->count(), 100);
  const auto& rows = model.rows();
  double last = rows.front().atMs;
  EXPECT_EQ(last, double(clock->now().addSecs(60 * 155).toMSecsSinceEpoch()))
      << "the newest readable call first";
  for (const RecentCallRow& row : rows) {
    EXPECT_TRUE(row.chatId == "u-a" || row.chatId == "u-b") << row.chatId.toStdString();
    EXPECT_LE(row.atMs, last);
    last = row.atMs;
  }
  EXPECT_EQ(last, double(clock->now().addSecs(60 * 56).toMSecsSinceEpoch()))
      << "the oldest 50 are left out";
}

// The root view on the demo repository with the fake WebRTC platform, as the call screens'
// tests run it.
class CallLineScreens : public testing::ChatPageScreen {
 protected:
  void SetUp() override {
    calls::rtc::useRtcPlatform(_scope, _rtc);
    ChatPageScreen::SetUp();
  }
  void TearDown() override {
    ChatPageScreen::TearDown();
  }
  CallServices& services() { return _scope.read(callServicesProvider); }
  CallHostModel& host() { return _scope.read(callHostProvider); }
  FakeCallTransport& transport() {
    return dynamic_cast<FakeCallTransport&>(services().transport());
  }
  // A video offer from the demo friend arrives now, put through by the secretary with `card`.
  void ring(const CallCard& card) {
    CallSignalIn offer;
    offer.peerUserId = kDemo;
    offer.peerDevice = 2;
    offer.callId = newCallId(_clock->now());
    offer.kind = CallSignalKind::offer;
    offer.sdp = QStringLiteral("v=0\r\nm=audio 9 X 111\r\nm=video 9 X 96\r\n");
    offer.video = true;
    offer.sentAt = _clock->now();
    offer.card = card;
    transport().deliver(offer);
    settle();
  }
  // The minutes of the last callback hang-up sent, or -1.
  int callbackSent() {
    for (auto it = transport().sent.rbegin(); it != transport().sent.rend(); ++it)
      if (it->signal.kind == CallSignalKind::hangup &&
          it->signal.reason == CallHangupReason::callbackLater)
        return it->signal.callbackMinutes;
    return -1;
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      _rtc.drain();
      testing::drain();
    }
  }
  QString textOf(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QStringLiteral("<none>");
  }
  ::testing::AssertionResult says(const QString& name, const QString& text) {
    if (QmlHarness::waitFor([&] { return textOf(name) == text; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << name.toStdString() << " says \"" << textOf(name).toStdString() << '"';
  }
  QString chipText(const QString& name) {
    QQuickItem* chip = item(name);
    QQuickItem* text = chip ? chip->findChild<QQuickItem*>("service-chip-text") : nullptr;
    return text ? text->property("text").toString() : QStringLiteral("<none>");
  }
  void useTheme(const QString& mode) {
    _scope.read(settingsProvider).setThemeModeByName(mode);
    ASSERT_TRUE(_harness->waitForTheme(mode == "dark"));
  }
  // A group of three named `name`, in the repository.
  GroupInfo seedGroup(const QString& chatId, const QString& name) {
    GroupInfo info;
    info.chatId = chatId;
    info.name = name;
    info.memberCount = 3;
    repo().seedGroup(info);
    return info;
  }
  // A call in the demo friend's chat `minutesAgo` before now; gives its message id.
  QString seedCall(bool outgoing, Outcome outcome, int durationS, int minutesAgo) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kDemo;
    m.outgoing = outgoing;
    m.senderId = outgoing ? std::nullopt : std::optional<QString>(kDemo);
    m.sentAt = _clock->now().addSecs(-60 * minutesAgo);
    m.status = MessageStatus::Read;
    m.call = orlind::app::CallRecord{QByteArray::number(minutesAgo), outgoing, outcome, m.sentAt,
                                     durationS};
    repo().seedMessages(kDemo, {m});
    return m.id;
  }
  void endCall() {
    services().controller().hangUp();
    settle();
    services().controller().dismiss();
    settle();
  }

  std::shared_ptr<rtc::FakeRtcNetwork> _net = std::make_shared<rtc::FakeRtcNetwork>();
  rtc::FakeRtcPlatform _rtc{_net};
};

TEST_F(CallLineScreens, ACallInTheConversationReadsAsItsLineAndCallsBack) {
  const QString missed = seedCall(false, Outcome::canceled, 0, 30);
  const QString answered = seedCall(true, Outcome::answered, 75, 20);
  repo().receive(kDemo, "hi");
  repo().setPeerName(kDemo, QString("Demo Friend"));
  const QString busy = seedCall(true, Outcome::busy, 0, 10);
  open(900, "/chats/" + kDemo);
  ASSERT_TRUE(shows("call-line-" + busy));
  auto timeOf = [&](int minutesAgo) {
    return QLocale(QLocale::English)
        .toString(_clock->now().addSecs(-60 * minutesAgo).toLocalTime().time(), "HH:mm");
  };
  EXPECT_EQ(chipText("call-line-" + missed), "Missed call · " + timeOf(30));
  EXPECT_EQ(chipText("call-line-" + answered), "Outgoing call · 1:15");
  EXPECT_EQ(chipText("call-line-" + busy), "Line busy · " + timeOf(10));
  // The line stands instead of a bubble: no empty notice or bubble beside it.
  EXPECT_TRUE(gone("bubble-" + answered));
  EXPECT_TRUE(gone("notice-" + answered));
  EXPECT_EQ(item("call-line-" + answered)->property("callBack").toBool(), true);
  // The chat list's row of a chat whose last message is a call shows that call's line.
  EXPECT_TRUE(says("last-call-" + kDemo, "Line busy · " + timeOf(10)));

  for (const QString mode : {"light", "dark"}) {
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng(
        "call_lines_" + mode, {"call-line-" + missed, "call-line-" + answered, "call-line-" + busy,
                               "last-call-" + kDemo}));
  }

  // A tap on a line calls the person back.
  clickSettled("call-line-" + missed);
  settle();
  ASSERT_TRUE(services().controller().state().has_value());
  EXPECT_EQ(services().controller().state()->peerUserId, kDemo);
  EXPECT_TRUE(shows("call-page"));
  endCall();
}

TEST_F(CallLineScreens, ACallLineInAChatThatCannotCallIsNoButton) {
  const QString line = seedCall(false, Outcome::missed, 0, 5);
  repo().setBot(kDemo, std::nullopt);
  open(900, "/chats/" + kDemo);
  ASSERT_TRUE(shows("call-line-" + line));
  EXPECT_FALSE(item("call-line-" + line)->property("callBack").toBool());
  _harness->click(item("call-line-" + line));
  settle();
  EXPECT_FALSE(services().controller().state().has_value()) << "a bot's chat places no call";
}

TEST_F(CallLineScreens, TheCallsListNamesAChatByItsNumberOrAsUnknown) {
  const QString number = QStringLiteral("+4930123456");
  repo().lookupContacts({number}, [](auto) {});
  step(kStep);
  for (const QString& chat : {QStringLiteral("u4930123456"), QStringLiteral("u-stranger")}) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.senderId = chat;
    m.sentAt = _clock->now().addSecs(chat == QLatin1String("u-stranger") ? -60 : -120);
    m.call = orlind::app::CallRecord{chat.toUtf8(), false, Outcome::missed, m.sentAt, 0};
    repo().seedMessages(chat, {m});
  }
  open(900, "/calls");
  ASSERT_TRUE(shows("calls-recent-1"));
  EXPECT_TRUE(says("calls-recent-name-0", "Unknown number"));
  EXPECT_TRUE(says("calls-recent-name-1", formatPhone(number)));
}

// The list follows calls that end while the tab is open: a call declined in a chat already
// listed, and a group's call one joined, which reads as the group's call and not as an
// incoming one. Only the chats whose last message changed are read again.
TEST_F(CallLineScreens, TheCallsListFollowsCallsThatEndWhileItIsOpen) {
  seedCall(false, Outcome::answered, 65, 30);
  for (int i = 0; i < 3; ++i) repo().receive(QStringLiteral("u-quiet-%1").arg(i), "hello");
  open(900, "/calls");
  ASSERT_TRUE(shows("calls-recent-0"));
  auto& model = _scope.read(calls::recentCallsProvider);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !model.loading(); }));
  EXPECT_EQ(item("calls-recent-1"), nullptr);
  const auto at = [&](int minutesAgo) {
    const QDateTime t = _clock->now().addSecs(-60 * minutesAgo).toLocalTime();
    const QLocale en("en");
    const QString time = en.toString(t.time(), "HH:mm");
    return t.date() == _clock->now().toLocalTime().date()
               ? time
               : en.toString(t.date(), "MMM d") + " " + time;
  };
  EXPECT_TRUE(says("calls-recent-line-0", "Incoming call · " + at(30) + " · 1:05"));

  const int readBefore = model.chatsRead();
  seedCall(false, Outcome::declined, 0, 2);
  EXPECT_TRUE(says("calls-recent-line-0", "You declined · " + at(2)));
  EXPECT_TRUE(says("calls-recent-line-1", "Incoming call · " + at(30) + " · 1:05"));
  EXPECT_EQ(model.chatsRead(), readBefore + 1) << "only the changed chat is read again";

  const GroupInfo info = seedGroup("g:standup", "Standup");
  ChatMessage m;
  m.id = repo().nextMessageId();
  m.senderId = "u-ann";
  m.sentAt = _clock->now().addSecs(-60);
  m.call = orlind::app::CallRecord{"g1", false, Outcome::answered, m.sentAt, 600};
  repo().seedMessages(info.chatId, {m});
  EXPECT_TRUE(says("calls-recent-name-0", "Standup"));
  EXPECT_TRUE(says("calls-recent-line-0", "Group call · " + at(1) + " · 10:00"));
  EXPECT_TRUE(says("calls-recent-line-1", "You declined · " + at(2)));
}

// A chat opened from the Calls tab goes back to the calls, by its arrow and by the router's
// back; opened from the chat list it goes back there.
TEST_F(CallLineScreens, AChatOpenedFromTheCallsGoesBackToTheCalls) {
  seedCall(true, Outcome::answered, 30, 5);
  open(600, "/calls");
  ASSERT_TRUE(shows("calls-recent-0"));
  AppRouter& router = _scope.read(routerProvider);
  for (const bool arrow : {true, false}) {
    SCOPED_TRACE(arrow ? "arrow" : "back");
    ASSERT_TRUE(shows("calls-recent-0"));
    _harness->click(item("calls-recent-0"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return router.location() == "/chats/" + kDemo; }));
    ASSERT_TRUE(shows("chat-back"));
    if (arrow)
      _harness->click(item("chat-back"));
    else
      router.back();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return router.location() == "/calls"; }))
        << router.location().toStdString();
  }
  router.go("/chats/" + kDemo);
  ASSERT_TRUE(shows("chat-back"));
  _harness->click(item("chat-back"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return router.location() == "/chats"; }));
}

// A group's call that one took part in, the organiser's own join of a conference among them,
// is listed as the group's call with no direction wherever it shows: the Calls tab's recent
// list, the chat list and the group's chat. A call missed there still reads as missed.
TEST_F(CallLineScreens, AGroupCallOneJoinedIsListedAsTheGroupsCallNotAsAnIncomingOne) {
  const GroupInfo info = seedGroup("g:plan", "Quarterly plan");
  const auto line = [&](Outcome outcome, int minutesAgo, int durationS) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = info.chatId;
    m.outgoing = true;  // the line this device wrote when it left the call
    m.sentAt = _clock->now().addSecs(-60 * minutesAgo);
    m.status = MessageStatus::Read;
    // Joined after another member had started it: not the one who rang.
    m.call = orlind::app::CallRecord{QByteArray::number(minutesAgo), false, outcome, m.sentAt,
                                     durationS};
    return m;
  };
  const ChatMessage missed = line(Outcome::missed, 30, 0);
  const ChatMessage joined = line(Outcome::answered, 2, 600);
  repo().seedMessages(info.chatId, {missed, joined});
  const auto at = [&](int minutesAgo) {
    return QLocale(QLocale::English)
        .toString(_clock->now().addSecs(-60 * minutesAgo).toLocalTime().time(), "HH:mm");
  };

  open(900, "/calls");
  EXPECT_TRUE(says("calls-recent-name-0", "Quarterly plan"));
  EXPECT_TRUE(says("calls-recent-line-0", "Group call · " + at(2) + " · 10:00"));
  EXPECT_TRUE(says("calls-recent-line-1", "Group call · Missed call · " + at(30)));
  const auto icon = [&](const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("source").toString() : QString();
  };
  EXPECT_TRUE(icon("calls-recent-icon-0").contains("/phone?"))
      << icon("calls-recent-icon-0").toStdString();
  EXPECT_TRUE(icon("calls-recent-icon-1").contains("/call_missed?"))
      << icon("calls-recent-icon-1").toStdString();

  router().go("/chats");
  EXPECT_TRUE(says("last-call-" + info.chatId, "Group call · 10:00"));
  router().go("/chats/" + info.chatId);
  ASSERT_TRUE(shows("call-line-" + joined.id));
  EXPECT_EQ(chipText("call-line-" + joined.id), "Group call · 10:00");
  EXPECT_EQ(chipText("call-line-" + missed.id), "Missed call · " + at(30));
}

TEST_F(CallLineScreens, TheCallScreensNameThePeerAsTheAppKnowsThem) {
  const QString number = QStringLiteral("+4930123456");
  const QString peer = QStringLiteral("u4930123456");
  repo().lookupContacts({number}, [](auto) {});
  step(kStep);
  open(900, "/chats");

  // Known by number only: the formatted number is the name, with no phone line.
  ASSERT_TRUE(host().place(peer, false));
  settle();
  ASSERT_TRUE(shows("call-page"));
  EXPECT_TRUE(says("call-name", formatPhone(number)));
  EXPECT_TRUE(gone("call-phone"));
  // Named while the call runs: the name, with the number under it.
  repo().setPeerName(peer, QString("Grace"));
  EXPECT_TRUE(says("call-name", "Grace"));
  ASSERT_TRUE(shows("call-phone"));
  EXPECT_TRUE(says("call-phone", formatPhone(number)));
  // A peer's name is shown as written: markup in it is text, and nothing it names is fetched.
  const QString markup = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"><b>Grace</b>");
  repo().setPeerName(peer, markup);
  EXPECT_TRUE(says("call-name", markup));
  EXPECT_EQ(item("call-name")->property("textFormat").toInt(), 0) << "Text.PlainText";
  host().minimise();
  ASSERT_TRUE(shows("call-return-bar"));
  QQuickItem* bar = item("call-return-text");
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->property("text").toString().startsWith(markup));
  EXPECT_EQ(bar->property("textFormat").toInt(), 0);
  endCall();

  // A peer the app knows nothing of is no user id on the screen.
  ASSERT_TRUE(host().place(QStringLiteral("u-stranger"), false));
  settle();
  ASSERT_TRUE(shows("call-page"));
  EXPECT_TRUE(says("call-name", "Unknown number"));
  EXPECT_TRUE(gone("call-phone"));
  endCall();
}

TEST_F(CallLineScreens, TheSettingsShowTheSelfTestWhoseLongPressShowsTheCallDebuggingTiles) {
  std::function<void(std::expected<QString, QString>)> answer;
  _scope.overrideWith<SelfTestState>(selfTestProvider, [&](ProviderScope&) {
    return std::make_unique<SelfTestState>([&](QObject*, auto done) { answer = std::move(done); },
                                           "1.2.3");
  });
  open(900, "/settings", 3000);  // the whole hub in view, down to the self-test
  ASSERT_TRUE(shows("selftest-checking"));
  ASSERT_TRUE(answer) << "the check starts when the settings show it";
  answer(QStringLiteral("4.5.6"));
  ASSERT_TRUE(shows("selftest-ok"));
  EXPECT_TRUE(says("selftest-subtitle", "Orlind 1.2.3 · Core version 4.5.6"));
  // The line follows the language both ways, with no restart.
  _scope.read(settingsProvider).setLanguage(QStringLiteral("de"));
  EXPECT_TRUE(says("selftest-subtitle", "Orlind 1.2.3 · Kernversion 4.5.6"));
  _scope.read(settingsProvider).setLanguage(QStringLiteral("en"));
  EXPECT_TRUE(says("selftest-subtitle", "Orlind 1.2.3 · Core version 4.5.6"));
  EXPECT_TRUE(gone("settings-call-debug"));
  const auto rowY = [&](const char* name) { return item(name)->mapToScene({0, 0}).y(); };
  EXPECT_GT(rowY("selftest-ok"), rowY("devices"))
      << "the self-test is among the last rows";

  // The long press shows the debugging tiles; their switches are the calls' debug switches.
  ASSERT_TRUE(QMetaObject::invokeMethod(item("selftest-ok"), "pressAndHold"));
  ASSERT_TRUE(shows("settings-call-debug"));
  auto prefs = preferencesOf(_scope);
  const auto flag = [&](const char* key) {
    return CallDebugFlag(prefs, QString::fromLatin1(key)).value();
  };
  for (const QString mode : {"light", "dark"}) {
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng("settings_call_debug_off_" + mode,
                                         {"selftest-ok", "call-test-open", "call-relay-only", "call-relay-tcp"}));
  }
  clickSettled("call-relay-only");
  EXPECT_TRUE(flag(CallDebugFlag::kRelayOnly));
  EXPECT_FALSE(flag(CallDebugFlag::kRelayTcp));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return item("call-relay-only-switch")->property("checked").toBool(); }));
  clickSettled("call-relay-tcp");
  EXPECT_TRUE(flag(CallDebugFlag::kRelayTcp));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return item("call-relay-tcp-switch")->property("checked").toBool(); }));
  for (const QString mode : {"light", "dark"}) {
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng(
        "settings_call_debug_" + mode,
        {"selftest-ok", "call-test-open", "call-relay-only", "call-relay-tcp"}));
  }
  // Off removes the preference rather than storing false.
  clickSettled("call-relay-tcp");
  EXPECT_FALSE(prefs->contains(QString::fromLatin1(CallDebugFlag::kRelayTcp)));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return !item("call-relay-tcp-switch")->property("checked").toBool(); }));
  clickSettled("call-test-open");
  ASSERT_TRUE(shows("call-test-run"));
  router().back();
  ASSERT_TRUE(shows("selftest-ok"));

  // With any switch on, the long press turns all three off and hides the tiles.
  ASSERT_TRUE(QMetaObject::invokeMethod(item("selftest-ok"), "pressAndHold"));
  EXPECT_TRUE(gone("settings-call-debug"));
  for (const char* key :
       {CallDebugFlag::kTools, CallDebugFlag::kRelayOnly, CallDebugFlag::kRelayTcp})
    EXPECT_FALSE(flag(key)) << key;
}

TEST_F(CallLineScreens, ACallerPutThroughBySecretaryShowsTheCardAndTheCallbackAnswers) {
  repo().receive(kDemo, "hi");
  repo().setPeerName(kDemo, QString("Demo Friend"));
  open(900, "/chats");
  CallCard card;
  card.headline = QStringLiteral("Ada from the bank");
  card.lines = {QStringLiteral("<b>About your card</b>"), QStringLiteral("Asks for a call today")};
  card.whyImportant = QStringLiteral("The card is blocked");
  card.urgent = true;
  card.callbackChoicesMin = {5, 15, 30};
  ring(card);
  ASSERT_TRUE(shows("call-card"));
  EXPECT_TRUE(says("call-status", "Putting a caller through to you"));
  EXPECT_TRUE(says("call-card-headline", "Ada from the bank"));
  EXPECT_TRUE(says("call-card-line-0", "<b>About your card</b>"))
      << "the caller's words are shown as written";
  EXPECT_EQ(item("call-card-line-0")->property("textFormat").toInt(), 0);
  EXPECT_TRUE(shows("call-card-why"));
  EXPECT_EQ(item("call-card")->property("border").value<QObject*>()->property("width").toInt(), 2)
      << "an urgent card is framed";
  EXPECT_TRUE(says("call-accept", "Accept"));
  EXPECT_TRUE(gone("call-accept-video")) << "a caller put through is answered by voice";
  EXPECT_TRUE(gone("call-phone"));
  EXPECT_TRUE(says("call-callback", "Call back in 5 minutes"));
  ASSERT_TRUE(shows("call-callback-more"));
  EXPECT_TRUE(gone("call-callback-choices"));
  for (const QString mode : {"light", "dark"}) {
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng(
        "call_secretary_card_" + mode,
        {"call-card", "call-card-headline", "call-accept", "call-callback"}));
  }
  // "Another time" unfolds every choice; one of them ends the call with that callback.
  clickSettled("call-callback-more");
  ASSERT_TRUE(shows("call-callback-choices"));
  for (const char* n : {"5", "15", "30"})
    EXPECT_TRUE(shows(QString("call-callback-choice-") + n)) << n;
  EXPECT_TRUE(says("call-callback-choice-30", "Call back in 30 minutes"));
  clickSettled("call-callback-choice-30");
  settle();
  EXPECT_EQ(callbackSent(), 30);
  ASSERT_TRUE(services().controller().state().has_value());
  EXPECT_EQ(services().controller().state()->endReason, CallEndReason::callbackLater);
  services().controller().dismiss();
  settle();

  // A card with no callback minutes offers a call back in 10 minutes, and nothing more.
  card.callbackChoicesMin = {};
  card.urgent = false;
  card.whyImportant.clear();
  ring(card);
  ASSERT_TRUE(shows("call-card"));
  EXPECT_TRUE(gone("call-card-why"));
  EXPECT_EQ(item("call-card")->property("border").value<QObject*>()->property("width").toInt(), 0);
  EXPECT_TRUE(says("call-callback", "Call back in 10 minutes"));
  EXPECT_TRUE(gone("call-callback-more"));
  clickSettled("call-callback");
  settle();
  EXPECT_EQ(callbackSent(), 10);
  services().controller().dismiss();
  settle();
}

}  // namespace
}  // namespace orlind::app
