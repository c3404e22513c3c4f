// The secretary voice's app-wide pieces: its disk cache emptied at sign-out and when the
// calls duty goes off, and warm-ups run off the interface thread, one at a time.
#include "secretary/voice_providers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "secretary/secretary_duty.h"
#include "secretary_call/persona_replies.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/secretary/audio_codec.h"
#include "data/voice/voice_speaker.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app::secretary {
namespace {

using orlind::testing::QmlHarness;

class HeldTokens final : public TokenStore {
 public:
  void read(SecureReply<std::optional<QString>> done) override { done(token); }
  void write(const QString& t, SecureReply<void> done) override {
    token = t;
    done({});
  }
  void remove(SecureReply<void> done) override {
    token.reset();
    done({});
  }
  std::optional<QString> token = QStringLiteral("device-token");
};

// A speaker that writes a short WAV for every line, slowly enough for runs to overlap.
class SlowSpeaker : public VoiceSpeaker {
 public:
  explicit SlowSpeaker(QString folder) : _folder(std::move(folder)) { QDir().mkpath(_folder); }
  QStringList voices(const QString&) const override { return {"v"}; }
  std::optional<QString> speak(const QString&, const QString&) override {
    const int n = ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const QString path = QDir(_folder).filePath(QString("spoken-%1.wav").arg(n));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return std::nullopt;
    f.write(wavBytes(Samples(1600, 9)));
    return path;
  }
  std::atomic<int> calls = 0;

 private:
  QString _folder;
};

class VoiceProviders : public ::testing::Test {
 protected:
  void SetUp() override { prefs = orlind::testing::signedInProfile(dir); }
  void TearDown() override { SharedPreferences::resetForTests(); }
  QString cacheDir() const { return dir.filePath("secretary_voice"); }
  void storeLine(const QString& name) {
    QDir().mkpath(cacheDir());
    QFile f(QDir(cacheDir()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x01\x02\x03\x04");
  }
  int stored() const { return QDir(cacheDir()).entryList(QDir::Files).size(); }
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
};

TEST_F(VoiceProviders, TheCacheIsEmptiedAtSignOutAndWhenTheDutyGoesOff) {
  HeldTokens tokens;
  AccountNotifier account(prefs, tokens);
  ASSERT_TRUE(account.signedIn());
  SecretaryVoiceCache voice(cacheDir());
  voice.watchSignOut(account);
  storeLine("a.pcm");
  storeLine("b.pcm");
  EXPECT_EQ(stored(), 2) << "a signed-in account keeps its lines";

  bool answered = false;
  account.signOut(false, [&](SecureResult<void> r) { answered = r.has_value(); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return answered && !account.signedIn(); }));
  EXPECT_EQ(stored(), 0);

  // Lines left while nobody is signed in (a sign-out this cache did not see) go when it
  // starts watching.
  storeLine("c.pcm");
  SecretaryVoiceCache later(cacheDir());
  later.watchSignOut(account);
  EXPECT_EQ(stored(), 0);

  // The duty going off empties it too, before anyone hears of the change, even when the
  // service does not answer; switching on keeps the cache.
  prefs->setBool(SecretaryCallsNotifier::preferenceKey(), true);
  SecretaryNumberNotifier number(prefs, {});
  SecretarySwitchingNotifier switching;
  NoSecretaryHandoff handoff;
  SecretaryDutyParts parts;
  parts.prefs = prefs;
  parts.number = &number;
  parts.switching = &switching;
  parts.handoff = &handoff;
  parts.poster = [](std::optional<bool>, auto done) { done(std::unexpected(u"offline"_qs)); };
  parts.readiness = [](auto done) {
    done(SecretaryReadiness{u"en"_qs, SpeechModelState::Installed, true, true});
  };
  parts.emptyVoiceCache = [cache = voice.cache()] { cache->retain({}); };
  parts.log = [](const QString&) {};
  SecretaryCallsNotifier duty(parts);
  ASSERT_TRUE(duty.on());
  storeLine("d.pcm");
  int seen = -1;
  QObject::connect(&duty, &SecretaryCallsNotifier::changed, [&] { seen = stored(); });
  std::optional<SwitchOutcome> outcome;
  duty.setEnabled(false, [&](SwitchOutcome o) { outcome = o; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, SwitchOutcome::off);
  EXPECT_EQ(seen, 0);
  storeLine("e.pcm");
  outcome.reset();
  duty.setEnabled(true, [&](SwitchOutcome o) { outcome = o; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return outcome.has_value(); }));
  EXPECT_EQ(stored(), 1) << "switching on keeps the cache";
}

TEST_F(VoiceProviders, WarmUpsRunOneAtATimeOffTheInterfaceThread) {
  auto speaker = std::make_shared<SlowSpeaker>(dir.filePath("spoken"));
  auto cache = std::make_shared<FilePcmCache>(cacheDir());
  QString language = "en";
  int asked = 0;
  SecretaryVoiceWarmer warmer(speaker, cache, [&] {
    ++asked;
    return WarmUpFor{language, "Anna", OwnerGender::female, std::nullopt};
  });
  QSignalSpy finished(&warmer, &SecretaryVoiceWarmer::finished);

  warmer.run();
  EXPECT_TRUE(warmer.running()) << "run returns before the lines are spoken";
  // Asked again twice meanwhile, after a language change: one more run follows, in German.
  language = "de";
  warmer.run();
  warmer.run();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.size() == 2 && !warmer.running(); }));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(finished[0], (QVariantList{30, "en"}));
  EXPECT_EQ(finished[1], (QVariantList{31, "de"}));
  // Only the German lines (and the English half) are left on disk.
  EXPECT_EQ(stored(), 31);
  // The English half of the German run came from the disk.
  EXPECT_EQ(speaker->calls, 30 + 30);

  // Signed out or switched off during a run: its lines do not stay behind.
  SecretaryVoiceCache holder(cacheDir());
  warmer.follow(holder);
  warmer.run();
  ASSERT_TRUE(warmer.running());
  holder.empty();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.size() == 3; }));
  EXPECT_EQ(stored(), 0);

  // No voice: nothing is ready and the cache is left without the lines.
  SecretaryVoiceWarmer mute(std::make_shared<NoVoiceSpeaker>(), cache, [] {
    return WarmUpFor{"ru", "", OwnerGender::neutral, {}};
  });
  QSignalSpy muted(&mute, &SecretaryVoiceWarmer::finished);
  mute.run();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return muted.size() == 1; }));
  EXPECT_EQ(muted[0][0].toInt(), 0);
}

