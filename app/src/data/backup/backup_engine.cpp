/*
 * Turns the core's backup calls into the app's backup interfaces and hands them out through
 * providers. An engine call waits for the messenger's opening, runs on that messenger, and its
 * answer is converted to an app type or an error text before it reaches `done`. Key checks and new
 * keys need no messenger and answer at once; giving a key to another device works with or without
 * one. The session's changes make the restore engine and the giver be built again, so an engine
 * belongs to one opening and its pending answers end with it.
 */
#include "data/backup/backup_engine.h"

#include "data/backup/backup_core_errors.h"

#include <QPointer>
#include <limits>

#include "bridge/core_loader.h"
#include "bridge/runtime/result.h"
#include "shell/startup_log.h"
#include "data/messaging/session_ports.h"
#include "data/account/server_urls.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

namespace gen = orlind::app::bridge;

// An empty id means that no such snapshot is known and never counts as another one. With `keyId`
// "ab", a server id "cd" gives true, while "ab" or an empty id gives false unless the orphan id
// differs. The ids are compared as text, so all of them must come from `backupHex`.
bool BackupKeyInfo::otherSnapshot() const {
  return (!serverKeyId.isEmpty() && serverKeyId != keyId) ||
         (!orphanKeyId.isEmpty() && orphanKeyId != keyId);
}

// The end is exclusive: at the very moment of `orphanUntil` the orphan no longer counts. Without a
// known end the answer is false, even when an orphan id is there.
bool BackupKeyInfo::orphanAt(const QDateTime& t) const {
  return !orphanKeyId.isEmpty() && orphanKeyId != keyId && orphanUntil && *orphanUntil > t;
}

// Two lower-case digits a byte, so the bytes 0x0A 0xFF become "0aff". Empty bytes give an empty
// string, which the `isEmpty` tests above read as no id.
QString backupHex(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toHex());
}

namespace {

// Caps instead of wrapping: 2^63 becomes 2^63 - 1, where a plain cast would give a negative count.
qint64 signedCount(std::uint64_t v) {
  constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
  return static_cast<qint64>(v > top ? top : v);
}

// The core writes "no time" as 0; passed on unchanged it would show as a date in 1970.
std::optional<QDateTime> timeOf(std::int64_t ms) {
  if (ms == 0) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(ms);
}

BackupView viewOf(const gen::BackupStatus& s) {
  // The interface's `due` counts a change at once, its `dueNow` once the change settled.
  return BackupView{.lastUploadAt = timeOf(s.lastUploadMs),
                    .generation = signedCount(s.generation),
                    .sizeBytes = signedCount(s.size),
                    .dirty = s.dirtySinceMs != 0,
                    .error = s.lastError,
                    .uploadable = s.due,
                    .due = s.dueNow};
}

// The holder count is capped at 2^30 before the cast, so it fits an `int`: 3,000,000,000 becomes
// 1,073,741,824 rather than a negative number. Ids the core leaves empty stay empty strings.
BackupKeyInfo keyInfoOf(const gen::BackupKeyState& s) {
  // By meaning: the core's `safe` is "kept outside this device", `uploaded` is "the
  // newest snapshot is on this key".
  return BackupKeyInfo{
      .keyId = backupHex(s.keyId),
      .holders = static_cast<int>(std::min<std::uint32_t>(s.holderCount, 1u << 30)),
      .snapshotOnKey = s.uploaded,
      .keyKept = s.safe,
      .escrowDeleted = s.escrowDeleted,
      .orphanKeyId = backupHex(s.orphanKeyId),
      .orphanUntil = timeOf(s.orphanUntilMs),
      .serverKeyId = backupHex(s.currentKeyId)};
}

}  // namespace

