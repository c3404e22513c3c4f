// What the chat screens rely on of a messaging repository, run against both:
// the demo on a stepped clock, and the core-backed one on two devices
// registered on the test service (a process of its own).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "bridge/core_loader.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/account/token_store.h"
#include "data/media/media_sender.h"
#include "data/messaging/core_messaging_repository.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messenger_opening.h"
#include "data/account/server_urls.h"
#include "features/chats/forwarding.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;

// One repository under test ("me") and the other side of its chat.
class Backend {
 public:
  // The fixture owns its backend through a pointer to this base, so the destructor must be virtual
  // for the core backend's clean-up to run.
  virtual ~Backend() = default;
  // Empty when ready, else what is missing.
  virtual QString ready() = 0;
  // Call this only after `ready()` returned an empty string: the core backend has no repository
  // before that.
  virtual MessagingRepository& me() = 0;
  virtual QString peerPhone() const = 0;
  // The peer's user id, the id of our chat.
  virtual QString peerId() const = 0;
  // The peer writes to me.
  virtual void peerSends(const QString& text) = 0;
  // Runs the event loop (and the demo's clock) until `done` holds, within a bound.
  virtual bool until(const std::function<bool()>& done) = 0;
};

// Time stands still here except inside `until`, so what the demo does on a delay happens only
// while a test is waiting.
class DemoBackend final : public Backend {
 public:
  QString ready() override { return {}; }
  MessagingRepository& me() override { return repo; }
  QString peerPhone() const override { return QStringLiteral("+15550007002"); }
  QString peerId() const override { return QStringLiteral("u15550007002"); }
  void peerSends(const QString& text) override { repo.receive(QStringLiteral("u15550007002"), text); }
  bool until(const std::function<bool()>& done) override {
    // Each round handles pending events, tests the condition and only then moves the clock by one
    // step. A condition that already holds costs no simulated time, and one that never holds gives
    // up after 200 steps. The inner passes give events posted by other events a chance to run
    // before the test.
    for (int i = 0; i < 200; ++i) {
      for (int j = 0; j < 4; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (done()) return true;
      clock->advance(FakeMessagingRepository::kStepMs);
    }
    return false;
  }
  // The clock must stay declared before the repository: members are initialised in declaration
  // order, and `repo{clock}` would otherwise be given a pointer that is not yet set.
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  FakeMessagingRepository repo{clock};
};

#ifdef ORLIND_E2E_SERVICE
// The order of the fields matters, because `ready()` fills this by position.
struct Device {
  QString phone, userId, token;
  qint64 deviceId = 0;
};

// One registered device with its own keychain and data folder.
struct CoreSide {
  QTemporaryDir dir;
  // The token store is built from this storage's keychain, so the storage is declared first. The
  // repository comes last and is therefore destroyed first, while the keychain and the folder
  // still exist.
  SecureStorage storage{std::make_unique<MemoryKeychain>()};
  SecureTokenStore tokens{storage.keychain(), ""};
  std::unique_ptr<CoreMessagingRepository> repo;

  void open(const Device& d, const QString& url, std::shared_ptr<SharedPreferences> prefs) {
    // The token the service issued is put straight into the keychain, in place of a registration,
    // and has to be there before the messenger opens. The cast holds because `storage` is built
    // with a MemoryKeychain above.
    static_cast<MemoryKeychain&>(storage.keychain()).items["device_token"] = d.token;
    OpeningInputs in = appOpeningInputs(Account{d.userId, d.deviceId, d.phone}, url, std::move(prefs),
                                        tokens, storage, systemSimulationClock());
    // Each side gets a folder of its own, so the two devices in this process do not share stored
    // data. The folder belongs to the side and not to the repository, which lets a later `open`
    // find the same history.
    in.supportFolder = dir.path();
    repo = std::make_unique<CoreMessagingRepository>(openMessengerFor(in), d.userId, systemSimulationClock());
  }
};

class CoreBackend final : public Backend {
 public:
  CoreBackend()
      : service(QStringLiteral(ORLIND_E2E_SERVICE),
                {QStringLiteral("+15550007101"), QStringLiteral("+15550007102")}) {}
  // A failed `ready()` can leave either side without a repository, hence the check. The
  // repositories are disposed of while the preferences are still held; then the shared instance is
  // reset so that the next test can open its own.
  ~CoreBackend() override {
    for (CoreSide* s : {&mine, &theirs})
      if (s->repo) s->repo->dispose();
    prefs.reset();
    SharedPreferences::resetForTests();
  }

