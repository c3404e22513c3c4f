/*
 * Brings the core up once per process and runs the startup checks and reads around it.
 * `ensureCore` keeps its pending result in a global, so later callers join the same load, and sets
 * a time limit against the initialiser's answer. `selfTestValue` waits for that load and then
 * sends a probe through the core, while the login hint needs only the keychain. The globals carry
 * no lock, so these functions have to be called from one thread.
 */
#include "bridge/core_loader.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTimer>
#include <array>

#include "bridge/runtime/call.h"
#include "shell/startup_log.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app::bridge {
namespace {

// Hints already stored are found under this key; with another name they would be left behind and
// new ones written.
const QString kLoginHintKey = QStringLiteral("login_install_hint");

std::optional<Pending<Unit, CoreLoadError>> g_load;
std::chrono::milliseconds g_limit = std::chrono::seconds(20);
std::optional<Pending<QString, CoreTextError>> g_selfTest;

// A version that cannot be read becomes part of the text, so it does not turn a good load into a
// failed one.
QString coreVersionText() {
  auto version = core::coreVersion();
  return version ? *version : QStringLiteral("(version unknown: %1)").arg(errorText(version.error()));
}

// Whole seconds are shown as such: 20000 ms gives "20 s", while 1500 ms stays "1500 ms".
QString limitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return QStringLiteral("%1 s").arg(limit.count() / 1000);
  return QStringLiteral("%1 ms").arg(limit.count());
}

// Only the message of a load error survives; its kind has no place in the target type. The last
// line throws if the error is an alternative not tested above it.
CallError<CoreTextError> asTextError(const CallError<CoreLoadError>& error) {
  if (const auto* load = std::get_if<CoreLoadError>(&error)) return CoreTextError{load->message};
  if (const auto* panic = std::get_if<CorePanic>(&error)) return *panic;
  if (const auto* refused = std::get_if<CoreStateError>(&error)) return *refused;
  return std::get<CoreFailure>(error);
}

}  // namespace

// Takes effect only before the first `ensureCore` that has an application object, because the
// limit is copied when the load starts.
void setCoreLoadLimit(std::chrono::milliseconds limit) {
  g_limit = limit;
}

Pending<Unit, CoreLoadError> ensureCore() {
  // A failure is kept as well: once a load has begun, later calls get its outcome and do not try
  // again.
  if (g_load) return *g_load;
  auto* app = QCoreApplication::instance();
  if (app == nullptr) {
    // Too early to load at all; a later call, with the application object, still may.
    return Pending<Unit, CoreLoadError>::ready(std::unexpected(
        CallError<CoreLoadError>(CoreLoadError{QStringLiteral("no application object")})));
  }
  Pending<Unit, CoreLoadError> load;
  g_load = load;  // filled before anything can complete, so callers share one load
  startupLog(QStringLiteral("core: loading the core library"));
  auto init = CoreLib::instance().init();
  const auto limit = g_limit;
  // Started after `init` has returned, so it bounds the wait for the initialiser's answer and not
  // the time spent finding and opening the library. The timer and the answer race; the first
  // completes `load` and the other sees it done.
  QTimer::singleShot(limit, app, [load, limit] {
    if (load.isDone()) return;
    const QString why =
        QStringLiteral("the core library did not finish loading within %1").arg(limitText(limit));
    startupLog(QStringLiteral("core: loading failed (%1)").arg(why));
    load.complete(std::unexpected(CallError<CoreLoadError>(CoreLoadError{why})));
  });
  init.then(app, [load](const Pending<Unit, CoreLoadError>::Result& r) {
    if (load.isDone()) return;  // timed out: the failure stands
    if (!r) {
      startupLog(QStringLiteral("core: loading failed (%1)").arg(errorText(r.error())));
      load.complete(std::unexpected(r.error()));
      return;
    }
    startupLog(QStringLiteral("core: loaded, version ") + coreVersionText());
    load.complete(Unit{});
  });
  return load;
}

QString selfTestProbe() {
  return QStringLiteral("Привет из Orlind");
}