// An error that is not the core's own, such as one from the bridge, makes `get_if` give null; the
// test of `core` must therefore come before its kind is read, and the result is `failed`.
BackupRestoreError backupRestoreErrorOf(const gen::CallError<gen::MessengerError>& error) {
  const auto* core = std::get_if<gen::MessengerError>(&error);
  const bool damaged = core && core->kind == gen::MessengerErrorKind::backupDamaged;
  return {damaged ? BackupRestoreError::Kind::damaged : BackupRestoreError::Kind::failed,
          gen::errorText(error)};
}

namespace {

using Messenger = std::shared_ptr<gen::Messenger>;

// A sync call of the core, its failure (also the core not loaded yet, which the key
// functions may meet) as the error text.
template <class Call>
auto syncAnswer(Call call) -> BackupResult<typename decltype(call())::value_type> {
  // The answer cannot be returned as it is, because its error type is the bridge's and not a text;
  // value and error are therefore repacked separately.
  auto r = call();
  if (!r) return std::unexpected(gen::errorText(r.error()));
  return std::move(*r);
}

// Everything here but `restoreProgress` is asynchronous and goes through `withMessenger`, so a
// call may be made before the opening has completed.
class CoreBackupEngine final : public BackupEngine {
 public:
  explicit CoreBackupEngine(MessengerOpening opening) : _opening(std::move(opening)) {}

  void status(BackupReply<BackupView> done) override {
    run<BackupView>(
        std::move(done), [](const Messenger& m) { return gen::backup::backupStatus(*m); }, viewOf);
  }
  // The key is captured by value: the call may run only after the opening completes, when the
  // caller's reference may be gone.
  void upload(const QByteArray& key, BackupReply<BackupView> done) override {
    run<BackupView>(
        std::move(done), [key](const Messenger& m) { return gen::backup::backupUpload(*m, key); },
        viewOf);
  }
  // Does not use `run`, which would flatten the error to text: the caller needs the kind to tell a
  // damaged backup from other failures. A messenger that never opened is always `failed`, since no
  // archive was looked at.
  void restore(const QByteArray& key, BackupRestoreReply done) override {
    withMessenger(
        [this, key, done](const Messenger& m) {
          gen::backup::backupRestore(*m, key).then(&_context, [done](const auto& r) {
            if (!r) return done(std::unexpected(backupRestoreErrorOf(r.error())));
            done(*r);
          });
        },
        [done](const QString& e) { done(std::unexpected(BackupRestoreError{BackupRestoreError::Kind::failed, e})); });
  }
  BackupResult<double> restoreProgress() const override {
    // Until a call has been given the messenger there is nothing to ask, and that reads as 0.0,
    // not as an error. A restore stores the messenger before it starts, so its progress can be
    // read from then on.
    if (!_messenger) return 0.0;
    const auto p = syncAnswer([this] { return gen::backup::backupRestoreProgress(*_messenger); });
    if (!p) return p;
    // Callers can rely on 0 to 1: an answer of 1.2 becomes 1.0.
    return std::clamp(*p, 0.0, 1.0);
  }
  void keyState(bool remote, BackupReply<BackupKeyInfo> done) override {
    run<BackupKeyInfo>(
        std::move(done),
        [remote](const Messenger& m) {
          // Both calls answer with the same state record, so one conversion serves them.
          return remote ? gen::backup_e2e::backupRemoteState(*m)
                        : gen::backup_e2e::backupKeyState(*m);
        },
        keyInfoOf);
  }
  // No key is a successful answer holding none; only a failed call gives an error.
  void escrowedKey(BackupReply<std::optional<QByteArray>> done) override {
    run<std::optional<QByteArray>>(
        std::move(done), [](const Messenger& m) { return gen::backup::backupEscrowedKey(*m); });
  }
  void escrowKeyId(BackupReply<std::optional<QString>> done) override {
    run<std::optional<QString>>(
        std::move(done), [](const Messenger& m) { return gen::backup_e2e::backupEscrowKeyId(*m); },
        [](const std::optional<QByteArray>& id) {
          // None must stay none: an empty string would be an id that is present but blank.
          return id ? std::optional(backupHex(*id)) : std::nullopt;
        });
  }
  void escrowDelete(BackupReply<void> done) override {
    runVoid(std::move(done),
            [](const Messenger& m) { return gen::backup_e2e::backupEscrowDelete(*m); });
  }
  void shareKey(const QByteArray& key, BackupReply<void> done) override {
    runVoid(std::move(done),
            [key](const Messenger& m) { return gen::backup_e2e::backupShareKey(*m, key); });
  }
  void heldKeys(BackupReply<QList<QByteArray>> done) override {
    run<QList<QByteArray>>(std::move(done),
                           [](const Messenger& m) { return gen::backup_e2e::backupHeldKeys(*m); });
  }
  void importCheck(BackupReply<bool> done) override {
    run<bool>(std::move(done),
              [](const Messenger& m) { return gen::history::historyImportCheck(*m); });
  }
  void rotate(const QByteArray& key, BackupReply<QByteArray> done) override {
    run<QByteArray>(std::move(done),
                    [key](const Messenger& m) { return gen::backup_e2e::backupRotate(*m, key); });
  }
  void reset(BackupReply<void> done) override {
    runVoid(std::move(done), [](const Messenger& m) { return gen::backup::backupReset(*m); });
  }
  // Only `synced` reaches the core; the second flag has no effect here.
  void setVaultFlags(bool synced, bool, BackupReply<void> done) override {
    runVoid(std::move(done), [synced](const Messenger& m) {
      return gen::backup_e2e::backupSetVaultFlags(*m, synced);
    });
  }
  // Unlike `restore`, a failure arrives as plain text without a kind.
  void lateRestore(const QByteArray& key, BackupReply<BackupRestoreResult> done) override {
    run<BackupRestoreResult>(
        std::move(done),
        [key](const Messenger& m) { return gen::backup_e2e::backupLateRestore(*m, key); });
  }
  void handoffTake(const QString& code, BackupReply<std::optional<QByteArray>> done) override {
    run<std::optional<QByteArray>>(std::move(done), [code](const Messenger& m) {
      return gen::backup_e2e::backupHandoffTake(*m, code);
    });
  }

