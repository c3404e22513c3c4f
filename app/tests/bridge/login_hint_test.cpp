/*
 * Runs LoginHintReader against an in-memory keychain and checks which hint comes out for each way
 * a read or write can end. The items and modes are set before the reader is asked, and the
 * counters and contents are compared afterwards. A hint is the stored text, a new string of 64
 * lowercase hex digits, or an empty string when the keychain fails or test mode is on.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "bridge/core_loader.h"
#include "bridge_test_support.h"

namespace orlind::app::bridge {
namespace {

using Mode = MemoryKeychain::Mode;
using namespace std::chrono_literals;

const QString kKey = QStringLiteral("login_install_hint");

// A missing result or one without a value becomes "<failed>", so it cannot pass for the empty hint
// that the error rows expect.
QString readHint(LoginHintReader& reader) {
  auto hint = reader.read();
  EXPECT_TRUE(hint.wait(5000));
  return hint.result() && hint.result()->has_value() ? **hint.result() : QStringLiteral("<failed>");
}

bool isNewHint(const QString& s) {
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
  return hex.match(s).hasMatch();
}

TEST(LoginHint, KeychainOutcomes) {
  struct Case {
    const char* name;
    std::optional<QString> stored;
    Mode read, write;
    enum { kept, fresh, empty } expect;
    bool writtenBack;
  };
  const Case cases[] = {
      {"a stored hint is used", QStringLiteral("stored-hint"), Mode::answer, Mode::answer,
       Case::kept, false},
      {"no item: a new one is written", std::nullopt, Mode::answer, Mode::answer, Case::fresh,
       true},
      {"an empty item is replaced", QString(), Mode::answer, Mode::answer, Case::fresh, true},
      {"a read error gives no hint", std::nullopt, Mode::fail, Mode::answer, Case::empty, false},
      {"a read without answer gives no hint", std::nullopt, Mode::silent, Mode::answer, Case::empty,
       false},
      {"a write error gives no hint", std::nullopt, Mode::answer, Mode::fail, Case::empty, false},
      {"a write without answer gives no hint", std::nullopt, Mode::answer, Mode::silent,
       Case::empty, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryKeychain keychain;
    // nullopt leaves no item at all, while an engaged but empty QString inserts an empty one; the
    // two rows test different paths to a new hint.
    if (c.stored) keychain.items.insert(kKey, *c.stored);
    keychain.readMode = c.read;
    keychain.writeMode = c.write;
    LoginHintReader reader(keychain, 50ms);
    const QString hint = readHint(reader);
    switch (c.expect) {
      case Case::kept:
        EXPECT_EQ(hint, *c.stored);
        break;
      case Case::fresh:
        EXPECT_TRUE(isNewHint(hint)) << hint.toStdString();
        break;
      case Case::empty:
        EXPECT_EQ(hint, QString());
        break;
    }
    if (c.writtenBack) {
      EXPECT_EQ(keychain.items.value(kKey), hint);
    }
    // The first result stays, with no second trip to the keychain.
    const int reads = keychain.reads;
    EXPECT_EQ(readHint(reader), hint);
    EXPECT_EQ(keychain.reads, reads);
  }
}

TEST(LoginHint, TwoProfilesOnOneComputerShareTheHint) {
  MemoryKeychain keychain;
  // Separate readers share nothing but the keychain, so the second can return the same hint only
  // by reading what the first wrote.
  LoginHintReader first(keychain, 50ms), second(keychain, 50ms);
  const QString hint = readHint(first);
  EXPECT_TRUE(isNewHint(hint));
  EXPECT_EQ(readHint(second), hint);
  EXPECT_EQ(keychain.writes, 1);
}

TEST(LoginHint, TestModeLeavesTheKeychainAlone) {
  qputenv(kTestModeVariable, "1");
  MemoryKeychain keychain;
  keychain.items.insert(kKey, QStringLiteral("stored-hint"));
  LoginHintReader reader(keychain, 50ms);
  EXPECT_EQ(readHint(reader), QString());
  // The variable is process-wide and would change later tests. The check above is an EXPECT, not
  // an ASSERT, so a failure there still reaches this line.
  qunsetenv(kTestModeVariable);
  EXPECT_EQ(keychain.reads + keychain.writes, 0);
}

}  // namespace
}  // namespace orlind::app::bridge
