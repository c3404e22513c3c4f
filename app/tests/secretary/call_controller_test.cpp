// The call controller over a scripted call: wakes answered once, the ring for a known or
// important caller and its 30-s end, the owner's choices, the owner's audio, hang-up, and
// what a finished call leaves: the end event, the history record and the summary in the
// owner's own chat. The engine factory's failures are met on the test service's phone link.
#include "secretary/call_controller.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <deque>

#include "secretary/assistant/assistant_chat.h"
#include "secretary_call/call_history.h"
#include "secretary_call/topic_rules.h"
#include "secretary/call_providers.h"
#include "secretary_call/call_summary.h"
#include "secretary_call/call_takeover.h"
#include "secretary_call/call_voice.h"
#include "secretary_call/persona_settings.h"
#include "shell/desktop_notifications.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "l10n_catalogue.h"
#include "pushes/push_service.h"

namespace orlind::app::secretary {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

// A call whose snapshots and end the test decides.
class ScriptedCall final : public SecretaryCall {
 public:
  // Keeps the callback instead of calling it, so the call lasts until the test ends it through
  // end() or hangUp(). The runs counter shows whether the controller started the call, and how
  // often.
  void run(std::function<void(const CallSummary&)> done) override {
    ++runs;
    _done = std::move(done);
  }
  // Changes the phase without emitting live, so the controller learns of it by asking snapshot()
  // or from the next show() of the test.
  void takeOver() override {
    ++takeOvers;
    _live.phase = SecretaryPhase::owner;
  }
  // Ends the call at once, inside the caller's own call. The copy keeps whatever the test put into
  // summary, such as a tag, and replaces just the reason and who ended it.
  void hangUp() override {
    ++hangUps;
    CallSummary s = summary;
    s.reason = CallEndReason::user;
    s.endedBy = CallEndedBy::user;
    end(s);
  }
  void skipRing() override { ++skips; }
  void ownerAudio(const Samples& samples) override {
    owner.insert(owner.end(), samples.begin(), samples.end());
  }
  SecretaryLive snapshot() const override { return _live; }

  void show(const SecretaryLive& live) {
    // Stored before the signal goes out, so a slot that asks snapshot() while handling it reads
    // the same state as the one it was given.
    _live = live;
    emit this->live(live);
  }
  void end(const CallSummary& s) {
    _live.phase = SecretaryPhase::ended;
    // The exchange empties _done before the callback runs. A second end, or one made from inside
    // the callback, then finds nothing to call, and the summary is delivered once per run().
    if (auto done = std::exchange(_done, nullptr)) done(s);
  }
  void end() { end(summary); }

  CallSummary summary;
  int runs = 0, takeOvers = 0, hangUps = 0, skips = 0;
  Samples owner;

 private:
  std::function<void(const CallSummary&)> _done;
  SecretaryLive _live;
};

// The ring and the owner's audio as the controller drives them; answers come later.
class ScriptedPlatform final : public SecretaryTakeoverPlatform {
 public:
  // Records the five texts in the order title, text, take, let, channel, which is the order the
  // tests compare. Nothing times out here: the ring stays showing until the controller calls
  // stopRing().
  void ring(const QString& title, const QString& text, const QString& take, const QString& let,
            const QString& channel) override {
    rings << QStringList{title, text, take, let, channel};
    showing = true;
  }
  void stopRing() override {
    ++stops;
    showing = false;
  }
  void requestMicrophone(std::function<void(bool)> done) override {
    // The mic flag is read when the queued answer runs, not when the question is asked, so a test
    // may still change it in between. The same holds for the audio flag in startAudio().
    later([this, done] { done(mic); });
  }
  void startAudio(const QString& title, const QString& endLabel, const QString&,
                  std::function<void(bool)> done) override {
    audioTitles << title << endLabel;
    // One closure serves both ways of answering. It sets audioOn at the moment of the answer, so a
    // held start switches the audio on late, even after the call is over, which is the case the
    // late take-over test needs.
    auto answer = [=, this] {
      audioOn = audio;
      done(audio);
    };
    if (holdAudio)
      heldAudio = answer;
    else
      later(answer);
  }
  void play(const Samples& samples) override {
    played.insert(played.end(), samples.begin(), samples.end());
  }
  // The audio counts as off at once, but the callback comes one turn of the event loop later. A
  // test can therefore look at the state between the end of the call and its record.
  void endAudio(std::function<void()> done) override {
    ++ends;
    audioOn = false;
    later([=] {
      if (done) done();
    });
  }
  void later(std::function<void()> f) {
    // Queued on this object, so the function never runs inside the call that asked for it and is
    // dropped if the platform is destroyed first. Tests have to run the event loop, for example
    // with waitFor, to see the answer.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
  }