  QString ready() override {
    if (!service.ready()) return "the test service did not start";
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    QList<Device> devices;
    // A device line holds the word, phone, user id, device id and token at positions 0 to 4. The
    // token is taken before the device id because Device declares them in that order, and the size
    // check covers position 4.
    for (const QStringList& w : service.startLines())
      if (w[0] == QLatin1String("device") && w.size() > 4) devices.push_back({w[1], w[2], w[4], w[3].toLongLong()});
    if (devices.size() != 2) return "the service registered no two devices";
    me_ = devices[0];
    peer = devices[1];
    prefs = orlind::testing::openTestPreferences(prefsDir);
    // The service's plain HTTP address carries its calls (handles, discovery) and the session.
    const QString url = service.value(overHttp ? "http" : "ws");
    prefs->setString("server_url", url);  // a server of one's own: no list to fetch
    // This is the one point where the device ids are known, the preferences are open and no
    // messenger has started, so a test can store a value here that the opening will read.
    if (beforeOpen) beforeOpen(*prefs, me_);
    mine.open(me_, url, prefs);
    theirs.open(peer, url, prefs);
    for (CoreSide* s : {&mine, &theirs}) {
      // The bound applies to each side separately, so two slow connections may together take
      // longer than one bound.
      if (!until([&] { return s->repo->link().connected(); })) return "a messenger did not connect";
    }
    // Both devices' keys are on the service before anything is sent.
    for (const Device& d : {me_, peer}) {
      // The service is asked about both devices by user and device id. A reply with another
      // beginning, or none, ends the set-up with that text as the reason.
      const auto keys = service.ask(QStringLiteral("keys %1 %2").arg(d.userId).arg(d.deviceId));
      if (!keys || !keys->startsWith(QStringLiteral("keys "))) return "no keys: " + keys.value_or("no answer");
    }
    return {};
  }
  MessagingRepository& me() override { return *mine.repo; }
  QString peerPhone() const override { return peer.phone; }
  QString peerId() const override { return peer.userId; }
  void peerSends(const QString& text) override {
    // The outcome of the peer's send is not looked at here; a test learns of it from the message
    // that arrives on my side.
    theirs.repo->messages().sendText(me_.userId, text, std::nullopt, {});
  }
  bool until(const std::function<bool()>& done) override {
    // Unlike the demo's steps, these are 60 real seconds, counted anew for each wait.
    return orlind::testing::QmlHarness::waitFor(done, 60s);
  }

  // Reopens my side over the same data folder and keychain, as a restart does.
  QString reopenMine() {
    // The old repository has to be gone before `open` runs. `open` assigns the new one only after
    // the messenger has been opened, so without the reset both would exist over the same folder
    // for a while.
    mine.repo->dispose();
    mine.repo.reset();
    mine.open(me_, service.value(overHttp ? "http" : "ws"), prefs);
    if (until([&] { return mine.repo->link().connected(); })) return {};
    // The log is read only when the connection failed, to put the core's own account into the
    // test's message. It is looked for under LOCALAPPDATA, which the reopening test points at a
    // temporary folder.
    QFile log(qEnvironmentVariable("LOCALAPPDATA") + "/orlind/startup.log");
    return "no connection after reopening: " + (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
  }

  std::function<void(SharedPreferences&, const Device&)> beforeOpen;
  // Set this before `ready()`, which picks the address from it; `reopenMine` reads it again and so
  // reconnects the same way.
  bool overHttp = false;
  orlind::testing::ServiceProcess service;
  QTemporaryDir prefsDir;
  std::shared_ptr<SharedPreferences> prefs;
  Device me_, peer;
  // Declared last, so both sides are destroyed before the preferences, their folder and the
  // service process they depend on.
  CoreSide mine, theirs;
};
#endif

using Make = std::function<std::unique_ptr<Backend>()>;

// The parameter is a name for the test's title and a factory. The factory runs once per test, so
// messages, unread counts and events of one test do not show up in another.
class MessagingContract : public ::testing::TestWithParam<std::pair<const char*, Make>> {
 protected:
  void SetUp() override {
    backend = GetParam().second();
    // A null backend means the build has no test service. The skip returns from SetUp, and the
    // test's body does not run.
    if (!backend) GTEST_SKIP() << "no test service in this build";
    const QString missing = backend->ready();
    ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
    // The connection is made after `ready()`, so what was reported while connecting is not in
    // `events`. `context` is the receiver, which ties the connection to the fixture's lifetime.
    QObject::connect(&backend->me(), &MessagingEvents::event, &context,
                     [this](const MessagingEvent& e) { events.push_back(e); });
    peer = backend->peerId();
  }

