/*
 * Tests the notifier alone, without QML, on a manual clock that lets hide times be checked to the
 * millisecond. The clock's pending() count shows that replacing, dismissing, opening or destroying
 * a banner leaves no timer behind.
 */
#include <gtest/gtest.h>

#include "shell/in_app_banner.h"

namespace orlind::app {
namespace {

struct Fixture {
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  bool simple = false;
  // The lambda reads `simple` through `this` when asked, so a test may set it after construction,
  // but the fixture must stay where it was built.
  InAppBannerNotifier banner{clock, [this] { return simple; }};
};

TEST(InAppBanner, ANewBannerReplacesTheOldAndKeepsItsOwnTime) {
  for (bool simple : {false, true}) {
    Fixture f;
    f.simple = simple;
    const int hide = simple ? InAppBannerNotifier::kSimpleHideMs : InAppBannerNotifier::kHideMs;
    f.banner.show("hi", "c1", "Ann");
    EXPECT_EQ(f.banner.value(), (InAppBannerData{"c1", "Ann", "hi", 1}));
    f.clock->advance(2000);
    f.banner.show("", "c2", "Bo");
    EXPECT_EQ(f.banner.value(), (InAppBannerData{"c2", "Bo", "", 2}));
    EXPECT_EQ(f.clock->pending(), 1u) << "the first timer must be cancelled";
    // Counted from the second show. The first banner's timer, had it survived, would have fired
    // 2000 ms before the new one's.
    f.clock->advance(hide - 1);
    ASSERT_TRUE(f.banner.shown()) << "simple=" << simple;
    f.clock->advance(1);
    EXPECT_FALSE(f.banner.shown());
    EXPECT_EQ(f.clock->pending(), 0u);
  }
}

TEST(InAppBanner, DismissAndOpenHideItAndStopTheTimer) {
  Fixture f;
  int changes = 0;
  QObject::connect(&f.banner, &InAppBannerNotifier::shownChanged, [&] { ++changes; });
  f.banner.show("x", "c", "t");
  f.banner.dismiss();
  f.banner.dismiss();  // a second dismiss changes nothing
  EXPECT_FALSE(f.banner.shown());
  // One change for show() and one for the first dismiss().
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(f.clock->pending(), 0u);
  EXPECT_EQ(f.banner.open(), "");

  f.banner.show("x", "a b/?#%é", "t");
  EXPECT_EQ(f.banner.serial(), 2);
  // The slash is escaped too, so the id stays one path segment; é becomes its two UTF-8 bytes, C3
  // A9.
  EXPECT_EQ(f.banner.open(), "/chats/a%20b%2F%3F%23%25%C3%A9");
  EXPECT_FALSE(f.banner.shown());
  EXPECT_EQ(f.clock->pending(), 0u);
}

TEST(InAppBanner, DisposingTheHolderCancelsItsTimer) {
  auto clock = std::make_shared<ManualSimulationClock>();
  {
    InAppBannerNotifier banner(clock, [] { return false; });
    banner.show("x", "c", "t");
    EXPECT_EQ(clock->pending(), 1u);
  }
  EXPECT_EQ(clock->pending(), 0u);
  clock->advance(10'000);  // nothing fires into a destroyed holder
}

TEST(InAppBanner, TheDesktopShowsNoBanners) { EXPECT_FALSE(inAppBannersSupported()); }

}  // namespace
}  // namespace orlind::app