  bool mic = true, audio = true, showing = false, audioOn = false;
  bool holdAudio = false;  // the audio's answer waits for the test
  std::function<void()> heldAudio;
  QList<QStringList> rings;
  QStringList audioTitles;
  int stops = 0, ends = 0;
  Samples played;
};

// Stands in for the push service. Its answers come synchronously and it has no token; wake() emits
// the signal directly, so a directly connected controller has handled the wake when wake()
// returns. An empty id means a wake without a call.
class WakingPush final : public PushService {
 public:
  void isAvailable(std::function<void(bool)> done) override { done(true); }
  void token(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
  void requestPermission(std::function<void(bool)> done) override { done(true); }
  void wake(std::optional<QString> callId) {
    PushWake w;
    w.pstnCallId = std::move(callId);
    emit woke(w);
  }
};

// The voice cache held in a plain map. The entries are public so that a test can check that they
// are gone after a sign-out.
class MemoryPcmCache final : public PcmCache {
 public:
  std::optional<CallAudio> get(const QString& key) override {
    auto it = entries.find(key);
    return it == entries.end() ? std::nullopt : std::optional(it->second);
  }
  void put(const QString& key, const CallAudio& audio) override { entries[key] = audio; }
  // Drops the entries whose key is not in the list, so an empty list clears the cache.
  void retain(const QStringList& keys) override {
    std::erase_if(entries, [&](const auto& e) { return !keys.contains(e.first); });
  }
  std::map<QString, CallAudio> entries;
};

// Builds a snapshot with a number but no name of any kind, so a ring for it is titled with the
// number. Tests that want a name set unverifiedName or who on the result.
SecretaryLive liveOf(bool known, CallVerdict verdict,
                     SecretaryPhase phase = SecretaryPhase::listening) {
  SecretaryLive l;
  l.from = QStringLiteral("+15557654321");
  l.known = known;
  l.verdict = verdict;
  l.phase = phase;
  return l;
}

// Holds the controller with its collaborators. The flags and errors below are read through lambdas
// at the time of use, so a test can change them in the middle of a call; audioFolder and the
// pointers are handed over when make() runs.
class CallControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { make(); }
  void TearDown() override {
    // The controller goes first, while the platform, the push service and the stores it points to
    // still exist. The flush after it then frees calls that were waiting for deletion.
    notifier.reset();
    // Finished calls are deleted by the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void make() {
    // The old controller must be gone before the new one is built. Both would otherwise listen to
    // the same push service and platform, and one wake would be answered twice.
    notifier.reset();
    SecretaryCallParts p;
    p.push = &push;
    // Answers before it returns, with one of three results: an error, no engine, or a call. The
    // test about a join still running supplies its own factory, since this one cannot leave a join
    // open.
    p.factory = [this](const QString& id, std::function<void(EngineResult)> done) {
      factoryCalls << id;
      // The error is looked at before noEngine, so a test that has set both gets the error.
      if (factoryError) return done(std::unexpected(*factoryError));
      if (noEngine) return done(std::unique_ptr<SecretaryCall>());
      auto call = std::make_unique<ScriptedCall>();
      call->summary = summary;
      // A borrowed pointer: ownership passes on with done() in the next step. It must not be used
      // once the event loop has deleted the finished call.
      calls.push_back(call.get());
      done(std::move(call));
    };
    p.platform = &platform;
    p.appCallActive = [this] { return appCall; };
    p.dutyOn = [this] { return duty; };
    p.history = &history;
    p.chat = &chat;
    p.rules = &rules;
    p.voiceCache = cache;
    p.audioFolder = audioFolder;
    // The text goes to the owner's own chat in the demo repository even when postError is set.
    // That error replaces just the answer the controller gets, so a failing post is simulated
    // after the message was sent.
    p.poster = [this](const QString& text, std::function<void(std::optional<QString>)> done) {
      repo.sendText(
          FakeMessagingRepository::kMyId, text, std::nullopt,
          [this, done](MessagingResult<ChatMessage> r) {
            // Empty means success. Otherwise the forced error wins, and after it the repository's
            // own message is used.
            done(postError ? postError : r ? std::nullopt : std::optional(r.error().message));
          });
    };
    p.now = [this] { return now; };
    p.clock = clock;
    // Each entry becomes a map from field name to value, which lets a test look at single fields
    // of the last event without depending on their order. The kind is checked here for every entry
    // of the fixture's controller.
    p.connLog = [this](const QString& kind, const ConnLogFields& f) {
      EXPECT_EQ(kind, "secretary_call");
      QVariantMap m;
      for (const auto& [k, v] : f) m.insert(k, v);
      events << m;
    };
    p.log = [this](const QString& line) { lines << line; };
    notifier = std::make_unique<SecretaryCallNotifier>(std::move(p));
  }

