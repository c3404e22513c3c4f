/*
 * Checks how a profile name is cleaned and how a key prefix keeps the preferences of profiles
 * apart. Prefix and store are shared by the whole process, so the preference tests reset them
 * before opening and again at the end. A prefix can be set only between a reset and the next
 * opening.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/profile.h"
#include "shell/shared_preferences.h"

namespace orlind::app {
namespace {

TEST(Profile, CleaningTable) {
  // Cleaning lowercases and keeps ASCII letters, digits, hyphens and underscores. Dots and slashes
  // go, so "../../etc" becomes "etc" and cannot climb out of a directory.
  struct Case {
    const char* primary;
    const char* secondary;
    const char* want;
  } cases[] = {
      {"Work Mac!", "", "workmac"},
      {"   ", "other", ""},  // a non-empty first value is used even when it cleans to nothing
      {"", "Test_1", "test_1"},
      {"", "", ""},
      {"a-b_C9", "x", "a-b_c9"},
      {"Ünï/../cødé", "", "ncd"},
      {"", "../../etc", "etc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanProfile(QString::fromUtf8(c.primary), QString::fromUtf8(c.secondary))
                  .toStdString(),
              c.want)
        << c.primary << " / " << c.secondary;
  }
}

TEST(SharedPreferencesTest, ProfilesDoNotSeeEachOthersKeys) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/prefs.ini";

  SharedPreferences::resetForTests();
  {
    auto plain = SharedPreferences::open(std::make_unique<QSettings>(file, QSettings::IniFormat));
    plain->setBool("onboarded", true);
    plain->reload();
  }
  SharedPreferences::resetForTests();
  // Both stores use the same file, so only the prefix separates them: the flag was written under
  // "orlind." and is now looked for under "orlind.a.".
  ASSERT_TRUE(SharedPreferences::setPrefix(QString(SharedPreferences::kStandardPrefix) + "a."));
  auto profiled = SharedPreferences::open(std::make_unique<QSettings>(file, QSettings::IniFormat));
  EXPECT_FALSE(profiled->getBool("onboarded").has_value());
  // The prefix is fixed once the store is open.
  EXPECT_FALSE(SharedPreferences::setPrefix("orlind.b."));
  EXPECT_EQ(SharedPreferences::prefix(), "orlind.a.");
  SharedPreferences::resetForTests();
}

TEST(SharedPreferencesTest, TypedReadsAndRemoval) {
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(
      std::make_unique<QSettings>(dir.path() + "/p.ini", QSettings::IniFormat));
  prefs->setBool("flag", true);
  prefs->setInt("count", 42);
  // A slash separates groups in a QSettings key, but in a value it must come back unchanged.
  prefs->setString("name", "x/y");
  prefs->reload();
  EXPECT_EQ(prefs->getBool("flag"), true);
  EXPECT_EQ(prefs->getInt("count"), 42);
  EXPECT_EQ(prefs->getString("name"), "x/y");
  EXPECT_FALSE(prefs->getBool("name").has_value());  // text is not a boolean
  prefs->remove("flag");
  EXPECT_FALSE(prefs->contains("flag"));
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