 private:
  // The messenger once its opening completed; kept for the synchronous progress.
  void withMessenger(std::function<void(const Messenger&)> use,
                     std::function<void(const QString&)> fail) {
    // Each call hangs its own continuation on the one opening. Capturing `this` is tied to
    // `_context`, a member, so the continuation does not run for an engine that is gone.
    _opening.then(&_context, [this, use = std::move(use),
                              fail = std::move(fail)](const MessengerOpening::Result& r) {
      if (!r) return fail(gen::errorText(r.error()));
      // An opening can succeed and still hold a null messenger; `use` dereferences its argument,
      // so this has to end in `fail`.
      if (!*r) return fail(QStringLiteral("no messenger"));
      // Stored before `use` runs, because `use` may start the restore whose progress is read from
      // this member.
      _messenger = *r;
      use(*r);
    });
  }

  // Two stages, the opening and then the call, and a failure of either reaches `done` as its text.
  // `convert` sees successful answers only, so the converters need no error path.
  template <class T, class Call, class Convert>
  void run(BackupReply<T> done, Call call, Convert convert) {
    withMessenger(
        [this, done, call, convert](const Messenger& m) {
          call(m).then(&_context, [done, convert](const auto& r) {
            if (!r) return done(std::unexpected(gen::errorText(r.error())));
            done(convert(*r));
          });
        },
        [done](const QString& e) { done(std::unexpected(e)); });
  }
  // For answers that already have the app's type, or one it can be built from.
  template <class T, class Call>
  void run(BackupReply<T> done, Call call) {
    run<T>(std::move(done), std::move(call), [](const auto& v) { return T(v); });
  }
  // A void result has no value for `run` to convert, so it runs as a `bool` that is true on every
  // success; the value is then dropped and only the error is kept.
  template <class Call>
  void runVoid(BackupReply<void> done, Call call) {
    run<bool>(
        [done](BackupResult<bool> r) {
          done(r ? BackupResult<void>() : std::unexpected(r.error()));
        },
        std::move(call), [](const auto&) { return true; });
  }

