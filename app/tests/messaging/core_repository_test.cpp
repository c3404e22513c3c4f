// The core-backed repository's own behaviour over a messenger without a core:
// the opening, the connection poll on a stepped clock, closing, and how the
// core's answers and refusals reach callers.

#include "data/messaging/core_messaging_repository.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "shell/startup_log.h"
#include "fake_messenger.h"

namespace orlind::app {
namespace {

using bridge::testing::FakeMessenger;
namespace gen = orlind::app::bridge;

// One event handler may post another, so a single pass could leave an answer undelivered; eight
// bounded passes let such chains finish. It does not wait for other threads: use waitFor for
// answers made on a worker.
void drain() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Answers the calls these tests need with values that are ready at once, so a delay seen by a test
// comes from the repository. The fields are mutable because the interface's methods are const:
// tests set the answers beforehand and read the recorded arguments afterwards. Calls not
// overridden here go to FakeMessenger, whose refusal one test relies on.
class ScriptedMessenger : public FakeMessenger {
 public:
  // What the next isConnected returns. Changing it sends no event, so the repository can learn of
  // it only by asking.
  mutable bool up = false;
  mutable int closes = 0;
  mutable std::optional<gen::MessengerError> sendRefusal;
  mutable QList<std::optional<bool>> flags;  // muted, pinned, archived of the last call
  mutable int searchAnswer = 0;

