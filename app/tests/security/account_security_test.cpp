// The account's protection state: the core's report as the app keeps it, the
// demo's service, and the state holder's reloads and changes.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>

#include "data/account_security.h"
#include "data/account_security_api.h"
#include "harness/qt_harness.h"
#include "orlind_bridge_gen/records/account_notice_kind.h"
#include "orlind_bridge_gen/records/account_security_info.h"
#include "security/security_fakes.h"

namespace orlind::app {
namespace {

using testing::ScriptedSecurityApi;

// Plain value checks with no window, running from the core's record up to the state holder.
// Services here answer through callbacks, so call() turns such an answer into a return value for
// the demo's tests. The holder is then driven through two services: a scripted one that answers
// inside the request, and one that keeps its replies until told. Together they cover both timings
// a change or load can have, including a reply that outlives the state it was asked for.
TEST(SecurityReport, MapsTheCoreAnswerAndDistrustsItsOddities) {
  bridge::AccountSecurityInfo info;
  info.pinSet = true;
  // Zero means no known time, and it is mapped apart from the flag: pinSet stays true while
  // pinSetAtMs comes out empty.
  info.pinSinceMs = 0;
  info.recoveryDelayS = 2'592'000;
  info.recoveries = {
      {1'000, 9'000, "Pixel", true, QByteArray("id-1")},
      {2'000, 8'000, "", true, QByteArray()},        // approvable, yet nothing to send back
      {3'000, 7'000, "Old phone", false, QByteArray("id-3")},  // a move, not a sign-in
  };
  info.notices = {
      {bridge::AccountNoticeKind::pinWrong, 50, "A", 99},
      {bridge::AccountNoticeKind(42), 40, "B", 0},  // a kind this app does not know
      {bridge::AccountNoticeKind(-1), 30, "", 0},
      {bridge::AccountNoticeKind::loginApproved, 20, "C", 0},
  };
  const AccountSecurity s = securityFrom(info);
  EXPECT_TRUE(s.pinSet);
  EXPECT_FALSE(s.pinSetAtMs.has_value());
  EXPECT_EQ(s.recoveryWaitS, 2'592'000);
  ASSERT_EQ(s.recoveries.size(), 3u);
  // The fields change places on the way: 9'000 moves from second to next to last, and the id bytes
  // become the key right after the approvable flag.
  EXPECT_EQ(s.recoveries[0], (PendingRecovery{1'000, true, "id-1", 9'000, "Pixel"}));
  // Approvable needs both the flag and an id. The second row has only the flag, the third only the
  // id, so both come out false.
  EXPECT_FALSE(s.recoveries[1].approvable);
  EXPECT_FALSE(s.recoveries[2].approvable);
  // An unknown kind, above or below the known range, becomes "other" and keeps its time and name.
  // Dropping it would leave two rows here instead of four.
  const std::vector<SecurityNotice> notices{{SecurityNoticeKind::pinWrong, 50, "A"},
                                            {SecurityNoticeKind::other, 40, "B"},
                                            {SecurityNoticeKind::other, 30, ""},
                                            {SecurityNoticeKind::loginApproved, 20, "C"}};
  EXPECT_EQ(s.notices, notices);
  // Listed oldest first (as the local service does), they still come newest first.
  std::reverse(info.notices.begin(), info.notices.end());
  // The same result from the reversed input shows that the times decide the order, not the order
  // of arrival.
  EXPECT_EQ(securityFrom(info).notices, notices);

  // 1 is the smallest time taken as real: -5 gives no value, 1 gives 1.
  for (const qint64 since : {qint64(-5), qint64(1), qint64(1'700'000'000'000)}) {
    info.pinSinceMs = since;
    EXPECT_EQ(securityFrom(info).pinSetAtMs, since >= 1 ? std::optional<qint64>(since) : std::nullopt);
  }
}

// Runs one request and returns its answer. The reply writes into a local, so the service must
// answer before f returns. If it does not, the check fails and an error stands in, so the caller
// still has a result to look at.
AccountSecurityResult call(const std::function<void(AccountSecurityReply)>& f) {
  std::optional<AccountSecurityResult> out;
  f([&](AccountSecurityResult r) { out = std::move(r); });
  EXPECT_TRUE(out.has_value());
  return out.value_or(std::unexpected(AccountSecurityError{"no answer"}));
}

TEST(DemoSecurity, PinRulesNoticesAndTheWait) {
  qint64 now = 1'000;
  // The clock is read through a reference, so assigning to now moves the demo's time.
  FakeAccountSecurityApi demo([&] { return now; });
  // Just outside each limit: three digits and thirteen, a letter, nothing, a leading space, and
  // four digits that are not ASCII.
  for (const QString bad : {"123", "1234567890123", "12a4", "", " 1234", "١٢٣٤"}) {
    const auto r = call([&](auto d) { demo.setPin(bad, nullptr, d); });
    ASSERT_FALSE(r.has_value()) << bad.toStdString();
    EXPECT_EQ(r.error().message, "the PIN must be 4 to 12 digits");
    EXPECT_FALSE(r.error().network);
  }
  // A refused PIN leaves no notice behind.
  EXPECT_TRUE(call([&](auto d) { demo.load(nullptr, d); })->notices.empty());

  auto on = call([&](auto d) { demo.setPin("1234", nullptr, d); });
  ASSERT_TRUE(on.has_value());
  EXPECT_TRUE(on->pinSet);
  // The wait depends on the PIN: 2'592'000 s is 30 days with one, 604'800 s is 7 days without.
  EXPECT_EQ(on->recoveryWaitS, 2'592'000);
  EXPECT_EQ(on->notices, (std::vector<SecurityNotice>{{SecurityNoticeKind::pinChanged, 1'000, ""}}));
  // Twelve digits is the upper limit. Setting a PIN over another adds a second notice, which the
  // count of three below includes.
  EXPECT_TRUE(call([&](auto d) { demo.setPin("123456789012", nullptr, d); }).has_value());

  now = 2'000;
  auto off = call([&](auto d) { demo.removePin(nullptr, d); });
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(off->pinSet);
  EXPECT_FALSE(off->pinSetAtMs.has_value());
  EXPECT_EQ(off->recoveryWaitS, 604'800);
  ASSERT_EQ(off->notices.size(), 3u);
  EXPECT_EQ(off->notices.front().atMs, 2'000);  // newest first

  // Nothing waits in the demo: stopping adds no notice, approving finds nothing.
  EXPECT_EQ(call([&](auto d) { demo.cancelRecoveries(nullptr, d); })->notices.size(), 3u);
  const auto approve = call([&](auto d) { demo.approveLogin({1, true, "id", 0, {}}, nullptr, d); });
  ASSERT_FALSE(approve.has_value());
  EXPECT_EQ(approve.error().message, "not found");
}

TEST(SecurityHolder, ReloadsKeepTheLastValueAndChangesTakeTheAnswer) {
  auto api = std::make_shared<ScriptedSecurityApi>();
  AccountSecurityNotifier holder(api);
  QSignalSpy changed(&holder, &AccountSecurityNotifier::changed);
  EXPECT_FALSE(holder.loaded());
  EXPECT_EQ(holder.recoveryWaitS(), 604'800);  // the signed-out value's wait

  api->failLoads = true;
  holder.reload();
  EXPECT_TRUE(holder.loadFailed());
  EXPECT_FALSE(holder.value().has_value());

  api->failLoads = false;
  // The key "k" is what the approval further down looks up.
  api->state.recoveries = {{10, true, "k", 20, "Tab"}};
  holder.reload();
  ASSERT_TRUE(holder.loaded());
  EXPECT_FALSE(holder.loadFailed());
  api->failLoads = true;
  // A copy, so that a change in the holder's own value would show in the comparison.
  const AccountSecurity before = *holder.value();
  holder.reload();
  EXPECT_EQ(holder.value(), before);
  EXPECT_FALSE(holder.loadFailed());

  // A failed change leaves the state and reports the failure.
  api->failChanges = true;
  std::optional<AccountSecurityError> failure;
  holder.setPin("1234", [&](auto e) { failure = e; });
  // No waiting is needed, as the scripted service replies inside the call. An empty optional would
  // mean success.
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->network);
  EXPECT_FALSE(holder.pinSet());

  api->failChanges = false;
  QSignalSpy finished(&holder, &AccountSecurityNotifier::finished);
  // The start calls return a number, and finished later carries that number, the success flag and
  // the error text.
  const int pin = holder.startSetPin("1234");
  EXPECT_TRUE(holder.pinSet());
  // Even a source that answers at once finishes a ticket only after its caller holds it.
  EXPECT_EQ(finished.count(), 0);
  // Approving names the request by its id; an id no request carries is refused untried.
  const int unknown = holder.startApproveLogin(QString::fromLatin1(QByteArray("other").toBase64()));
  const int approve = holder.startApproveLogin(QString::fromLatin1(QByteArray("k").toBase64()));
  // Runs the event loop until all three have finished. They finish in the order they were started,
  // the refused one included.
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return finished.count() == 3; }));
  EXPECT_EQ(finished[0], (QVariantList{pin, true, QString()}));
  EXPECT_EQ(finished[1], (QVariantList{unknown, false, QString("not found")}));
  EXPECT_EQ(finished[2], (QVariantList{approve, true, QString()}));
  // The list empties without a reload, because the approval's answer is itself the new state.
  EXPECT_TRUE(holder.recoveriesForQml().isEmpty());
  EXPECT_EQ(api->calls.filter("approveLogin"), QStringList{"approveLogin k"});
}

// A load and a change are both under way when clear() runs. Their late answers carry a state with
// a PIN, which must not fill the emptied holder.
TEST(SecurityHolder, AnAnswerFromBeforeASignOutIsDropped) {
  // Replies held back until the test releases them.
  struct Held final : AccountSecurityApi {
    std::vector<AccountSecurityReply> waiting;
    void load(QObject*, AccountSecurityReply d) override { waiting.push_back(d); }
    void setPin(const QString&, QObject*, AccountSecurityReply d) override { waiting.push_back(d); }
    void removePin(QObject*, AccountSecurityReply d) override { waiting.push_back(d); }
    void cancelRecoveries(QObject*, AccountSecurityReply d) override { waiting.push_back(d); }
    void approveLogin(const PendingRecovery&, QObject*, AccountSecurityReply d) override { waiting.push_back(d); }
  };
  auto api = std::make_shared<Held>();
  AccountSecurityNotifier holder(api);
  holder.reload();
  EXPECT_TRUE(holder.loading());
  bool changeDone = false;
  holder.setPin("1234", [&](auto e) { changeDone = !e; });
  holder.clear();
  EXPECT_FALSE(holder.loading());
  AccountSecurity pinned;
  pinned.pinSet = true;
  for (auto& reply : api->waiting) reply(pinned);
  EXPECT_FALSE(holder.loaded());
  EXPECT_TRUE(changeDone);  // the caller still hears its answer
}

}  // namespace
}  // namespace orlind::app
