// A core whose initialiser answers only when the test says so. The binding is
// stored while the initialiser runs, so the fake also serves the call forms
// and the handle entries here.

#include <gtest/gtest.h>

#include <QThread>
#include <thread>

#include "bridge/core_loader.h"
#include "bridge/runtime/call.h"
#include "bridge/runtime/handle.h"
#include "bridge_test_support.h"

namespace orlind::app::bridge {
namespace {

using bridge::testing::fakeCount;
using bridge::testing::TempStartupLog;
using bridge::testing::waitFor;

QLibrary& fake() {
  static QLibrary lib(QStringLiteral(FAKE_CORE_DIR "/liborlind_ffi.so"));
  return lib;
}
int count(const char* name) {
  return fakeCount(FAKE_CORE_DIR, name);
}
bool fakePost(std::int64_t port, const QByteArray& bytes) {
  auto fn = reinterpret_cast<bool (*)(std::int64_t, const std::uint8_t*, std::int32_t)>(
      fake().resolve("fake_post"));
  return fn(port, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::int32_t>(bytes.size()));
}
std::int64_t lastPort() {
  return reinterpret_cast<std::int64_t (*)()>(fake().resolve("fake_last_port"))();
}

// The first load of this process: two callers at once, then the time-out.
struct FirstLoad {
  TempStartupLog log;
  Pending<Unit, CoreLoadError> first, second;
  FirstLoad() {
    qputenv("ORLIND_CORE_DIR", FAKE_CORE_DIR);
    setCoreLoadLimit(std::chrono::milliseconds(50));
    first = ensureCore();
    second = ensureCore();
    EXPECT_TRUE(first.wait(5000));
  }
};
FirstLoad& firstLoad() {
  static FirstLoad load;
  return load;
}

QString failureOf(const Pending<Unit, CoreLoadError>& p) {
  if (!p.isDone() || p.result()->has_value()) return QStringLiteral("<not failed>");
  return errorText(p.result()->error());
}

TEST(SlowInit, TheTimeOutFailsEveryCallerForTheRestOfTheProcess) {
  auto& load = firstLoad();
  const QString timeout = QStringLiteral("the core library did not finish loading within 50 ms");
  EXPECT_EQ(failureOf(load.first), timeout);
  EXPECT_EQ(failureOf(load.second), timeout);
  EXPECT_EQ(count("fake_dispatched"), 1);  // one initialiser for both callers
  EXPECT_EQ(load.log.text().count(QStringLiteral("core: loading the core library")), 1);
  // The log says why, once.
  EXPECT_EQ(load.log.text().count(QStringLiteral("core: loading failed (") + timeout + ")"), 1);

  // The initialiser answers late, and fails: the binding stays, so does the time-out,
  // and a second init is refused as one.
  ASSERT_TRUE(reinterpret_cast<bool (*)()>(fake().resolve("fake_answer_init"))());
  ASSERT_TRUE(waitFor([] { return count("fake_messages_released") == 1; }));
  auto later = ensureCore();
  EXPECT_EQ(failureOf(later), timeout);
  EXPECT_FALSE(load.log.text().contains(QStringLiteral("core: loaded")));
  EXPECT_TRUE(CoreLib::instance().isBound());
  auto again = CoreLib::instance().init();
  EXPECT_TRUE(again.wait());
  EXPECT_TRUE(errorText(again.result()->error()).contains(QStringLiteral("initialised twice")));
}

TEST(SlowInit, SyncAnswersAreGivenBackHoweverTheyDecode) {
  firstLoad();
  // 187 answers a version, 900 a panic; another id echoes its arguments.
  const int freedBefore = count("fake_answers_freed");
  auto version = syncCall<QString, NoError>(187, {});
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, QStringLiteral("9.9.9"));
  auto panic = syncCall<QString, NoError>(900, {});
  ASSERT_FALSE(panic.has_value());
  EXPECT_EQ(std::get<CorePanic>(panic.error()).message, QStringLiteral("boom"));
  auto unreadable = syncCall<QString, NoError>(500, [](WireWriter& w) { w.putU8(9); });
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(std::holds_alternative<CoreFailure>(unreadable.error()));

