#pragma once

// The app loads the core on first need, once per process, and a few small
// services sit beside the loader: the crypto self-test the settings screens
// show, the environment snapshot of the connection log, and the login hint
// (a per-computer install identifier the account calls pass to the core).
// Everything here runs on the UI thread.

#include <QMap>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "bridge/core_lib.h"
#include "bridge/runtime/pending.h"
#include "shell/platform/keychain.h"

namespace orlind::app::bridge {

// Completes once the core is loaded and initialised, or fails with the load's
// error or a time-out. The first call starts the load; every later call gets
// the same result, also after a failure (there is no second load). A time-out
// does not stop the initialisation already under way.
Pending<Unit, CoreLoadError> ensureCore();
// How long ensureCore waits for the initialisation (20 s); tests set a short
// limit before their first ensureCore.
void setCoreLoadLimit(std::chrono::milliseconds limit);

// The text the self-test sends through the core's crypto and expects back.
QString selfTestProbe();

// One self-test: ensureCore, then the core's crypto self-test with the probe;
// the value is the core's version text when the probe came back unchanged,
// else the error "unexpected result \"<answer>\"".
Pending<QString, CoreTextError> runSelfTest();
// The app-wide self-test value: the first call runs it, later calls share it.
Pending<QString, CoreTextError> selfTestValue();

// {"o": the operating system's version text}, or nothing when it cannot be read.
std::optional<QMap<QString, QString>> readEnvSnapshot();

// Set in tests that must not touch the person's keychain: the login hint is
// then empty.
inline constexpr char kTestModeVariable[] = "ORLIND_TEST_MODE";

// The login hint from `keychain`: the item "login_install_hint" when present
// and not empty, else 64 lower-case hex digits of fresh random bytes written
// back under that key. Any failure, or no answer within `bound` for either
// step, gives the empty text. The first result is kept for the reader's life.
class LoginHintReader {
 public:
  explicit LoginHintReader(Keychain& keychain,
                           std::chrono::milliseconds bound = std::chrono::seconds(10));
  Pending<QString, NoError> read();

 private:
  void startStep();
  void writeNewHint();
  void finish(const QString& hint);

  Keychain& _keychain;
  std::chrono::milliseconds _bound;
  std::unique_ptr<QObject> _context;
  std::optional<Pending<QString, NoError>> _result;
  int _step = 0;
};

// The process-wide login hint over the system keychain.
Pending<QString, NoError> readLoginHint();

}  // namespace orlind::app::bridge
