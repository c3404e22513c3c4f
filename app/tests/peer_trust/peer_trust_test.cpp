/*
 * Checks the functions that decide whether something may be sent to a peer whose verification is
 * broken, and the providers that hold trust and own-device state. A trust read has a time limit on
 * a clock the tests advance; when it is late or fails, the last known state decides. A broken
 * state leads to a question on the dialogs, whose answer sends, drops or opens the safety page.
 * Consent is kept in two places: a BrokenSendConsent object passed along for one conversation, and
 * the app-wide accepted set, which changes together with the repository. The last part puts
 * scripted devices behind the devices provider and checks names and trust states read from them.
 */
#include <gtest/gtest.h>

#include "data/devices/device_providers.h"
#include "trust_fixture.h"

namespace orlind::app {
namespace {

using testing::drain;
using testing::kPeer;
using Read = testing::TrustRepo::Read;

class PeerTrust : public testing::TrustFixture {
 protected:
  // The answer so far (none while the question is open); a later answer lands in `confirmed`.
  std::optional<bool> confirm(const QString& chat, ConfirmOptions o = {}) {
    // Cleared first, or the answer to an earlier call would be returned as the answer to this one.
    confirmed.reset();
    confirmSendToBrokenPeer(
        _dialogs.get(), _scope, chat, [this](bool ok) { confirmed = ok; }, std::move(o));
    drain();
    return confirmed;
  }
  std::optional<bool> confirmed;
};

TEST_F(PeerTrust, AReadWaitsTwoSecondsThenTheLastKnownStateDecides) {
  // `known` is recorded before the read and `want` is what the caller must get. The repository
  // holds Verified in each case, so a result of Broken or none can only come from the fallback.
  struct Case {
    const char* name;
    Read read;
    std::optional<VerifiedState> known;
    std::optional<VerifiedState> want;
    QString log;  // empty: none
  } cases[] = {
      {"answer", Read::Real, VerifiedState::Broken, VerifiedState::Verified, {}},
      {"silent, nothing known", Read::Silent, std::nullopt, std::nullopt,
       "c1: peer trust read failed (TimeoutException); last known none"},
      {"silent, known broken", Read::Silent, VerifiedState::Broken, VerifiedState::Broken,
       "c1: peer trust read failed (TimeoutException); last known broken"},
      {"failure, known verified", Read::Fail, VerifiedState::Verified, VerifiedState::Verified,
       "c1: peer trust read failed (BadStateException); last known verified"},
  };
  int chat = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new id per case keeps the last known state of one case out of the next; the second case
    // needs an id about which nothing is known.
    const QString id = QStringLiteral("u-case%1").arg(++chat);
    repo().read = c.read;
    repo().states[id] = VerifiedState::Verified;
    if (c.known) lastKnown().set(id, *c.known);
    // The log runs on through the cases, so only the lines added after this point are compared.
    const int linesBefore = logLines().size();
    int calls = 0;
    std::optional<VerifiedState> got;
    readPeerTrust(repo(), lastKnown(), _clock, id, [&](std::optional<VerifiedState> s) {
      ++calls;
      got = s;
    });
    drain();
    _clock->advance(kTrustReadLimitMs - 1);
    drain();
    // Only the silent read is held to zero here. For the other two, the count of one below shows
    // that passing the limit adds no second answer.
    if (c.read == Read::Silent) EXPECT_EQ(calls, 0);
    _clock->advance(1);
    drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, c.want);
    const QStringList lines = logLines().mid(linesBefore);
    // The logged cases use three different ids, yet their lines all start with c1: the user's id
    // does not appear in them.
    EXPECT_EQ(lines, c.log.isEmpty() ? QStringList() : QStringList{c.log});
    // A late answer changes nothing.
    for (auto& held : std::exchange(repo().held, {})) held(VerifiedState::Unverified);
    drain();
    EXPECT_EQ(calls, 1);
    // A real answer replaces the last known state, so Broken becomes Verified in the first case. A
    // time-out or failure leaves it as it was, and so does the late Unverified.
    EXPECT_EQ(lastKnown().get(id), c.read == Read::Real ? c.want : c.known);
  }
  EXPECT_EQ(_clock->pending(), 0u);
}

TEST_F(PeerTrust, GroupsAndTheSavedChatNeverReadNorAsk) {
  for (const QString chat : {"g:climbers", "u1"}) {
    // Broken is planted for both ids, so the true below comes from the kind of chat and not from
    // its state.
    repo().states[chat] = VerifiedState::Broken;
    EXPECT_EQ(confirm(chat), true) << chat.toStdString();
  }
  EXPECT_EQ(repo().reads, 0);
  EXPECT_TRUE(questions.empty());
}

