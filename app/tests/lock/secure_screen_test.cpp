#include "core/secure_screen.h"

#include <gtest/gtest.h>

namespace orlind::app {
namespace {

struct RecordingPlatform final : SecureScreenPlatform, OverlayGuardPlatform {
  std::vector<bool> secure, hide;
  void setSecure(bool on) override { secure.push_back(on); }
  void lastTouch(std::function<void(OverlayTouch)> done) override { done(OverlayTouch::clear); }
  void setHideOverlays(bool on) override { hide.push_back(on); }
};

TEST(SecureScreen, DemandsCountAndReleaseOnce) {
  auto p = std::make_shared<RecordingPlatform>();
  SecureDemand d(p);
  d.setAlways(false);  // unchanged: nothing sent yet
  EXPECT_TRUE(p->secure.empty());
  Release a = d.acquire();
  Release b = d.acquire();
  a();
  a();  // a second call changes nothing
  EXPECT_EQ(d.count(), 1);
  EXPECT_EQ(p->secure, (std::vector<bool>{true}));
  b();
  EXPECT_EQ(p->secure, (std::vector<bool>{true, false}));
  // The screenshot block keeps protection on with no screen shown.
  d.setAlways(true);
  Release c = d.acquire();
  d.setAlways(false);
  EXPECT_EQ(d.applied(), true);
  c();
  EXPECT_EQ(p->secure, (std::vector<bool>{true, false, true, false}));

  OverlayHideDemand h(p);
  Release x = h.acquire();
  Release y = h.acquire();
  x();
  x();
  EXPECT_EQ(h.count(), 1);
  y();
  EXPECT_EQ(p->hide, (std::vector<bool>{true, false}));
}

TEST(SecureScreen, SoftGateLetsARepeatedTapThrough) {
  QDateTime now = QDateTime::fromMSecsSinceEpoch(1'000'000);
  OverlaySoftGate g([&] { return now; });
  EXPECT_FALSE(g.allow());  // warned
  now = now.addSecs(4);
  EXPECT_TRUE(g.allow());
  EXPECT_FALSE(g.allow());  // right after an allowed one: warned again
  now = now.addSecs(6);
  EXPECT_FALSE(g.allow());  // too late: warned again
  now = now.addSecs(-1);
  EXPECT_FALSE(g.allow());  // a clock that went back never passes
}

}  // namespace
}  // namespace orlind::app
