/*
 * Checks how settings are read from and written to the preference store. The fixture tests open
 * preferences in a temporary directory of their own, drive a notifier or read an AppSettings, then
 * look at the raw keys to see what was stored. A missing key carries meaning here: a choice not
 * made, or a pending flag that is off. The text-scale test needs no store and checks the slider's
 * arithmetic alone.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>

#include "shell/preference_flags.h"
#include "shell/shared_preferences.h"
#include "data/account/account_state.h"
#include "features/settings/settings_hub.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { _prefs = orlind::testing::openTestPreferences(_dir); }
  void TearDown() override { SharedPreferences::resetForTests(); }
  // Members are destroyed in reverse order, so the fixture lets go of _prefs while this directory
  // still exists.
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
};

TEST_F(SettingsTest, DefaultsAndStoredValues) {
  AppSettings d = AppSettings::read(*_prefs);
  EXPECT_EQ(d.themeMode, ThemeMode::System);
  EXPECT_FALSE(d.languageCode.has_value());
  EXPECT_TRUE(d.readReceipts);
  EXPECT_EQ(d.viewOnceWindowS, 10);
  EXPECT_FALSE(d.backgroundMode.has_value());

  // An unknown word in the store reads as System instead of failing. Each read gives a fresh
  // snapshot, so later writes need another read to be seen.
  _prefs->setString("theme_mode", "night");
  EXPECT_EQ(AppSettings::read(*_prefs).themeMode, ThemeMode::System);
  _prefs->setString("theme_mode", "dark");
  _prefs->setDouble("text_scale", 1.25);
  _prefs->setInt("default_chat_timer_s", 3600);
  const AppSettings s = AppSettings::read(*_prefs);
  EXPECT_EQ(s.themeMode, ThemeMode::Dark);
  EXPECT_DOUBLE_EQ(s.textScale, 1.25);
  EXPECT_EQ(s.defaultChatTimerS, 3600);
}

TEST_F(SettingsTest, SettersWriteAndWakeOnlyChangedFields) {
  SettingsNotifier n(_prefs);
  QSignalSpy onboarded(&n, &SettingsNotifier::onboardedChanged);
  QSignalSpy simple(&n, &SettingsNotifier::simpleModeChanged);
  n.setSimpleMode(true);
  n.setSimpleMode(true);  // same value: nobody woken
  EXPECT_EQ(simple.count(), 1);
  EXPECT_EQ(onboarded.count(), 0);

  n.setLanguage(QString("de"));
  EXPECT_EQ(_prefs->getString("language"), "de");
  // No language removes the key, so the next read gives an empty optional and not an empty string.
  n.setLanguage(std::nullopt);
  EXPECT_FALSE(_prefs->contains("language"));

  n.setBackgroundMode(false);  // false differs from "not chosen"
  EXPECT_EQ(_prefs->getBool("background_mode"), false);
  EXPECT_EQ(n.value().backgroundMode, false);

  QSignalSpy stall(&n, &SettingsNotifier::voiceStallSeenChanged);
  n.setVoiceStallSeen();
  // Removing the key behind the notifier makes a second write visible: the notifier still holds
  // "seen" in memory, so the key would come back if the setter wrote again.
  _prefs->remove("voice_stall_seen");
  n.setVoiceStallSeen();  // already seen: writes nothing
  EXPECT_EQ(stall.count(), 1);
  EXPECT_FALSE(_prefs->contains("voice_stall_seen"));
}

TEST_F(SettingsTest, PendingFlagsAreTrueOrAbsent) {
  PendingFlagNotifier flag(_prefs, "profile_setup_pending");
  flag.set(true);
  EXPECT_EQ(_prefs->getBool("profile_setup_pending"), true);
  flag.set(false);
  EXPECT_FALSE(_prefs->contains("profile_setup_pending"));
  EXPECT_EQ(restorePendingKey("u1", 7), "restore_pending:u1:7");
}

TEST_F(SettingsTest, InstallSourceCodes) {
  // Codes are trimmed and lowercased, then accepted or refused whole; bad characters are not
  // stripped. One character is too short and two are enough, while a leading hyphen, a doubled
  // hyphen or an underscore refuses the code.
  struct Case {
    const char* text;
    std::optional<QString> want;
  } cases[] = {
      {" Summer-24 ", "summer-24"},
      {"a", std::nullopt},
      {"ab", "ab"},
      {"-ab", std::nullopt},
      {"a--b", std::nullopt},
      {"a_b", std::nullopt},
      {"abcdefghijklmnopqrstuvwxyz0123456", std::nullopt},  // 33 characters
  };
  for (const auto& c : cases) EXPECT_EQ(cleanSrc(QString(c.text)), c.want) << c.text;
  EXPECT_EQ(srcFromLink(QUrl("orlind://src/summer-24")), "summer-24");
  // Without the slashes QUrl sees no host, and "src" becomes the start of the path, so both shapes
  // have to be understood. The scheme's case does not matter.
  EXPECT_EQ(srcFromLink(QUrl("ORLIND:src/summer-24")), "summer-24");
  EXPECT_FALSE(srcFromLink(QUrl("https://src/summer-24")).has_value());
  EXPECT_FALSE(srcFromLink(QUrl("orlind://src/a/b")).has_value());

  PendingSrcNotifier pending(_prefs);
  pending.offer(QString("first"));
  pending.offer(QString("second"));  // the first code wins
  EXPECT_EQ(pending.code(), "first");
  pending.setTyped("typed");  // the person's own entry replaces it
  EXPECT_EQ(_prefs->getString("src_pending"), "typed");
  pending.clear();
  EXPECT_FALSE(_prefs->contains("src_pending"));
}

// The text-size slider's 13 positions, their stored scales and labels; off-range and
// broken scales put the slider at an end (or the centre) while the label shows the value.
TEST(TextScaleSlider, PositionsScalesAndLabels) {
  const double scales[] = {0.85, 0.875, 0.9, 0.925, 0.95, 0.975, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6};
  const char* labels[] = {"85%",  "88%",  "90%",  "93%",  "95%",  "98%", "100%",
                          "110%", "120%", "130%", "140%", "150%", "160%"};
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    // Index 0 gives -1, 6 gives 0 and 12 gives 1. The halves have different steps: 0.025 of scale
    // per position on the left, 0.1 on the right, so -0.5 is 0.925 and 0.5 is 1.3.
    const double position = (i - 6) / 6.0;
    EXPECT_DOUBLE_EQ(sliderToTextScale(position), scales[i]);
    EXPECT_NEAR(textScaleToSlider(scales[i]), position, 1e-9);
    EXPECT_EQ(textScaleLabel(scales[i]), labels[i]);
  }
  EXPECT_DOUBLE_EQ(textScaleToSlider(0.5), -1.0);
  EXPECT_DOUBLE_EQ(textScaleToSlider(3.0), 1.0);
  EXPECT_EQ(textScaleLabel(3.0), "300%");
  // NaN compares false with every bound, so clamping alone would let it through to the slider.
  EXPECT_DOUBLE_EQ(textScaleToSlider(std::nan("")), 0.0);
}

// The developer-mode and connection-check flags: off until set, and read back by a new
// holder; off removes the preference.
TEST_F(SettingsTest, PreferenceFlagsKeepTheirValue) {
  for (const char* key : {"developer_mode", "net_probe_enabled"}) {
    SCOPED_TRACE(key);
    PendingFlagNotifier flag(_prefs, key);
    QSignalSpy changed(&flag, &PendingFlagNotifier::valueChanged);
    EXPECT_FALSE(flag.value());
    flag.set(true);
    flag.set(true);
    EXPECT_EQ(changed.count(), 1);
    // A second holder has only the store to read from, which shows the value was written and not
    // just remembered by the first.
    EXPECT_TRUE(PendingFlagNotifier(_prefs, key).value());
    flag.set(false);
    EXPECT_FALSE(_prefs->contains(key));
    EXPECT_FALSE(PendingFlagNotifier(_prefs, key).value());
  }
}

}  // namespace
}  // namespace orlind::app