  gen::CallResult<bool, gen::NoError> isConnected() const override {
    calls << "isConnected";
    return up;
  }
  gen::Pending<gen::Unit, gen::NoError> close() const override {
    ++closes;
    return gen::Pending<gen::Unit, gen::NoError>::ready(gen::Unit{});
  }
  gen::Pending<QString, gen::MessengerError> myHandle() const override {
    return gen::Pending<QString, gen::MessengerError>::ready(QStringLiteral("ann"));
  }
  // Echoes its arguments into the message, which lets a test check from the answer alone that
  // chat, text and reply id arrived in the right places.
  gen::Pending<gen::ChatMessage, gen::MessengerError> sendText(
      const QString& chat, const QString& text, const std::optional<QString>& replyTo) const override {
    calls << "sendText";
    if (sendRefusal) return gen::Pending<gen::ChatMessage, gen::MessengerError>::ready(std::unexpected(*sendRefusal));
    gen::ChatMessage m;
    m.id = "m1";
    m.chatId = chat;
    m.text = text;
    m.outgoing = true;
    if (replyTo) m.replyTo = gen::ReplyPreview{*replyTo, false, "", std::nullopt};
    return gen::Pending<gen::ChatMessage, gen::MessengerError>::ready(m);
  }
  gen::Pending<gen::Unit, gen::MessengerError> setChatFlags(
      const QString&, const std::optional<bool>& muted, const std::optional<bool>& pinned,
      const std::optional<bool>& archived) const override {
    flags = {muted, pinned, archived};
    return gen::Pending<gen::Unit, gen::MessengerError>::ready(gen::Unit{});
  }
  mutable QList<bool> receipts;  // each setReadReceipts, in order
  gen::Pending<gen::Unit, gen::MessengerError> setReadReceipts(bool on) const override {
    receipts << on;
    return gen::Pending<gen::Unit, gen::MessengerError>::ready(gen::Unit{});
  }
  mutable QList<std::optional<QString>> pushTokens;  // each setPushToken, in order
  mutable int pushWakes = 0;
  gen::Pending<gen::Unit, gen::MessengerError> setPushToken(const std::optional<QString>& token) const override {
    pushTokens << token;
    return gen::Pending<gen::Unit, gen::MessengerError>::ready(gen::Unit{});
  }
  gen::Pending<gen::Unit, gen::NoError> pushWake() const override {
    ++pushWakes;
    return gen::Pending<gen::Unit, gen::NoError>::ready(gen::Unit{});
  }
  // The chat list's answer: these chats, or this refusal.
  mutable QList<gen::ChatSummary> chatList;
  mutable std::optional<gen::MessengerError> listRefusal;
  gen::Pending<QList<gen::ChatSummary>, gen::MessengerError> listChats() const override {
    calls << "listChats";
    if (listRefusal) return gen::Pending<QList<gen::ChatSummary>, gen::MessengerError>::ready(std::unexpected(*listRefusal));
    return gen::Pending<QList<gen::ChatSummary>, gen::MessengerError>::ready(chatList);
  }
  // Ignores the query and returns searchAnswer default messages; only their number matters.
  gen::Pending<QList<gen::ChatMessage>, gen::MessengerError> searchMessages(
      const QString&, const std::optional<QString>&) const override {
    QList<gen::ChatMessage> all(searchAnswer);
    return gen::Pending<QList<gen::ChatMessage>, gen::MessengerError>::ready(all);
  }
};

// Runs the event loop until `done` holds or two seconds pass (answers made on a worker).
bool waitFor(const std::function<bool()>& done) {
  // Waits at most 10 ms at a time, so the condition and the deadline are looked at again even if
  // no event comes. The condition is tested once more at the end, so success in the last round
  // still counts.
  QDeadlineTimer deadline(2000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return done();
}

// Holds a repository whose messenger has not arrived yet. A test decides when to call open(), and
// whatever it asks before that has to wait. Time moves only when the test advances the manual
// clock.
class CoreRepository : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logDir.isValid());
    // Must be set before the repository exists, so that the startup log goes to the temporary
    // directory, where log() reads it back.
    qputenv("LOCALAPPDATA", QFile::encodeName(logDir.path()));
    repo = std::make_unique<CoreMessagingRepository>(opening, QStringLiteral("u-self"), clock);
    QObject::connect(repo.get(), &MessagingEvents::event,
                     [this](const MessagingEvent& e) { events.push_back(e); });
  }
  // Members are destroyed in reverse order, so events would go before repo. Resetting the
  // repository first means that anything it emits while closing still finds a live vector.
  void TearDown() override {
    repo.reset();
    qunsetenv("LOCALAPPDATA");
  }
  // The fixture keeps its own share of the messenger, so tests can change its answers and read its
  // records after handing it over, and even after the repository is gone.
  void open() {
    opening.complete(std::shared_ptr<gen::Messenger>(messenger));
    drain();
  }
  std::vector<bool> connectionEvents() const {
    std::vector<bool> out;
    for (const auto& e : events)
      if (e.kind == MessagingEvent::Kind::ConnectionChanged) out.push_back(e.connected);
    return out;
  }
  // Gives an empty string when the log cannot be opened, so a test that looks for a line fails on
  // that line.
  QString log() const {
    QFile f(startupLogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir logDir;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  MessengerOpening opening;
  std::shared_ptr<ScriptedMessenger> messenger = std::make_shared<ScriptedMessenger>();
  std::unique_ptr<CoreMessagingRepository> repo;
  std::vector<MessagingEvent> events;
};

TEST_F(CoreRepository, OperationsWaitForTheOpeningAndAnswerConvertedValues) {
  std::optional<MessagingResult<ChatMessage>> sent;
  // Asked before the opening on purpose: the call must be kept and carried out once the messenger
  // is there, not refused.
  repo->sendText("u2", "hi", QString("m0"), [&](auto r) { sent = r; });
  drain();
  EXPECT_FALSE(sent) << "nothing answers before the messenger is open";
  EXPECT_EQ(repo->uploadSpeed(), LinkSpeed::Unknown);
  EXPECT_EQ(repo->serverNow(), clock->now()) << "the device clock until the messenger is open";
  open();
  // The outer optional says that an answer came, the inner result that it was a success. Both are
  // tested before the value is read.
  ASSERT_TRUE(sent && *sent);
  EXPECT_EQ((*sent)->chatId, "u2");
  EXPECT_EQ((*sent)->replyTo->messageId, "m0");
  EXPECT_EQ(repo->myHandle(), "ann");

  // The app's order (archived, muted, pinned) becomes the core's (muted, pinned, archived).
  std::optional<Done> flagged;
  // Archived is true, muted is not given and pinned is false, so the core has to receive {nullopt,
  // false, true}. Three different values make a wrong order visible, and nullopt must not turn
  // into false.
  repo->setChatFlags("u2", true, std::nullopt, false, [&](Done d) { flagged = d; });
  drain();
  ASSERT_TRUE(flagged && *flagged);
  EXPECT_EQ(messenger->flags, (QList<std::optional<bool>>{std::nullopt, false, true}));

  std::optional<Done> timer;
  // A negative timer is refused by the repository itself: the messenger's call list stays without
  // setChatTimer. The refusal is still delivered through the event loop, so callers never have
  // their callback run inside their own call.
  repo->setChatTimer("u2", -5, [&](Done d) { timer = d; });
  EXPECT_FALSE(timer) << "answered later, never inside the call";
  drain();
  ASSERT_TRUE(timer && !*timer);
  EXPECT_EQ(timer->error().kind, MessagingError::Kind::BadArgument);
  EXPECT_FALSE(messenger->calls.contains("setChatTimer"));

  // The messenger finds 80 and the caller gets 50, so the repository caps the results whatever the
  // core returns.
  messenger->searchAnswer = 80;
  std::optional<MessagingResult<std::vector<ChatMessage>>> found;
  repo->searchMessages("x", std::nullopt, [&](auto r) { found = r; });
  drain();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->size(), 50u);
}

TEST_F(CoreRepository, TheChatListArrivesConvertedNewestFirstInOneAnswer) {
  struct Row {
    const char* peer;
    std::optional<std::int64_t> lastAtMs;
    bool pinned;
  };
  // Pinned chats are not put first here (the list's screens do that); equal times keep the
  // core's order.
  const std::vector<Row> rows{{"old", 1'000, false},     {"none", std::nullopt, false},
                              {"new", 9'000, false},     {"tie-1", 5'000, true},
                              {"tie-2", 5'000, false},   {"epoch", 0, false}};
  // A chat without a time sorts as if its time were 0. It therefore ties with epoch and stays
  // ahead of it only because it came first from the core, which needs a stable sort. The pinned
  // tie-1 gains nothing: it leads tie-2 for the same reason.
  for (const Row& r : rows) {
    gen::ChatSummary c;
    c.peer = r.peer;
    c.title = QString(r.peer).toUpper();
    c.lastAtMs = r.lastAtMs;
    c.pinned = r.pinned;
    c.unread = 3;
    messenger->chatList << c;
  }
  std::optional<MessagingResult<std::vector<ChatSummary>>> listed;
  int answers = 0;
  repo->listChats([&](auto r) {
    ++answers;
    listed = r;
  });
  open();
  // The list is converted on a worker thread, so draining the event loop might look too early.
  ASSERT_TRUE(waitFor([&] { return listed.has_value(); }));
  ASSERT_TRUE(*listed);
  QStringList ids;
  for (const ChatSummary& c : **listed) ids << c.id;
  EXPECT_EQ(ids, (QStringList{"new", "tie-1", "tie-2", "old", "none", "epoch"}));
  const ChatSummary& newest = (*listed)->front();
  EXPECT_EQ(newest.name, QString("NEW"));
  EXPECT_EQ(newest.unread, 3);
  ASSERT_TRUE(newest.lastAt);
  EXPECT_EQ(newest.lastAt->toMSecsSinceEpoch(), 9'000);
  EXPECT_TRUE((*listed)->at(1).pinned);
  // Gives a second, mistaken answer the chance to arrive before the count is checked.
  drain();
  EXPECT_EQ(answers, 1);

  // A refusal reaches the caller as the app's error.
  messenger->listRefusal = gen::MessengerError{gen::MessengerErrorKind::invalid, 0, "no list"};
  // Without this the old answer would satisfy the wait below at once.
  listed.reset();
  repo->listChats([&](auto r) { listed = r; });
  ASSERT_TRUE(waitFor([&] { return listed.has_value(); }));
  ASSERT_FALSE(*listed);
  EXPECT_EQ(listed->error().message, "invalid: no list");
}

TEST_F(CoreRepository, AChatListAnswerForAGoneRepositoryIsDropped) {
  // A long list makes it likely that the conversion is still running when the repository is
  // destroyed.
  for (int i = 0; i < 2000; ++i) {
    gen::ChatSummary c;
    c.peer = QString("u%1").arg(i);
    c.lastAtMs = i;
    messenger->chatList << c;
  }
  open();
  bool answered = false;
  repo->listChats([&](auto) { answered = true; });
  // A single pass instead of drain(), which could already deliver the finished list and leave
  // nothing to drop.
  QCoreApplication::processEvents(QEventLoop::AllEvents);  // the core's answer: the list is converted
  repo.reset();
  // Keeps the event loop going for 300 ms after the repository is gone, so that a late result
  // would have time to reach the callback.
  QDeadlineTimer settle(300);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(answered);
}

// One call is made before the opening and one after it. The core must see false, then true: a
// waiting call that ran late would leave the wrong setting in force.
TEST_F(CoreRepository, TheReadReceiptsSettingReachesTheCore) {
  std::optional<Done> off;
  repo->setReadReceipts(false, [&](Done d) { off = d; });
  open();
  repo->setReadReceipts(true);
  drain();
  ASSERT_TRUE(off && *off);
  EXPECT_EQ(messenger->receipts, (QList<bool>{false, true}));
}

TEST_F(CoreRepository, ThePushTokenAndTheWakeWaitForTheMessengerAndReachTheCore) {
  std::optional<Done> sent, woke;
  repo->setPushToken("tok", [&](Done d) { sent = d; });
  repo->pushWake([&](Done d) { woke = d; });
  drain();
  EXPECT_FALSE(sent || woke);
  open();
  // Wakes again without a callback, which is allowed. Together with the one that waited for the
  // opening this makes the two wakes counted below, so waiting calls are neither lost nor merged.
  repo->pushWake();
  drain();
  ASSERT_TRUE(sent && *sent);
  ASSERT_TRUE(woke && *woke);
  EXPECT_EQ(messenger->pushTokens, (QList<std::optional<QString>>{QString("tok")}));
  EXPECT_EQ(messenger->pushWakes, 2);
}

TEST_F(CoreRepository, RefusalsReachTheCallerAsTheAppsErrors) {
  open();
  messenger->sendRefusal = gen::MessengerError{gen::MessengerErrorKind::verificationBroken, 0, "u2"};
  std::optional<MessagingResult<ChatMessage>> sent;
  repo->sendText("u2", "hi", std::nullopt, [&](auto r) { sent = r; });
  drain();
  ASSERT_TRUE(sent && !*sent);
  EXPECT_EQ(sent->error().kind, MessagingError::Kind::VerificationBroken);
  EXPECT_EQ(sent->error().subject, "u2");

  // A call the messenger refuses otherwise passes its kind and text on.
  std::optional<Done> read;
  // ScriptedMessenger does not override markRead, so FakeMessenger answers with an invalid
  // refusal, which the app sees as BadArgument with the kind in front of the text.
  repo->markRead("u2", [&](Done d) { read = d; });
  drain();
  ASSERT_TRUE(read && !*read);
  EXPECT_EQ(read->error().kind, MessagingError::Kind::BadArgument);
  EXPECT_EQ(read->error().message, "invalid: markRead is not faked");
}

TEST_F(CoreRepository, AFailedOpeningFailsEveryOperationWithItsErrorAndIsLogged) {
  // Here the opening itself fails. There will be no messenger, so later operations must answer
  // with this error instead of waiting for good.
  opening.complete(std::unexpected(gen::CallError<MessagingError>(MessagingError::badState("no device token"))));
  drain();
  std::optional<MessagingResult<std::vector<ChatSummary>>> chats;
  std::optional<Done> typed;
  repo->listChats([&](auto r) { chats = r; });
  repo->setTyping("u2", true, [&](Done d) { typed = d; });
  drain();
  ASSERT_TRUE(chats && !*chats);
  EXPECT_EQ(chats->error().message, "no device token");
  ASSERT_TRUE(typed && !*typed);
  EXPECT_EQ(typed->error().message, "no device token");
  EXPECT_TRUE(log().contains("messenger open failed: no device token")) << log().toStdString();
}

TEST_F(CoreRepository, TheConnectionIsPolledEveryThreeSecondsAndReportedOnlyWhenItChanges) {
  messenger->up = true;
  open();
  // The clock has not moved yet, so this first event comes from the opening and not from the poll.
  EXPECT_EQ(connectionEvents(), std::vector<bool>{true}) << "read once as soon as it is open";
  EXPECT_TRUE(repo->connected());
  messenger->up = false;  // the core drops the link without an event
  // One millisecond short of the period nothing may be read yet; the single millisecond added next
  // makes the poll due.
  clock->advance(CoreMessagingRepository::kPollMs - 1);
  drain();
  EXPECT_EQ(connectionEvents(), std::vector<bool>{true});
  clock->advance(1);
  drain();
  EXPECT_EQ(connectionEvents(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(repo->connected());
  // Two more polls find the link still down. The repository compares with the last state it
  // reported, so they stay silent.
  clock->advance(2 * CoreMessagingRepository::kPollMs);
  drain();
  EXPECT_EQ(connectionEvents(), (std::vector<bool>{true, false})) << "no change, no event";

  repo->dispose();
  EXPECT_EQ(messenger->closes, 1);
  EXPECT_EQ(clock->pending(), 0u) << "the poll stops with the repository";
  // The link comes back after disposal. A poll still running would now report true, so the
  // unchanged list proves that it stopped.
  messenger->up = true;
  clock->advance(CoreMessagingRepository::kPollMs);
  drain();
  EXPECT_EQ(connectionEvents(), (std::vector<bool>{true, false}));
}

TEST_F(CoreRepository, DisposingWhileOpeningClosesTheMessengerWhenItArrivesAndEmitsNothing) {
  messenger->up = true;
  // Disposed before there is a messenger to close. The repository has to remember this and close
  // the messenger on arrival, otherwise it would stay open with no one using it.
  repo->dispose();
  open();
  EXPECT_EQ(messenger->closes, 1);
  // The late messenger is closed without being asked for its state or its events, so no poll
  // starts and no listener hears from it.
  EXPECT_FALSE(messenger->calls.contains("isConnected"));
  EXPECT_FALSE(messenger->calls.contains("events"));
  clock->advance(10 * CoreMessagingRepository::kPollMs);
  drain();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(clock->pending(), 0u);
  // Operations still reach the (closed) messenger, which gives its own answer.
  std::optional<MessagingResult<ChatMessage>> sent;
  // Only that an answer comes is checked, not which one: a caller must not be left waiting after
  // disposal.
  repo->sendText("u2", "late", std::nullopt, [&](auto r) { sent = r; });
  drain();
  EXPECT_TRUE(sent);
}

}  // namespace
}  // namespace orlind::app