TEST_F(PeerTrust, EachAnswerOfTheSendQuestion) {
  struct Case {
    const char* answer;
    bool want;
    bool accepted;
    QString location;  // empty: stays
  } cases[] = {
      {"send", true, true, {}},
      {"compare", false, false, "/chats/u-dana/profile/safety?from=chat"},
      {"cancel", false, false, {}},
      {"dismiss", false, false, {}},  // a tap outside
  };
  peerNamed("u-dana", "Dana", VerifiedState::Broken);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    questions.clear();
    // Takes back what the send case leaves behind; the cases after it expect the peer to be absent
    // from the set.
    accepted().remove("u-dana");
    _scope.read(routerProvider).go("/chats");
    auto consent = std::make_shared<BrokenSendConsent>();
    std::optional<bool> got;
    confirmSendToBrokenPeer(_dialogs.get(), _scope, "u-dana", [&](bool ok) { got = ok; },
                            {.consent = consent});
    drain();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].kind, "send");
    EXPECT_EQ(questions[0].name, "Dana");
    _dialogs->answer(c.answer);
    drain();
    EXPECT_EQ(got, c.want);
    // Send fills both records, the conversation's and the app-wide one; the other three answers
    // fill neither.
    EXPECT_EQ(consent->has("u-dana"), c.accepted);
    EXPECT_EQ(accepted().contains("u-dana"), c.accepted);
    EXPECT_EQ(location(), c.location.isEmpty() ? QStringLiteral("/chats") : c.location);
  }
}

TEST_F(PeerTrust, ConsentHoldsInsideOneOpenConversationOnly) {
  peerNamed("u-dana", "Dana", VerifiedState::Broken);
  auto open = std::make_shared<BrokenSendConsent>();
  // The function returns an optional, so this checks that no answer has come yet, not that the
  // answer was false.
  EXPECT_FALSE(confirm("u-dana", {.consent = open}));  // asked
  _dialogs->answer("send");
  drain();
  EXPECT_EQ(confirmed, true);
  ASSERT_TRUE(open->has("u-dana"));
  // The peer is still broken, but the consent object already holds the answer, so true comes back
  // and the question count stays at one.
  EXPECT_EQ(confirm("u-dana", {.consent = open}), true);
  EXPECT_EQ(questions.size(), 1u);
  // Reopened: a new consent, asked again; the call has its own wording.
  auto reopened = std::make_shared<BrokenSendConsent>();
  // The earlier send also put the peer in the app-wide set, yet a new consent object leads to a
  // new question.
  EXPECT_FALSE(confirm("u-dana", {.call = true, .consent = reopened}));
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1].kind, "call");
  _dialogs->answer("cancel");
  drain();
  // A check that finds the peer no longer broken forgets the consent.
  repo().states["u-dana"] = VerifiedState::Verified;
  // The state is read even with consent in hand. Without that read the change to Verified would go
  // unnoticed, and the old consent would silence the question after a later break.
  EXPECT_EQ(confirm("u-dana", {.consent = open}), true);
  EXPECT_FALSE(open->has("u-dana"));
}

TEST_F(PeerTrust, ASilentReadAsksOnlyWhenTheLastKnownStateIsBroken) {
  // The repository holds Broken, but this does not make it the last known state, which is why the
  // first send below passes.
  peerNamed("u-dana", "Dana", VerifiedState::Broken);
  repo().read = Read::Silent;
  std::optional<bool> first;
  confirmSendToBrokenPeer(_dialogs.get(), _scope, "u-dana", [&](bool ok) { first = ok; });
  step(kTrustReadLimitMs);
  EXPECT_EQ(first, true);  // nothing known: the send goes on
  EXPECT_TRUE(questions.empty());
  lastKnown().set("u-dana", VerifiedState::Broken);
  std::optional<bool> second;
  confirmSendToBrokenPeer(_dialogs.get(), _scope, "u-dana", [&](bool ok) { second = ok; });
  step(kTrustReadLimitMs);
  EXPECT_EQ(questions.size(), 1u);
  // The question is open and unanswered, so nothing has been reported to the caller.
  EXPECT_FALSE(second);
}

