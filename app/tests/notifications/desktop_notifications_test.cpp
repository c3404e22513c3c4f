/*
 * Exercises desktop notifications on three levels: the notifier against a real D-Bus daemon with a
 * scripted server object, the pure posting rules, and the holder that joins repository, focus,
 * settings and lock. The bus tests share one order: start a private bus, export the server object,
 * claim the service name, post, then wait for the count, because the answer to a post comes back
 * later. The rules test changes one fresh message and context per case. The holder test emits
 * repository events by hand and reads the outcome from a recording notifier.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include "harness/session_scope.h"
#include "shell/app_lock.h"
#include "shell/desktop_notifications.h"
#include "shell/settings.h"
#include "shell/simulation_clock.h"
#include "shell/startup_log.h"
#include "demo/fake_messaging_repository.h"
#include "data/notifications/desktop_notifications_holder.h"
#include "data/notifications/desktop_rules.h"
#include "harness/private_bus.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using orlind::testing::PrivateBus;
using orlind::testing::QmlHarness;

// A notification server of the test's own: records what is posted and closed.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // Just the parts of a post that the tests compare; Notify drops the application name, the
  // replaced id, the icon, the hints and the timeout.
  struct Note {
    QString summary, body;
    QStringList actions;
  };
  // Keyed by the id handed out in Notify. A QMap lists its keys in ascending order, so keys() can
  // be compared directly with a list of ids.
  QMap<uint, Note> open;
  // Ids in the order the close requests arrived, including requests for an id that is not open, so
  // a needless close shows up here too.
  QList<uint> closed;
  // Id for the next post. The notification standard does not allow 0 as an id, so counting starts
  // at 1; a test may set another start to make its ids recognisable.
  uint next = 1;

 public slots:
  // Exported over D-Bus by its C++ signature, so the types and their order must match the standard
  // Notify call, or the client's call finds no method. The replaced id is ignored: two posts yield
  // two notes, with ids 1 and 2, even for the same message.
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int) {
    open.insert(next, Note{summary, body, actions});
    return next++;
  }
  void CloseNotification(uint id) {
    closed << id;
    open.remove(id);
  }
  QStringList GetCapabilities() { return {"actions", "body"}; }

 signals:
  // Emitting these in a test reaches the client only where the object was registered with
  // ExportAllSignals; the tests that export the slots alone cannot simulate clicks.
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);
};

TEST(DesktopNotifications, PostClickAndRemoveOnARealBus) {
  // Declared first so that it is destroyed last, after the server object and the notifier that use
  // its connections.
  PrivateBus bus;
  ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon gave no address";
  QDBusConnection server = bus.server();
  QDBusConnection client = bus.client();
  ASSERT_TRUE(server.isConnected() && client.isConnected());
  NotificationServer srv;
  // The object is exported before the service name is claimed, so a client that finds the name can
  // already call the object.
  ASSERT_TRUE(server.registerObject("/org/freedesktop/Notifications", &srv,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));

  FreedesktopNotifier notifier(client);
  // The callbacks below capture this string by reference and run later, while the test pumps
  // events, so it has to outlive the clicks.
  QString opened;
  notifier.show("hi <b>there</b>", [&] { opened = "m1 clicked"; }, "Ada & Co", QString("m1"));
  notifier.show("second", [&] { opened = "m2 clicked"; }, "Bob", QString("m2"));
  // show() returns before the server has answered, so the count is awaited and not read at once.
  // Calls on one connection arrive in order, which makes m1 id 1 and m2 id 2.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return notifier.posted() == 2; }));
  ASSERT_EQ(srv.open.size(), 2);
  // Peer-written texts reach the server as text, never as markup.
  EXPECT_EQ(srv.open[1].body, "hi &lt;b&gt;there&lt;/b&gt;");
  EXPECT_EQ(srv.open[1].summary, "Ada &amp; Co");
  // The action list is flat pairs of key and label. "default" is the key that comes back in
  // ActionInvoked when the user clicks, and "Open" is its label.
  EXPECT_EQ(srv.open[1].actions, (QStringList{"default", "Open"}));

  // Another program's notification id and an unknown action do nothing.
  emit srv.ActionInvoked(99, "default");
  emit srv.ActionInvoked(1, "reply");
  // A click opens the chat and forgets the notification: a later remove does nothing.
  emit srv.ActionInvoked(1, "default");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, "m1 clicked");
  // The click took m1 out of the count, 2 to 1, without any close request from the test.
  EXPECT_EQ(notifier.posted(), 1);
  // This remove and the next go out before the one for m2 and on the same connection, so a wrong
  // close for either would arrive first and spoil the list compared below.
  notifier.remove("m1");
  notifier.remove("never-posted");
  // Removing a message with a notification closes it on the server.
  notifier.remove("m2");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return srv.closed.size() == 1; }));
  EXPECT_EQ(srv.closed, (QList<uint>{2}));
  EXPECT_EQ(notifier.posted(), 0);

  // Closed by the server: forgotten.
  notifier.show("third", {}, "Cy", QString("m3"));
  // This is the third post on this server, so its id is 3, the one used in the signal below. The
  // empty callback shows that a post needs no click action.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return notifier.posted() == 1; }));
  emit srv.NotificationClosed(3, 2);
}

// A message deleted or opened before the server answered the post: its notification is closed
// as soon as the answer comes, and a later post of another message stays.
TEST(DesktopNotifications, RemovedBeforeTheServerAnswersIsClosed) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon gave no address";
  QDBusConnection server = bus.server();
  QDBusConnection client = bus.client();
  NotificationServer srv;
  ASSERT_TRUE(server.registerObject("/org/freedesktop/Notifications", &srv,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));

  FreedesktopNotifier notifier(client);
  notifier.show("gone soon", [] {}, "Ada", QString("m1"));
  notifier.remove("m1");  // the server has not answered yet
  notifier.show("kept", [] {}, "Ada", QString("m2"));
  // Waits for two separate events: the close of id 1, which can be sent only once the answer has
  // told the notifier that id, and the answer to the second post.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return srv.closed.size() == 1 && notifier.posted() == 1; }));
  EXPECT_EQ(srv.closed, (QList<uint>{1}));
  EXPECT_EQ(srv.open.keys(), (QList<uint>{2}));

  // Posted twice for one message and removed before either answer: both go.
  notifier.show("first", [] {}, "Ada", QString("m3"));
  // These two posts get ids 3 and 4. The single remove has to reach both, so the closed list grows
  // from one entry to three while id 2 stays open.
  notifier.show("again", [] {}, "Ada", QString("m3"));
  notifier.remove("m3");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return srv.closed.size() == 3; }));
  EXPECT_EQ(srv.open.keys(), (QList<uint>{2}));
  EXPECT_EQ(notifier.posted(), 1);
}

// Without a server every post is refused alike: the start-up log says so once, not at every
// message, and again only after the failure came back.
TEST(DesktopNotifications, NoServerOnTheBusPostsNothingAndKeepsRunning) {
  QTemporaryDir logDir;
  // Set before the test first asks for the log path. The last check counts 2 failures in total, so
  // it needs a log that starts without any.
  qputenv("LOCALAPPDATA", QFile::encodeName(logDir.path()));
  // Counts the failure entries by reading the log afresh at each call. Both returns must have the
  // same type for the lambda to compile, hence the conversion to int.
  const auto failures = [] {
    QFile f(startupLogPath());
    // A log that cannot be opened, for instance because nothing has been written yet, counts as
    // zero failures.
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return int(QString::fromUtf8(f.readAll()).count("notifications: show failed"));
  };
  PrivateBus bus;
  ASSERT_FALSE(bus.address.isEmpty());
  QDBusConnection client = bus.client();
  const int before = failures();
  FreedesktopNotifier notifier(client);
  // Callers learn that nothing they post would be seen, so they can say it another way.
  EXPECT_FALSE(notifier.canShow());
  // Three different message ids, so that a limit kept per message would write three entries and
  // fail the check below.
  for (const char* id : {"m1", "m0", "m00"}) notifier.show("lost", [] {}, "y", QString(id));
  // The bus answers one connection's calls in order: once this is answered, the
  // posts above have been refused.
  QDBusMessage ping = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetId");
  // A blocking call that the bus daemon answers itself, so it succeeds although no notification
  // server exists. Its reply marks the point after which the three refusals have arrived.
  ASSERT_EQ(client.call(ping).type(), QDBusMessage::ReplyMessage);
  // The refusals may still be queued as events in this thread; handling them here lets the
  // notifier write its log entry before the count is read.
  QCoreApplication::processEvents();
  // The missing service is logged once, not at every post.
  EXPECT_EQ(failures() - before, 1);
  EXPECT_FALSE(notifier.canShow());
  // A server that comes later gets the next notification, and only that one.
  QDBusConnection server = bus.server();
  NotificationServer srv;
  // A start of 7 makes the id recognisable as one this server gave out, and not as a count the
  // notifier made up.
  srv.next = 7;
  ASSERT_TRUE(server.registerObject("/org/freedesktop/Notifications", &srv, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
  notifier.show("kept", [] {}, "y", QString("m2"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return notifier.posted() == 1; }));
  // One key proves that the three refused posts were not kept and sent again: a replay would have
  // added 8, 9 and 10 or shifted the new post.
  EXPECT_EQ(srv.open.keys(), (QList<uint>{7}));
  EXPECT_EQ(srv.open[7].body, "kept");
  EXPECT_TRUE(notifier.canShow());
  // The post of m1 was refused, so there is no server id to close for it.
  notifier.remove("m1");
  EXPECT_TRUE(srv.closed.isEmpty());
  // The server goes: the next refusal is written again.
  ASSERT_TRUE(server.unregisterService("org.freedesktop.Notifications"));
  // Posted without a message id, which is optional; the refusal is logged all the same.
  notifier.show("lost again", [] {}, "y");
  // One entry from the first run of refusals plus one now. The successful post in between ended
  // that run, so the next refusal counts as new.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return failures() == 2; }));
  // The environment belongs to the whole process, so the variable would otherwise reach the tests
  // that run afterwards.
  qunsetenv("LOCALAPPDATA");
}

// Under a private session bus without a notification server (a keyring's own), the bus that
// ORLIND_NOTIFICATIONS_BUS names is where notifications go.
TEST(DesktopNotifications, TheNamedBusCarriesThemWhereTheSessionBusHasNoServer) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.isEmpty());
  QDBusConnection server = bus.server();
  NotificationServer srv;
  ASSERT_TRUE(server.registerObject("/org/freedesktop/Notifications", &srv, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
  // Has to be set before notificationBus() is called below, since that call picks the bus by this
  // variable.
  qputenv("ORLIND_NOTIFICATIONS_BUS", bus.address.toUtf8());
  {
    // The inner scope ends the notifier, and the connection it was given, before the named
    // connection is closed below.
    FreedesktopNotifier notifier(notificationBus());
    notifier.show("over there", [] {}, "Ada", QString("m1"));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return notifier.posted() == 1; }));
  }
  qunsetenv("ORLIND_NOTIFICATIONS_BUS");
  // Qt keeps a named connection for the whole process until it is disconnected, so without this it
  // would stay around after the private bus has gone.
  QDBusConnection::disconnectFromBus("orlind-notifications");
  ASSERT_EQ(srv.open.size(), 1);
  EXPECT_EQ(srv.open.first().body, "over there");
  // With the variable unset again the choice falls back to the session bus, which shows that the
  // earlier choice is not remembered.
  EXPECT_EQ(notificationBus().name(), QDBusConnection::sessionBus().name());
}

// The chat id contains a colon, a slash and a non-ASCII letter on purpose, so that each route
// built from it also tests the encoding.
ChatMessage incoming(const QString& text = "hello") {
  ChatMessage m;
  m.id = "m1";
  m.chatId = "g:team/ä";
  m.text = text;
  return m;
}

TEST(DesktopNotifications, Rules) {
  DesktopNotifyContext base;
  base.peerTitle = "Ada";
  base.callLine = "Missed voice call";
  base.newMessage = "New message";
  // The chat id has to stay one path segment: ":" becomes %3A, "/" becomes %2F, and "ä" becomes
  // its two UTF-8 bytes, %C3%A4. An unescaped slash would split the id into two segments.
  const QString route = "/chats/g%3Ateam%2F%C3%A4";

  // One row: a change to an otherwise postable message and context, and the title and body
  // expected from it. An empty expectation means that no notification may result.
  struct Case {
    const char* name;
    std::function<void(ChatMessage&, DesktopNotifyContext&)> set;
    std::optional<std::pair<QString, QString>> post;  // title, body
  };
  using M = ChatMessage&;
  using C = DesktopNotifyContext&;
  // Two degrees of hiding are told apart. With the preview off, "Ada" and "hello" become "Orlind"
  // and "New message"; the lock, view once, a timer and blocked screenshots replace just the body
  // and keep the name.
  const std::vector<Case> cases = {
      {"plain", [](M, C) {}, std::pair<QString, QString>{"Ada", "hello"}},
      {"text not trimmed", [](M m, C) { m.text = "  hi "; }, std::pair<QString, QString>{"Ada", "  hi "}},
      {"photo without caption", [](M m, C) { m.text = ""; }, std::pair<QString, QString>{"Ada", ""}},
      {"focused window", [](M, C c) { c.windowFocused = true; }, std::nullopt},
      {"setting off", [](M, C c) { c.desktopNotifications = false; }, std::nullopt},
      {"muted chat", [](M, C c) { c.chatMuted = true; }, std::nullopt},
      {"own message", [](M m, C) { m.outgoing = true; }, std::nullopt},
      {"notice", [](M m, C) { m.notice = ChatNotice{}; }, std::nullopt},
      {"meeting data by type",
       [](M m, C) {
         m.text = "";
         // The MIME type alone is enough to silence this file; it carries no name.
         m.attachment = Attachment{.kind = AttachmentKind::File, .mimeType = "application/vnd.orlind.meeting+json"};
       },
       std::nullopt},
      {"meeting data by name",
       [](M m, C) {
         m.text = "";
         // The type is ordinary JSON here, so the name has to decide. The row after it,
         // "notes.json", shows that another JSON name does not silence a message.
         m.attachment = Attachment{.kind = AttachmentKind::File, .mimeType = "application/json",
                                   .fileName = QString("orlind-meeting-42.json")};
       },
       std::nullopt},
      {"a plain file", [](M m, C) { m.attachment = Attachment{.kind = AttachmentKind::File, .fileName = QString("notes.json")}; },
       std::pair<QString, QString>{"Ada", "hello"}},
      {"preview off", [](M, C c) { c.preview = false; }, std::pair<QString, QString>{"Orlind", "New message"}},
      {"lock on", [](M, C c) { c.appLockOn = true; }, std::pair<QString, QString>{"Ada", "New message"}},
      {"view once", [](M m, C) { m.viewOnce = ViewOnceInfo{}; }, std::pair<QString, QString>{"Ada", "New message"}},
      {"timer", [](M m, C) { m.expiresInS = 1; }, std::pair<QString, QString>{"Ada", "New message"}},
      {"screenshots blocked", [](M, C c) { c.chatBlocksScreenshots = true; },
       std::pair<QString, QString>{"Ada", "New message"}},
      {"missed call, preview off",
       [](M m, C c) {
         // The call line holds no message text, so switching the preview off changes the title to
         // "Orlind" but leaves "Missed voice call" in place.
         m.call = CallRecord{.outcome = CallOutcome::missed};
         c.preview = false;
       },
       std::pair<QString, QString>{"Orlind", "Missed voice call"}},
      {"cancelled call", [](M m, C) { m.call = CallRecord{.outcome = CallOutcome::canceled}; },
       std::pair<QString, QString>{"Ada", "Missed voice call"}},
      {"answered call", [](M m, C) { m.call = CallRecord{.outcome = CallOutcome::answered}; }, std::nullopt},
      {"outgoing call", [](M m, C) { m.call = CallRecord{.outgoing = true, .outcome = CallOutcome::missed}; },
       std::nullopt},
  };
  for (const Case& k : cases) {
    // A fresh message and a copy of the base context per row keep one row's changes out of the
    // next.
    ChatMessage m = incoming();
    DesktopNotifyContext c = base;
    k.set(m, c);
    const auto got = desktopNotificationFor(m, c);
    if (!k.post) {
      EXPECT_FALSE(got) << k.name;
      continue;
    }
    // Stops the test here, because the checks after it dereference the result.
    ASSERT_TRUE(got) << k.name;
    EXPECT_EQ(got->title, k.post->first) << k.name;
    EXPECT_EQ(got->body, k.post->second) << k.name;
    EXPECT_EQ(got->route, route) << k.name;
  }
  // An id without special characters goes into the route unchanged.
  EXPECT_EQ(chatRoute("u1"), "/chats/u1");
}

// Records calls in memory and shows nothing. The click callback is stored with each entry, so a
// test can run it the way a user's click would.
class RecordingNotifier final : public DesktopNotifier {
 public:
  struct Shown {
    QString body, title;
    std::optional<QString> messageId;
    std::function<void()> onClick;
  };
  void show(const QString& body, std::function<void()> onClick, const QString& title,
            std::optional<QString> messageId) override {
    shown.push_back({body, title, messageId, std::move(onClick)});
  }
  void remove(const QString& messageId) override { removed << messageId; }
  void signal() override { ++signalled; }
  void setUnreadCount(int n) override { unread = n; }
  std::vector<Shown> shown;
  QStringList removed;
  int signalled = 0;
  // Starts at -1, a value no count can have, so a count that was never set cannot be mistaken for
  // zero.
  int unread = -1;
};

TEST(DesktopNotifications, HolderFollowsTheRepositoryAndTheFocus) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  auto clock = std::make_shared<ManualSimulationClock>();
  // Filled in when the factory below runs. It is a borrowed pointer: ownership goes to the
  // repository holder, so it is valid as long as that object lives.
  FakeMessagingRepository* repo = nullptr;
  MessagingRepositoryHolder repository{[&]() {
    auto r = std::make_unique<FakeMessagingRepository>(clock);
    repo = r.get();
    return r;
  }};
  orlind::testing::SessionScope ports(repository);
  ChatListNotifier chats(ports.session(), ports.port(chatListPortProvider));
  RecordingNotifier notifier;
  WindowFocusNotifier focus;
  SettingsNotifier settings(prefs);
  MemoryKeychain keychain;
  AppLockController lock(prefs, PasscodeStore(keychain, "k"), std::make_shared<PasscodeHasher>(),
                         std::make_shared<NoBiometricUnlock>());
  // Read through a callback at each event, so the test signs in by changing this variable, without
  // building the holder again.
  bool signedIn = false;
  QStringList opened;
  // Declared after everything it is given, so it is destroyed first and cannot handle an event
  // once its parts have gone.
  DesktopNotificationsHolder holder({ports.session(), chats, notifier, focus, settings, lock,
                                     [&] { return signedIn; }, [&](const QString& r) { opened << r; }});
  // Emits the event straight from the fake repository, which gives the test full control over the
  // message's fields and the moment of arrival.
  auto added = [&](ChatMessage m) {
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::MessageAdded;
    e.message = std::move(m);
    emit repo->event(e);
  };
  ChatMessage m = incoming("hi");
  m.senderName = "Ada";

  // The window is out of focus for this first attempt, so being signed out is the one condition
  // left that can hold the message back.
  focus.setFocused(false);
  added(m);  // signed out: nothing
  EXPECT_TRUE(notifier.shown.empty());

  signedIn = true;
  // Now the reverse: signed in, but with the window in focus.
  focus.setFocused(true);
  added(m);
  EXPECT_TRUE(notifier.shown.empty());
  focus.setFocused(false);
  added(m);
  // The same message was offered three times and shown once, so those held back earlier are
  // dropped and not saved up for later.
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].body, "hi");
  EXPECT_EQ(notifier.shown[0].title, "Ada");
  EXPECT_EQ(notifier.shown[0].messageId, "m1");
  EXPECT_EQ(notifier.signalled, 1);
  notifier.shown[0].onClick();
  EXPECT_EQ(opened, QStringList{"/chats/g%3Ateam%2F%C3%A4"});

  // The holder reads the setting when a message arrives, so the change applies to the next one at
  // once.
  settings.setNotificationPreview(false);
  added(m);
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[1].title, "Orlind");
  EXPECT_EQ(notifier.shown[1].body, "New message");

  // A call the caller gave up on is told by its call line: missed, and when.
  ChatMessage call = incoming("");
  call.id = "c1";
  // The time of day is what appears in the body checked below, "14:05". The preview is still off
  // here, and the call line is shown nevertheless.
  call.sentAt = QDateTime(QDate(2026, 3, 4), QTime(14, 5));
  call.call = CallRecord{"c", false, CallOutcome::canceled, call.sentAt, 0};
  added(call);
  ASSERT_EQ(notifier.shown.size(), 3u);
  EXPECT_EQ(notifier.shown[2].body, "Missed call · 14:05");

  MessagingEvent removed;
  removed.kind = MessagingEvent::Kind::MessageRemoved;
  removed.messageId = "m1";
  emit repo->event(removed);
  MessagingEvent opened1;
  opened1.kind = MessagingEvent::Kind::MessageUpdated;
  opened1.message = incoming();
  opened1.message->id = "v1";
  // An update to the opened state withdraws the notification by its message id. "v1" was never
  // posted in this test, and the holder passes the id on all the same.
  opened1.message->viewOnce = ViewOnceInfo{.state = ViewOnceState::Opened};
  emit repo->event(opened1);
  opened1.message->id = "v2";
  opened1.message->viewOnce = ViewOnceInfo{};
  emit repo->event(opened1);  // still unopened: kept
  EXPECT_EQ(notifier.removed, (QStringList{"m1", "v1"}));

  // The unread count follows the chat list once it loads.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    // The fake repository answers as simulated time passes, so each poll moves the clock one step;
    // without that the chat list would not load.
    clock->advance(FakeMessagingRepository::kStepMs);
    return chats.hasValue();
  }));
  EXPECT_EQ(notifier.unread, unreadTotal(*chats.state().value));
}

}  // namespace
}  // namespace orlind::app

#include "desktop_notifications_test.moc"
