/*
 * Covers phone notifications from the text of a single message up to the running pipeline and the
 * channel to the host. The pure rules are checked with tables; the pipeline tests share a fixture
 * that wires a fake repository, chat list, settings and lock to a recording notifier, emits events
 * and compares the calls made. Further tests script the account security loads and the host's
 * answers. Time is either a fixed value or a simulated clock, so limits such as 4 s are checked to
 * the millisecond.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "harness/session_scope.h"
#include "shell/app_lock.h"
#include "shell/in_app_banner.h"
#include "shell/message_notifier.h"
#include "shell/settings.h"
#include "shell/simulation_clock.h"
#include "data/account/account_notifier.h"
#include "data/account_security.h"
#include "data/account/no_message_notifier.h"
#include "data/account/token_store.h"
#include "data/background_service.h"
#include "demo/fake_messaging_repository.h"
#include "data/notifications/local_message_notifier.h"
#include "data/notifications/phone_notifications.h"
#include "data/notifications/phone_rules.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "l10n/l10n_lookup.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using K = PhoneNotifyOutcome::Kind;

// A received group message with a fixed sending time and a sender name. Its chat id needs escaping
// in a route, so the route checks cover that as well.
ChatMessage incoming(const QString& text = "hello") {
  ChatMessage m;
  m.id = "m1";
  m.chatId = "g:team/ä";
  m.text = text;
  m.senderName = "Ada";
  m.sentAt = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  return m;
}

// Leaving out the name yields an attachment without a file name, which the "File" fallback case
// depends on.
Attachment attachment(AttachmentKind kind, std::optional<QString> name = std::nullopt) {
  Attachment a;
  a.kind = kind;
  a.fileName = std::move(name);
  return a;
}

CallRecord call(bool outgoing, CallOutcome outcome) {
  CallRecord c;
  c.outgoing = outgoing;
  c.outcome = outcome;
  return c;
}

ViewOnceInfo viewOnce(ViewOnceState state) {
  ViewOnceInfo v;
  v.state = state;
  return v;
}

// The expected texts in these tests are English, so the locale is fixed here and does not follow
// the machine's.
std::shared_ptr<const L10n> english() { return lookupL10nOrEnglish(L10nLocale("en")); }

TEST(PhoneNotifications, BodyOfEachKindOfMessage) {
  const auto l10n = english();
  struct Case {
    const char* name;
    std::function<void(ChatMessage&)> set;
    QString body;
  };
  // The attachment rows empty the text first, since the helper starts with "hello". The call rows
  // leave it in place and still expect "Missed call", so the call line outranks the text. A text
  // of blanks counts as empty, and real text loses its outer blanks.
  const std::vector<Case> cases = {
      {"text, trimmed", [](ChatMessage& m) { m.text = "  hi  "; }, "hi"},
      {"photo", [](ChatMessage& m) { m.text = ""; m.attachment = attachment(AttachmentKind::Image); }, "Photo"},
      {"video", [](ChatMessage& m) { m.text = ""; m.attachment = attachment(AttachmentKind::Video); }, "Video"},
      {"voice", [](ChatMessage& m) { m.text = ""; m.attachment = attachment(AttachmentKind::Voice); },
       "Voice message"},
      {"file with a name",
       [](ChatMessage& m) { m.text = ""; m.attachment = attachment(AttachmentKind::File, "a.pdf"); },
       "a.pdf"},
      {"file without a name", [](ChatMessage& m) { m.text = ""; m.attachment = attachment(AttachmentKind::File); },
       "File"},
      {"needs a newer version", [](ChatMessage& m) { m.text = " "; m.needsUpdate = true; },
       "This message needs a newer version of Orlind"},
      {"nothing at all", [](ChatMessage& m) { m.text = ""; }, "New message"},
      {"missed call", [](ChatMessage& m) { m.call = call(false, CallOutcome::missed); }, "Missed call"},
      // The caller gave up before it was answered: missed here, as its call line says.
      {"call the caller canceled", [](ChatMessage& m) { m.call = call(false, CallOutcome::canceled); }, "Missed call"},
  };
  for (const auto& c : cases) {
    ChatMessage m = incoming();
    c.set(m);
    EXPECT_EQ(notificationBody(*l10n, m), c.body) << c.name;
  }
}

TEST(PhoneNotifications, WhenAndWhatIsPosted) {
  const auto l10n = english();
  // Shared by all rows through a pointer in the context, so it must outlive the loop. It is
  // changed to muted only after the loop has ended.
  ChatSummary summary;
  summary.id = "g:team/ä";
  summary.group = true;
  PhoneNotifyContext base;
  base.peerTitle = "Team";
  // Without this, each row that now posts would end as unsupported, as "nowhere to post" shows.
  base.backgroundAvailable = true;
  base.picture = QByteArray("png");
  // The defaults describe the plain group message, so a row names just what differs. The three
  // flags are compared only for posted results.
  struct Want {
    K kind;
    QString title, body;
    bool canReply = true;
    bool sender = true;
    bool picture = true;
  };
  struct Case {
    const char* name;
    std::function<void(ChatMessage&, PhoneNotifyContext&)> set;
    Want want;
  };
  using M = ChatMessage&;
  using C = PhoneNotifyContext&;
  // Hiding text and allowing a reply are separate decisions. With the preview off, the name,
  // sender and picture go but a reply stays possible. With the lock on, the title stays while
  // reply, sender and picture go. View once and a timer keep the sender and drop reply and
  // picture.
  const std::vector<Case> cases = {
      {"plain", [](M, C) {}, {K::post, "Team", "hello"}},
      {"preview off", [](M, C c) { c.preview = false; }, {K::post, "Orlind", "New message", true, false, false}},
      {"lock on", [](M, C c) { c.appLockHidesText = true; }, {K::post, "Team", "New message", false, false, false}},
      {"view once", [](M m, C) { m.viewOnce = viewOnce(ViewOnceState::Unopened); }, {K::post, "Team", "New message", false, true, false}},
      {"timer", [](M m, C) { m.expiresInS = 5; }, {K::post, "Team", "New message", false, true, false}},
      {"missed call", [](M m, C) { m.call = call(false, CallOutcome::missed); }, {K::post, "Team", "Missed call"}},
      {"answered call", [](M m, C) { m.call = call(false, CallOutcome::answered); }, {K::skip, "", ""}},
      {"outgoing call", [](M m, C) { m.call = call(true, CallOutcome::missed); }, {K::skip, "", ""}},
      {"own message", [](M m, C) { m.outgoing = true; }, {K::skip, "", ""}},
      {"notice", [](M m, C) { m.notice = ChatNotice{}; }, {K::skip, "", ""}},
      {"meeting data",
       [](M m, C) { m.attachment = attachment(AttachmentKind::File, "orlind-meeting-1.json"); },
       {K::skip, "", ""}},
      {"nowhere to post", [](M, C c) { c.backgroundAvailable = false; }, {K::unsupported, "", ""}},
      {"in front, another chat", [](M, C c) { c.foreground = true; c.bannersSupported = true; c.shownChat = "u2"; },
       {K::banner, "Team", "hello"}},
      {"in front, this chat",
       [](M m, C c) { c.foreground = true; c.bannersSupported = true; c.shownChat = m.chatId; }, {K::none, "", ""}},
      {"in front, locked", [](M, C c) { c.foreground = true; c.bannersSupported = true; c.locked = true; }, {K::none, "", ""}},
      {"in front, no banners", [](M, C c) { c.foreground = true; }, {K::none, "", ""}},
  };
  for (const auto& k : cases) {
    ChatMessage m = incoming();
    PhoneNotifyContext c = base;
    // Set on the copy, because the base context has no summary; one of the checks after the loop
    // relies on that.
    c.summary = &summary;
    k.set(m, c);
    const PhoneNotifyOutcome out = phoneNotificationFor(m, c, *l10n);
    EXPECT_EQ(out.kind, k.want.kind) << k.name;
    // The other outcomes carry nothing to show, so their title and text are not compared.
    if (out.kind != K::post && out.kind != K::banner) continue;
    EXPECT_EQ(out.notification.title, k.want.title) << k.name;
    EXPECT_EQ(out.notification.text, k.want.body) << k.name;
    EXPECT_EQ(out.notification.tag, m.chatId) << k.name;
    // A banner is compared by title, text and tag; the conversation details below belong to posted
    // notifications.
    if (out.kind != K::post) continue;
    ASSERT_TRUE(out.notification.conversation) << k.name;
    const ConversationStyle& s = *out.notification.conversation;
    // The public text stays neutral even where the notification itself shows "hello", so the
    // message text does not appear in the public version.
    EXPECT_EQ(out.notification.publicText, "New message");
    EXPECT_EQ(out.notification.channel, "Messages");
    EXPECT_EQ(out.notification.messageId, "m1");
    EXPECT_TRUE(s.isGroup);
    EXPECT_EQ(s.canReply, k.want.canReply) << k.name;
    EXPECT_EQ(s.senderName.has_value(), k.want.sender) << k.name;
    EXPECT_EQ(s.picture.has_value(), k.want.picture) << k.name;
    EXPECT_EQ(s.replyLabel, "Reply");
    EXPECT_EQ(s.markReadLabel, "Mark as read");
  }
  summary.muted = true;
  // Muting comes from the chat's summary and turns an otherwise postable message into the separate
  // outcome "muted", not "skip".
  PhoneNotifyContext muted = base;
  muted.summary = &summary;
  EXPECT_EQ(phoneNotificationFor(incoming(), muted, *l10n).kind, K::muted);
  // Without a summary a group is known by its id.
  PhoneNotifyContext bare = base;
  ChatMessage direct = incoming();
  // An id without the group form makes this a direct chat when no summary can say so.
  direct.chatId = "u9";
  EXPECT_FALSE(phoneNotificationFor(direct, bare, *l10n).notification.conversation->isGroup);
  direct.chatId = kUpdateNotificationChat;
  // This reserved id belongs to a notice of the app, so the notification offers no reply.
  EXPECT_FALSE(phoneNotificationFor(direct, bare, *l10n).notification.conversation->canReply);
}

TEST(PhoneNotifications, PathsRoutesAndTheNotifyLog) {
  // Exactly one segment after "chats" names a peer, and it is decoded. "new", "archive" and
  // "contacts" are pages, deeper paths name no peer, and empty segments are dropped, so
  // "//chats//u1/" gives "u1".
  const std::pair<QString, std::optional<QString>> paths[] = {
      {"/chats/new", std::nullopt},       {"/chats/archive", std::nullopt}, {"/chats/contacts", std::nullopt},
      {"/chats", std::nullopt},           {"/chats/u1/profile", std::nullopt}, {"", std::nullopt},
      {"/chats/g%3Ateam%2F%C3%A4", QString("g:team/ä")}, {"//chats//u1/", QString("u1")},
      {"/calls/u1", std::nullopt},
  };
  for (const auto& [path, want] : paths) EXPECT_EQ(chatPeerOfPath(path), want) << path.toStdString();
  EXPECT_EQ(notificationRoute("g:team/ä"), "/chats/g%3Ateam%2F%C3%A4");
  // The two reserved ids stand for no chat that could be opened, so their notifications lead to
  // the chat list.
  EXPECT_EQ(notificationRoute(kLoginNotificationChat), "/chats");
  EXPECT_EQ(notificationRoute(kUpdateNotificationChat), "/chats");

  // take() answers whether a word may be logged now. The period of 120 s is kept per word, and a
  // call made while in front neither logs nor starts a period, as the next check at the same time
  // shows.
  NotifyLog log;
  const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  EXPECT_FALSE(log.take("muted", t0, true));  // in front: never
  EXPECT_TRUE(log.take("muted", t0, false));
  // 119 s after the last "muted" is still too early, while "posted" has a period of its own. At
  // exactly 120 s "muted" is allowed again.
  EXPECT_FALSE(log.take("muted", t0.addSecs(119), false));
  EXPECT_TRUE(log.take("posted", t0.addSecs(1), false));
  EXPECT_TRUE(log.take("muted", t0.addSecs(120), false));
}

// Writes each call down as one line of text, so a test can compare a whole sequence at once.
// Completion callbacks run before the call returns, so code that waits for one goes on immediately
// and the tests need no event loop for it.
class RecordingMessageNotifier final : public MessageNotifier {
 public:
  void show(const LocalNotification& n, std::function<void()> done) override {
    // Posts are kept whole and apart from the other calls, since tests look at their fields.
    shown.push_back(n);
    if (done) done();
  }
  void remove(const LocalNotification& n, std::function<void()> done) override {
    calls << "remove " + n.tag + " " + n.messageId;
    if (done) done();
  }
  void forgetChat(const QString& c, std::function<void()> done) override {
    calls << "forget " + c;
    if (done) done();
  }
  void update(const QString& c, const QString& m, const QString& text, std::function<void()> done) override {
    calls << "update " + c + " " + m + " " + text;
    if (done) done();
  }
  void cancel(const QString& c, std::function<void()> done) override {
    calls << "cancel " + c;
    if (done) done();
  }
  void clearAll(std::function<void()> done) override {
    calls << "clear";
    if (done) done();
  }
  void requestPermission(std::function<void(bool)> done) override {
    calls << "permission";
    // Grants the permission at once; unlike the completions above, this callback must not be
    // empty.
    done(true);
  }
  std::optional<QString> launchPeer() const override { return launch; }
  void tap(const QString& peer) { emit tapped(peer); }
  std::vector<LocalNotification> shown;
  QStringList calls;
  // The chat whose notification launched the app. The holder picks it up during set-up, so a test
  // sets it before building one.
  std::optional<QString> launch;
};

// Claims support and does nothing else, which is enough to make the pipeline active.
struct SupportedPlatform final : BackgroundPlatform {
  bool supported() const override { return true; }
  void start(const QString&, const QString&, const QString&) override {}
  void stop() override {}
  BackgroundInfo info() const override { return {}; }
  void requestBatteryExemption() override {}
};

// Builds all the parts of a pipeline except the holder itself, so that each test can choose the
// platform and the moment. Members are constructed in the order written and destroyed in reverse,
// and later ones refer to earlier ones, so their order matters.
class PipelineTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed and clears the preferences' shared state, so
  // that a flag stored by one test does not reach the next.
  void TearDown() override { SharedPreferences::resetForTests(); }
  // The callbacks read the fixture's fields at each call, so a test can change signedIn or inFront
  // afterwards. The security pointer is copied into the parts here, so it has to be set before
  // this is called.
  std::unique_ptr<PhoneNotificationsHolder> make(BackgroundPlatform& platform) {
    return std::make_unique<PhoneNotificationsHolder>(PhoneNotificationsHolder::Parts{
        ports.session(), ports.port(chatListPortProvider), ports.port(messagesPortProvider),
      chats, notifier, banners, settings, lock, platform, [this] { return signedIn; },
        [] { return false; }, [this] { return inFront; }, [] { return QString("/chats"); },
        [this](const QString& r) { opened << r; }, [this](const QString& w) { logged << w; },
        [] { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000); }, [] { return QString(); }, security});
  }
  void emitEvent(MessagingEvent e) { emit repo->event(e); }
  void added(ChatMessage m) {
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::MessageAdded;
    e.message = std::move(m);
    emitEvent(e);
  }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs = orlind::testing::openTestPreferences(_dir);
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  // Must come before the members that make the factory run: declared later, its null initialiser
  // would overwrite the pointer the factory stored.
  FakeMessagingRepository* repo = nullptr;
  MessagingRepositoryHolder repository{[this]() {
    auto r = std::make_unique<FakeMessagingRepository>(clock);
    repo = r.get();
    return r;
  }};
  orlind::testing::SessionScope ports{repository};
  ChatListNotifier chats{ports.session(), ports.port(chatListPortProvider)};
  RecordingMessageNotifier notifier;
  // Reports banners as not supported, so whether the pipeline runs depends on the platform alone.
  InAppBannerNotifier banners{clock, [] { return false; }};
  SettingsNotifier settings{_prefs};
  MemoryKeychain keychain;
  AppLockController lock{_prefs, PasscodeStore(keychain, "k"), std::make_shared<PasscodeHasher>(),
                         std::make_shared<NoBiometricUnlock>()};
  bool signedIn = true;
  QStringList opened;
  QStringList logged;
  AccountSecurityNotifier* security = nullptr;
  bool inFront = false;
};

TEST_F(PipelineTest, IdleOnThisDesktopAndRunningWhereThereIsAPlatform) {
  // No banners and no background platform: nothing is subscribed, nothing posted.
  NoBackgroundPlatform desktop;
  // With neither banners nor a platform the holder stays inactive: the message and the tap below
  // both go without effect.
  auto idle = make(desktop);
  EXPECT_FALSE(idle->active());
  added(incoming());
  notifier.tap("u1");
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_TRUE(opened.isEmpty());
  // Ended before the next holder is made, so that one pipeline at most listens to the events that
  // follow.
  idle.reset();

  SupportedPlatform phone;
  // Has to be set before the holder is built, because opening the launch chat is part of its
  // set-up.
  notifier.launch = "u7";
  auto holder = make(phone);
  ASSERT_TRUE(holder->active());
  EXPECT_EQ(opened, QStringList{"/chats/u7"});  // the chat that launched the app
  added(incoming());
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].text, "hello");
  EXPECT_EQ(notifier.shown[0].title, "Ada");
  notifier.tap("g:team/ä");
  EXPECT_EQ(opened.last(), "/chats/g%3Ateam%2F%C3%A4");

  // Reading a chat cancels all its notifications, while a deleted message takes away just its own,
  // by chat and message id.
  MessagingEvent read;
  read.kind = MessagingEvent::Kind::ChatRead;
  read.chatId = "u1";
  emitEvent(read);
  MessagingEvent removed;
  removed.kind = MessagingEvent::Kind::MessageRemoved;
  removed.chatId = "u1";
  removed.messageId = "m5";
  emitEvent(removed);
  MessagingEvent edited;
  edited.kind = MessagingEvent::Kind::MessageUpdated;
  edited.message = incoming("fixed");
  // The edit time is what marks this update as an edit; it leads to new text in the existing
  // notification and not to another post.
  edited.message->editedAt = QDateTime::currentDateTimeUtc();
  emitEvent(edited);
  // The same event, still marked as edited, now also says that the view-once content was opened.
  // Opening wins: the notification is removed and not updated.
  edited.message->viewOnce = viewOnce(ViewOnceState::Opened);
  emitEvent(edited);
  EXPECT_EQ(notifier.calls, (QStringList{"cancel u1", "remove u1 m5", "update g:team/ä m1 fixed",
                                         "remove g:team/ä m1"}));
  // Not in front: each post is logged, at most once per 120 s.
  added(incoming());
  // Two messages were posted but one entry is written, because the time callback returns a fixed
  // value and the second post falls into the same 120 s.
  EXPECT_EQ(logged, QStringList{"posted"});

  // Signing out stops the pipeline.
  signedIn = false;
  // Changing the field alone tells the holder nothing; refresh() makes it look at the sign-in
  // state again and stop.
  holder->refresh();
  added(incoming());
  EXPECT_EQ(notifier.shown.size(), 2u);
}

TEST_F(PipelineTest, PermissionAtTheFirstSentMessageAndClearingAtSignOut) {
  // The empty last part is the push service's way of asking, which is not needed while a real
  // notifier is present.
  NotificationPermissionPrompt prompt({ports.session(), _prefs, notifier, [this] { return signedIn; }, {}});
  EXPECT_TRUE(prompt.armed());
  QSignalSpy granted(&prompt, &NotificationPermissionPrompt::granted);
  added(incoming());  // a received message does not ask
  EXPECT_TRUE(notifier.calls.isEmpty());
  ChatMessage mine = incoming();
  mine.outgoing = true;
  added(mine);
  // A second sent message directly after the first must not ask again, hence the single
  // "permission" below.
  added(mine);
  EXPECT_EQ(notifier.calls, QStringList{"permission"});
  // The stored flag is what keeps the second prompt below from being armed, so the question does
  // not return with a new object.
  EXPECT_EQ(_prefs->getBool("notification_permission_asked"), true);
  EXPECT_EQ(granted.count(), 1);
  // Asked before, by any of its keys: never again.
  NotificationPermissionPrompt again({ports.session(), _prefs, notifier, [this] { return signedIn; }, {}});
  EXPECT_FALSE(again.armed());
  // With the do-nothing notifier the push service is asked instead.
  _prefs->remove("notification_permission_asked");
  NoMessageNotifier none;
  int pushAsks = 0;
  NotificationPermissionPrompt viaPush(
      {ports.session(), _prefs, none, [this] { return signedIn; }, [&](std::function<void(bool)> done) {
         ++pushAsks;
         // Refuses this time; being asked is what counts here, not the answer.
         done(false);
       }});
  added(mine);
  EXPECT_EQ(pushAsks, 1);

  MemoryKeychain keys;
  SecureTokenStore tokens(keys, "");
  AccountNotifier account(_prefs, tokens);
  // Reacts to changes of the account by clearing the notifications, so it is made before the first
  // sign-in.
  NotificationsSignOut signOut(account, notifier);
  notifier.calls.clear();
  // Signing in finishes later, so the helper waits for its callback; the checks after each call
  // can then rely on the new account being in place.
  auto signIn = [&](const Account& a) {
    bool done = false;
    account.signIn(a, "token", [&](auto) { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  };
  signIn({"u-ann", 1, "+1"});
  EXPECT_TRUE(notifier.calls.isEmpty());  // from nobody: kept
  // Going directly from one account to another clears too, since what is on screen belongs to the
  // previous user.
  signIn({"u-bob", 2, "+2"});
  EXPECT_EQ(notifier.calls, QStringList{"clear"});
  bool out = false;
  account.signOut(false, [&](auto) { out = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return out; }));
  // One entry from the change of account and one from signing out.
  EXPECT_EQ(notifier.calls, (QStringList{"clear", "clear"}));
}

}  // namespace
}  // namespace orlind::app


namespace orlind::app {
namespace {

// Answers each load with the next scripted value (none: the load failed).
struct ScriptedSecurity {
  std::vector<std::optional<AccountSecurity>> answers;
  size_t next = 0;
  // The loader keeps a pointer to this object, so the script has to outlive the notifier using it.
  // It answers within the call, and once the answers are used up each further load counts as
  // failed.
  AccountSecurityNotifier::Loader loader() {
    return [this](QObject*, std::function<void(std::optional<AccountSecurity>)> done) {
      done(next < answers.size() ? answers[next++] : std::nullopt);
    };
  }
};

// Wraps a list of requests so that expected and scripted values can be written alike.
AccountSecurity requests(std::initializer_list<PendingRecovery> list) { return AccountSecurity{list}; }

TEST_F(PipelineTest, SignInRequestsAreNotifiedOncePerRun) {
  const PendingRecovery a{1'800'000'000'000, true, QByteArray("key-a")};
  const PendingRecovery b{1'800'000'100'000, true, QByteArray("key-b")};
  ScriptedSecurity script;
  // The first answer has three requests but just one to notify: the second is not approvable, and
  // the third has an empty key.
  script.answers = {
      requests({a, {5, false, QByteArray("not approvable")}, {6, true, QByteArray()}}),
      std::nullopt,  // a failed reload keeps the last value: nothing new
      requests({a, b}),
  };
  AccountSecurityNotifier holderOfSecurity(script.loader());
  // Assigned before make(), which copies the pointer into the holder's parts.
  security = &holderOfSecurity;
  SupportedPlatform phone;
  auto holder = make(phone);
  ASSERT_TRUE(holder->active());
  // The two reloads use up the failed answer and the last one, so the notifier now holds both a
  // and b.
  for (int i = 0; i < 2; ++i) holderOfSecurity.reload();  // the set-up loaded the first
  ASSERT_EQ(holderOfSecurity.value(), requests({a, b}));
  // Request a was in two answers and b in one, yet each was posted once: a request already
  // notified in this run is passed over.
  ASSERT_EQ(notifier.shown.size(), 2u);
  // A reference into the vector, good until the next post is added, since growing may move the
  // elements. It is last used before the tap below.
  const LocalNotification& first = notifier.shown[0];
  EXPECT_EQ(first.tag, "_orlind_login");
  // The notification shows when the request was made, not when it was posted.
  EXPECT_EQ(first.time.toMSecsSinceEpoch(), a.requestedAtMs);
  EXPECT_EQ(first.title, english()->loginApprovalNotifTitle());
  EXPECT_EQ(first.publicText, english()->loginApprovalNotifTitle());
  EXPECT_EQ(first.text, english()->loginApprovalNotifBody());
  EXPECT_EQ(first.channel, "Messages");
  // Without conversation details there is nothing to reply to or mark as read.
  EXPECT_FALSE(first.conversation.has_value());
  EXPECT_EQ(notifier.shown[1].time.toMSecsSinceEpoch(), b.requestedAtMs);
  // Its tap leads to the chat list.
  notifier.tap("_orlind_login");
  EXPECT_EQ(opened.last(), "/chats");

  // A new set-up starts a new run. In front, nothing is posted, and what was
  // seen then is not posted later either.
  inFront = true;
  // Begins a new run and forgets what was notified before. The change emitted while in front then
  // marks both requests as seen, so the one after it posts nothing.
  holder->refresh();
  emit holderOfSecurity.changed();
  inFront = false;
  emit holderOfSecurity.changed();
  EXPECT_EQ(notifier.shown.size(), 2u);
  holder->refresh();
  emit holderOfSecurity.changed();
  // Another run, this time not in front, posts a and b again: 2 + 2 = 4.
  EXPECT_EQ(notifier.shown.size(), 4u);

  // On this desktop the pipeline is idle and posts nothing.
  NoBackgroundPlatform desktop;
  // The new holder is built before the assignment destroys the old one, so both exist for a
  // moment.
  holder = make(desktop);
  emit holderOfSecurity.changed();
  EXPECT_EQ(notifier.shown.size(), 4u);
}

TEST(AccountSecurity, FailedReloadKeepsTheLastValueAndClearDropsALateReply) {
  // Holds the reply callback of the latest load, so the test decides when, and with what, a load
  // is answered.
  std::function<void(std::optional<AccountSecurity>)> pending;
  AccountSecurityNotifier holder(
      [&](QObject*, std::function<void(std::optional<AccountSecurity>)> done) { pending = std::move(done); });
  QSignalSpy changed(&holder, &AccountSecurityNotifier::changed);
  const AccountSecurity one = requests({{1, true, QByteArray("k")}});
  holder.reload();
  EXPECT_TRUE(holder.loading());
  pending(one);
  EXPECT_EQ(holder.value(), one);
  holder.reload();
  pending(std::nullopt);
  EXPECT_EQ(holder.value(), one);
  EXPECT_FALSE(holder.loading());
  // Two reloads gave two signals, so a failed load is announced as well, although the value stays
  // the same.
  EXPECT_EQ(changed.count(), 2);
  // Signed out while a load runs: its reply no longer counts.
  holder.reload();
  // A copy of the callback lets the test answer after clear(), the way a slow reply would arrive
  // after signing out.
  auto late = pending;
  holder.clear();
  EXPECT_EQ(holder.value(), std::nullopt);
  late(one);
  EXPECT_EQ(holder.value(), std::nullopt);
  // clear() also ended the loading state, and the dropped reply did not bring it back.
  EXPECT_FALSE(holder.loading());
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// The host's side of the channel: what the app called, and scripted answers.
struct HostChannel {
  QStringList calls;  // method and arguments, as text
  // Scripted per method name; a method without an entry succeeds with no value.
  std::map<QString, PluginResult> answers;
  std::function<void(const QString&, const QVariant&)> handler;
  // Checked when the notifier installs its handler, so it must be set before that happens.
  std::optional<QString> installError;
  QStringList logged;
  // The notifier's callbacks point back to this object, so it has to be declared before the
  // notifier and outlive it.
  std::unique_ptr<LocalMessageNotifier> notifier() {
    return std::make_unique<LocalMessageNotifier>(
        [this](const QString& method, const QVariantMap& args) {
          QStringList parts{method};
          // QVariantMap goes through its keys in sorted order, so the text of a call is the same
          // each time and can be compared as a whole.
          for (auto it = args.begin(); it != args.end(); ++it) parts << it.key() + "=" + it.value().toString();
          calls << parts.join(" ");
          const auto a = answers.find(method);
          return a == answers.end() ? PluginResult::success() : a->second;
        },
        [this](std::function<void(const QString&, const QVariant&)> h) -> std::expected<void, QString> {
          if (installError) return std::unexpected(*installError);
          handler = std::move(h);
          return {};
        },
        [this](const QString& line) { logged << line; });
  }
};

TEST(LocalMessageNotifierTest, NotificationNumbers) {
  // The fixed pairs pin the numbering itself: a different calculation would fail here even if its
  // results stayed within the range below.
  const std::pair<QString, qint64> cases[] = {{"", 2166136261}, {"abc", 440920331}};
  for (const auto& [chat, want] : cases) EXPECT_EQ(LocalMessageNotifier::idFor(chat), want) << chat.toStdString();
  // The long text of the highest code units makes the calculation run over many times; the result
  // still has to lie between 2 and 2147483647, which fits a positive 32-bit integer.
  for (const QString& chat : QStringList{"u1", "g:team/ä", QString(500, QChar(0xffff))}) {
    const qint64 id = LocalMessageNotifier::idFor(chat);
    EXPECT_GE(id, 2);
    EXPECT_LE(id, 0x7fffffff);
  }
}

TEST(LocalMessageNotifierTest, HostAnswersAndCallsAreReadStrictly) {
  HostChannel host;
  // Eight entries of which three count. A missing or wrongly typed text is read as empty, but a
  // bad kind or peer, or an entry that is not a map, drops that entry without stopping the rest.
  QVariantList kept{
      QVariantMap{{"kind", "reply"}, {"peer", "u1"}, {"text", "hi"}},
      QVariantMap{{"kind", "read"}, {"peer", "u2"}},               // no text: empty
      QVariantMap{{"kind", "read"}, {"peer", "u3"}, {"text", 7}},  // text of another type: empty
      QVariantMap{{"kind", "read"}},                                // no peer
      QVariantMap{{"kind", "read"}, {"peer", ""}},                  // empty peer
      QVariantMap{{"kind", 1}, {"peer", "u4"}},                     // kind of another type
      QVariant("not a map"), QVariant(),
  };
  host.answers["takeActions"] = PluginResult::success(kept);
  auto n = host.notifier();
  std::vector<NotificationAction> got;
  QObject::connect(n.get(), &LocalMessageNotifier::action, [&](const NotificationAction& a) { got.push_back(a); });
  QStringList taps;
  QObject::connect(n.get(), &MessageNotifier::tapped, [&](const QString& p) { taps << p; });

  n->takeActions();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ((QStringList{got[0].kind, got[0].chatId, got[0].text}), (QStringList{"reply", "u1", "hi"}));
  EXPECT_EQ((QStringList{got[1].chatId, got[1].text}), (QStringList{"u2", ""}));
  EXPECT_EQ((QStringList{got[2].chatId, got[2].text}), (QStringList{"u3", ""}));
  host.answers["takeActions"] = PluginResult::success();  // nothing at all
  n->takeActions();
  EXPECT_EQ(got.size(), 3u);

  // The host's calls: a tap needs a non-empty text; "actions" takes them.
  ASSERT_TRUE(host.handler);
  // Three unusable arguments come before the good one, so the single tap recorded shows that they
  // were ignored and did no lasting harm.
  for (const QVariant& arg : {QVariant(""), QVariant(5), QVariant(), QVariant("u9")}) host.handler("tap", arg);
  host.handler("unknown", QVariant("u1"));
  host.handler("actions", {});
  EXPECT_EQ(taps, QStringList{"u9"});

  // Called twice on purpose: the notifier keeps no memory of what it cancelled and passes both
  // calls on.
  n->cancel("abc");
  n->cancel("abc");
  n->actionsDone(false);
  // The third "takeActions" comes from the host's "actions" call above. In the last entry retry is
  // the opposite of ok, so a failed run asks to be tried again.
  EXPECT_EQ(host.calls, (QStringList{"takeActions", "takeActions", "takeActions", "cancel id=440920331",
                                     "cancel id=440920331", "drained action=true ms=0 ok=false retry=true"}));

  host.answers["cancel"] = PluginResult::failure("no handler");
  host.answers["takeActions"] = PluginResult::failure("no handler");
  host.answers["drained"] = PluginResult::failure("no handler");
  n->cancel("u1");
  n->takeActions();
  n->actionsDone(true);
  // Failures of cancel and takeActions are logged with the method and the reason; the failed
  // "drained" report leaves no entry.
  EXPECT_EQ(host.logged, (QStringList{"notifications: cancel failed (no handler)",
                                      "notifications: actions failed (no handler)"}));
}

TEST(LocalMessageNotifierTest, AFailedSetUpLeavesTheChannelUnused) {
  HostChannel host;
  // Set before the notifier is made, so that installing the handler fails.
  host.installError = "no host";
  auto n = host.notifier();
  n->takeActions();
  n->cancel("u1");
  n->actionsDone(true);  // does not wait for the set-up
  EXPECT_EQ(host.calls, QStringList{"drained action=true ms=0 ok=true retry=false"});
  // One entry for the failed set-up; the two calls that were held back add none of their own.
  EXPECT_EQ(host.logged, QStringList{"notifications: init failed (no host)"});
}

TEST_F(PipelineTest, KeptActionsOfTheChannelRunAndAreReportedDone) {
  HostChannel host;
  // An action the host kept from before the app was running, waiting to be collected.
  host.answers["takeActions"] =
      PluginResult::success(QVariantList{QVariantMap{{"kind", "read"}, {"peer", "u1"}}});
  auto local = host.notifier();
  SupportedPlatform phone;
  // Built by hand and not with make(), because it needs the channel's notifier and the clock with
  // which kept actions are run.
  PhoneNotificationsHolder holder(PhoneNotificationsHolder::Parts{
      ports.session(), ports.port(chatListPortProvider), ports.port(messagesPortProvider),
      chats, *local, banners, settings, lock, phone, [this] { return signedIn; }, [] { return false; },
      [] { return false; }, [] { return QString("/chats"); }, [](const QString&) {}, [](const QString&) {},
      [] { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000); }, [] { return QString(); }, nullptr, clock,
      [](const QString&) {}});
  ASSERT_TRUE(holder.active());
  // The report to the host comes after the action itself has finished, so once it is there the
  // other calls can be checked without further waiting.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return host.calls.contains("drained action=true ms=0 ok=true retry=false"); }));
  EXPECT_EQ(host.calls.first(), "takeActions");
  // Marking the chat as read cancels its notification, and the host is told the number derived
  // from the chat id.
  EXPECT_TRUE(host.calls.contains("cancel id=" + QString::number(LocalMessageNotifier::idFor("u1"))));
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

TEST_F(PipelineTest, SafetyNetAfterTheConnectionComesUpAndAtEachIncomingMessage) {
  int hooks = 0;
  SupportedPlatform phone;
  // The last part is the hook under test; it counts how often the safety net is run.
  auto holder = std::make_unique<PhoneNotificationsHolder>(PhoneNotificationsHolder::Parts{
      ports.session(), ports.port(chatListPortProvider), ports.port(messagesPortProvider),
      chats, notifier, banners, settings, lock, phone, [this] { return signedIn; }, [] { return false; },
      [] { return false; }, [] { return QString("/chats"); }, [](const QString&) {}, [](const QString&) {},
      [] { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000); }, [] { return QString(); }, nullptr, clock,
      [](const QString&) {}, [&] { ++hooks; }});
  auto connection = [&](bool up) {
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::ConnectionChanged;
    e.connected = up;
    emitEvent(e);
  };
  connection(true);
  // One millisecond short of 4 s nothing has run yet; the next millisecond completes it.
  clock->advance(3999);
  EXPECT_EQ(hooks, 0);
  clock->advance(1);
  EXPECT_EQ(hooks, 1);
  // Going down before the 4 s cancels it; a second "up" starts the time again.
  connection(true);
  // 2 s up, then down: the 5 s that follow must not run the hook. After the next "up" 2 s pass,
  // then a repeated "up" starts again, so 3 s later just 3 of the 4 s are over, although 5 have
  // passed since the connection returned. One more second runs it.
  clock->advance(2000);
  connection(false);
  clock->advance(5000);
  connection(true);
  clock->advance(2000);
  connection(true);
  clock->advance(3000);
  EXPECT_EQ(hooks, 1);
  clock->advance(1000);
  EXPECT_EQ(hooks, 2);
  added(incoming());
  // An incoming message runs the hook at once, without the 4 s wait; a message of one's own, sent
  // below, does not.
  EXPECT_EQ(hooks, 3);
  ChatMessage own = incoming();
  own.outgoing = true;
  added(own);
  EXPECT_EQ(hooks, 3);
  // Torn down with a timer running: it never fires.
  connection(true);
  // Destroying the holder has to cancel its timer, since the clock belongs to the fixture and goes
  // on running without it.
  holder.reset();
  clock->advance(5000);
  EXPECT_EQ(hooks, 3);
}

TEST_F(PipelineTest, DeletingAChatForgetsItsNotifications) {
  std::optional<bool> result;
  deleteChatAndForget(*repo, notifier, "u1", [&](bool ok) { result = ok; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  // Deleting calls for forgetting the chat as a whole, not for a mere cancel of what is on screen.
  EXPECT_EQ(notifier.calls, QStringList{"forget u1"});
}

// The demo's chats alone, deleting as told: a refused deletion keeps the chat's notifications.
class DeletingChats final : public FakeChatList {
 public:
  using FakeChatList::FakeChatList;
  // Empty lets the deletion succeed; a value is handed back as the error.
  std::optional<MessagingError> refusal;
  void deleteChat(const QString&, DoneReply done) override {
    done(refusal ? Done(std::unexpected(*refusal)) : Done());
  }
};

TEST(DeleteChatAndForgetTest, ForgetsTheChatOnlyOnceItIsDeleted) {
  // The expected calls differ in one thing: a refused deletion must leave the notifier untouched,
  // so its list is empty.
  const struct Case {
    const char* what;
    std::optional<MessagingError> refusal;
    QStringList calls;
  } cases[] = {
      {"deleted", std::nullopt, {"forget u1"}},
      {"refused", MessagingError::badState("offline"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld world;
    DeletingChats chats(world);
    chats.refusal = c.refusal;
    RecordingMessageNotifier notifier;
    std::optional<bool> result;
    deleteChatAndForget(chats, notifier, "u1", [&](bool ok) { result = ok; });
    // Compared without waiting, because DeletingChats answers within the call. The result is true
    // exactly when there was no refusal.
    EXPECT_EQ(result, !c.refusal);
    EXPECT_EQ(notifier.calls, c.calls);
  }
}

}  // namespace
}  // namespace orlind::app