TEST_F(PeerTrust, ARefusalMarksTheChatBrokenAsksAndSendsOnceMore) {
  // The repository says Unverified, so the question can only come from the refusal of the send.
  peerNamed("u-dana", "Dana", VerifiedState::Unverified);
  for (const QString answer : {"send", "cancel"}) {
    SCOPED_TRACE(answer.toStdString());
    questions.clear();
    int runs = 0;
    const auto send = [&](Reply<ChatMessage> done) {
      if (++runs == 1) return done(std::unexpected(MessagingError::verificationBroken("u-dana")));
      ChatMessage m;
      m.id = "sent";
      done(m);
    };
    std::optional<VerifiedState> knownWhenAsked;
    // Looks at the last known state at the moment the question opens, to show that the refusal is
    // recorded as Broken before the person is asked and not after the answer.
    auto watch = QObject::connect(_dialogs.get(), &TrustDialogs::asked,
                                  [&] { knownWhenAsked = lastKnown().get("u-dana"); });
    auto consent = std::make_shared<BrokenSendConsent>();
    std::optional<std::optional<MessagingResult<ChatMessage>>> got;
    sendRefusable(_dialogs.get(), _scope, "u-dana", send, consent, [&](auto r) { got = r; });
    drain();
    // The slot refers to a variable of this round, so it has to be disconnected before the round
    // ends.
    QObject::disconnect(watch);
    EXPECT_EQ(knownWhenAsked, VerifiedState::Broken);
    ASSERT_EQ(questions.size(), 1u);
    _dialogs->answer(answer);
    drain();
    // Either answer sets the outer optional. After cancel the inner one is empty, which tells the
    // caller that the person declined, as opposed to an error that should be shown.
    ASSERT_TRUE(got);
    if (answer == "send") {
      ASSERT_TRUE(*got && **got);
      EXPECT_EQ((**got)->id, "sent");
      EXPECT_EQ(runs, 2);
      EXPECT_TRUE(consent->has("u-dana"));
    } else {
      EXPECT_FALSE(*got);
      EXPECT_EQ(runs, 1);
    }
  }
  // Other failures reach the caller unasked; so does a failing second attempt.
  questions.clear();
  std::optional<std::optional<MessagingResult<ChatMessage>>> got;
  sendRefusable(
      _dialogs.get(), _scope, "u-dana",
      [](Reply<ChatMessage> done) { done(std::unexpected(MessagingError::badState("gone"))); },
      nullptr, [&](auto r) { got = r; });
  drain();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((**got).error().kind, MessagingError::Kind::BadState);
  EXPECT_TRUE(questions.empty());
  got.reset();
  sendRefusable(
      _dialogs.get(), _scope, "u-dana",
      [](Reply<ChatMessage> done) {
        done(std::unexpected(MessagingError::verificationBroken("u-dana")));
      },
      nullptr, [&](auto r) { got = r; });
  drain();
  _dialogs->answer("send");
  drain();
  // This send is refused on each run. The second refusal goes to the caller as an error and opens
  // no further question, so a lasting refusal cannot loop.
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((**got).error().kind, MessagingError::Kind::VerificationBroken);
}

TEST_F(PeerTrust, NothingIsAskedOnceTheScreenIsGone) {
  peerNamed("u-dana", "Dana", VerifiedState::Broken);
  // With the dialogs unmounted nobody can answer, so each of the three calls has to give its
  // negative reply instead of waiting for one.
  _dialogs->setMounted(false);
  EXPECT_EQ(confirm("u-dana"), false);
  std::optional<bool> again;
  askAfterRefusal(_dialogs.get(), _scope, "u-dana", [&](bool ok) { again = ok; });
  // This reply arrives inside the call, with no drain before the check.
  EXPECT_EQ(again, false);
  std::optional<std::optional<QStringList>> targets;
  confirmBrokenTargets(_dialogs.get(), _scope, {"u-dana"}, [&](auto r) { targets = r; });
  drain();
  ASSERT_TRUE(targets);
  // A reply without a target list is the same one an abandoned forward gives, so the caller needs
  // no separate case for a closed screen.
  EXPECT_FALSE(*targets);
  EXPECT_TRUE(questions.empty());
}

TEST_F(PeerTrust, AcceptingAndWithdrawingAreRecordedAndTheirFailuresLogged) {
  // The peer enters the set only if the repository's call succeeds; the failing accept further
  // down leaves the set without her.
  acceptBrokenFor(_scope, "u-dana");
  drain();
  EXPECT_TRUE(accepted().contains("u-dana"));
  releaseBroken(repo(), accepted(), "u-dana");
  releaseBroken(repo(), accepted(), "u-dana");  // no longer in the set: the repository is not asked
  drain();
  EXPECT_FALSE(accepted().contains("u-dana"));
  using Accept = std::pair<QString, bool>;
  EXPECT_EQ(repo().accepts, (std::vector<Accept>{{"u-dana", true}, {"u-dana", false}}));

  repo().failAccept = true;
  acceptBrokenFor(_scope, "u-eve");
  drain();
  EXPECT_FALSE(accepted().contains("u-eve"));
  // Put in by hand: the failed accept left her out, and a release for a peer outside the set does
  // not reach the repository, so its failure could not be seen.
  accepted().insert("u-eve");
  releaseBroken(repo(), accepted(), "u-eve");
  drain();
  EXPECT_EQ(logLines(), (QStringList{"c1: accept broken failed (ClosedException)",
                                     "c1: release broken failed (ClosedException)"}));
}

