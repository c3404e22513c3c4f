// The settings' read-aloud voice rows: one per language that the speaker has voices for,
// the interface's language first; a choice is the preference "speak_voice_" and the code,
// the default entry removes it. Over the system's synthesiser, the chosen voice is the one
// read-aloud then speaks with.

#include "features/settings/speak_voice_tile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "data/messaging/messaging_providers.h"
#include "data/voice/voice_providers.h"
#include "data/voice/voice_speaker_espeak.h"
#include "shell/preferences_provider.h"
#include "shell/settings_view.h"
#include "shell/shared_preferences.h"

namespace orlind::app::testing {
namespace {

TEST(SpeakVoiceLanguages, TheInterfaceLanguageFirstThenTheRecognisedOnes) {
  struct Case {
    QString interface;
    QStringList want;
  } cases[] = {
      {"en", {"en", "ru", "uk"}},
      {"uk", {"uk", "en", "ru"}},
      {"pt-BR", {"pt", "en", "ru", "uk"}},
      {"zh_CN", {"zh", "en", "ru", "uk"}},
      {"", {"en", "ru", "uk"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(speakVoiceLanguages(c.interface), c.want) << c.interface.toStdString();
}

// Voices for English and Russian only.
class ScriptedSpeaker final : public VoiceSpeaker {
 public:
  QStringList voices(const QString& language) const override {
    if (language == "en") return {"en-us", "en-gb"};
    if (language == "ru") return {"ru"};
    return {};
  }
  std::optional<QString> speak(const QString&, const QString&) override { return std::nullopt; }
};

// The voice services are made while the root view is installed, before a test's body runs;
// replacing them afterwards would leave the pages holding the ones destroyed. So they are made
// once, over a speaker that speaks with whichever one the test names.
class SpeakerOfTheTest final : public VoiceSpeaker {
 public:
  std::shared_ptr<VoiceSpeaker> use = std::make_shared<NoVoiceSpeaker>();
  QStringList voices(const QString& language) const override { return use->voices(language); }
  std::optional<QString> speak(const QString& text, const QString& language) override {
    return use->speak(text, language);
  }
  std::optional<QString> speakAs(const QString& text, const QString& language,
                                 const SpeakAs& as) override {
    return use->speakAs(text, language, as);
  }
  std::optional<QString> voiceFor(const QString& language, const SpeakAs& as) const override {
    return use->voiceFor(language, as);
  }
};

class SpeakVoiceTile : public SettingsView {
 protected:
  void SetUp() override {
    _scope.overrideWith<VoiceServices>(voiceServicesProvider, [this](ProviderScope& s) {
      VoiceServices::Parts parts;
      parts.transcriber = std::make_shared<NoVoiceTranscriber>();
      parts.speaker = _speaker;
      return std::make_unique<VoiceServices>(std::move(parts), s.read(messagingSessionProvider),
                                             s.read(serviceLinkPortProvider),
                                             s.read(voiceTextsPortProvider), preferencesOf(s),
                                             s.read(messagingClockProvider).shared());
    });
    SettingsView::SetUp();
  }
  void useSpeaker(std::shared_ptr<VoiceSpeaker> speaker) { _speaker->use = std::move(speaker); }
  QString subtitleOf(const QString& row) {
    QQuickItem* i = shown(row);
    return i ? i->property("subtitle").toString() : QString();
  }
  std::shared_ptr<SpeakerOfTheTest> _speaker = std::make_shared<SpeakerOfTheTest>();
};

TEST_F(SpeakVoiceTile, OneRowPerLanguageWithVoicesAndTheChoiceIsThePreference) {
  useSpeaker(std::make_shared<ScriptedSpeaker>());
  // A voice stored earlier that the speaker no longer has reads as the default.
  _prefs->setString("speak_voice_ru", "ru-ru-x-rue-local");
  load("/settings");
  ASSERT_TRUE(showing("speak-voice-en"));
  ASSERT_TRUE(showing("speak-voice-ru"));
  EXPECT_EQ(shown("speak-voice-uk"), nullptr);
  EXPECT_EQ(textOf("speak-voice-en"), "English");
  EXPECT_EQ(textOf("speak-voice-ru"), "Русский");
  EXPECT_EQ(textOf("speak-voice-title"), "Voice for reading aloud");
  EXPECT_EQ(subtitleOf("speak-voice-ru"), "Default voice");
  EXPECT_LT(shown("speak-voice-en")->mapToScene({0, 0}).y(),
            shown("speak-voice-ru")->mapToScene({0, 0}).y());
  // The tile stands in the privacy section, after the default timer.
  EXPECT_GT(shown("speak-voice-title")->mapToScene({0, 0}).y(),
            shown("default-timer")->mapToScene({0, 0}).y());

  reveal("speak-voice-en");
  press("speak-voice-en");
  ASSERT_TRUE(showing("speak-voice-en-en-gb"));
  press("speak-voice-en-en-gb");
  EXPECT_EQ(_prefs->getString("speak_voice_en"), std::optional<QString>("en-gb"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return subtitleOf("speak-voice-en") == "en-gb"; }));

  press("speak-voice-en");
  ASSERT_TRUE(showing("speak-voice-en-default"));
  press("speak-voice-en-default");
  EXPECT_FALSE(_prefs->contains("speak_voice_en"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return subtitleOf("speak-voice-en") == "Default voice"; }));

  // A voice the speaker does not have for the language is not stored.
  SpeakVoiceSettingsController controller(_scope);
  controller.choose("en", "ru");
  controller.choose("uk", "en-us");
  EXPECT_FALSE(_prefs->contains("speak_voice_en"));
  EXPECT_FALSE(_prefs->contains("speak_voice_uk"));
}

// The system's synthesiser: its voices are offered, and the one chosen is the one read-aloud
// speaks with.
TEST_F(SpeakVoiceTile, TheSystemVoicesAreOfferedAndTheChosenOneSpeaks) {
  if (!EspeakVoiceSpeaker::available()) GTEST_SKIP() << "no speech synthesiser on this machine";
  QTemporaryDir spoken;
  auto speaker = std::make_shared<EspeakVoiceSpeaker>(spoken.path(), _prefs);
  const QStringList english = speaker->voices("en");
  ASSERT_GE(english.size(), 2) << "espeak-ng lists several English voices";
  useSpeaker(speaker);
  load("/settings");
  ASSERT_TRUE(showing("speak-voice-en"));
  reveal("speak-voice-en");
  const QString pick = english.at(1);
  press("speak-voice-en");
  ASSERT_TRUE(showing("speak-voice-en-" + pick));
  for (const QString mode : {"light", "dark"}) {
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng("settings-speak-voice-menu-" + mode,
                                         {"speak-voice-en-default", "speak-voice-en-" + pick}));
  }
  press("speak-voice-en-" + pick);
  EXPECT_EQ(speakVoiceFor(_prefs.get(), "en"), std::optional<QString>(pick));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return subtitleOf("speak-voice-en") == pick; }));
  for (const QString mode : {"light", "dark"}) {
    useTheme(mode);
    reveal("speak-voice-en");
    EXPECT_TRUE(_harness->saveCheckedPng("settings-speak-voice-" + mode,
                                         {"speak-voice-title", "speak-voice-en"}));
  }
  const auto wav = speaker->speak("Hello there", "en");
  ASSERT_TRUE(wav);
  QFile file(*wav);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(4) == "RIFF");
}

}  // namespace
}  // namespace orlind::app::testing
