/*
 * Checks the device-linking code from its outside input inwards: parsing of link codes, mapping of
 * error kinds, the link api over a port, the demo api, and then the controllers behind the link,
 * scan and devices screens. The controller tests build a Rig, whose fakes hold each request until
 * the test answers it and whose clock moves when the test advances it, so stages and timers are
 * stepped by hand. Answers come as expected values, and the tests then read the controller's
 * stage, the recorded calls and the navigation. The provision left by an approval sits in one slot
 * shared by the whole process, so a test that fills it also has to empty it.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "shell/simulation_clock.h"
#include "data/devices/devices_api.h"
#include "data/devices/link_api.h"
#include "devices/device_fakes.h"
#include "features/devices/device_services.h"
#include "features/devices/devices_page_controller.h"
#include "features/devices/link_page_controller.h"
#include "features/devices/qr_image.h"
#include "features/devices/scan_link_controller.h"
#include "harness/qt_harness.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {
namespace {

using namespace orlind::app::testing;

// 43 characters is the length the identity check accepts; the tests below refuse 42 and 44. It
// must stay defined above kScanned, which is built from it during static initialisation, in order
// of definition.
const QString kIk = QString(43, 'A');

// For answers that may arrive after the call that asked for them has returned: the condition is
// tried until it holds or the wait gives up, and the result says which.
bool QmlWait(const std::function<bool()>& f) { return orlind::testing::QmlHarness::waitFor(f); }

// ---- link codes: outside input ----------------------------------------------

TEST(LinkCodes, LooksLikeLinkQr) {
  // ok is the verdict on the whole text. A code passes with the right scheme and host and exactly
  // one non-empty id and pk, each in the base64url alphabet with at most two "=" at the end.
  struct Case {
    QString text;
    bool ok;
  };
  const Case cases[] = {
      {"orlind://link?id=abc_-1&pk=XYZ==", true},
      {"  ORLIND://link?id=a&pk=b  \n", true},  // scheme in any case, spaces around
      {"orlind://LINK?id=a&pk=b", true},         // the host is lower-cased by parsing
      {"orlind://link?id=a", false},             // no pk
      {"orlind://other?id=a&pk=b", false},
      {"https://link?id=a&pk=b", false},
      {"orlind://link?id=a+b&pk=b", false},      // outside base64url
      {"orlind://link?id=a%2Fb&pk=b", false},    // "/" once decoded
      {"orlind://link?id=a===&pk=b", false},     // three "="
      {"orlind://link?id=&pk=b", false},
      {"orlind://link?id=a&id=b&pk=c", false},   // a key twice is ambiguous
      {"orlind://link?id=a&pk=b\nrm -rf /", false},
      {"orlind://link?id=a&pk=b c", false},
      {"", false},
      {"orlind:", false},
      {"\xF0\x9F\x98\x80", false},
      {"orlind://link?id=" + QString(5000, 'a') + "&pk=b", false},  // far too long
  };
  // The text is streamed into the failure message because the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(looksLikeLinkQr(c.text), c.ok) << c.text.toStdString();
}

// Two helpers that do not validate a code: one looks at the ik value alone, the other tidies a
// code for display.
TEST(LinkCodes, IdentityKeyAndVisibleCode) {
  // Scheme and host play no part here, so a true result says nothing about whether the text is a
  // link code; that is left to looksLikeLinkQr.
  EXPECT_TRUE(linkQrHasIdentity("x://y?ik=" + kIk));
  // One "=" of padding after the 43 characters is accepted, while two are refused below.
  EXPECT_TRUE(linkQrHasIdentity("orlind://link?id=a&pk=b&ik=" + kIk + "="));
  EXPECT_FALSE(linkQrHasIdentity("orlind://link?ik=" + QString(42, 'A')));
  EXPECT_FALSE(linkQrHasIdentity("orlind://link?ik=" + QString(44, 'A')));
  EXPECT_FALSE(linkQrHasIdentity("orlind://link?ik=" + kIk + "=="));
  // The length is right, 42 + 1 = 43, so it is the "+" outside the alphabet that refuses it.
  EXPECT_FALSE(linkQrHasIdentity("orlind://link?ik=" + QString(42, 'A') + "+"));
  EXPECT_FALSE(linkQrHasIdentity("orlind://link?id=a&pk=b"));

  // The scheme is lower-cased but "A" and "B" keep their case: base64url is case-sensitive, and
  // changing a value would make it another key.
  EXPECT_EQ(visibleLinkCode("  ORLIND://link?id=A&pk=B \t"), "orlind://link?id=A&pk=B");
  EXPECT_EQ(visibleLinkCode(" hello ORLIND://x "), "hello ORLIND://x");
}

// ---- error mapping ----------------------------------------------------------

TEST(DeviceErrors, CoreAndLinkKindsMapToTheScreensKinds) {
  using M = bridge::MessengerErrorKind;
  using D = DeviceApiErrorKind;
  // Several core kinds share one screen kind, so the mapping cannot be reversed: closed reads as
  // network, and notFound as expired.
  const std::pair<M, D> messenger[] = {
      {M::network, D::network},     {M::closed, D::network},   {M::expired, D::expired},
      {M::notFound, D::expired},    {M::invalidQr, D::invalidQr}, {M::invalid, D::invalidQr},
      {M::tooManyDevices, D::tooManyDevices}, {M::unauthorized, D::unauthorized},
      {M::rateLimited, D::server},  {M::storage, D::server},   {M::verificationBroken, D::server},
  };
  for (auto [m, d] : messenger) EXPECT_EQ(deviceErrorKindFor(m), d) << int(m);
  using L = bridge::LinkErrorKind;
  // rateLimited becomes network here, although the messenger table above turns its own rateLimited
  // into server. The two mappings are separate and cannot be merged.
  const std::pair<L, D> link[] = {{L::network, D::network},   {L::rateLimited, D::network},
                                  {L::expired, D::expired},   {L::cancelled, D::expired},
                                  {L::badProvision, D::server}, {L::server, D::server}};
  for (auto [l, d] : link) EXPECT_EQ(linkErrorKindFor(l), d) << int(l);

  // A failure of the bridge itself is a server error with its text.
  const DeviceApiError e = deviceErrorFrom(bridge::CallError<bridge::MessengerError>(
      bridge::CorePanic{"boom"}));
  EXPECT_EQ(e.kind, D::server);
  EXPECT_EQ(e.toString(), "DeviceApiError(DeviceApiErrorKind.server, boom)");
}

// pendingProvision() returns a reference to a single optional, so storing a provision replaces
// whatever was there.
TEST(PendingProvision, KeptForItsOwnAccountOnly) {
  pendingProvision() = bridge::LinkProvision{"u1", {}, {}, {}};
  pendingProvision() = bridge::LinkProvision{"u2", {}, {}, {}};  // the second approval wins
  // Asking for the wrong account gives nothing and leaves the stored provision in place, as the
  // next check shows.
  EXPECT_FALSE(takePendingProvisionFor("u1").has_value());
  ASSERT_TRUE(pendingProvision().has_value());
  auto taken = takePendingProvisionFor("u2");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->userId, "u2");
  // Taking it for the right account also empties the slot, so a provision is handed out once.
  EXPECT_FALSE(pendingProvision().has_value());
}

// ---- the core's link api over a test port ----------------------------------------

class PortSession : public bridge::LinkSession {
 public:
  bridge::CallResult<bridge::Unit, bridge::NoError> cancel() const override {
    // cancel() is const in the interface, which is why the counter is mutable.
    ++cancels;
    return bridge::Unit{};
  }
  bridge::CallResult<std::int64_t, bridge::NoError> expiresAtMs() const override { return 1000; }
  bridge::CallResult<QString, bridge::NoError> qrText() const override { return "orlind://link?id=a&pk=b"; }
  // Returns a copy of the pending value. The test completes the member later and the waiting
  // caller still hears of it, so copies have to share their state.
  bridge::Pending<bridge::LinkedDevice, bridge::LinkError> wait() const override { return waiting; }
  void writeHandleTo(bridge::WireWriter&) const override {}
  mutable int cancels = 0;
  bridge::Pending<bridge::LinkedDevice, bridge::LinkError> waiting;
};

// Stands in for the core: both steps stay open until the test completes loaded and started, and
// each linkStart is recorded with its arguments.
class TestPort : public LinkPort {
 public:
  bridge::Pending<bridge::Unit, bridge::CoreLoadError> ensureCore() override { return loaded; }
  bridge::Pending<std::shared_ptr<bridge::LinkSession>, bridge::LinkError> linkStart(
      const QString& url, const QStringList& fallbacks) override {
    calls.emplace_back(url, fallbacks);
    return started;
  }
  bridge::Pending<bridge::Unit, bridge::CoreLoadError> loaded;
  bridge::Pending<std::shared_ptr<bridge::LinkSession>, bridge::LinkError> started;
  std::vector<std::pair<QString, QStringList>> calls;
};

// A start has two steps, loading the core and then linkStart, and a failure of either has to reach
// the same callback.
TEST(CoreLink, StartsAfterTheCoreWithFallbacksOfTheMomentAndMapsErrors) {
  auto port = std::make_shared<TestPort>();
  QStringList fallbacks{"https://a"};
  CoreLinkApi api("https://main", [&] { return fallbacks; }, port);
  // The outer optional tells whether the callback has run, the inner expected how it ended; hence
  // the double dereference further down.
  std::optional<std::expected<std::shared_ptr<LinkSession>, LinkStartError>> got;
  api.start([&](auto r) { got = r; });
  fallbacks = {"https://b"};  // read when the start is made, not before
  // The continuation runs inside complete(), so the recorded call can be checked on the next line
  // without waiting.
  port->loaded.complete(bridge::Unit{});
  ASSERT_EQ(port->calls.size(), 1u);
  EXPECT_EQ(port->calls[0], (std::pair<QString, QStringList>{"https://main", {"https://b"}}));

  auto handle = std::make_shared<PortSession>();
  port->started.complete(std::shared_ptr<bridge::LinkSession>(handle));
  ASSERT_TRUE(got && *got);
  auto session = **got;
  EXPECT_EQ(session->expiresAt().toMSecsSinceEpoch(), 1000);
  std::optional<DeviceResult<LinkedCredentials>> approved;
  session->waitForApproval([&](auto r) { approved = r; });
  // The fifth field is the provision. It goes to the shared slot, while the other four become the
  // credentials.
  handle->waiting.complete(bridge::LinkedDevice{"u9", 3, "tok", "+1", {"u9", {}, {}, {}}});
  ASSERT_TRUE(approved && *approved);
  EXPECT_EQ(**approved, (LinkedCredentials{"u9", 3, "tok", "+1"}));
  ASSERT_TRUE(pendingProvision().has_value());
  EXPECT_EQ(pendingProvision()->userId, "u9");
  // Empties the shared slot so that nothing from here reaches another test.
  pendingProvision().reset();

  // A refused start and a core that cannot load.
  auto refused = std::make_shared<TestPort>();
  // Both steps are complete before start() is called, so the answer is waited for instead of being
  // expected at once.
  refused->loaded.complete(bridge::Unit{});
  refused->started.complete(std::unexpected(bridge::CallError<bridge::LinkError>(
      bridge::LinkError{bridge::LinkErrorKind::rateLimited, 0, "slow down"})));
  CoreLinkApi second("https://main", {}, refused);
  got.reset();
  second.start([&](auto r) { got = r; });
  ASSERT_TRUE(QmlWait([&] { return got.has_value(); }));
  ASSERT_FALSE(*got);
  // The core said rateLimited, and linkErrorKindFor turned it into network; the message is passed
  // on unchanged.
  EXPECT_EQ(got->error().text(), "DeviceApiError(DeviceApiErrorKind.network, slow down)");

  auto broken = std::make_shared<TestPort>();
  broken->loaded.complete(std::unexpected(bridge::CallError<bridge::CoreLoadError>(
      bridge::CoreLoadError{"no library"})));
  CoreLinkApi third("https://main", {}, broken);
  got.reset();
  third.start([&](auto r) { got = r; });
  ASSERT_TRUE(QmlWait([&] { return got.has_value(); }));
  ASSERT_FALSE(*got);
  // The start error is a variant: a core that cannot load gives plain text, a refused start gives
  // a DeviceApiError.
  EXPECT_TRUE(std::holds_alternative<QString>(got->error().error));
  EXPECT_TRUE(broken->calls.empty());
}

// ---- the demo's devices -----------------------------------------------------

TEST(FakeDevices, ApprovesFourComputersThenRefusesAndRevokes) {
  FakeDevicesApi api;
  const QString code = "orlind://link?id=a&pk=b";
  std::optional<DeviceResult<qint64>> last;
  api.approveLink("not a code", "C", true, [&](auto r) { last = r; });
  ASSERT_FALSE(*last);
  EXPECT_EQ(last->error(), (DeviceApiError{DeviceApiErrorKind::invalidQr, {}}));
  for (int i = 0; i < 4; ++i) {
    api.approveLink(code, "Computer", true, [&](auto r) { last = r; });
    ASSERT_TRUE(*last);
    // New ids follow the one device already there, so the four approvals return 2, 3, 4 and 5.
    EXPECT_EQ(**last, i + 2);
  }
  api.approveLink(code, "Computer", true, [&](auto r) { last = r; });
  ASSERT_FALSE(*last);
  EXPECT_EQ(last->error().kind, DeviceApiErrorKind::tooManyDevices);
  // Six attempts were made, but the malformed code and the one over the limit leave no record.
  EXPECT_EQ(api.approvals().size(), 4);

  api.revoke(3, [](auto) {});
  api.revoke(99, [](auto r) { EXPECT_TRUE(r); });  // unknown id: no error
  QList<DeviceInfo> devices;
  api.list([&](auto r) { devices = *r; });
  // One device at the start plus four approved makes five; revoking id 3 leaves four, and the
  // unknown id 99 changes nothing.
  EXPECT_EQ(devices.size(), 4);

  // Starts as true so that the false below can only come from the callback.
  bool confirmed = true;
  api.confirmOwnDevice(2, [&](auto r) { confirmed = *r; });
  EXPECT_FALSE(confirmed);  // nothing is unconfirmed in the demo
  QList<QPair<qint64, OwnDeviceState>> trust;
  api.ownDeviceTrust([&](auto r) { trust = *r; });
  ASSERT_EQ(trust.size(), 3);  // every device but this one
  for (const auto& t : trust) EXPECT_EQ(t.second, OwnDeviceState::trusted);
}

// ---- link screen ---------------------------------------------------------------

TEST(LinkPage, RenewsAnExpiredCodeOnceWhileAStartRuns) {
  Rig rig;
  LinkPageController page(*rig.services);
  // The constructor already asks for a code; no call to start() is needed.
  ASSERT_EQ(rig.link.starts.size(), 1u);
  EXPECT_EQ(page.panel(), "starting");
  auto first = rig.link.answer(0, rig.in(3000));
  EXPECT_EQ(page.panel(), "session");
  EXPECT_EQ(page.countdown(), "0:03");

  // Three seconds bring the countdown to zero. The old session is cancelled as its replacement is
  // requested, so one code is open at a time.
  rig.clock->advance(3000);  // the code expires: one new start
  ASSERT_EQ(rig.link.starts.size(), 2u);
  EXPECT_EQ(first->cancels, 1);
  EXPECT_EQ(page.panel(), "starting");
  rig.clock->advance(5000);  // ticks while that start runs start nothing more
  EXPECT_EQ(rig.link.starts.size(), 2u);

  // The replaced session's "expired" neither restarts nor fails the screen.
  auto second = rig.link.answer(1, rig.in(60'000));
  EXPECT_EQ(page.panel(), "session");
  EXPECT_EQ(rig.link.starts.size(), 2u);
  EXPECT_EQ(page.qrText(), second->qr);
  EXPECT_EQ(page.countdown(), "1:00");
}

TEST(LinkPage, ApprovalSignsInAndLeavesTheSessionAlone) {
  Rig rig;
  auto page = std::make_unique<LinkPageController>(*rig.services);
  auto s = rig.link.answer(0, rig.in(60'000));
  // The waiter is taken out of the session before it is called. The handler may then drop or
  // replace it without destroying the function that is running.
  std::exchange(s->waiter, {})(LinkedCredentials{"u1", 7, "secret-token", "+4911"});
  EXPECT_EQ(page->panel(), "done");
  ASSERT_EQ(rig.signIns.size(), 1u);
  // The account and the token travel apart: Account holds the id, device number and phone, and the
  // token is the second argument.
  EXPECT_EQ(rig.signIns[0].first, (Account{"u1", 7, "+4911"}));
  EXPECT_EQ(rig.signIns[0].second, "secret-token");
  page->cancel();  // the back arrow is off once linked
  EXPECT_TRUE(rig.went.isEmpty());
  page.reset();  // leaving after the approval does not cancel
  EXPECT_EQ(s->cancels, 0);
  // The token is a credential, so no log line may hold it.
  for (const auto& l : rig.log) EXPECT_FALSE(l.contains("secret-token"));
}

TEST(LinkPage, FailuresShowTheFailedPanelAndRetryStartsAfresh) {
  Rig rig;
  LinkPageController page(*rig.services);
  rig.link.starts[0](std::unexpected(LinkStartError{DeviceApiError{DeviceApiErrorKind::network, "down"}}));
  EXPECT_EQ(page.panel(), "failed");
  // value() gives an empty string when the line is missing, so the check fails instead of reading
  // past the end.
  EXPECT_EQ(rig.log.value(0), "link: start failed (DeviceApiError(DeviceApiErrorKind.network, down))");

  page.start();
  // Index 1, because the constructor's start was number 0. Every later start() adds one to the
  // index.
  auto s = rig.link.answer(1, rig.in(60'000));
  std::exchange(s->waiter, {})(std::unexpected(DeviceApiError{DeviceApiErrorKind::server, {}}));
  EXPECT_EQ(page.panel(), "failed");
  EXPECT_EQ(rig.log.value(1), "link: wait failed (server)");

  // A sign-in that fails after the approval: not done, failed, retry possible.
  rig.signInAnswer = [](auto done) { done(QString("keychain locked")); };
  page.start();
  auto t = rig.link.answer(2, rig.in(60'000));
  std::exchange(t->waiter, {})(LinkedCredentials{"u1", 2, "tok", ""});
  EXPECT_EQ(page.panel(), "failed");
  EXPECT_FALSE(page.done());
  EXPECT_EQ(rig.log.value(2), "link: sign-in after approval failed (keychain locked)");

  // An "expired" wait of the current session fetches a new code without a message.
  page.start();
  auto u = rig.link.answer(3, rig.in(60'000));
  std::exchange(u->waiter, {})(std::unexpected(DeviceApiError{DeviceApiErrorKind::expired, {}}));
  // One start from the constructor, three by hand and one made by the controller itself: five.
  EXPECT_EQ(rig.link.starts.size(), 5u);
  EXPECT_EQ(page.panel(), "starting");
}

TEST(LinkPage, LeavingWhileWaitingCancelsAndDropsLateAnswers) {
  Rig rig;
  auto page = std::make_unique<LinkPageController>(*rig.services);
  auto s = rig.link.answer(0, rig.in(60'000));
  page->cancel();
  EXPECT_EQ(s->cancels, 1);
  EXPECT_EQ(rig.went, QStringList{"/register"});

  // A start that answers after the screen went: its session is cancelled at once.
  auto other = std::make_unique<LinkPageController>(*rig.services);
  // The page is destroyed while its start is still open, so the callback runs without it and has
  // to release the new session itself.
  other.reset();
  auto late = rig.link.answer(1, rig.in(60'000));
  EXPECT_EQ(late->cancels, 1);
  EXPECT_EQ(rig.clock->pending(), 1u);  // only the first page's timer is left
}

// Milliseconds are rounded up to whole seconds, so 59,200 gives 60 seconds and "1:00", and 1 gives
// "0:01". Negative values count as zero, and 6,000,000, which is 100 minutes, is held at "99:59".
TEST(LinkPage, CountdownText) {
  const std::pair<qint64, const char*> cases[] = {
      {-5000, "0:00"}, {0, "0:00"}, {5000, "0:05"}, {59'200, "1:00"},
      {299'000, "4:59"}, {6'000'000, "99:59"}, {1, "0:01"}};
  for (auto [ms, text] : cases) EXPECT_EQ(linkCountdownText(ms), text) << ms;
}

// ---- scan-link screen ------------------------------------------------------------

const QString kScanned = "orlind://link?id=abc&pk=def&ik=" + kIk;
// The same code without ik, which makes the scan screen ask before it approves.
const QString kNoIdentity = "orlind://link?id=abc&pk=def";

TEST(ScanLink, RepeatedScansRunOneApprovalThenCloseAfterTwoSeconds) {
  Rig rig;
  ScanLinkController scan(*rig.services);
  QSignalSpy history(rig.services.get(), &DeviceServices::historyInvalidated);
  // A camera reports the same code again and again. The first report moves the stage to approving
  // and the other nine are dropped; the spaces around it are cut before the code is sent.
  for (int i = 0; i < 10; ++i) scan.codeScanned(" " + kScanned + " ");
  ASSERT_EQ(rig.devices.approvals.size(), 1u);
  EXPECT_EQ(rig.devices.approvals[0].code, kScanned);
  EXPECT_EQ(rig.devices.approvals[0].name, "Computer");
  EXPECT_TRUE(rig.devices.approvals[0].history);
  EXPECT_EQ(scan.stage(), "approving");
  scan.back();  // off while approving
  EXPECT_EQ(rig.pops, 0);

  // Answers the open approval with the new device's id, 2.
  rig.devices.pending(qint64(2));
  EXPECT_EQ(scan.stage(), "done");
  EXPECT_EQ(history.count(), 1);
  // 1999 ms and then 1 ms more place the close at exactly 2000 ms.
  rig.clock->advance(1999);
  EXPECT_EQ(rig.pops, 0);
  rig.clock->advance(1);
  EXPECT_EQ(rig.pops, 1);
}

TEST(ScanLink, DoneClosedByHandCancelsTheTimerAndGoesToDevicesWithoutAStack) {
  Rig rig;
  // With nothing to pop, closing has to navigate to the devices screen instead.
  rig.canPop = false;
  ScanLinkController scan(*rig.services);
  QSignalSpy finished(&scan, &ScanLinkController::finished);
  scan.codeScanned(kScanned);
  rig.devices.pending(qint64(2));
  scan.finish(true);
  // Runs well past the two-second mark. A timer still alive would finish a second time and show up
  // in both counts below.
  rig.clock->advance(5000);
  EXPECT_EQ(rig.went, QStringList{"/settings/devices"});
  ASSERT_EQ(finished.count(), 1);
  EXPECT_TRUE(finished[0][0].toBool());
}

TEST(ScanLink, WarnsForPastedCodesAndCodesWithoutIdentity) {
  Rig rig;
  ScanLinkController scan(*rig.services);
  QSignalSpy asked(&scan, &ScanLinkController::suspectRequested);

  scan.codePasted(kScanned);  // pasted: always asked
  EXPECT_EQ(asked.count(), 1);
  scan.codeScanned(kNoIdentity);  // one dialog at a time
  EXPECT_EQ(asked.count(), 1);
  // Declining is no error: the screen goes back to scanning without a message and nothing is sent.
  scan.answerSuspect(false);
  EXPECT_EQ(scan.stage(), "scanning");
  EXPECT_TRUE(scan.errorKey().isEmpty());
  EXPECT_TRUE(rig.devices.approvals.empty());

  scan.codeScanned("ORLIND://link?id=abc&pk=def");  // without ik, upper-case scheme
  EXPECT_EQ(asked.count(), 2);
  scan.answerSuspect(true);
  ASSERT_EQ(rig.devices.approvals.size(), 1u);
  EXPECT_EQ(scan.stage(), "approving");
}

TEST(ScanLink, LeavingWhileWarnedApprovesNothing) {
  Rig rig;
  auto scan = std::make_unique<ScanLinkController>(*rig.services);
  scan->codeScanned(kNoIdentity);
  ASSERT_TRUE(scan->suspectOpen());
  scan->close();
  // The "yes" comes after the screen closed, so it must find no code left to approve.
  scan->answerSuspect(true);
  EXPECT_TRUE(rig.devices.approvals.empty());
}

TEST(ScanLink, InvalidCodesAndFailuresShowTheirTexts) {
  Rig rig;
  ScanLinkController scan(*rig.services);
  for (const QString& bad : {QString("https://evil.example/?id=a&pk=b"), QString(""),
                             QString("orlind://link?id=a&pk=b%00"), QString(10000, 'x')}) {
    // Validity is checked before the warning for pasted codes, so a bad code gives an error. "%00"
    // decodes to a NUL, which lies outside the alphabet.
    scan.codePasted(bad);
    EXPECT_EQ(scan.stage(), "scanning");
    EXPECT_EQ(scan.errorKey(), "scanErrInvalid");
  }
  EXPECT_TRUE(rig.devices.approvals.empty());

  const std::pair<DeviceApiErrorKind, const char*> cases[] = {
      {DeviceApiErrorKind::invalidQr, "scanErrInvalid"},
      {DeviceApiErrorKind::expired, "scanErrExpired"},
      {DeviceApiErrorKind::tooManyDevices, "scanErrTooMany"},
      {DeviceApiErrorKind::network, "errNetwork"},
      {DeviceApiErrorKind::unauthorized, "errServer"},
      {DeviceApiErrorKind::server, "errServer"}};
  // One controller goes through every case with the same code, so scanAgain() must clear the stage
  // and also let an already seen code through.
  for (auto [kind, key] : cases) {
    scan.codeScanned(kScanned);
    ASSERT_EQ(scan.stage(), "approving");
    rig.devices.pending(std::unexpected(DeviceApiError{kind, "x"}));
    EXPECT_EQ(scan.stage(), "failed");
    EXPECT_EQ(scan.errorKey(), key);
    scan.scanAgain();
    EXPECT_EQ(scan.stage(), "scanning");
    EXPECT_TRUE(scan.errorKey().isEmpty());
  }
}

TEST(ScanLink, NoCameraOpensThePasteFieldOnce) {
  Rig rig;
  ScanLinkController scan(*rig.services);
  QSignalSpy changed(&scan, &ScanLinkController::noCameraChanged);
  scan.cameraFailed();
  scan.cameraFailed();
  EXPECT_TRUE(scan.noCamera());
  EXPECT_TRUE(scan.manualEntry());
  // The second failure changes nothing, so no second signal is sent.
  EXPECT_EQ(changed.count(), 1);
}

// ---- devices screen ----------------------------------------------------------------

TEST(DevicesPage, SortsThisDeviceFirstThenNewestAndTimelessLast) {
  const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  const QList<DeviceInfo> in = {
      {2, "Laptop", t0, false},          {3, "Old", std::nullopt, false},
      {1, "Android", t0.addDays(-9), true}, {4, "Desk", t0.addDays(1), false},
      {5, "Never", std::nullopt, false}};
  QList<qint64> ids;
  for (const auto& d : sortDevices(in)) ids << d.id;
  // Id 1 leads as this device although it is nine days older than the Laptop. Then come 4 (a day
  // after t0) and 2 (t0), and the two without a time, 3 and 5, keep their input order.
  EXPECT_EQ(ids, (QList<qint64>{1, 4, 2, 3, 5}));

  for (const char* phone : {"Android", "my IPHONE", "Work Phone", "smartphone"}) {
    EXPECT_TRUE(looksLikePhone(phone)) << phone;
  }
  for (const char* computer : {"Computer", "MacBook", "fone"}) {
    EXPECT_FALSE(looksLikePhone(computer)) << computer;
  }
}

TEST(DevicesPage, RevokeShowsBusyOnceAndReloads) {
  Rig rig;
  // Has to be filled before the page is built, because the constructor loads the list.
  rig.devices.devices = {{1, "Android", std::nullopt, true},
                         {2, "Laptop", QDateTime::fromMSecsSinceEpoch(1'700'000'000'000), false}};
  DevicesPageController page(*rig.services);
  QSignalSpy snacks(&page, &DevicesPageController::snack);
  ASSERT_TRUE(page.hasList());
  page.revoke(2, "Laptop");
  page.revoke(2, "Laptop");  // pressed again while it runs
  EXPECT_EQ(rig.devices.revokes.size(), 1u);
  EXPECT_TRUE(page.busy(2));
  EXPECT_TRUE(page.devices()->at(1).busy);

  rig.devices.revokePending(std::unexpected(DeviceApiError{DeviceApiErrorKind::network, {}}));
  EXPECT_FALSE(page.busy(2));
  ASSERT_EQ(snacks.count(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "deviceRevokeFailed");

  // Accepted again because the failed attempt cleared the busy mark.
  page.revoke(2, "Laptop");
  // The device leaves the fake's list before the answer, since success makes the page reload from
  // that list.
  rig.devices.devices.removeLast();
  rig.devices.revokePending(DeviceDone{});
  EXPECT_EQ(snacks[1][0].toString(), "deviceRevoked");
  EXPECT_EQ(snacks[1][1].toString(), "Laptop");
  EXPECT_EQ(page.list()->size(), 1);

  // A failed reload keeps the list shown.
  rig.devices.listError = DeviceApiError{DeviceApiErrorKind::server, {}};
  page.load();
  EXPECT_TRUE(page.failed());
  EXPECT_TRUE(page.hasList());
}

TEST(QrImage, EncodesTheCodeAndRefusesNothingToEncode) {
  const QImage img = renderQr("orlind://link?id=a&pk=b", 280);
  ASSERT_FALSE(img.isNull());
  EXPECT_LE(img.width(), 280);
  EXPECT_EQ(img.width(), img.height());
  EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::white));  // the quiet zone
  EXPECT_TRUE(renderQr("", 280).isNull());
  // Lower-case letters need byte mode, where the largest QR code holds 2953 bytes; 8000 cannot
  // fit, and the result is a null image.
  EXPECT_TRUE(renderQr(QString(8000, 'x'), 280).isNull());  // beyond a QR's capacity
}

}  // namespace
}  // namespace orlind::app
