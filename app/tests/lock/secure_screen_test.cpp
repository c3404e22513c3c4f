/*
 * Checks the counted demands that switch screen protection and overlay hiding, and the decision
 * whether a tap may pass while another window covers the app. Demands hand out Release callbacks
 * and reach the platform only when the combined state flips, so the tests compare the exact
 * sequence of calls a fake platform has recorded. Tap decisions run against scripted touches and a
 * clock that the test moves by hand. The last test drives the same demands from QML items that are
 * shown, hidden and deactivated.
 */
#include "shell/secure_screen.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <deque>

#include "shell/overlay_guard.h"
#include "shell/secure_syncs.h"
#include "design/design_types.h"
#include "harness/qt_harness.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

// Stands in for both platform interfaces, so one object can serve a SecureDemand and an
// OverlayGuard together. Calls are kept in order, which makes a redundant call show up as an extra
// entry.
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
  // If the second call to a() were counted, the count would fall to 0 here and protection would
  // end while b still needs it.
  a();
  a();  // a second call changes nothing
  EXPECT_EQ(d.count(), 1);
  EXPECT_EQ(p->secure, (std::vector<bool>{true}));
  b();
  EXPECT_EQ(p->secure, (std::vector<bool>{true, false}));
  // The screenshot block keeps protection on with no screen shown.
  d.setAlways(true);
  // setAlways(true) has already switched protection on, so this acquire sends nothing. Clearing
  // the flag sends nothing either, because c still holds; only c() brings the final false.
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
  // A release that outlives its demand does nothing.
  Release late;
  {
    OverlayHideDemand gone(p);
    late = gone.acquire();
  }
  // The list ends in true: destroying a demand that is still held sends no false, and the late
  // release sends none either.
  late();
  EXPECT_EQ(p->hide, (std::vector<bool>{true, false, true}));
}

// A warning opens a short window in which the next tap passes. Traced in seconds: warned at 0,
// allowed at 4, and warned anew at 4 because the allowed tap used up the warning. The tap at 10
// comes 6 seconds later and only renews the warning, and the one at 9 lies before that warning.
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

// The touches the platform reports, one per tap.
struct TouchScript final : OverlayGuardPlatform {
  std::deque<OverlayTouch> touches;
  // Calls done before returning, so a test can read the decision straight after the tap without
  // running an event loop. Once the script is used up, touches count as clear.
  void lastTouch(std::function<void(OverlayTouch)> done) override {
    const OverlayTouch t = touches.empty() ? OverlayTouch::clear : touches.front();
    if (!touches.empty()) touches.pop_front();
    done(t);
  }
  void setHideOverlays(bool) override {}
};

TEST(OverlayGuardTest, ConfirmTapsUnderForeignWindows) {
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  using T = OverlayTouch;
  struct Case {
    const char* name;
    std::vector<T> touches;  // one tap each
    bool accessibility, mounted, withOnBlocked;
    std::vector<bool> want;
    QStringList texts;  // what the person was told
    int logs;
  };
  const QString soft = en->overlayTapSoftWarning(), blocked = en->overlayTapBlocked();
  const Case cases[] = {
      {"clear", {T::clear}, false, true, true, {true}, {}, 0},
      {"soft, then soft again", {T::obscuredSoft, T::obscuredSoft}, false, true, true, {false, true}, {soft}, 2},
      {"obscured", {T::obscured}, false, true, true, {false}, {blocked}, 1},
      {"obscured, told in the message area", {T::obscured}, false, true, false, {false}, {blocked}, 1},
      {"obscured, screen gone", {T::obscured}, false, false, true, {false}, {}, 0},
      {"obscured with a screen reader", {T::obscured}, true, true, true, {true}, {}, 0},
  };
  for (const Case& c : cases) {
    auto platform = std::make_shared<TouchScript>();
    platform->touches.assign(c.touches.begin(), c.touches.end());
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'000'000);
    // A new guard for each case keeps a soft warning from one case from letting a tap through in
    // the next.
    OverlayGuard guard(platform, [&] { return now; });
    QStringList told, shown, logged;
    OverlayTapAsk ask;
    ask.guard = &guard;
    ask.l10n = en;
    ask.accessibilityNavigation = [&] { return c.accessibility; };
    ask.mounted = [&] { return c.mounted; };
    if (c.withOnBlocked) ask.onBlocked = [&](const QString& t) { told << t; };
    ask.showMessage = [&](const QString& t) { shown << t; };
    ask.log = [&](const QString& l) { logged << l; };
    std::vector<bool> got;
    for (size_t i = 0; i < c.touches.size(); ++i) {
      overlayTapAllowed(ask, [&](bool ok) { got.push_back(ok); });
      // Two seconds lie inside the window of the soft gate, which is why the second soft tap is
      // expected to pass. Both soft taps are logged, but only the first shows a text.
      now = now.addSecs(2);
    }
    EXPECT_EQ(got, c.want) << c.name;
    // With onBlocked set, the text goes there and the message area stays empty; without it,
    // showMessage gets the text instead.
    EXPECT_EQ(c.withOnBlocked ? told : shown, c.texts) << c.name;
    EXPECT_TRUE((c.withOnBlocked ? shown : told).isEmpty()) << c.name;
    EXPECT_EQ(logged.size(), c.logs) << c.name;
  }
  // This desktop's platform: every tap passes, nothing is logged.
  OverlayGuard desktop(std::make_shared<NoopOverlayGuardPlatform>());
  QStringList logged;
  bool ok = false;
  overlayTapAllowed({&desktop, en, {}, {}, {}, {}, [&](const QString& l) { logged << l; }}, [&](bool r) { ok = r; });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(logged.isEmpty());
}

TEST(OverlayGuardTest, ScopesAndShieldsHoldWhileShownAndActive) {
  auto p = std::make_shared<RecordingPlatform>();
  SecureDemand demand(p);
  OverlayGuard guard(p);
  orlind::testing::QmlHarness harness;
  designThemeFor(*harness.window()->engine());
  orlind::testing::DemoScope scope;
  scope.exposeTo(*harness.window()->engine());
  scope.lend(secureDemandProvider, demand);
  scope.lend(overlayGuardProvider, guard);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
Item {
    property bool firstActive: true
    property bool secondShown: true
    SecureScope { objectName: "first"; active: parent.firstActive }
    Loader { active: parent.secondShown; sourceComponent: SecureScope { OverlayShield {} } }
})")) << harness.error().toStdString();
  // Objects are destroyed in reverse order of declaration, so the scope and the harness go before
  // the guard and the demand they were lent.
  QQuickItem* root = harness.root();
  EXPECT_EQ(demand.count(), 2);
  EXPECT_EQ(guard.hideDemand().count(), 1);
  // The counts are read with no event loop turn in between, so the items must release within the
  // property change itself and not at some later deletion.
  root->setProperty("secondShown", false);  // one of two goes: protection stays on
  EXPECT_EQ(demand.count(), 1);
  EXPECT_EQ(guard.hideDemand().count(), 0);
  for (int i = 0; i < 2; ++i) {  // inactive and back: one release, one acquire
    root->setProperty("firstActive", false);
    EXPECT_EQ(demand.count(), 0);
    root->setProperty("firstActive", true);
    EXPECT_EQ(demand.count(), 1);
  }
  // Traced for p->secure: loading sends true, hiding the second scope sends nothing, the two
  // rounds send false, true, false, true, and this step sends the last false.
  root->setProperty("firstActive", false);
  EXPECT_EQ(p->secure, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_EQ(p->hide, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace orlind::app