  // Turns a call that answers through a callback into a plain result: the callback fills `got`
  // while `until` runs the event loop. If nothing comes within the bound, the caller gets a Failed
  // error with the text "no answer".
  template <class T>
  MessagingResult<T> ask(const std::function<void(Reply<T>)>& call) {
    std::optional<MessagingResult<T>> got;
    call([&](MessagingResult<T> r) { got = std::move(r); });
    if (!backend->until([&] { return got.has_value(); })) {
      return std::unexpected(MessagingError{MessagingError::Kind::Failed, "no answer", {}});
    }
    return std::move(*got);
  }
  Done done(const std::function<void(DoneReply)>& call) {
    std::optional<Done> got;
    call([&](Done r) { got = r; });
    if (!backend->until([&] { return got.has_value(); })) {
      return std::unexpected(MessagingError{MessagingError::Kind::Failed, "no answer", {}});
    }
    return *got;
  }
  // A failed send is recorded as a test failure but does not stop the test; the caller then goes
  // on with a default message.
  ChatMessage send(const QString& text) {
    const auto sent = ask<ChatMessage>([&](auto d) { backend->me().messages().sendText(peer, text, std::nullopt, d); });
    EXPECT_TRUE(sent) << (sent ? "" : sent.error().message.toStdString());
    return sent ? *sent : ChatMessage{};
  }
  // Gives nothing both when the list could not be read and when it holds no chat with the peer.
  // The list is fetched anew on every call.
  std::optional<ChatSummary> chat() {
    const auto chats = ask<std::vector<ChatSummary>>([&](auto d) { backend->me().chats().listChats(d); });
    if (!chats) return std::nullopt;
    for (const ChatSummary& c : *chats)
      if (c.id == peer) return c;
    return std::nullopt;
  }
  std::vector<QString> texts(const std::vector<ChatMessage>& page) {
    std::vector<QString> out;
    for (const ChatMessage& m : page) out.push_back(m.text);
    return out;
  }
  // The search covers everything recorded since SetUp, so a status that arrived before this call
  // counts as well and cannot be missed.
  bool sawStatus(const QString& id, MessageStatus s) {
    return backend->until([&] {
      return std::any_of(events.begin(), events.end(), [&](const MessagingEvent& e) {
        return e.kind == MessagingEvent::Kind::MessageStatusChanged && e.messageId == id && e.status == s;
      });
    });
  }

  QObject context;
  std::unique_ptr<Backend> backend;
  std::vector<MessagingEvent> events;
  QString peer;
};

TEST_P(MessagingContract, ASentTextIsStoredDeliveredAndHeadsItsChat) {
  const ChatMessage m = send("hello there");
  EXPECT_TRUE(m.outgoing);
  EXPECT_EQ(m.chatId, peer);
  EXPECT_EQ(m.text, "hello there");
  EXPECT_FALSE(m.id.isEmpty());
  // The wait comes before the page is read below, since the stored message is expected to be
  // Delivered there and not merely sent.
  EXPECT_TRUE(sawStatus(m.id, MessageStatus::Delivered));

  const auto c = chat();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->lastText, "hello there");
  EXPECT_TRUE(c->lastOutgoing);
  const auto page = ask<std::vector<ChatMessage>>(
      [&](auto d) { backend->me().messages().listMessages(peer, 10, std::nullopt, d); });
  ASSERT_TRUE(page && !page->empty());
  EXPECT_EQ(page->front().id, m.id);
  EXPECT_EQ(page->front().status, MessageStatus::Delivered);
}

TEST_P(MessagingContract, APickedPhotoIsCompressedPerThePolicyAndSentAsImageVariants) {
  QTemporaryDir files;
  QImage photo(3000, 2000, QImage::Format_RGB32);
  photo.fill(QColor(40, 90, 160));
  const QString path = files.filePath("holiday.png");
  ASSERT_TRUE(photo.save(path, "PNG"));
  // A store of its own: the backend's preferences stay as they are.
  auto prefs = SharedPreferences::open(std::make_unique<QSettings>(files.filePath("m.ini"), QSettings::IniFormat));
  DiskMediaFiles media(prefs, files.filePath("support"));
  PlatformMediaEncoder encoder;
  MediaPolicy policy;
  policy.saveTraffic = true;
  policy.hdLaterOnWifi = false;
  // On a metered network with saving on, a photo at the automatic quality goes as standard only.
  MediaSender sender(backend->me().media(), backend->me().link(), encoder, media, [&] { return policy; }, [] { return NetworkType::Mobile; });
  const PickedMedia picked = PickedMedia::fromPath(path);
  PreparingSend item(picked);
  std::optional<MediaResult<ChatMessage>> sent;
  sender.send(peer, picked, QString("from the beach"), SendQuality::Auto, false, &item, std::nullopt,
              [&](MediaResult<ChatMessage> r) { sent = std::move(r); });
  // The encode runs on a worker, outside the demo's stepped clock.
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return sent.has_value(); }, 60s));
  ASSERT_TRUE(*sent) << (*sent).error().message.toStdString();
  const ChatMessage& m = **sent;
  EXPECT_EQ(m.text, "from the beach");
  ASSERT_TRUE(m.attachment);
  EXPECT_EQ(m.attachment->kind, AttachmentKind::Image);
  // The picked file was a PNG and is sent as JPEG, while the file name stays as picked, with its
  // old ending.
  EXPECT_EQ(m.attachment->mimeType, "image/jpeg");
  EXPECT_EQ(m.attachment->fileName, QString("holiday.png"));
  // The longer side is brought down to 2048 and the other follows: 2000 * 2048 / 3000 = 1365.33,
  // so the 3000 by 2000 photo becomes 2048 by 1365.
  EXPECT_EQ(m.attachment->width, 2048);
  EXPECT_EQ(m.attachment->height, 1365);
  EXPECT_TRUE(m.attachment->thumbnail && !m.attachment->thumbnail->isEmpty());
  // Stored with the one variant that was made.
  const auto page = ask<std::vector<ChatMessage>>(
      [&](auto d) { backend->me().messages().listMessages(peer, 10, std::nullopt, d); });
  ASSERT_TRUE(page && !page->empty());
  EXPECT_EQ(page->front().id, m.id);
  ASSERT_TRUE(page->front().attachment);
  EXPECT_EQ(page->front().attachment->kind, AttachmentKind::Image);
  const Attachment& a = *page->front().attachment;
  EXPECT_EQ(a.mimeType, "image/jpeg");
  EXPECT_EQ(a.localQuality, MediaQuality::Standard) << (a.localPath ? a.localPath->toStdString() : "no path");
}