// One result is carried through two asynchronous stages, and each failing branch completes it and
// returns, so it is completed once.
Pending<QString, CoreTextError> runSelfTest() {
  Pending<QString, CoreTextError> out;
  auto* app = QCoreApplication::instance();
  ensureCore().then(app, [out, app](const Pending<Unit, CoreLoadError>::Result& loaded) {
    if (!loaded) {
      out.complete(std::unexpected(asTextError(loaded.error())));
      return;
    }
    // The generated call sends the probe text itself.
    core::cryptoSelfTest().then(app, [out](const CallResult<QString, CoreTextError>& answer) {
      if (!answer) {
        out.complete(std::unexpected(answer.error()));
        return;
      }
      // The probe is Russian on purpose (it crosses the boundary as UTF-8); the log speaks the
      // log's language and quotes the answer only when it is wrong.
      if (*answer == selfTestProbe()) {
        startupLog(QStringLiteral("self-test passed: the probe text came back unchanged"));
        // Success yields the core's version rather than the probe, which gives the caller
        // something to show.
        out.complete(coreVersionText());
      } else {
        startupLog(QStringLiteral("self-test failed: the core returned \"%1\"").arg(*answer));
        out.complete(std::unexpected(CallError<CoreTextError>(
            CoreTextError{QStringLiteral("unexpected result \"%1\"").arg(*answer)})));
      }
    });
  });
  return out;
}

Pending<QString, CoreTextError> selfTestValue() {
  // Run at most once per process; a failed result is repeated, not retried.
  if (!g_selfTest) g_selfTest = runSelfTest();
  return *g_selfTest;
}

std::optional<QMap<QString, QString>> readEnvSnapshot() {
  const QString os = QSysInfo::prettyProductName();
  // An unknown system gives no snapshot at all rather than a map with an empty value.
  if (os.isEmpty()) return std::nullopt;
  return QMap<QString, QString>{{QStringLiteral("o"), os}};
}

// ---- login hint ----

LoginHintReader::LoginHintReader(Keychain& keychain, std::chrono::milliseconds bound)
    : _keychain(keychain), _bound(bound), _context(std::make_unique<QObject>()) {}

Pending<QString, NoError> LoginHintReader::read() {
  if (_result) return *_result;
  // Set before any step starts, so a second `read` during the keychain call shares this result and
  // starts no second access.
  _result.emplace();
  // Being set is enough, even to an empty value. The keychain is not touched and the hint is
  // empty.
  if (qEnvironmentVariableIsSet(kTestModeVariable)) {
    finish({});
    return *_result;
  }
  startStep();
  // The context object belongs to the reader, so destroying the reader also ends its callbacks.
  _keychain.read(kLoginHintKey, _context.get(), [this](const KeychainResult& r) {
    if (_result->isDone()) return;
    // A failed read ends with an empty hint and writes nothing, since a stored hint may exist that
    // could not be reached. Only a successful read of an empty value leads to a new one.
    if (!r.ok) {
      finish({});
    } else if (!r.value.isEmpty()) {
      finish(r.value);
    } else {
      writeNewHint();
    }
  });
  return *_result;
}

// Each keychain step gets its own bound; a late answer of an earlier step is ignored.
void LoginHintReader::startStep() {
  // The read is step 1 and the write step 2. If the read's timer fires during the write it finds 2
  // instead of 1 and does nothing; `finish` then moves on to 3, which silences the write's timer.
  const int step = ++_step;
  QTimer::singleShot(_bound, _context.get(), [this, step] {
    if (_step == step) finish({});
  });
}

void LoginHintReader::writeNewHint() {
  // Eight 32-bit words are 32 bytes, so the hint is 64 hexadecimal digits, drawn from the
  // operating system's generator.
  std::array<quint32, 8> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
  const QString hint = QString::fromLatin1(bytes.toHex());
  startStep();
  _keychain.write(kLoginHintKey, hint, _context.get(), [this, hint](const KeychainResult& r) {
    if (_result->isDone()) return;
    // A hint that could not be stored is not returned, because the next start would not find it
    // and would produce a different one.
    finish(r.ok ? hint : QString());
  });
}

void LoginHintReader::finish(const QString& hint) {
  ++_step;  // no pending bound fires after this
  _result->complete(hint);
}

Pending<QString, NoError> readLoginHint() {
  // Kept for the life of the process; never destroyed, as the result is memoised.
  static Keychain* keychain = systemKeychain().release();
  static auto* reader = new LoginHintReader(*keychain);
  return reader->read();
}

}  // namespace orlind::app::bridge