  // The newest call the factory made. The list must not be empty, so a test answers an id
  // successfully before using this.
  ScriptedCall& call() { return *calls.back(); }
  QStringList phases() const {
    QStringList out;
    for (const QVariantMap& e : events) out << e["phase"].toString();
    return out;
  }
  std::vector<ChatMessage> ownChat() {
    std::vector<ChatMessage> out;
    bool done = false;
    // Asks for up to 50 messages, far more than a test here posts. The reply comes through a
    // callback, so the event loop runs until it has arrived.
    repo.listMessages(FakeMessagingRepository::kMyId, 50, std::nullopt,
                      [&](MessagingResult<std::vector<ChatMessage>> r) {
                        if (r) out = *r;
                        done = true;
                      });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return done; }));
    return out;
  }

  // The order of these members matters. The stores are built from prefs, rules and history, and
  // chat points to five members above it. Members are destroyed in reverse order, so what is
  // pointed to outlives what points to it.
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  // A fixed time that moves only if a test changes it, so the time stored in a record can be
  // compared exactly.
  QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  SecretaryClock secretaryClock{[this] { return now; }};
  SecretaryCallHistoryNotifier history{prefs, secretaryClock};
  SecretaryTopicRulesNotifier rules{prefs};
  SecretaryChatBusyNotifier busy;
  SecretaryAssistantModelSource models;
  SecretaryChatNotifier chat{{prefs, &secretaryClock, &rules, &history, &busy, &models}};
  std::shared_ptr<MemoryPcmCache> cache = std::make_shared<MemoryPcmCache>();
  QString audioFolder;
  // The ring's timer runs on this clock and moves only through advance(), so 30 seconds pass
  // without waiting. The repository below has a clock of its own and is not moved along with it.
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  FakeMessagingRepository repo{std::make_shared<ManualSimulationClock>()};
  WakingPush push;
  ScriptedPlatform platform;
  bool appCall = false, duty = true, noEngine = false;
  std::optional<QString> factoryError, postError;
  // The duration is 12.5 s on purpose: the history record is expected to hold 12, so the half
  // second is cut off and not rounded up.
  CallSummary summary = [] {
    CallSummary s;
    s.from = QStringLiteral("+15557654321");
    s.startLang = s.lang = QStringLiteral("en");
    s.duration = 12500ms;
    s.heard = true;
    s.heardTurns = 1;
    return s;
  }();
  QStringList factoryCalls, lines;
  QList<QVariantMap> events;
  std::vector<ScriptedCall*> calls;
  // Declared last, so it is destroyed before everything it was given pointers to.
  std::unique_ptr<SecretaryCallNotifier> notifier;
};

TEST_F(CallControllerTest, AWakeIsAnsweredOnceAndTheCallIsRecorded) {
  push.wake(std::nullopt);  // a wake for messages only
  push.wake(QStringLiteral("c1"));
  ASSERT_EQ(factoryCalls, QStringList{"c1"});
  EXPECT_EQ(call().runs, 1);
  EXPECT_TRUE(notifier->inCall());
  EXPECT_FALSE(notifier->state().has_value());  // until the first snapshot

  // During the call neither the same nor another call is taken, and the other is not kept.
  push.wake(QStringLiteral("c1"));
  // Refused, but not remembered as answered. That is why the same id is taken further down, once
  // the first call is over, while c1 stays refused.
  push.wake(QStringLiteral("c2"));
  EXPECT_EQ(factoryCalls.size(), 1);

  // Counted from before the first snapshot. The expected 2 is one change when the state appears
  // and one when it goes, so the end of a call must not announce itself twice.
  int changes = 0;
  QObject::connect(notifier.get(), &SecretaryCallNotifier::stateChanged, [&] { ++changes; });
  call().show(liveOf(false, CallVerdict::normal));
  ASSERT_TRUE(notifier->state().has_value());
  EXPECT_EQ(notifier->state()->phase, SecretaryPhase::listening);
  EXPECT_TRUE(platform.rings.isEmpty());  // an unknown, ordinary caller is not rung for

  // The live card goes before the history and the chat change.
  bool stateGoneFirst = false;
  // The slot runs while the record is being added, inside end(), so it sees the state as a
  // listener of the history would at that moment.
  QObject::connect(&history, &SecretaryCallHistoryNotifier::recordsChanged,
                   [&] { stateGoneFirst = !notifier->state().has_value(); });
  call().end();
  EXPECT_TRUE(stateGoneFirst);
  EXPECT_FALSE(notifier->inCall());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(phases(), (QStringList{"answer", "end"}));
  ASSERT_EQ(history.records().size(), 1u);
  EXPECT_EQ(history.records()[0].at, now);
  EXPECT_EQ(history.records()[0].seconds, 12);
  const auto chatLines = ownChat();
  ASSERT_EQ(chatLines.size(), 1u);
  EXPECT_EQ(chatLines[0].text, formatCallSummary(summary, *lookupL10nOrEnglish(L10nLocale("en"))));
  EXPECT_TRUE(chatLines[0].outgoing);

  // Answered ids stay answered after the call; a new id is a new call.
  push.wake(QStringLiteral("c1"));
  push.wake(QStringLiteral("c2"));
  EXPECT_EQ(factoryCalls, (QStringList{"c1", "c2"}));
  EXPECT_TRUE(lines.isEmpty());
}

