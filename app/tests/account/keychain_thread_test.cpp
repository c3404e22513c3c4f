#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

#include <QSemaphore>
#include <QThread>
#include <memory>
#include <vector>

#include "shell/platform/keychain.h"
#include "keyring_support.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// Counts the jobs the keychain's thread finished, without the UI thread's help.
class AnswerCount {
 public:
  AnswerCount() {
    setSystemKeychainAnswerHookForTests([this] { _answered.release(); });
  }
  ~AnswerCount() { setSystemKeychainAnswerHookForTests(nullptr); }
  // Blocks the UI thread (no event handled) until `n` more jobs finished.
  bool await(int n) { return _answered.tryAcquire(n, 30000); }

 private:
  QSemaphore _answered;
};

struct Answer {
  KeychainResult result;
  QThread* thread = nullptr;
};

// The jobs run and finish while the UI thread handles nothing, in the order they were asked
// for; their answers reach `done` afterwards, on the UI thread.
TEST(KeychainThread, AnswersWhileTheUiThreadIsBusyInOrder) {
  REQUIRE_KEYRING("unlocked");
  auto keychain = systemKeychain();
  AnswerCount count;
  QObject context;
  std::vector<Answer> got;
  auto done = [&got](const KeychainResult& r) { got.push_back({r, QThread::currentThread()}); };
  keychain->read("thread_probe", &context, done);
  keychain->write("thread_probe", "first", &context, done);
  keychain->read("thread_probe", &context, done);
  keychain->write("thread_probe", "second", &context, done);
  keychain->read("thread_probe", &context, done);
  keychain->remove("thread_probe", &context, done);
  keychain->read("thread_probe", &context, done);
  ASSERT_TRUE(count.await(7)) << "the keychain's thread did not finish the jobs on its own";
  EXPECT_TRUE(got.empty()) << "an answer ran inside a blocked UI thread";

  ASSERT_TRUE(QmlHarness::waitFor([&] { return got.size() == 7; }, std::chrono::seconds(30)));
  const QStringList values{"", "", "first", "", "second", "", ""};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(got[i].result.ok) << got[i].result.error.toStdString();
    EXPECT_EQ(got[i].result.value, values[i]);
    EXPECT_EQ(got[i].thread, QThread::currentThread());
  }
}

// A context that goes after its job finished but before the UI thread took the answer gets
// none; the keychain goes on answering the others.
TEST(KeychainThread, AContextGoneBeforeItsAnswerGetsNone) {
  REQUIRE_KEYRING("unlocked");
  auto keychain = systemKeychain();
  AnswerCount count;
  int lateAnswers = 0;
  for (const char* op : {"read", "write", "remove"}) {
    auto context = std::make_unique<QObject>();
    auto late = [&lateAnswers](const KeychainResult&) { ++lateAnswers; };
    if (QByteArray(op) == "read") keychain->read("gone_probe", context.get(), late);
    if (QByteArray(op) == "write") keychain->write("gone_probe", "x", context.get(), late);
    if (QByteArray(op) == "remove") keychain->remove("gone_probe", context.get(), late);
    ASSERT_TRUE(count.await(1)) << op;
    context.reset();
  }
  QObject other;
  std::optional<KeychainResult> after;
  keychain->read("gone_probe", &other, [&after](const KeychainResult& r) { after = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return after.has_value(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(after->ok);
  EXPECT_EQ(after->value, "");
  QCoreApplication::processEvents();
  EXPECT_EQ(lateAnswers, 0);
}

// With no Secret Service the failure comes from the keychain's thread the same way.
TEST(NoSecretService, KeychainThreadReportsTheMissingService) {
  REQUIRE_KEYRING("none");
  auto keychain = systemKeychain();
  AnswerCount count;
  QObject context;
  std::optional<KeychainResult> got;
  keychain->read("thread_probe", &context, [&got](const KeychainResult& r) { got = r; });
  ASSERT_TRUE(count.await(1));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }, std::chrono::seconds(30)));
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(got->fault, KeychainFault::missing) << got->error.toStdString();
}

// What a failed job means to the person, from the library's code and text; the platform's
// locked-device status is known by its number whatever code it comes with.
TEST(KeychainFaults, TheCodeAndTheTextGiveTheFault) {
  struct Case {
    QKeychain::Error code;
    const char* text;
    KeychainFault fault;
  };
  for (const Case c : {
           Case{QKeychain::OtherError, "Interaction is not allowed with the Security Server. (-25308)",
                KeychainFault::deviceLocked},
           Case{QKeychain::AccessDenied, "errSecInteractionNotAllowed -25308", KeychainFault::deviceLocked},
           Case{QKeychain::AccessDeniedByUser, "cancelled", KeychainFault::locked},
           Case{QKeychain::OtherError, "The collection is locked", KeychainFault::locked},
           Case{QKeychain::OtherError, "org.freedesktop.secrets was not provided", KeychainFault::missing},
           Case{QKeychain::NoBackendAvailable, "", KeychainFault::missing},
           Case{QKeychain::EntryNotFound, "not found", KeychainFault::none},
           Case{QKeychain::OtherError, "status -25300", KeychainFault::other},
       }) {
    EXPECT_EQ(keychainFaultOf(c.code, QString::fromLatin1(c.text)), c.fault) << c.text;
  }
}

}  // namespace
}  // namespace orlind::app
