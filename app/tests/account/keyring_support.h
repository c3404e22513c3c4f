#pragma once

// Helpers of the account tests: the keyring mode the launcher set up, a
// bounded wait for a reply, and a search of the test's home for a secret
// written in the clear.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <optional>

#include "harness/qt_harness.h"

namespace orlind::testing {

// "unlocked", "locked", "none", or empty outside the launcher.
inline QString keyringMode() {
  return qEnvironmentVariable("ORLIND_TEST_KEYRING");
}

// Keychain tests run only inside the launcher, in the mode they are written for.
#define REQUIRE_KEYRING(mode)                                               \
  do {                                                                      \
    if (::orlind::testing::keyringMode() != QStringLiteral(mode))           \
      GTEST_SKIP() << "needs the with-keyring launcher in mode " << (mode); \
  } while (0)

// Starts an operation with a reply and waits (bounded) for the reply's value.
template <class Result, class Start>
std::optional<Result> awaitReply(Start start) {
  std::optional<Result> got;
  start([&got](Result r) { got = std::move(r); });
  QmlHarness::waitFor([&] { return got.has_value(); }, std::chrono::seconds(30));
  return got;
}

// Files under `root` that hold `needle` as plain bytes.
inline QStringList filesHolding(const QString& root, const QByteArray& needle) {
  QStringList hits;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) hits << path;
  }
  return hits;
}

}  // namespace orlind::testing