TEST_F(CallControllerTest, LeftOverCallAudioIsSweptAtStartAndAfterEachRecord) {
  // The folder is copied into the parts when the controller is built. The one from SetUp() got an
  // empty path, so make() has to run again below to sweep this folder at start.
  audioFolder = dir.filePath("secretary_audio");
  const QString warmUp = QDir(audioFolder).filePath("warm-up");
  ASSERT_TRUE(QDir().mkpath(warmUp));
  const auto leave = [](const QString& folder, const QString& name) {
    QFile f(QDir(folder).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
  };
  // Lists files and no folders, so warm-up does not appear in the result. Hidden files are
  // included so that a leftover cannot go unnoticed.
  const auto left = [this] { return QDir(audioFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
  leave(audioFolder, "sec-turn-1-1.wav");
  leave(audioFolder, "spoken-aBc123.wav");
  leave(audioFolder, "notes.txt");
  leave(warmUp, "spoken-warm12.wav");
  make();
  // The sweep goes by file name and not by folder: a file that does not look like call audio must
  // survive it.
  EXPECT_EQ(left(), QStringList{"notes.txt"});

  push.wake(QStringLiteral("c1"));
  leave(audioFolder, "sec-turn-2-1.wav");
  leave(audioFolder, "spoken-dEf456.wav");
  // Three are the text file and the two new clips. A running call may still be using its audio, so
  // the sweep has to wait for the record.
  EXPECT_EQ(left().size(), 3) << "nothing goes while the call runs";
  call().end();
  ASSERT_EQ(history.records().size(), 1u);
  EXPECT_EQ(left(), QStringList{"notes.txt"});
  // The warm-up's files are its own.
  EXPECT_TRUE(QFile::exists(QDir(warmUp).filePath("spoken-warm12.wav")));
}

TEST_F(CallControllerTest, CallsThatAreNotTaken) {
  // Unlike a second call during a secretary call, a call refused for these two reasons uses up its
  // id, as the repeated answers below show.
  appCall = true;
  notifier->answer("busy");
  EXPECT_EQ(lines.value(0), "secretary: a forwarded call came during a Orlind call, not taken");
  appCall = false;
  duty = false;
  notifier->answer("off");
  EXPECT_EQ(lines.value(1), "secretary: a forwarded call came, but the calls duty is off");
  EXPECT_TRUE(factoryCalls.isEmpty());
  // Both were remembered: the same ids do nothing once the duty is back.
  duty = true;
  notifier->answer("busy");
  notifier->answer("off");
  EXPECT_TRUE(factoryCalls.isEmpty());

  noEngine = true;  // no token: none
  notifier->answer("none");
  // noEngine is still set, but the factory reports the error first. That this is the third line
  // also shows that the missing engine before it added no line, just a join_failed event.
  factoryError = QStringLiteral("refused");
  notifier->answer("refused");
  EXPECT_EQ(lines.value(2), "secretary: could not join the call (refused)");
  // The refusal for the duty being off leaves a line in the log but no event, so the list goes
  // straight from busy to the first answer.
  EXPECT_EQ(phases(), (QStringList{"busy", "answer", "join_failed", "answer", "join_failed"}));
  EXPECT_FALSE(notifier->inCall());
  EXPECT_TRUE(history.records().empty());
  EXPECT_FALSE(notifier->state().has_value());
}

TEST_F(CallControllerTest, AJoinStillRunningHoldsOffAnotherCall) {
  // Holds the factory's reply, which keeps the join open for as long as the test wants. It is
  // declared before the controller and so outlives it.
  std::function<void(EngineResult)> pending;
  SecretaryCallParts p;
  p.platform = &platform;
  p.dutyOn = [] { return true; };
  p.log = [this](const QString& l) { lines << l; };
  p.factory = [&](const QString& id, std::function<void(EngineResult)> done) {
    factoryCalls << id;
    pending = std::move(done);
  };
  SecretaryCallNotifier n(std::move(p));
  n.answer("a");
  // Comes while the join of a is open, before any call object exists. It is refused without being
  // remembered, so the same id is taken after a has ended.
  n.answer("b");
  EXPECT_EQ(factoryCalls, QStringList{"a"});
  auto c = std::make_unique<ScriptedCall>();
  ScriptedCall* raw = c.get();
  pending(std::move(c));
  EXPECT_EQ(raw->runs, 1);
  raw->end();
  n.answer("b");
  EXPECT_EQ(factoryCalls, (QStringList{"a", "b"}));
}

TEST_F(CallControllerTest, AKnownCallerRingsAndTheOwnerLetsTheSecretaryHandleIt) {
  notifier->answer("k");
  // A known caller is rung for at the first snapshot, even while still connecting and with an
  // ordinary verdict.
  call().show(liveOf(true, CallVerdict::normal, SecretaryPhase::connecting));
  ASSERT_EQ(platform.rings.size(), 1);
  EXPECT_EQ(platform.rings[0],
            (QStringList{"+15557654321 is calling", "The secretary is on the line now",
                         "Take the call", "Let the secretary handle it", "Secretary"}));
  EXPECT_TRUE(notifier->ringing());
  EXPECT_EQ(events.last()["known"], QVariant(true));
  EXPECT_EQ(events.last()["urgent"], QVariant(false));
  // Actions while not ringing and snapshots while ringing change nothing.
  call().show(liveOf(true, CallVerdict::important));
  EXPECT_EQ(platform.rings.size(), 1);

  emit platform.action(QString::fromLatin1(SecretaryTakeoverPlatform::kLetHandle));
  EXPECT_EQ(call().skips, 1);
  EXPECT_FALSE(notifier->ringing());
  // The owner declined: no ring again, not even for urgency, and no timer left.
  call().show(liveOf(true, CallVerdict::urgent));
  EXPECT_EQ(platform.rings.size(), 1);
  // The 30-second timer must go with the ring. Left running, it would fire later for a ring that
  // is no longer there.
  EXPECT_EQ(clock->pending(), 0u);
  emit platform.action(QString::fromLatin1(SecretaryTakeoverPlatform::kAnswer));
  EXPECT_EQ(call().takeOvers, 0);
  call().end();
}

TEST_F(CallControllerTest, RingsForImportanceThenUrgencyAndEachRingEndsAfter30s) {
  notifier->answer("r");
  call().show(liveOf(false, CallVerdict::normal));
  call().show(liveOf(false, CallVerdict::spam));
  EXPECT_TRUE(platform.rings.isEmpty());

  // An important verdict is enough to ring for an unknown caller, and the unverified name takes
  // the place of the number in the title.
  SecretaryLive named = liveOf(false, CallVerdict::important);
  named.unverifiedName = QStringLiteral("Anna P");
  call().show(named);
  ASSERT_EQ(platform.rings.size(), 1);
  EXPECT_EQ(platform.rings[0][0], "Anna P is calling");
  // One millisecond short of the limit the ring still shows, and the next step reaches exactly
  // 30000 ms and ends it.
  clock->advance(29999);
  EXPECT_TRUE(platform.showing);
  clock->advance(1);
  EXPECT_FALSE(platform.showing);
  EXPECT_FALSE(notifier->ringing());
  EXPECT_EQ(platform.stops, 1);

  // Still important: rung once only. Urgent: once more, then never again.
  call().show(named);
  EXPECT_EQ(platform.rings.size(), 1);
  SecretaryLive urgent = liveOf(false, CallVerdict::urgent);
  urgent.who = QStringLiteral("Anna");
  // Urgency allows a second ring after one that ran out. This differs from a ring the owner
  // declined, after which urgency does not ring again.
  call().show(urgent);
  ASSERT_EQ(platform.rings.size(), 2);
  EXPECT_EQ(platform.rings[1][0], "Anna is calling");
  EXPECT_EQ(events.last()["urgent"], QVariant(true));
  clock->advance(30000);
  call().show(urgent);
  EXPECT_EQ(platform.rings.size(), 2);
  EXPECT_EQ(phases(), (QStringList{"answer", "ring", "ring"}));

  // A ring still showing when the call ends is taken down.
  call().end();
  // A new call starts with a fresh allowance of rings, although the call before it had used up
  // both of its own.
  notifier->answer("r2");
  call().show(liveOf(true, CallVerdict::normal));
  EXPECT_TRUE(platform.showing);
  call().end();
  EXPECT_FALSE(platform.showing);
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(CallControllerTest, TheOwnerTakesTheCallAndTalks) {
  notifier->answer("t");
  call().show(liveOf(true, CallVerdict::normal));
  emit platform.action(QString::fromLatin1(SecretaryTakeoverPlatform::kAnswer));
  EXPECT_FALSE(platform.showing);  // the ring goes at once
  // The microphone and the audio answer one after the other, each through the event loop, so the
  // call is not taken over straight after the action.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return call().takeOvers == 1; }));
  EXPECT_EQ(platform.audioTitles, (QStringList{"+15557654321 is calling", "End"}));
  EXPECT_EQ(events.last()["phase"], "take_over");
  EXPECT_EQ(events.last()["ok"], QVariant(true));
  // The owner's voice goes to the call, the caller's to the owner.
  emit platform.micAudio(Samples{1, 2, 3});
  emit call().callerAudio(Samples{7, 8});
  EXPECT_EQ(call().owner, (Samples{1, 2, 3}));
  EXPECT_EQ(platform.played, (Samples{7, 8}));
  // In owner mode neither a ring nor a second take-over happens.
  call().show(liveOf(true, CallVerdict::urgent, SecretaryPhase::owner));
  notifier->takeOver();
  EXPECT_EQ(platform.rings.size(), 1);

  // Set before hanging up, because hangUp() copies the summary at that moment. The record, the end
  // event and the chat text are all expected to reflect the tag.
  call().summary.tags << QStringLiteral("taken_over");
  notifier->hangUp();
  EXPECT_EQ(call().hangUps, 1);
  // After the call nothing is wired any more.
  emit platform.micAudio(Samples{4});
  EXPECT_EQ(call().owner.size(), 3u);
  // Nothing is recorded before the owner's audio has ended.
  EXPECT_TRUE(history.records().empty());
  // The controller still counts as in a call until the platform confirms that the audio has ended,
  // and the record follows that answer.
  EXPECT_TRUE(notifier->inCall());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !history.records().empty(); }));
  EXPECT_EQ(platform.ends, 1);
  EXPECT_FALSE(notifier->state().has_value());
  EXPECT_FALSE(notifier->inCall());
  EXPECT_EQ(events.last()["taken_over"], QVariant(true));
  EXPECT_EQ(events.last()["reason"], "user");
  EXPECT_TRUE(ownChat()[0].text.contains("You took the call."));
}

TEST_F(CallControllerTest, ATakeOverThatFailsLeavesTheCallWithTheSecretary) {
  struct Case {
    bool mic, audio;
    const char* why;
    // How many times the audio is ended for the failure. A refused microphone means it was never
    // started, so 0; a failed start is still followed by one endAudio() to clear up.
    int ends;
  };
  for (const Case& c : {Case{false, true, "mic", 0}, Case{true, false, "audio", 1}}) {
    events.clear();
    platform.mic = c.mic;
    platform.audio = c.audio;
    // The platform is shared by both rounds and the successful retry adds ends of its own, so the
    // count is compared as a difference.
    const int endsBefore = platform.ends;
    notifier->answer(QString::fromLatin1(c.why));
    call().show(liveOf(false, CallVerdict::normal));
    notifier->takeOver();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return events.last()["phase"] == "take_over"; }))
        << c.why;
    EXPECT_EQ(events.last()["ok"], QVariant(false));
    EXPECT_EQ(events.last()["why"], c.why);
    EXPECT_EQ(call().takeOvers, 0);
    EXPECT_EQ(platform.ends - endsBefore, c.ends);
    // The owner may try again.
    platform.mic = platform.audio = true;
    notifier->takeOver();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return call().takeOvers == 1; })) << c.why;
    call().end();
    // After a take-over the call closes in a later turn of the event loop. The next round would be
    // refused as a second call if it began before that.
    QmlHarness::waitFor([&] { return !notifier->inCall(); });
  }
  // One line for two failures: the refused microphone is logged in words, while the failed audio
  // shows up in the event alone.
  EXPECT_EQ(lines, QStringList{"secretary: no microphone, the call stays with the secretary"});

  // The call ends while the owner's audio starts: the audio is ended again, the call not taken.
  notifier->answer("late");
  ScriptedCall* late = &call();
  late->show(liveOf(false, CallVerdict::normal));
  const int ends = platform.ends;
  platform.holdAudio = true;
  notifier->takeOver();
  // The microphone's answer is queued, so the start of the audio is reached, and its answer held,
  // only after the event loop has run.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return bool(platform.heldAudio); }));
  late->end();
  platform.heldAudio();
  // The held answer has just switched the audio on for a call that is over. Without this one extra
  // end the owner's microphone would stay open.
  EXPECT_EQ(platform.ends, ends + 1);
  EXPECT_FALSE(platform.audioOn);
  EXPECT_EQ(events.last()["why"], "audio");
}