TEST_F(PeerTrust, WaitingMessagesAreSentDeletedOrLeftAsTheAnswerSays) {
  struct Case {
    const char* answer;
    bool accepted;
    bool deletes;
    QString location;
  } cases[] = {
      {"send", true, false, {}},
      {"cancel", false, true, {}},  // "Delete unsent"
      {"compare", false, false, "/chats/u-dana/profile/safety?from=chat"},
      {"dismiss", false, false, {}},  // the messages keep waiting
  };
  peerNamed("u-dana", "Dana", VerifiedState::Broken);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    questions.clear();
    repo().deleted.clear();
    accepted().remove("u-dana");
    _scope.read(routerProvider).go("/chats");
    const QStringList waiting{"m1", "m2", "m3"};
    // The failure is armed in all four rounds, but only the cancel round deletes anything, which
    // is why a single log line is expected at the end.
    repo().failDelete = {"m2"};
    auto consent = std::make_shared<BrokenSendConsent>();
    bool done = false;
    askAboutPending(_dialogs.get(), _scope, "u-dana", waiting, consent, "Dana",
                    [&] { done = true; });
    // The question is open as soon as the call returns, with no turn of the event loop before it.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].kind, "pending");
    _dialogs->answer(c.answer);
    drain();
    // The callback runs after each answer, dismiss included, so the caller learns that the
    // question is over even when nothing was sent or deleted.
    EXPECT_TRUE(done);
    EXPECT_EQ(accepted().contains("u-dana"), c.accepted);
    EXPECT_EQ(consent->has("u-dana"), c.accepted);
    // One failing deletion does not stop the rest.
    EXPECT_EQ(repo().deleted, c.deletes ? waiting : QStringList());
    EXPECT_EQ(location(), c.location.isEmpty() ? QStringLiteral("/chats") : c.location);
  }
  EXPECT_EQ(logLines(), QStringList{"c1: delete waiting message failed (BadStateException)"});
}

TEST_F(PeerTrust, ForwardingToThreeWithTheSecondBroken) {
  peerNamed("u-ann", "Ann", VerifiedState::Verified);
  peerNamed("u-bob", "Bob", VerifiedState::Broken);
  const QStringList targets{"u-ann", "u-bob", "g:climbers"};
  struct Case {
    const char* answer;
    // No list means that the forward is given up, which is different from a shorter list: cancel
    // takes out Bob alone and keeps the others in their order.
    std::optional<QStringList> want;
    QString location;
  } cases[] = {
      {"cancel", QStringList{"u-ann", "g:climbers"}, {}},
      {"dismiss", QStringList{"u-ann", "g:climbers"}, {}},
      {"compare", std::nullopt, "/chats/u-bob/profile/safety?from=chat"},
      {"send", targets, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    questions.clear();
    _scope.read(routerProvider).go("/chats");
    std::optional<std::optional<QStringList>> got;
    confirmBrokenTargets(_dialogs.get(), _scope, targets, [&](auto r) { got = r; });
    drain();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].name, "Bob");
    _dialogs->answer(c.answer);
    drain();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(location(), c.location.isEmpty() ? QStringLiteral("/chats") : c.location);
  }
  // Send ran last and nothing has removed the peer since, so the acceptance is still in the set.
  EXPECT_TRUE(accepted().contains("u-bob"));
}

TEST_F(PeerTrust, NamesAndPlaces) {
  peerNamed("u-dana", "  Dana  ", VerifiedState::Unverified);
  // Spaces around the name are trimmed, and a peer without a known name gets a fixed label.
  EXPECT_EQ(peerNameOf(_scope, nullptr, "u-dana"), "Dana");
  EXPECT_EQ(peerNameOf(_scope, nullptr, "u-nobody"), "Unknown number");
  EXPECT_EQ(safetyNumberLocation("u-dana"), "/chats/u-dana/profile/safety");
  // The flag records that the page was opened from the chat; the page's back button goes by it.
  EXPECT_EQ(safetyNumberLocation("u-dana", true), "/chats/u-dana/profile/safety?from=chat");
  // An id that is no plain path segment stays one.
  EXPECT_EQ(safetyNumberLocation("a/b?c"), "/chats/a%2Fb%3Fc/profile/safety");
}

