// The secretary's language and readiness: the app's language with current codes, the
// language of the calls (the SIM is asked only for a language the secretary does not
// speak), the recogniser's state per language, and what the readiness check reports.
#include "secretary/secretary_readiness.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/voice/voice_speaker.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "pushes/push_service.h"

namespace orlind::app::secretary {
namespace {

using orlind::testing::QmlHarness;

// Checks how the secretary picks a language and when it reports itself ready, using fakes in place
// of the recogniser, the voices and the push service. The two speech fakes answer from lists of
// language codes, so a test row makes a language ready by putting its code in both lists. The
// checks hand their result to a callback that fills an optional, and the test then compares the
// language part, the push part and the combined answer separately. With the fakes the result must
// be there when the call returns; with NoPushService the test waits for it.
class ModelsFor final : public VoiceTranscriber {
 public:
  ModelsFor(QStringList langs, SpeechModelState own) : langs(std::move(langs)), own(own) {}
  // An empty list means no model at all, and only in those rows does the expected state follow the
  // fake's own. With models for "en" and a check for "de", Unavailable is expected although
  // modelState() still says Installed.
  bool canTranscribe() const override { return !langs.isEmpty(); }
  bool supports(const QString& l) const override { return langs.contains(l); }
  Transcript transcribe(const QString&, const QString&, const std::atomic<bool>*) override {
    return {};
  }
  bool downloadModel() override { return false; }
  SpeechModelState modelState() const override { return own; }
  QStringList langs;
  SpeechModelState own;
};

class VoicesFor final : public VoiceSpeaker {
 public:
  explicit VoicesFor(QStringList langs) : langs(std::move(langs)) {}
  // A listed "en" gives the single voice "en-voice"; an unlisted language gives an empty list,
  // which the check must read as having no voice.
  QStringList voices(const QString& l) const override {
    return langs.contains(l) ? QStringList{l + u"-voice"_qs} : QStringList{};
  }
  std::optional<QString> speak(const QString&, const QString&) override { return std::nullopt; }
  QStringList langs;
};

TEST(SecretaryReadiness, AppLanguageUsesCurrentCodes) {
  AppSettings chosen;
  chosen.languageCode = u"de"_qs;
  // The language chosen in the settings wins over the system's list, so "fr-FR" is not looked at.
  EXPECT_EQ(appLanguageOf(chosen, {u"fr-FR"_qs}), u"de"_qs);
  // With nothing chosen the first system entry decides: "iw-IL" loses its region and the old code
  // "iw" becomes "he". In the same way "in" becomes "id", and an empty list gives "en".
  EXPECT_EQ(appLanguageOf(AppSettings{}, {u"iw-IL"_qs, u"en"_qs}), u"he"_qs);
  EXPECT_EQ(appLanguageOf(AppSettings{}, {u"in"_qs}), u"id"_qs);
  EXPECT_EQ(appLanguageOf(AppSettings{}, {}), u"en"_qs);
  chosen.languageCode = u"it"_qs;
  EXPECT_EQ(secretaryLanguage(chosen), u"en"_qs) << "the secretary does not speak Italian";
}

TEST(SecretaryReadiness, TheCallsLanguageAsksTheSimOnlyWhenItMust) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  prefs->setString(u"language"_qs, u"de"_qs);
  SettingsNotifier settings(prefs);
  int asked = 0;
  // The callback stands in for the SIM and counts its calls, so the test can tell an unneeded
  // question from a needed one.
  SecretaryCallLanguage language(&settings, [&] {
    ++asked;
    return u"25001"_qs;  // a Russian network
  });
  EXPECT_EQ(language.language(), u"de"_qs);
  EXPECT_EQ(asked, 0);
  // The same language object must see this change, so its answer has to follow the settings as
  // they are at the call, not as they were when it was built.
  settings.setLanguage(u"it"_qs);
  EXPECT_EQ(language.language(), u"ru"_qs) << "Italian is not spoken: the SIM's country decides";
  EXPECT_EQ(asked, 1);
  // Drops the process-wide preferences so that the next test can open its own in another
  // directory.
  SharedPreferences::resetForTests();
}

TEST(SecretaryReadiness, TheCheckNeedsAModelAndAVoiceForTheLanguage) {
  struct Case {
    QStringList models;
    SpeechModelState own;
    QStringList voices;
    QString lang;
    // The state expected for the checked language, which can differ from own, the state the fake
    // reports for itself.
    SpeechModelState recognizer;
    bool ready;
  };
  using S = SpeechModelState;
  const std::vector<Case> cases = {
      {{u"en"_qs}, S::Installed, {u"en"_qs, u"de"_qs}, u"en"_qs, S::Installed, true},
      {{u"en"_qs}, S::Installed, {u"de"_qs}, u"en"_qs, S::Installed, false},  // no voice
      {{u"en"_qs},
       S::Installed,
       {u"en"_qs, u"de"_qs},
       u"de"_qs,
       S::Unavailable,
       false},                                                    // no model for it
      {{}, S::Missing, {u"en"_qs}, u"en"_qs, S::Missing, false},  // to be fetched
      {{}, S::Unavailable, {u"en"_qs}, u"en"_qs, S::Unavailable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang.toStdString() + " models " + c.models.join(',').toStdString());
    ModelsFor models(c.models, c.own);
    VoicesFor voices(c.voices);
    std::optional<SecretaryReadiness> r;
    // The null push service leaves push false, so even the first row, whose language is ready,
    // must give ready() false.
    checkSecretaryReady(models, voices, nullptr, c.lang, [&](SecretaryReadiness x) { r = x; });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->langCheck, c.lang);
    EXPECT_EQ(r->recognizer, c.recognizer);
    EXPECT_EQ(r->languageReady(), c.ready);
    EXPECT_FALSE(r->push);
    EXPECT_FALSE(r->ready()) << "no push service: no call can wake the secretary";
  }
}