TEST_F(CallControllerTest, ThisPlatformWithoutTakeOverKeepsTheCallWithTheSecretary) {
  NoTakeoverPlatform none;
  SecretaryCallParts p;
  p.platform = &none;
  p.dutyOn = [] { return true; };
  p.factory = [this](const QString&, std::function<void(EngineResult)> done) {
    auto c = std::make_unique<ScriptedCall>();
    calls.push_back(c.get());
    done(std::move(c));
  };
  p.log = [this](const QString& l) { lines << l; };
  p.connLog = [this](const QString&, const ConnLogFields& f) {
    QVariantMap m;
    for (const auto& [k, v] : f) m.insert(k, v);
    events << m;
  };
  SecretaryCallNotifier n(std::move(p));
  n.answer("x");
  call().show(liveOf(true, CallVerdict::urgent));
  // Asked for directly, without a ring. The missing microphone stops the take-over before any
  // audio is started, hence the reason mic and not audio.
  n.takeOver();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !lines.isEmpty(); }));
  EXPECT_EQ(lines, QStringList{"secretary: no microphone, the call stays with the secretary"});
  EXPECT_EQ(events.last()["why"], "mic");
  EXPECT_EQ(call().takeOvers, 0);
  call().end();
}

TEST_F(CallControllerTest, HistoryAndChatFailuresAreLoggedApart) {
  // The record must be kept although the post fails: the two steps do not depend on each other,
  // and the one line names just the post.
  postError = QStringLiteral("closed");
  notifier->answer("p");
  call().end();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !lines.isEmpty(); }));
  EXPECT_EQ(lines, QStringList{"secretary: summary not posted (closed)"});
  EXPECT_EQ(history.records().size(), 1u);
}

