#pragma once

// The platform's secure storage, one item at a time. Every operation answers
// later, on the UI thread, through `done`, and only while `context` lives.
// A missing item reads as success with an empty value, and removing a missing
// item succeeds. There is no plaintext fallback: without a keychain that
// answers, every operation fails.

#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace orlind::app {

// Why an operation failed, as far as the person can act on it.
enum class KeychainFault {
  none,
  missing,  // no secret service answers (none running, or no session bus)
  locked,   // it answers, but the keyring is locked or access was refused
  // The platform lets nobody in while the device is locked (its status -25308); the same
  // read succeeds once the person unlocks it, so it is worth asking again.
  deviceLocked,
  other,
};

struct KeychainResult {
  bool ok = false;
  QString value;  // the item read; empty when there is none
  QString error;  // why it failed; never holds the item
  KeychainFault fault = KeychainFault::none;
};

class Keychain {
 public:
  using Done = std::function<void(const KeychainResult&)>;
  virtual ~Keychain() = default;
  virtual void read(const QString& key, QObject* context, Done done) = 0;
  virtual void write(const QString& key, const QString& value, QObject* context, Done done) = 0;
  virtual void remove(const QString& key, QObject* context, Done done) = 0;
};

// The fault of a failed job, from the keychain library's error code and its text.
KeychainFault keychainFaultOf(int libraryError, const QString& text);

// The desktop's secret service, items under the service name "orlind". Its jobs run on a
// thread of their own ("orlind-keychain"), one after another in the order they were asked
// for, so an answer never waits for the UI thread to be free; `done` still runs on the
// caller's (UI) thread.
std::unique_ptr<Keychain> systemKeychain();
// Tests: runs on the keychain's thread as each job's result is known, before it is passed on.
void setSystemKeychainAnswerHookForTests(std::function<void()> hook);

// Items in memory, for tests: failures and silence can be switched on.
class MemoryKeychain final : public Keychain {
 public:
  enum class Mode { answer, fail, silent };

  void read(const QString& key, QObject* context, Done done) override;
  void write(const QString& key, const QString& value, QObject* context, Done done) override;
  void remove(const QString& key, QObject* context, Done done) override;

  QMap<QString, QString> items;
  Mode readMode = Mode::answer;
  Mode writeMode = Mode::answer;
  int reads = 0;
  int writes = 0;
  int removes = 0;  // removal follows writeMode

 private:
  static KeychainResult lockedResult();
  void answer(QObject* context, Done done, KeychainResult result);
};

}  // namespace orlind::app