  // A decoder that throws: the answer still goes back, and the caller sees a panic.
  QList<QByteArray> seen;
  runtime::dispatchSync(187, {}, [&](QByteArrayView answer) {
    seen << answer.toByteArray();
    if (seen.size() == 1) throw std::runtime_error("decoder broke");
  });
  ASSERT_EQ(seen.size(), 2);
  auto reported = decodeAnswer<QString, NoError>(seen[1]);
  ASSERT_FALSE(reported.has_value());
  EXPECT_TRUE(std::get<CorePanic>(reported.error())
                  .message.startsWith(QStringLiteral("aborted on the app side: decoder broke\n")));
  EXPECT_EQ(count("fake_answers_freed") - freedBefore, 4);
  EXPECT_EQ(count("fake_buffers_live"), 0);
}

TEST(SlowInit, AFailingEncoderFreesTheBufferAndSendsNothing) {
  firstLoad();
  const int dispatched = count("fake_dispatched");
  const int freed = count("fake_answers_freed");
  auto encode = [](WireWriter& w) {
    w.putBytes(QByteArray(100, 'x'));  // grows the buffer through the core
    throw std::runtime_error("cannot encode");
  };
  EXPECT_THROW(runtime::dispatchNormal(500, encode, [](QByteArrayView) {}), std::runtime_error);
  EXPECT_THROW(runtime::dispatchSync(500, encode, [](QByteArrayView) {}), std::runtime_error);
  // An argument the writer refuses (a disposed handle) is answered instead, with the same care.
  auto refused = [](WireWriter& w) {
    w.putBytes(QByteArray(100, 'x'));
    writeHandle(w, nullptr, "MessengerImpl");
  };
  const auto noAnswer = [](QByteArrayView) { ADD_FAILURE() << "an answer"; };
  for (const auto& why : {runtime::dispatchNormal(500, refused, noAnswer),
                          runtime::dispatchSync(500, refused, noAnswer)}) {
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, (CoreStateError{CoreStateError::Kind::handleDisposed,
                                    QStringLiteral("MessengerImpl was used after being disposed")}));
  }
  EXPECT_EQ(count("fake_buffers_live"), 0);
  EXPECT_EQ(count("fake_dispatched"), dispatched);
  EXPECT_EQ(count("fake_answers_freed"), freed);
}

TEST(SlowInit, NormalCallsCompleteOnTheUiThreadInTheOrderTheyAreAnswered) {
  firstLoad();
  QStringList order;
  bool offThread = false;
  auto call = [&](const QString& name) {
    auto p = normalCall<QString, NoError>(500, {});
    p.then(qApp, [&, name](const CallResult<QString, NoError>& r) {
      offThread |= QThread::currentThread() != qApp->thread();
      order << name + QLatin1Char('=') + (r ? *r : errorText(r.error()));
    });
    return lastPort();
  };
  const auto a = call(QStringLiteral("a"));
  const auto b = call(QStringLiteral("b"));
  std::thread core([&] {
    fakePost(b, QByteArray::fromHex("00"
                                    "01000000"
                                    "42"));
    fakePost(a, QByteArray::fromHex("04"));
  });
  core.join();
  ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
  EXPECT_FALSE(offThread);
  EXPECT_EQ(order,
            (QStringList{QStringLiteral("b=B"), QStringLiteral("a=unsupported answer action 4")}));
}

TEST(SlowInit, AHandleRetainsForEachCallAndReleasesOnceFromAnyThread) {
  firstLoad();
  const int retained = count("fake_handles_retained");
  const int released = count("fake_handles_released");
  auto messenger = std::make_unique<HandleRef>(HandleType::Messenger, 7, 64);
  WireWriter w(heapAllocator());
  writeHandle(w, messenger.get(), "Messenger");
  writeHandle(w, messenger.get(), "Messenger");
  EXPECT_EQ(w.bytes(), QByteArray::fromHex("0700000000000000"
                                           "0700000000000000"));
  EXPECT_EQ(count("fake_handles_retained") - retained, 2);
  std::thread([m = std::move(messenger)]() mutable { m.reset(); }).join();
  EXPECT_EQ(count("fake_handles_released") - released, 1);

  // This core has no LinkSession entries: the lookup error is the failure, nothing is written.
  HandleRef link(HandleType::LinkSession, 8, 0);
  WireWriter w2(heapAllocator());
  writeHandle(w2, &link, "LinkSession");
  ASSERT_TRUE(w2.fault());
  EXPECT_EQ(w2.fault()->kind, CoreStateError::Kind::missingEntry);
  EXPECT_TRUE(w2.fault()->message.contains(QStringLiteral("core_handle_retain_LinkSession")));
  EXPECT_EQ(w2.length(), 0);
}

}  // namespace
}  // namespace orlind::app::bridge