TEST_F(CallControllerTest, SignOutClearsTheSecretarysData) {
  // The account has a profile of its own, while the secretary's data lies in the fixture's
  // preferences. The sign-out can therefore clear that data only through the controller that
  // listens to the account.
  QTemporaryDir accountDir;
  auto accountPrefs = orlind::testing::signedInProfile(accountDir);
  MemoryKeychain keychain;
  SecureTokenStore tokens(keychain, QString());
  AccountNotifier account(accountPrefs, tokens);
  ASSERT_TRUE(account.signedIn());
  // Written before the chat below is built, since that chat loads its messages from the
  // preferences when it is constructed. The fixture's own chat was built earlier and does not
  // serve here.
  prefs->setString(
      secretaryChatPreferenceKey(),
      encodeSecretaryChat({{true, QStringLiteral("what calls today"), now, std::nullopt, false}}));
  SecretaryChatNotifier ownChat({prefs, &secretaryClock, &rules, &history, &busy, &models});
  ASSERT_EQ(ownChat.messages().size(), 1u);
  SecretaryCallParts p;
  p.platform = &platform;
  p.account = &account;
  p.history = &history;
  p.chat = &ownChat;
  p.rules = &rules;
  p.voiceCache = cache;
  SecretaryCallNotifier n(std::move(p));

  history.add(callRecordOf(summary, now));
  ASSERT_TRUE(rules.put("insurance", TopicRuleKind::Spam, std::nullopt));
  cache->put("line", CallAudio{1});

  bool out = false;
  account.signOut(false, [&](SecureResult<void>) { out = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return out; }));
  EXPECT_TRUE(history.records().empty());
  EXPECT_TRUE(rules.rules().empty());
  EXPECT_TRUE(ownChat.messages().empty());
  EXPECT_TRUE(cache->entries.empty());
  // Checks the stored copy as well. Clearing just the list in memory would bring the history back
  // at the next start.
  EXPECT_FALSE(prefs->contains(callHistoryPreferenceKey()));
}