TEST_F(PeerTrust, TheFamilyReadsAgainOnTheEventsOfItsChat) {
  auto& family = _scope.read(peerTrustProvider);
  PeerTrustValue value(family, kPeer);
  drain();
  EXPECT_EQ(value.state(), "unverified");
  // The demo's verification breaks when a device joins after a mark.
  std::optional<MessagingResult<SafetyNumber>> n;
  repo().safetyNumber(kPeer, false, [&](auto r) { n = r; });
  drain();
  std::optional<MessagingResult<bool>> marked;
  // The mark takes the fingerprint of the code just fetched, so the safety number has to be read
  // first.
  repo().markVerified(kPeer, (*n)->fingerprint, [&](auto r) { marked = r; });
  drain();
  EXPECT_EQ(value.state(), "verified");  // ChatChanged
  repo().addPeerDevice(kPeer);
  drain();
  EXPECT_TRUE(value.broken());
  // Taken once the break has settled, so an equal count afterwards means that the other chat's
  // event caused no read.
  const int reads = repo().reads;
  repo().receive("u-other", "hi");  // another chat's events leave it be
  drain();
  EXPECT_EQ(repo().reads, reads);
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// Own devices as a test scripts them: the answers of list and ownDeviceTrust, or failures.
class ScriptedDevices : public FakeDevicesApi {
 public:
  bool fail = false;
  QList<DeviceInfo> devices;
  QList<QPair<qint64, OwnDeviceState>> states;
  // Rises before the failure check, so failed reads count too.
  int trustReads = 0;
  void list(DeviceReply<QList<DeviceInfo>> done) override {
    // The two calls fail with different kinds, network here and server below, and both have to
    // read as empty.
    if (fail) return done(std::unexpected(DeviceApiError{DeviceApiErrorKind::network, {}}));
    done(devices);
  }
  void ownDeviceTrust(DeviceReply<QList<QPair<qint64, OwnDeviceState>>> done) override {
    ++trustReads;
    if (fail) return done(std::unexpected(DeviceApiError{DeviceApiErrorKind::server, {}}));
    done(states);
  }
};

class OwnDevices : public testing::TrustFixture {
 protected:
  void SetUp() override {
    TrustFixture::SetUp();
    _scope.overrideWith<DevicesApiHolder>(devicesApiProvider, [this](ProviderScope&) {
      // The holder gets a factory and not an object. A rebuild runs it again, and that is how a
      // changed `fail` reaches the devices: it is copied into each new one.
      return std::make_unique<DevicesApiHolder>([this] {
        auto d = std::make_unique<ScriptedDevices>();
        d->fail = fail;
        // Device 1 has spaces around its name and device 2 has nothing but spaces, so the names
        // expected are 1 as Phone and 3 as Laptop, with no entry for 2.
        d->devices = {{1, " Phone ", std::nullopt, true},
                      {2, "  ", std::nullopt, false},
                      {3, "Laptop", std::nullopt, false}};
        d->states = {{2, OwnDeviceState::suspected}, {3, OwnDeviceState::trusted}};
        devices = d.get();
        return d;
      });
    });
  }
  bool fail = false;
  // Borrowed from the holder, which owns the object; it points to the latest one built and changes
  // with each rebuild.
  ScriptedDevices* devices = nullptr;
};

TEST_F(OwnDevices, NamesAreTrimmedBlankOnesLeftOutAndFailuresReadAsEmpty) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    fail = failing;
    _scope.read(devicesApiProvider).rebuild();
    auto& names = _scope.read(ownDeviceNamesProvider);
    names.reload();
    drain();
    // A value must be there after a failure too: readers get an empty table and need not handle an
    // error.
    ASSERT_TRUE(names.state().value);
    const QHash<qint64, QString> want =
        failing ? QHash<qint64, QString>{} : QHash<qint64, QString>{{1, "Phone"}, {3, "Laptop"}};
    EXPECT_EQ(*names.state().value, want);
    auto& trust = _scope.read(ownDeviceTrustProvider);
    trust.reload();
    drain();
    ASSERT_TRUE(trust.state().value);
    EXPECT_EQ(trust.state().value->size(), failing ? 0 : 2);
  }
  // The trust states follow the own devices' changes.
  const int reads = devices->trustReads;
  // One event must bring exactly one more read. `devices` is the object of the last rebuild, which
  // still fails, but its count rises all the same.
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::OwnDevicesChanged;
  emit repo().event(e);
  drain();
  EXPECT_EQ(devices->trustReads, reads + 1);
}

}  // namespace
}  // namespace orlind::app