  MessengerOpening _opening;
  Messenger _messenger;
  // Declared last, so it is destroyed first, before the messenger and the opening.
  QObject _context;  // answers for an engine that has gone are dropped with it
};

// Synchronous and without a messenger, so it can be asked before any session has opened. The
// lambdas may capture by reference because `syncAnswer` calls them before it returns.
class CoreBackupCodec final : public BackupCodec {
 public:
  BackupResult<bool> keyMatches(const QByteArray& key, const QString& userId) const override {
    return syncAnswer([&] { return gen::backup::backupKeyMatches(key, userId); });
  }
  BackupResult<QByteArray> newKey(const QString& userId) const override {
    return syncAnswer([&] { return gen::backup::backupNewKey(userId); });
  }
};

class CoreGiveSession final : public BackupGiveSession {
 public:
  // The text never changes: read once, so nothing on the UI thread waits for a step.
  CoreGiveSession(std::shared_ptr<gen::BackupHandoff> handle, QString qr)
      : _handle(std::move(handle)), _qr(std::move(qr)) {}
  QString qrText() const override { return _qr; }
  // The core's answer is passed on unchanged; one that comes after this session is destroyed is
  // dropped.
  void step(BackupReply<bool> done) override {
    _handle->step().then(&_context, [done](const auto& r) {
      if (!r) return done(std::unexpected(gen::errorText(r.error())));
      done(*r);
    });
  }
  // The caller gets no reply; a failure only shows in the start-up log.
  void cancel() override {
    // The answer outlives this session: the handle stays alive with the call.
    _handle->cancel().then(&_context, [](const auto& r) {
      if (!r) startupLog(QStringLiteral("backup: give: cancel: ") + gen::errorText(r.error()));
    });
  }

 private:
  std::shared_ptr<gen::BackupHandoff> _handle;
  QString _qr;
  QObject _context;
};

class CoreBackupGiver final : public BackupGiver {
 public:
  CoreBackupGiver(QString serverUrl, std::optional<MessengerOpening> opening)
      : _serverUrl(std::move(serverUrl)), _opening(std::move(opening)) {}

  // With `own` and an opening, the hand-off waits for the messenger and goes through it. If that
  // yields none, `open` falls back to the server address, so a failed opening is not itself an
  // error here. With `own` false the messenger is left out even when there is one.
  void start(const QByteArray& key, bool own,
             BackupReply<std::shared_ptr<BackupGiveSession>> done) override {
    if (own && _opening) {
      _opening->then(&_context, [this, key, done](const MessengerOpening::Result& r) {
        // A failed opening counts as no messenger.
        open(key, r && *r ? *r : Messenger(), done);
      });
      return;
    }
    // Without a messenger (the registration screen) the core may not be loaded yet.
    gen::ensureCore().then(&_context, [this, key, done](const auto& loaded) {
      if (!loaded) return done(std::unexpected(gen::errorText(loaded.error())));
      open(key, {}, done);
    });
  }

 private:
  // A null `m` selects the start by server address; both calls yield the same kind of handle, so
  // the rest is shared.
  void open(const QByteArray& key, const Messenger& m,
            BackupReply<std::shared_ptr<BackupGiveSession>> done) {
    auto pending = m ? gen::backup_e2e::backupHandoffGive(*m, key)
                     : gen::backup_e2e::backupHandoffStart(_serverUrl, key);
    pending.then(&_context, [done](const auto& r) {
      if (!r) return done(std::unexpected(gen::errorText(r.error())));
      // A hand-off whose text cannot be read cannot be shown: it fails as a start does.
      const auto qr = syncAnswer([&] { return (*r)->qrText(); });
      // Read before the session is made, which then keeps the text as a fixed copy.
      if (!qr) return done(std::unexpected(qr.error()));
      done(std::shared_ptr<BackupGiveSession>(std::make_shared<CoreGiveSession>(*r, *qr)));
    });
  }
  QString _serverUrl;
  std::optional<MessengerOpening> _opening;
  QObject _context;
};


}  // namespace