// The own profile's name, answered when the test says; a rename while the duty is on warms
// the voice again, since the greeting carries the name.
TEST_F(CallControllerTest, ARenamedOwnerHasTheVoiceWarmedAgainWhileTheDutyIsOn) {
  using NameDone = std::function<void(std::expected<std::optional<QString>, QString>)>;
  // A queue, because a second read can begin before the first has answered. The test takes
  // callbacks out in the order the controller asked.
  std::deque<NameDone> reads;
  int warms = 0;
  SecretaryCallParts p;
  p.platform = &platform;
  p.dutyOn = [this] { return duty; };
  p.ownName = [&](NameDone done) { reads.push_back(std::move(done)); };
  p.warmVoice = [&] { ++warms; };
  SecretaryCallNotifier n(std::move(p));
  ASSERT_EQ(reads.size(), 1u) << "the name known at start is the first earlier one";

  auto answer = [&](std::expected<std::optional<QString>, QString> name) {
    ASSERT_FALSE(reads.empty());
    // Taken out of the queue before it is called, so a read started from inside the callback would
    // not disturb the entry being answered.
    NameDone done = std::move(reads.front());
    reads.pop_front();
    done(std::move(name));
  };
  auto change = [&](std::expected<std::optional<QString>, QString> name) {
    n.ownProfileChanged();
    answer(std::move(name));
  };
  const std::optional<QString> none;
  answer(QString("Anna"));
  EXPECT_EQ(warms, 0);

  struct Step {
    std::expected<std::optional<QString>, QString> name;
    bool dutyOn;
    int warmsAfter;
    const char* why;
  };
  // The steps build on each other, each name being compared with the last one read successfully.
  // Anna Berg warms once, the failed read changes nothing, and Anna then differs from Anna Berg
  // and warms again. After an absent or empty name there is nothing to compare with, so Bea does
  // not warm but Cleo does.
  const Step steps[] = {
      {QString("Anna"), true, 0, "the same name"},
      {QString(" Anna "), true, 0, "the same name, spaced"},
      {QString("Anna Berg"), true, 1, "renamed"},
      {std::unexpected(QString("closed")), true, 1, "a failed read keeps the earlier name"},
      {QString("Anna"), true, 2, "renamed back, across the failed read"},
      {QString("Ann"), false, 2, "renamed with the duty off"},
      {none, true, 2, "the name went"},
      {QString("Anna"), true, 2, "a name after none has no earlier one"},
      {QString(""), true, 2, "an empty name is none"},
      {QString("Bea"), true, 2, "after an empty one"},
      {QString("Cleo"), true, 3, "renamed"},
  };
  for (const Step& step : steps) {
    duty = step.dutyOn;
    change(step.name);
    EXPECT_EQ(warms, step.warmsAfter) << step.why;
  }

  // Two reads in flight: only the later one counts, whatever order they answer in.
  n.ownProfileChanged();
  n.ownProfileChanged();
  ASSERT_EQ(reads.size(), 2u);
  // Set aside so that answer() reaches the second read first. The earlier name is Cleo by now, so
  // Dora warms a fourth time; were the late Cleo accepted, it would look like another rename and
  // make it five.
  NameDone first = std::move(reads.front());
  reads.pop_front();
  answer(QString("Dora"));
  EXPECT_EQ(warms, 4);
  first(QString("Cleo"));
  EXPECT_EQ(warms, 4) << "an older read answering late is dropped";
}