TEST_P(MessagingContract, AnIncomingTextArrivesUnreadUntilTheChatIsRead) {
  backend->peerSends("a reply");
  // The predicate also asks for an incoming message in the peer's chat, so an own message or one
  // from another chat with the same text would not end the wait.
  ASSERT_TRUE(backend->until([&] {
    return std::any_of(events.begin(), events.end(), [&](const MessagingEvent& e) {
      return e.kind == MessagingEvent::Kind::MessageAdded && e.message && !e.message->outgoing &&
             e.message->chatId == peer && e.message->text == "a reply";
    });
  }));
  auto c = chat();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->unread, 1);
  EXPECT_EQ(c->lastText, "a reply");
  EXPECT_FALSE(c->lastOutgoing);
  ASSERT_TRUE(done([&](auto d) { backend->me().chats().markRead(peer, d); }));
  // The count is polled because the answer to `markRead` need not mean that the list has changed
  // yet. `chat()` waits for its own answer, so one `until` runs inside the condition of another
  // here.
  ASSERT_TRUE(backend->until([&] {
    const auto now = chat();
    return now && now->unread == 0;
  }));
}

// A button press names a message and its button's data: a message the
// repository does not hold, or a button that message lacks, is refused, and
// the message is left as it was.
TEST_P(MessagingContract, PressingAButtonThatIsNotThereFailsAndChangesNothing) {
  const ChatMessage m = send("no buttons here");
  EXPECT_FALSE(done([&](auto d) { backend->me().messages().pressButton("no-such-message", "orlind-newbot:x", d); }));
  EXPECT_FALSE(done([&](auto d) { backend->me().messages().pressButton(m.id, "orlind-newbot:x", d); }));
  const auto page = ask<std::vector<ChatMessage>>(
      [&](auto d) { backend->me().messages().listMessages(peer, 10, std::nullopt, d); });
  ASSERT_TRUE(page && !page->empty());
  EXPECT_EQ(page->front().id, m.id);
  EXPECT_TRUE(page->front().buttons.empty());
}