// The owner's name comes later than the persona (from the messaging repository): the
// warmed greeting is the one a call of this owner says.
TEST_F(VoiceProviders, AWarmUpWaitsForTheOwnersNameAndWarmsTheGreetingWithIt) {
  auto speaker = std::make_shared<SlowSpeaker>(dir.filePath("spoken"));
  auto cache = std::make_shared<FilePcmCache>(cacheDir());
  QObject home;
  auto warmer = std::make_unique<SecretaryVoiceWarmer>(
      speaker, cache, SecretaryVoiceWarmer::Inputs([&](std::function<void(WarmUpFor)> done) {
        QTimer::singleShot(20, &home, [done] {
          done(WarmUpFor{"en", "Anna Berg", OwnerGender::female, std::nullopt});
        });
      }));
  QSignalSpy finished(warmer.get(), &SecretaryVoiceWarmer::finished);
  warmer->run();
  EXPECT_TRUE(warmer->running());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.size() == 1; }));
  EXPECT_EQ(finished[0], (QVariantList{30, "en"}));

  const int spoken = speaker->calls;
  DeviceCallVoice call(speaker, cache);
  const QString greet = greeting("en", "Anna Berg", OwnerGender::female, std::nullopt);
  call.persist({greet});
  EXPECT_TRUE(call.speak(greet, "en").has_value());
  EXPECT_EQ(speaker->calls, spoken) << "the call's greeting was on disk";

  // Gone before its inputs answer: nothing runs and nothing breaks.
  warmer->run();
  warmer.reset();
  QTest::qWait(60);
  EXPECT_EQ(speaker->calls, spoken);
}

}  // namespace
}  // namespace orlind::app::secretary
