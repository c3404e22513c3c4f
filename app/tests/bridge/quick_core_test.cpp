// The loader's services over a fake core that answers at once: its version is
// "9.9.9" and its self-test echoes the text (or upper-cases it on request).

#include <gtest/gtest.h>

#include "bridge/core_lib.h"
#include "bridge/core_loader.h"
#include "bridge_test_support.h"

namespace orlind::app::bridge {
namespace {

using bridge::testing::fakeCount;
using bridge::testing::TempStartupLog;

TempStartupLog& log() {
  static TempStartupLog log;
  return log;
}

void setUpper(bool on) {
  QLibrary lib(QStringLiteral(FAKE_CORE_DIR "/liborlind_ffi.so"));
  reinterpret_cast<void (*)(int)>(lib.resolve("fake_set_upper"))(on ? 1 : 0);
}

QString valueOrError(const Pending<QString, CoreTextError>& p) {
  EXPECT_TRUE(p.wait());
  if (!p.isDone()) return QStringLiteral("<pending>");
  return p.result()->has_value() ? **p.result()
                                 : QStringLiteral("error: ") + errorText(p.result()->error());
}

void load() {
  log();
  qputenv("ORLIND_CORE_DIR", FAKE_CORE_DIR);
  auto a = ensureCore();
  auto b = ensureCore();
  ASSERT_TRUE(a.wait());
  ASSERT_TRUE(b.isDone());
  ASSERT_TRUE(a.result()->has_value());
}

TEST(QuickCore, TwoCallersShareOneLoadAndOnePairOfLogLines) {
  load();
  load();
  const QString text = log().text();
  EXPECT_EQ(text.count(QStringLiteral("core: loading the core library")), 1);
  EXPECT_EQ(text.count(QStringLiteral("core: loaded, version 9.9.9")), 1);
  EXPECT_GE(fakeCount(FAKE_CORE_DIR, "fake_dispatched"), 1);
}

// The start maps the library ahead, on a thread of its own; the load binds that library,
// found where the load itself looks, and a preload after the binding does nothing.
TEST(QuickCore, APreloadedLibraryIsTheOneTheLoadBinds) {
  log();
  qputenv("ORLIND_CORE_DIR", FAKE_CORE_DIR);
  CoreLib::instance().preload();
  CoreLib::instance().preload();
  load();
  EXPECT_TRUE(CoreLib::instance().loaderTrail().contains(
      QStringLiteral("opened " FAKE_CORE_DIR "/liborlind_ffi.so")))
      << CoreLib::instance().loaderTrail().toStdString();
  CoreLib::instance().preload();
  setUpper(false);
  EXPECT_EQ(valueOrError(runSelfTest()), QStringLiteral("9.9.9"));
}

TEST(QuickCore, SelfTestValueIsTheVersionOnlyForTheExactProbe) {
  load();
  setUpper(false);
  auto a = runSelfTest();
  auto b = runSelfTest();
  EXPECT_EQ(valueOrError(a), QStringLiteral("9.9.9"));
  EXPECT_EQ(valueOrError(b), QStringLiteral("9.9.9"));
  EXPECT_GE(
      log().text().count(QStringLiteral("self-test passed: the probe text came back unchanged")),
      2);
  // A passing self-test leaves no Russian in an English log.
  EXPECT_FALSE(log().text().contains(QStringLiteral("Привет"))) << log().text().toStdString();

  // The same letters in another case are not the probe.
  setUpper(true);
  EXPECT_EQ(valueOrError(runSelfTest()),
            QStringLiteral("error: unexpected result \"Привет из ORLIND\""));
  EXPECT_TRUE(log().text().contains(
      QStringLiteral("self-test failed: the core returned \"Привет из ORLIND\"")));
  setUpper(false);
}

TEST(QuickCore, TheAppWideSelfTestRunsOnce) {
  load();
  auto first = selfTestValue();
  EXPECT_EQ(valueOrError(first), QStringLiteral("9.9.9"));
  const int dispatched = fakeCount(FAKE_CORE_DIR, "fake_dispatched");
  EXPECT_EQ(valueOrError(selfTestValue()), QStringLiteral("9.9.9"));
  EXPECT_EQ(fakeCount(FAKE_CORE_DIR, "fake_dispatched"), dispatched);
}

}  // namespace
}  // namespace orlind::app::bridge
