/*
 * Pins the rules that decide whether the app may keep running in the background. A build setting
 * picks the distribution, a three-input rule says whether the mode is on, and that answer together
 * with sign-in picks the service step. The functions take their state as arguments, so tables of
 * cases are enough.
 */
#include <gtest/gtest.h>

#include "shell/background_mode.h"

#include <QUrlQuery>

namespace orlind::app {
namespace {

TEST(BackgroundMode, DistributionSetting) {
  // Matching ignores case and surrounding white space but needs the whole word: "  Play \n" gives
  // play, while "playstore" falls back to site, as empty text does.
  const std::pair<const char*, AppDistribution> cases[] = {
      {"site", AppDistribution::site},   {"  Play \n", AppDistribution::play},
      {"HANDOVER", AppDistribution::handover}, {"", AppDistribution::site},
      {"playstore", AppDistribution::site},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(appDistributionFrom(text), want) << text;
  EXPECT_FALSE(keepAliveAvailable(AppDistribution::play));
  EXPECT_TRUE(keepAliveAvailable(AppDistribution::site));
  EXPECT_TRUE(keepAliveAvailable(AppDistribution::handover));

  const QUrl store(playStoreLink());
  EXPECT_EQ(store.toString(QUrl::RemoveQuery), deployment::kPhoneStorePage);
  const QUrlQuery q(store);
  EXPECT_EQ(q.queryItemValue("id", QUrl::FullyDecoded), deployment::kPhoneAppId);
  EXPECT_EQ(q.queryItemValue("referrer", QUrl::FullyDecoded), "utm_source=inv");
  // The count rules out further parameters beside the two above.
  EXPECT_EQ(q.queryItems().size(), 2);
}

TEST(BackgroundMode, EnabledRuleAndServiceStep) {
  using Info = std::optional<std::optional<BackgroundInfo>>;
  const Info awaited;
  // The outer optional is filled and the inner one empty: the platform has answered, without
  // information. That yields false, whereas the unanswered state above yields no decision.
  const Info empty{std::optional<BackgroundInfo>{}};
  const Info restricted{BackgroundInfo{true, true, false}};
  const Info free{BackgroundInfo{false, true, false}};
  struct Case {
    bool supported;
    std::optional<bool> setting;
    Info info;
    std::optional<bool> want;
  };
  const Case cases[] = {
      {false, true, free, false},           // no platform service: always off
      {true, std::nullopt, awaited, std::nullopt},
      {true, std::nullopt, empty, false},
      {true, std::nullopt, restricted, false},
      {true, true, restricted, true},       // the person's choice wins
      {true, false, free, false},
      {true, std::nullopt, free, true},
  };
  for (const auto& c : cases) EXPECT_EQ(backgroundModeEnabled(c.supported, c.setting, c.info), c.want);

  using S = BackgroundServiceStep;
  EXPECT_EQ(backgroundServiceStep(true, true, std::nullopt, true), S::nothing);  // no answer yet
  EXPECT_EQ(backgroundServiceStep(true, true, true, true), S::start);
  EXPECT_EQ(backgroundServiceStep(true, true, true, false), S::stop);  // signed out
  EXPECT_EQ(backgroundServiceStep(true, true, false, true), S::stop);
  // Either of the first two flags being false gives nothing, not stop, even with the mode on and
  // the person signed in.
  EXPECT_EQ(backgroundServiceStep(true, false, true, true), S::nothing);
  EXPECT_EQ(backgroundServiceStep(false, true, true, true), S::nothing);

  NoBackgroundPlatform desktop;
  EXPECT_FALSE(desktop.supported());
  EXPECT_EQ(backgroundModeEnabled(desktop.supported(), std::nullopt, Info{desktop.info()}), false);
}

}  // namespace
}  // namespace orlind::app