// Polls, checklists and contact cards come back with their payload and their
// fallback; a vote, a tick and closing change the stored message; what names no
// option, no poll or no item is refused and changes nothing.
TEST_P(MessagingContract, PollsChecklistsAndCardsAreStoredAndChangedWithTheirPayload) {
  // Reads the message back from the repository's latest 20 on each call. The checks below
  // therefore see what is stored and not the copy that the send returned.
  auto stored = [&](const QString& id) -> std::optional<ChatMessage> {
    const auto page = ask<std::vector<ChatMessage>>(
        [&](auto d) { backend->me().messages().listMessages(peer, 20, std::nullopt, d); });
    if (!page) return std::nullopt;
    for (const ChatMessage& m : *page)
      if (m.id == id) return m;
    return std::nullopt;
  };
  const auto poll = ask<ChatMessage>([&](auto d) {
    // The question is trimmed and the blank option dropped, so three given options become two.
    // Option numbers count the cleaned list: "Pizza" is 0 and "Soup" is 1, not 2.
    backend->me().content().sendPoll(peer, ChatPoll{" Lunch? ", {"Pizza", " ", "Soup"}, false, {}}, "poll text", d);
  });
  ASSERT_TRUE(poll) << poll.error().message.toStdString();
  ASSERT_TRUE(poll->poll);
  EXPECT_EQ(poll->poll->question, "Lunch?");
  EXPECT_EQ(poll->poll->options, (QStringList{"Pizza", "Soup"}));
  EXPECT_EQ(poll->text, "poll text");
  // One option is too few for a poll, so the send is refused.
  EXPECT_FALSE(ask<ChatMessage>([&](auto d) {
    backend->me().content().sendPoll(peer, ChatPoll{"Q", {"only"}, false, {}}, "x", d);
  }));

  // An accepted vote is followed by a wait on the stored poll, because the call's answer and the
  // changed message are separate things.
  EXPECT_TRUE(done([&](auto d) { backend->me().content().vote(poll->id, 1, d); }));
  ASSERT_TRUE(backend->until([&] {
    auto m = stored(poll->id);
    return m && m->poll && m->poll->votes.size() == 1 && m->poll->votes[0].option == 1;
  }));
  // With two options the valid numbers are 0 and 1, so 5 is refused. Passing no option at all is
  // accepted and withdraws the vote, which leaves the list of votes empty.
  EXPECT_FALSE(done([&](auto d) { backend->me().content().vote(poll->id, 5, d); }));
  EXPECT_TRUE(done([&](auto d) { backend->me().content().vote(poll->id, std::nullopt, d); }));
  ASSERT_TRUE(backend->until([&] {
    auto m = stored(poll->id);
    return m && m->poll && m->poll->votes.empty();
  }));
  // Closing replaces the fallback text along with the state. Option 0 does exist, so the refusal
  // of the vote after it comes from the poll being closed.
  EXPECT_TRUE(done([&](auto d) { backend->me().content().closePoll(poll->id, "closed text", d); }));
  ASSERT_TRUE(backend->until([&] {
    auto m = stored(poll->id);
    return m && m->poll && m->poll->closed && m->text == "closed text";
  }));
  EXPECT_FALSE(done([&](auto d) { backend->me().content().vote(poll->id, 0, d); }));

  const auto list = ask<ChatMessage>([&](auto d) {
    backend->me().content().sendChecklist(peer, ChatChecklist{"Trip", {"Tent", "", "Map"}, {}}, "list text", d);
  });
  ASSERT_TRUE(list) << list.error().message.toStdString();
  ASSERT_TRUE(list->checklist);
  EXPECT_EQ(list->checklist->items, (QStringList{"Tent", "Map"}));
  EXPECT_TRUE(list->checklist->done.isEmpty());
  // The cleaned list has the items 0 and 1. Of the set {1, 7} the 1 is kept and the 7 is left out
  // without failing the call, whereas a vote for an option that does not exist is refused.
  EXPECT_TRUE(done([&](auto d) { backend->me().content().setChecklistDone(list->id, {1, 7}, "ticked", d); }));
  ASSERT_TRUE(backend->until([&] {
    auto m = stored(list->id);
    return m && m->checklist && m->checklist->done == QSet<int>{1} && m->text == "ticked";
  }));
  // The poll is a stored message and the item number is a plausible one; the call fails because
  // that message has no checklist.
  EXPECT_FALSE(done([&](auto d) { backend->me().content().setChecklistDone(poll->id, {0}, "x", d); }));

  const auto card = ask<ChatMessage>([&](auto d) {
    backend->me().content().sendContact(peer, SharedContact{"Ann", "+15550009001", ""}, "card text", d);
  });
  ASSERT_TRUE(card) << card.error().message.toStdString();
  ASSERT_TRUE(card->contact);
  EXPECT_EQ(card->contact->name, "Ann");
  EXPECT_EQ(card->contact->phone, "+15550009001");
  EXPECT_FALSE(card->contact->onOrlind());
  EXPECT_FALSE(ask<ChatMessage>([&](auto d) {
    backend->me().content().sendContact(peer, SharedContact{"Ann", "", ""}, "x", d);
  }));
}

