// The product library, bound once for this process.

#include <gtest/gtest.h>

#include <QThread>

#include "bridge/core_loader.h"
#include "bridge/runtime/call.h"
#include "bridge_test_support.h"

namespace orlind::app::bridge {
namespace {

using bridge::testing::TempStartupLog;

// Built on first use and kept until the process ends, so all tests here share one log folder.
TempStartupLog& log() {
  static TempStartupLog log;
  return log;
}

// Called first by every test, so each can run alone or after the others. ensureCore() may
// therefore be repeated, unlike CoreLib::init(), which the last test calls twice.
void bind() {
  // Must come before ensureCore(), or the loader's lines would go to a log outside the temporary
  // folder.
  log();
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  auto loaded = ensureCore();
  ASSERT_TRUE(loaded.wait(30000));
  ASSERT_TRUE(loaded.result()->has_value()) << errorText(loaded.result()->error()).toStdString();
}

// Gives the error text in place of the version, so a failed comparison prints the reason.
QString coreVersion() {
  auto version = syncCall<QString, NoError>(187, {});
  return version ? *version : errorText(version.error());
}

TEST(RealCore, BindsTheNamedLibraryAndAnswersOnTheUiThread) {
  bind();
  EXPECT_TRUE(CoreLib::instance().loaderTrail().contains(
      QStringLiteral(REAL_CORE_DIR "/liborlind_ffi.so")));
  EXPECT_EQ(coreVersion(), QStringLiteral("0.1.0"));
  EXPECT_TRUE(log().text().contains(QStringLiteral("core: loaded, version 0.1.0")));

  // init_app again (harmless by design): a normal call, answered on the UI thread.
  auto again = normalCall<Unit, NoError>(199, {});
  bool onUiThread = false;
  // The flag starts false, so the check also fails if the callback never runs.
  again.then(qApp, [&](const auto&) { onUiThread = QThread::currentThread() == qApp->thread(); });
  ASSERT_TRUE(again.wait());
  EXPECT_TRUE(again.result()->has_value());
  EXPECT_TRUE(onUiThread);
}

// The real crypto: two throwaway devices seal and open the probe text.
TEST(RealCore, SelfTestPassesWithTheVersionText) {
  bind();
  auto value = selfTestValue();
  ASSERT_TRUE(value.wait(30000));
  ASSERT_TRUE(value.result()->has_value()) << errorText(value.result()->error()).toStdString();
  EXPECT_EQ(**value.result(), QStringLiteral("0.1.0"));
  EXPECT_TRUE(log().text().contains(
      QStringLiteral("self-test passed: the probe text came back unchanged")));
  // The log may say that the self-test passed but must not contain the probe text itself.
  EXPECT_FALSE(log().text().contains(QStringLiteral("Привет"))) << log().text().toStdString();
}

TEST(RealCore, MalformedArgumentsComeBackAsPanicsAndTheCoreGoesOn) {
  bind();
  // backup_key_matches wants bytes and a text; one stray byte cannot be read.
  auto encode = [](WireWriter& w) { w.putU8(1); };
  auto sync = syncCall<bool, NoError>(165, encode);
  ASSERT_FALSE(sync.has_value());
  // A panic arrives as CorePanic whatever error type the call declares: NoError here,
  // CoreTextError below.
  EXPECT_FALSE(std::get<CorePanic>(sync.error()).message.isEmpty());
  // crypto_self_test wants a text.
  auto normal = normalCall<QString, CoreTextError>(188, encode);
  ASSERT_TRUE(normal.wait());
  ASSERT_FALSE(normal.result()->has_value());
  EXPECT_TRUE(std::holds_alternative<CorePanic>(normal.result()->error()));
  // A good answer after both panics shows that the library is still usable.
  EXPECT_EQ(coreVersion(), QStringLiteral("0.1.0"));
}

TEST(RealCore, ASecondInitFailsAndCallsKeepWorking) {
  bind();
  // Goes to CoreLib directly, past ensureCore(), to reach the refusal of a second initialisation.
  auto again = CoreLib::instance().init();
  ASSERT_TRUE(again.wait());
  ASSERT_FALSE(again.result()->has_value());
  EXPECT_EQ(errorText(again.result()->error()),
            QStringLiteral("the core library must not be initialised twice"));
  EXPECT_TRUE(CoreLib::instance().isBound());
  EXPECT_EQ(coreVersion(), QStringLiteral("0.1.0"));
}

}  // namespace
}  // namespace orlind::app::bridge