// The greeting names the owner by the persona's reference and declines by its gender: a
// change of either while the duty is on warms the voice again; the note is not spoken by a
// fixed line and warms nothing.
TEST_F(CallControllerTest, APersonaChangeOfTheSpokenPartsWarmsTheVoiceWhileTheDutyIsOn) {
  // Stored before the persona is built, so that it is the starting value and not a change.
  prefs->setString(personaReferenceKey(), u"Anna"_qs);
  SecretaryPersonaNotifier persona(prefs);
  int warms = 0;
  SecretaryCallParts p;
  p.platform = &platform;
  p.dutyOn = [this] { return duty; };
  p.persona = &persona;
  p.warmVoice = [&] { ++warms; };
  SecretaryCallNotifier n(std::move(p));
  EXPECT_EQ(warms, 0) << "the persona known at start is not a change";

  struct Step {
    std::function<void()> change;
    bool dutyOn;
    int warmsAfter;
    const char* why;
  };
  // These steps build on each other too. The reference and the gender changed with the duty off
  // warm nothing, and the note set after it is on again does not make up for them, so the count
  // stays at 2 until the gender changes once more.
  const Step steps[] = {
      {[&] { persona.setReference(u" Anna "_qs); }, true, 0, "the same reference once cleaned"},
      {[&] { persona.setReference(u"Ms Berg"_qs); }, true, 1, "a new reference"},
      {[&] { persona.setGender(OwnerGender::female); }, true, 2, "a new gender"},
      {[&] { persona.setGender(OwnerGender::female); }, true, 2, "the same gender"},
      {[&] { persona.setNote(u"On holiday"_qs); }, true, 2, "only the note"},
      {[&] { persona.setReference(u""_qs); }, false, 2, "a new reference with the duty off"},
      {[&] { persona.setGender(OwnerGender::male); }, false, 2, "a new gender with the duty off"},
      {[&] { persona.setNote(u"Back on Monday"_qs); }, true, 2, "the note, duty on again"},
      {[&] { persona.setGender(OwnerGender::neutral); }, true, 3, "changed since the last warm-up"},
  };
  for (const Step& step : steps) {
    duty = step.dutyOn;
    step.change();
    EXPECT_EQ(warms, step.warmsAfter) << step.why;
  }
}

// The desktop's notices as the desktop platform posts them.
class RecordingNotifier final : public DesktopNotifier {
 public:
  void show(const QString& body, std::function<void()> onClick, const QString& title,
            std::optional<QString> messageId) override {
    shown << QStringList{title, body, messageId.value_or(QString())};
    // Kept so that the test can play the click itself. A later notice replaces the callback of the
    // one before.
    click = std::move(onClick);
  }
  void remove(const QString& messageId) override { removed << messageId; }
  QList<QStringList> shown;
  QStringList removed;
  std::function<void()> click;
};

TEST(DesktopTakeoverTest, TheRingIsANoticeWhoseClickTakesTheCall) {
  RecordingNotifier notices;
  DesktopTakeoverPlatform platform(&notices);
  QStringList choices;
  QObject::connect(&platform, &SecretaryTakeoverPlatform::action,
                   [&](const QString& c) { choices << c; });
  platform.ring("Anna is calling", "The secretary is on the line now", "Take the call",
                "Let the secretary handle it", "Secretary");
  ASSERT_EQ(notices.shown.size(), 1);
  // The notice carries the title, the text and a fixed id, but neither the button labels nor the
  // channel. The id has to be the one stopRing() removes, or the notice would outlive the ring.
  EXPECT_EQ(notices.shown[0],
            (QStringList{"Anna is calling", "The secretary is on the line now", "secretary-ring"}));
  notices.click();
  EXPECT_EQ(choices, QStringList{"answer"});
  platform.stopRing();
  EXPECT_EQ(notices.removed, QStringList{"secretary-ring"});

  // The owner's audio runs on the system's default devices, or answers false without them.
  std::optional<bool> mic, started;
  platform.requestMicrophone([&](bool ok) { mic = ok; });
  platform.startAudio("Anna is calling", "End", "Secretary", [&](bool ok) { started = ok; });
  EXPECT_FALSE(mic.has_value());  // answers come later
  ASSERT_TRUE(QmlHarness::waitFor([&] { return mic && started; }));
  // The expected answer is taken from the machine the test runs on, so the test holds with and
  // without a sound device.
  EXPECT_EQ(*mic, !QMediaDevices::defaultAudioInput().isNull());
  EXPECT_EQ(platform.audioRunning(), *started);
  // Checked in one direction only: without a microphone the start must fail, but with one it may
  // still fail for other reasons.
  if (!*mic) {
    EXPECT_FALSE(*started);
  }
  platform.play(Samples(160, 0));
  bool ended = false;
  // The callback must come even if the audio never started, since the controller waits for it
  // before it records a call the owner took.
  platform.endAudio([&] { ended = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return ended; }));
  EXPECT_FALSE(platform.audioRunning());
}

}  // namespace
}  // namespace orlind::app::secretary