TEST_P(MessagingContract, MeetingCardsTravelWithTheirFallbackAreAnsweredByTicksAndEditedInPlace) {
  auto stored = [&](const QString& id) -> std::optional<ChatMessage> {
    const auto page = ask<std::vector<ChatMessage>>(
        [&](auto d) { backend->me().messages().listMessages(peer, 20, std::nullopt, d); });
    if (!page) return std::nullopt;
    for (const ChatMessage& m : *page)
      if (m.id == id) return m;
    return std::nullopt;
  };
  const MeetingCard plan(QDateTime(QDate(2031, 5, 20), QTime(9, 30), Qt::UTC), 45, 120, "CEST",
                         "Budget", "Numbers");
  const auto sent =
      ask<ChatMessage>([&](auto d) { backend->me().meetings().sendMeeting(peer, plan, "meeting text", d); });
  ASSERT_TRUE(sent) << sent.error().message.toStdString();
  EXPECT_EQ(sent->meeting, plan);
  EXPECT_EQ(sent->text, "meeting text");
  // Two cards that may not be sent: one already cancelled, and one with a blank where the plan has
  // "Budget". A cancel reaches a chat as an edit of a card sent earlier.
  for (const MeetingCard& refused :
       {plan.copyWith(true), MeetingCard(plan.startsAt(), 45, 0, "", " ")}) {
    EXPECT_FALSE(
        ask<ChatMessage>([&](auto d) { backend->me().meetings().sendMeeting(peer, refused, "x", d); }));
  }

  // The own tick is the own reply; another reaction is none.
  EXPECT_TRUE(done([&](auto d) { backend->me().messages().react(sent->id, QStringLiteral("\u2705"), d); }));
  ASSERT_TRUE(backend->until([&] {
    auto m = stored(sent->id);
    return m && m->meeting && m->meeting->replies().size() == 1 && m->meeting->replies()[0].coming;
  }));
  // The new reaction takes the place of the tick, so the reply that came from the tick goes away
  // and the list is empty again.
  EXPECT_TRUE(
      done([&](auto d) { backend->me().messages().react(sent->id, QStringLiteral("\U0001F44D"), d); }));
  ASSERT_TRUE(backend->until([&] {
    auto m = stored(sent->id);
    return m && m->meeting && m->meeting->replies().empty();
  }));

  // The start moves by a day and the length from 45 to 30 minutes. The edit keeps the message's
  // id, which is how both waits below find it.
  const MeetingCard moved(plan.startsAt().addDays(1), 30, 120, "CEST", "Budget", "Numbers");
  EXPECT_TRUE(done([&](auto d) { backend->me().meetings().editMeeting(sent->id, moved, "moved text", d); }));
  ASSERT_TRUE(backend->until([&] {
    auto m = stored(sent->id);
    return m && m->meeting && m->meeting->startsAt() == moved.startsAt() && m->text == "moved text";
  }));
  ASSERT_TRUE(backend->until([&] {
    return std::any_of(events.begin(), events.end(), [&](const MessagingEvent& e) {
      return e.kind == MessagingEvent::Kind::MessageUpdated && e.message &&
             e.message->id == sent->id && e.message->meeting &&
             e.message->meeting->startsAt() == moved.startsAt();
    });
  })) << "an edit is reported as an update";
  // An ordinary text message exists under this id but carries no card, so there is nothing to edit
  // and the call fails.
  const ChatMessage text = send("no card here");
  EXPECT_FALSE(done([&](auto d) { backend->me().meetings().editMeeting(text.id, moved, "x", d); }));
}

TEST_P(MessagingContract, PagesGoNewestFirstAndOlderFromTheGivenMessage) {
  std::vector<ChatMessage> sent;
  // `send` waits for the answer before the next text goes out, which fixes the order that the
  // pages are checked against.
  for (const char* t : {"one", "two", "three", "four", "five"}) sent.push_back(send(t));
  const auto newest = ask<std::vector<ChatMessage>>(
      [&](auto d) { backend->me().messages().listMessages(peer, 2, std::nullopt, d); });
  ASSERT_TRUE(newest);
  EXPECT_EQ(texts(*newest), (std::vector<QString>{"five", "four"}));
  // `sent[3]` is "four", counting from 0. The given message is not part of the page: the two next
  // older ones are "three" and "two", and "one" stays behind because of the limit of 2.
  const auto older = ask<std::vector<ChatMessage>>(
      [&](auto d) { backend->me().messages().listMessages(peer, 2, sent[3].id, d); });
  ASSERT_TRUE(older);
  EXPECT_EQ(texts(*older), (std::vector<QString>{"three", "two"}));

  const auto found = ask<std::vector<ChatMessage>>(
      [&](auto d) { backend->me().messages().searchMessages("three", peer, d); });
  ASSERT_TRUE(found);
  EXPECT_EQ(texts(*found), std::vector<QString>{"three"});
}