// A call reaches the secretary only through a push wake: without a token of an available
// push service the secretary is not ready for calls, whatever the language has.
TEST(SecretaryReadiness, CallsNeedAWakeFromThePushService) {
  class Push final : public PushService {
   public:
    Push(bool available, std::optional<QString> token) : _available(available), _token(std::move(token)) {}
    void isAvailable(std::function<void(bool)> done) override { done(_available); }
    void token(std::function<void(std::optional<QString>)> done) override {
      ++asked;
      done(_token);
    }
    void requestPermission(std::function<void(bool)> done) override { done(false); }
    // Counts token requests only; availability questions are not counted.
    int asked = 0;

   private:
    bool _available;
    std::optional<QString> _token;
  };
  ModelsFor models({u"en"_qs}, SpeechModelState::Installed);
  VoicesFor voices({u"en"_qs});
  const struct {
    bool available;
    std::optional<QString> token;
    bool push, askedToken;
  } cases[] = {
      {true, u"tok"_qs, true, true},
      {true, u""_qs, false, true},
      {true, std::nullopt, false, true},
      {false, u"tok"_qs, false, false},  // an unavailable service is not asked for a token
  };
  // A new Push for each row starts the count at zero. The models and voices both have "en"
  // throughout, so ready() can differ only through push.
  for (const auto& c : cases) {
    Push push(c.available, c.token);
    std::optional<SecretaryReadiness> r;
    checkSecretaryReady(models, voices, &push, u"en"_qs, [&](SecretaryReadiness x) { r = x; });
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->languageReady());
    EXPECT_EQ(r->push, c.push);
    EXPECT_EQ(r->ready(), c.push);
    EXPECT_EQ(push.asked > 0, c.askedToken);
  }
  // This desktop's own push service never wakes anything.
  NoPushService none;
  std::optional<SecretaryReadiness> r;
  checkSecretaryReady(models, voices, &none, u"en"_qs, [&](SecretaryReadiness x) { r = x; });
  // This answer may arrive after the call returns, so the event loop has to run before the result
  // is read.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return r.has_value(); }));
  EXPECT_FALSE(r->ready());
}

}  // namespace
}  // namespace orlind::app::secretary