// The factory keeps a reference to the session, so the session must outlive the holder. It runs at
// once and again on every change of the session, and each run with an opening makes a fresh
// engine.
std::unique_ptr<BackupEngineHolder> coreBackupEngine(ProviderScope& s) {
  MessagingSession& session = s.read(messagingSessionProvider);
  auto holder = std::make_unique<BackupEngineHolder>([&session]() -> std::shared_ptr<BackupEngine> {
    const auto opening = session.messengerOpening();
    // No opening means no engine: the holder then gives null, which its users must test for.
    if (!opening) return nullptr;
    return std::make_shared<CoreBackupEngine>(*opening);
  });
  // The holder is the connection's context, so the connection ends with it and the raw pointer is
  // never used afterwards.
  QObject::connect(&session, &MessagingSession::changed, holder.get(),
                   [h = holder.get()] { h->rebuild(); });
  return holder;
}

// The first engine is made here without a signal, so a listener has to read the current one when
// it connects. A null factory is allowed and leaves the engine null for good.
BackupEngineHolder::BackupEngineHolder(Factory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _engine(_factory ? _factory() : nullptr) {}

// The engine is replaced before the signal, so listeners already read the new one. The signal
// comes even when the engine was null and stays null. Whoever still shares the old engine keeps it
// alive.
void BackupEngineHolder::rebuild() {
  _engine = _factory ? _factory() : nullptr;
  emit engineChanged();
}

// The factory is called without a test, so unlike the engine's it must not be empty.
BackupGiverHolder::BackupGiverHolder(Factory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _giver(_factory()) {}

// The account's phones make its backups; this desktop makes none, and so no root key of its
// own whose backups would expire theirs. Restoring, the keys it keeps and the hand-off go
// through the restore engine.
const Provider<BackupEngineHolder> backupEngineProvider{
    "backupEngineProvider",
    [](ProviderScope&) { return std::make_unique<BackupEngineHolder>(nullptr); }};

const Provider<BackupEngineHolder> backupRestoreEngineProvider{"backupRestoreEngineProvider",
                                                               coreBackupEngine};

// Depends on neither session nor address, so nothing here ever rebuilds it.
const Provider<BackupCodecHolder> backupCodecProvider{
    "backupCodecProvider", [](ProviderScope&) {
      return std::make_unique<BackupCodecHolder>(std::make_unique<CoreBackupCodec>());
    }};

// A giver takes the address and the opening as they are when it is made, so a change of either one
// has to rebuild it; otherwise a hand-off would start at the former address or on the former
// opening.
const Provider<BackupGiverHolder> backupGiverProvider{
    "backupGiverProvider", [](ProviderScope& s) {
      MessagingSession& session = s.read(messagingSessionProvider);
      ServerUrlNotifier& url = s.read(serverUrlProvider);
      auto holder =
          std::make_unique<BackupGiverHolder>([&session, &url]() -> std::unique_ptr<BackupGiver> {
            return std::make_unique<CoreBackupGiver>(url.url(), session.messengerOpening());
          });
      QObject::connect(&session, &MessagingSession::changed, holder.get(),
                       [h = holder.get()] { h->rebuild(); });
      QObject::connect(&url, &ServerUrlNotifier::urlChanged, holder.get(),
                       [h = holder.get()] { h->rebuild(); });
      return holder;
    }};

}  // namespace orlind::app