#ifdef ORLIND_E2E_SERVICE
TEST_P(MessagingContract, AForwardReachesATrustedPeerAndAnUnknownGroupHasNoInfo) {
  const ChatMessage original = send("worth passing on");
  ForwardEnv env;
  env.messages = &backend->me().messages();
  env.media = &backend->me().media();
  env.events = &backend->me();
  ForwardFlow flow(env, nullptr, nullptr);
  std::optional<ForwardResult> result;
  // Connected before `start`, so the result is caught even if the flow finishes at once.
  QObject::connect(&flow, &ForwardFlow::finished, [&](const ForwardResult& r) { result = r; });
  flow.start({original}, {peer});
  ASSERT_TRUE(backend->until([&] { return result.has_value(); }));
  EXPECT_TRUE(result->failed.isEmpty());
  ASSERT_EQ(result->sent.value(peer).size(), 1u);
  EXPECT_EQ(result->sent.value(peer).front().text, "worth passing on");
  // A forward is a new message with an id of its own, not a second reference to the original.
  EXPECT_NE(result->sent.value(peer).front().id, original.id);

  // Asking about a group that nobody made must come back as an error and not as an empty
  // description.
  const auto info = ask<GroupInfo>([&](auto d) { backend->me().groups().groupInfo("g:nobody-knows-this", d); });
  EXPECT_FALSE(info);
}

