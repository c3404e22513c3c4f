// Cores the binding must refuse. A refused core leaves nothing stored, so
// every case here starts from an unbound process.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "bridge/core_lib.h"
#include "bridge/core_loader.h"
#include "bridge/runtime/call.h"
#include "bridge_test_support.h"

namespace orlind::app::bridge {
namespace {

using bridge::testing::fakeCount;

CoreLoadError::Kind g_lastKind = CoreLoadError::Kind::failed;

QString initError() {
  auto r = CoreLib::instance().init();
  EXPECT_TRUE(r.wait());
  if (!r.result() || r.result()->has_value()) return QStringLiteral("<init succeeded>");
  const auto* load = std::get_if<CoreLoadError>(&r.result()->error());
  g_lastKind = load ? load->kind : CoreLoadError::Kind::failed;
  return errorText(r.result()->error());
}

TEST(RefusedCore, AnotherInterfaceVersionIsRefusedBeforeItsInitialiserRuns) {
  qputenv("ORLIND_CORE_DIR", FAKE_WRONG_HASH_DIR);
  // Nothing is stored, so a second try loads again and is refused the same way; so is a
  // library the start found and mapped ahead of the load.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt == 2) CoreLib::instance().preload();
    const QString error = initError();
    EXPECT_TRUE(error.contains(QStringLiteral("12345"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("1826349071"))) << error.toStdString();
    EXPECT_EQ(g_lastKind, CoreLoadError::Kind::wrong);
  }
  EXPECT_FALSE(CoreLib::instance().isBound());
  EXPECT_EQ(fakeCount(FAKE_WRONG_HASH_DIR, "fake_post_registered"), 0);
  EXPECT_EQ(fakeCount(FAKE_WRONG_HASH_DIR, "fake_dispatched"), 0);
  const auto refused = syncCall<QString, NoError>(187, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(std::holds_alternative<CoreStateError>(refused.error()));
  qunsetenv("ORLIND_CORE_DIR");
}

TEST(RefusedCore, AMissingPostingEntryIsReportedAsAWrongLoadWithTheTrail) {
  qputenv("ORLIND_CORE_DIR", FAKE_NO_POST_DIR);
  const QString error = initError();
  EXPECT_TRUE(error.contains(QStringLiteral("core_register_post_function"))) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("loaded wrongly"))) << error.toStdString();
  EXPECT_EQ(g_lastKind, CoreLoadError::Kind::wrong);
  EXPECT_TRUE(error.contains(QStringLiteral(FAKE_NO_POST_DIR "/liborlind_ffi.so")))
      << error.toStdString();
  EXPECT_FALSE(CoreLib::instance().isBound());
  EXPECT_EQ(fakeCount(FAKE_NO_POST_DIR, "fake_dispatched"), 0);
  qunsetenv("ORLIND_CORE_DIR");
}

TEST(RefusedCore, TheDevelopmentFolderCountsOnlyWhenNamedAbsolutelyAndHoldingTheLibrary) {
  // The working directory holds a loadable core one level down; it must never be used.
  QDir::setCurrent(QStringLiteral(FAKE_NO_POST_DIR "/.."));
  QTemporaryDir empty;
  struct Case {
    QByteArray dir;
    QString inTrail;
  };
  const Case cases[] = {
      {QFile::encodeName(empty.path()),
       empty.path() + QStringLiteral("/liborlind_ffi.so: not found")},
      {"fake_no_post", QStringLiteral("fake_no_post: ignored, not an absolute path")},
      {{}, QStringLiteral("orlind_ffi: ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir.toStdString());
    if (c.dir.isEmpty()) {
      qunsetenv("ORLIND_CORE_DIR");
    } else {
      qputenv("ORLIND_CORE_DIR", c.dir);
    }
    const QString error = initError();
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot load the core library")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(c.inTrail)) << error.toStdString();
    EXPECT_EQ(g_lastKind, CoreLoadError::Kind::notFound);
    EXPECT_FALSE(CoreLib::instance().isBound());
  }
  qunsetenv("ORLIND_CORE_DIR");
}

// The first need of the core finds none: the start-up log says so, with every place tried.
TEST(RefusedCore, ACoreFoundNowhereIsLoggedWithThePlacesTried) {
  bridge::testing::TempStartupLog log;
  QTemporaryDir empty;
  qputenv("ORLIND_CORE_DIR", QFile::encodeName(empty.path()));
  auto loaded = ensureCore();
  ASSERT_TRUE(loaded.wait());
  ASSERT_FALSE(loaded.result()->has_value());
  const QString text = log.text();
  EXPECT_TRUE(text.contains("core: loading the core library")) << text.toStdString();
  EXPECT_TRUE(text.contains("core: loading failed (cannot load the core library")) << text.toStdString();
  EXPECT_TRUE(text.contains(empty.path() + "/liborlind_ffi.so: not found")) << text.toStdString();
  EXPECT_FALSE(text.contains("core: loaded"));
  qunsetenv("ORLIND_CORE_DIR");
}

}  // namespace
}  // namespace orlind::app::bridge