TEST(CoreOpening, AStartedRestoreClearsItsMarkAndHistorySurvivesAReopening) {
  QTemporaryDir logDir;
  // Set before the backend is made, so that the startup log read further down is written into this
  // test's folder.
  qputenv("LOCALAPPDATA", QFile::encodeName(logDir.path()));
  CoreBackend b;
  QString restoreKey;
  // The key contains the user and device ids, which are known only once the service has started;
  // the hook sets the mark after that and before the messenger opens.
  b.beforeOpen = [&](SharedPreferences& prefs, const Device& me) {
    restoreKey = restorePendingKey(me.userId, me.deviceId);
    prefs.setBool(restoreKey, true);
  };
  const QString missing = b.ready();
  // The value must be absent altogether: a stored `false` would fail this check too.
  ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
  // The core starts the restore: the mark goes, so the next opening does not start it again.
  EXPECT_EQ(b.prefs->getBool(restoreKey), std::nullopt);
  QFile log(logDir.path() + "/orlind/startup.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains("restore: invalid"));

  std::optional<MessagingResult<ChatMessage>> sent;
  b.me().messages().sendText(b.peerId(), "kept", std::nullopt, [&](auto r) { sent = r; });
  // The send is awaited before the reopening, so the message is known to have been accepted when
  // the repository closes.
  ASSERT_TRUE(b.until([&] { return sent.has_value(); }));
  ASSERT_TRUE(*sent);
  const QString reopened = b.reopenMine();
  ASSERT_TRUE(reopened.isEmpty()) << reopened.toStdString();
  std::optional<MessagingResult<std::vector<ChatMessage>>> page;
  b.me().messages().listMessages(b.peerId(), 10, std::nullopt, [&](auto r) { page = r; });
  ASSERT_TRUE(b.until([&] { return page.has_value(); }));
  ASSERT_TRUE(*page) << page->error().message.toStdString();
  ASSERT_FALSE((*page)->empty());
  // The same id after the reopening shows that this is the message sent before and not a new one
  // with the same text.
  EXPECT_EQ((*page)->front().id, (*sent)->id);
  EXPECT_EQ((*page)->front().text, "kept");
  qunsetenv("LOCALAPPDATA");
}
#endif

#ifdef ORLIND_E2E_SERVICE
// The test service signs its list with a key of its own, which this build does not
// trust: the refresh yields nothing and the stored list stays as it was.
TEST(ServerListRefresh, AListThatDoesNotVerifyChangesNothing) {
  // No phone numbers are passed, as this test needs the service's list and no registered device.
  orlind::testing::ServiceProcess service(QStringLiteral(ORLIND_E2E_SERVICE), {});
  ASSERT_TRUE(service.ready());
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  auto loaded = bridge::ensureCore();
  // The core has to be loaded before the refresh is started; both waits are bounded in
  // milliseconds, here 30 seconds.
  ASSERT_TRUE(loaded.wait(30000));
  ASSERT_TRUE(loaded.result()->has_value());
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  // A version and an address are stored first, so that a list left alone can be told from one that
  // was emptied or replaced.
  prefs->setInt("server_list_version", 3);
  prefs->setString("server_list_urls", R"(["https://kept.test"])");
  auto refresh = refreshServerList(prefs, service.value("http"));
  ASSERT_TRUE(refresh.wait(60000));
  // The refresh itself ends normally; it is the inner value that says no list was taken.
  ASSERT_TRUE(refresh.result()->has_value());
  EXPECT_FALSE(**refresh.result());
  EXPECT_EQ(prefs->getInt("server_list_version"), 3);
  EXPECT_EQ(prefs->getString("server_list_urls"), R"(["https://kept.test"])");
  EXPECT_FALSE(prefs->contains("server_list_hints"));
  // The local handle is released before the shared instance is reset, as in the core backend's
  // destructor.
  prefs.reset();
  SharedPreferences::resetForTests();
}
#endif

const Make kDemo = [] { return std::make_unique<DemoBackend>(); };
// Without the test service the factory still exists and returns null, so the core variants stay
// listed and are reported as skipped.
const Make kCore = []() -> std::unique_ptr<Backend> {
#ifdef ORLIND_E2E_SERVICE
  return std::make_unique<CoreBackend>();
#else
  return nullptr;
#endif
};

#ifdef ORLIND_E2E_SERVICE
// The answer of one call on a repository, within the backend's bound.
template <class T, class Call>
MessagingResult<T> answerOf(CoreBackend& b, Call call) {
  // Does for a bare CoreBackend what the fixture's `ask` does, for tests that have no fixture: a
  // missing answer becomes a Failed error.
  std::optional<MessagingResult<T>> got;
  call([&](MessagingResult<T> r) { got = std::move(r); });
  if (!b.until([&] { return got.has_value(); }))
    return std::unexpected(MessagingError{MessagingError::Kind::Failed, "no answer", {}});
  return std::move(*got);
}

// A username claimed on one account is found by the other and refused to it; a number hidden
// from discovery is not found by it until it is shown again. Through the core and the service.
TEST(UsernameAndDiscovery, AClaimedNameIsFoundByAnotherAccountAndAHiddenNumberIsNot) {
  CoreBackend b;
  // Must come before `ready()`, since the address is chosen there and the handle and discovery
  // calls need the HTTP one.
  b.overHttp = true;
  const QString missing = b.ready();
  ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
  // These are references into the two repositories and hold as long as neither side is reopened.
  PeoplePort& mine = b.mine.repo->people();
  PeoplePort& theirs = b.theirs.repo->people();

  // Checking a name does not claim it: the name is still free for `setHandle` afterwards, which is
  // the call that takes it.
  const auto free = answerOf<HandleResult>(b, [&](auto d) { mine.checkHandle("mom_2027", d); });
  ASSERT_TRUE(free) << free.error().message.toStdString();
  EXPECT_TRUE(free->ok) << free->reason.toStdString();
  const auto saved = answerOf<HandleResult>(b, [&](auto d) { mine.setHandle("mom_2027", d); });
  ASSERT_TRUE(saved && saved->ok);
  EXPECT_EQ(saved->handle, "mom_2027");
  EXPECT_EQ(mine.myHandle(), "mom_2027");
  const auto found = answerOf<std::optional<HandleMatch>>(b, [&](auto d) { theirs.lookupHandle("mom_2027", d); });
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->userId, b.me_.userId);
  // A taken name is not an error of the call. The answer arrives as a value with `ok` false and
  // the reason in it, so the two are checked separately.
  const auto refused = answerOf<HandleResult>(b, [&](auto d) { theirs.checkHandle("mom_2027", d); });
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->reason, "taken");

  // A failed call becomes an empty optional, which equals neither true nor false, so the
  // comparisons below cannot mistake it for a setting.
  auto valueOf = [](const MessagingResult<bool>& r) { return r ? std::optional<bool>(*r) : std::nullopt; };
  // Each call looks the number up again from the other account, so the result follows the setting
  // at that moment: found, hidden, then found once more.
  auto findsMe = [&] {
    const auto m = answerOf<std::vector<ContactMatch>>(b, [&](auto d) { theirs.lookupContacts({b.me_.phone}, d); });
    return m && std::any_of(m->begin(), m->end(), [&](const ContactMatch& c) { return c.userId == b.me_.userId; });
  };
  EXPECT_EQ(valueOf(answerOf<bool>(b, [&](auto d) { mine.phoneHidden(d); })), std::optional<bool>(false));
  EXPECT_TRUE(findsMe());
  // The setter answers with the state now in force, true after hiding and false after showing;
  // `phoneHidden` then confirms it by a separate question.
  EXPECT_EQ(valueOf(answerOf<bool>(b, [&](auto d) { mine.setPhoneHidden(true, d); })), std::optional<bool>(true));
  EXPECT_EQ(valueOf(answerOf<bool>(b, [&](auto d) { mine.phoneHidden(d); })), std::optional<bool>(true));
  EXPECT_FALSE(findsMe());
  EXPECT_EQ(valueOf(answerOf<bool>(b, [&](auto d) { mine.setPhoneHidden(false, d); })), std::optional<bool>(false));
  EXPECT_TRUE(findsMe());
}
#endif

INSTANTIATE_TEST_SUITE_P(Repositories, MessagingContract,
                         ::testing::Values(std::make_pair("demo", kDemo), std::make_pair("core", kCore)),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
}  // namespace orlind::app
