/*
 * Lets a test steer backup code through a shared BackupScript: the test sets the answers there and
 * reads back the calls and keys recorded in it. The engine's asynchronous methods log a name, then
 * queue a closure that reads the script only when it runs, so changes made between call and answer
 * still count. Names in the script's holding list park their answers until release(). Engine and
 * closures share ownership of the script, so a test can go on inspecting it. The codec works apart
 * from the script and answers at once from its own fields.
 */
#pragma once

// A scripted backup engine and key codec for the app's backup tests: every answer comes
// on a later turn of the event loop, as the core's do, and every call is counted.

#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "data/backup/backup_engine.h"

namespace orlind::testing {

using app::BackupKeyInfo;
using app::BackupReply;
using app::BackupRestoreResult;
using app::BackupResult;
using app::BackupView;

struct BackupScript {
  BackupView view;
  bool statusFails = false;
  std::optional<BackupView> afterUpload;  // the upload's answer; `view` when unset
  QString uploadError;                    // non-empty: the upload call fails
  BackupRestoreResult restored{
      .restored = true, .hasProfile = false, .chats = 2, .messages = 5};
  int restoreFailures = 0;  // the next so many restores fail
  app::BackupRestoreError restoreError{app::BackupRestoreError::Kind::failed,
                                       QStringLiteral("restore failed")};  // with this
  // Calls named here answer only once released, in order.
  QStringList holding;
  std::vector<std::function<void()>> held_answers;
  // Clearing holding first lets calls made from now on be answered normally. The list is swapped
  // out before the loop, and its entries only queue their answers, so none arrives inside
  // release() and the order of the calls is kept. The entries post through the engine that took
  // the calls, which must therefore still exist.
  void release() {
    holding.clear();
    for (auto& a : std::exchange(held_answers, {})) a();
  }
  double progress = 0;
  std::optional<QString> progressError;  // set: reading the progress fails
  BackupKeyInfo local;
  BackupKeyInfo remote;
  QString keyStateError;
  std::optional<QByteArray> escrowed;
  std::optional<QString> escrowId;
  QList<QByteArray> held;
  bool heldFails = false;
  bool importAnswer = false;
  QByteArray rotated = "rotated";
  bool resetFails = false;
  std::map<QString, QByteArray> handoffs;  // code → key
  QStringList calls;
  QList<QByteArray> uploadKeys, restoreKeys;
  int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
};

class FakeBackupEngine final : public app::BackupEngine {
 public:
  explicit FakeBackupEngine(std::shared_ptr<BackupScript> s) : _s(std::move(s)) {}

  void status(BackupReply<BackupView> done) override {
    answer("status", done, [s = _s]() -> BackupResult<BackupView> {
      if (s->statusFails) return std::unexpected(QString("status failed"));
      return s->view;
    });
  }
  void upload(const QByteArray& key, BackupReply<BackupView> done) override {
    _s->uploadKeys << key;
    answer("upload", done, [s = _s]() -> BackupResult<BackupView> {
      if (!s->uploadError.isEmpty()) return std::unexpected(s->uploadError);
      // Replaces the standing view as well, so a later status() agrees with what this upload
      // answered.
      if (s->afterUpload) s->view = *s->afterUpload;
      return s->view;
    });
  }
  void restore(const QByteArray& key, app::BackupRestoreReply done) override {
    _s->restoreKeys << key;
    _s->calls << "restore";
    auto reply = [s = _s, done] {
      // Failures are used up as answers are delivered, not as calls are made: with restoreFailures
      // = 2, the third answer is the first that succeeds. lateRestore() does not consult this
      // count.
      if (s->restoreFailures > 0) {
        --s->restoreFailures;
        return done(std::unexpected(s->restoreError));
      }
      done(s->restored);
    };
    later(reply, "restore");
  }
  // Answers within the call and adds nothing to calls, so polling the progress does not disturb a
  // test's call counts.
  app::BackupResult<double> restoreProgress() const override {
    if (_s->progressError) return std::unexpected(*_s->progressError);
    return _s->progress;
  }
  void keyState(bool remote, BackupReply<BackupKeyInfo> done) override {
    // The two cases are logged under different names, which are also the names to put in holding.
    // keyStateError fails both.
    answer(remote ? "remoteState" : "keyState", done,
           [s = _s, remote]() -> BackupResult<BackupKeyInfo> {
             if (!s->keyStateError.isEmpty()) return std::unexpected(s->keyStateError);
             return remote ? s->remote : s->local;
           });
  }
  void escrowedKey(BackupReply<std::optional<QByteArray>> done) override {
    answer("escrowedKey", done,
           [s = _s]() -> BackupResult<std::optional<QByteArray>> { return s->escrowed; });
  }
  void escrowKeyId(BackupReply<std::optional<QString>> done) override {
    answer("escrowKeyId", done,
           [s = _s]() -> BackupResult<std::optional<QString>> { return s->escrowId; });
  }
  void escrowDelete(BackupReply<void> done) override {
    answer("escrowDelete", done, [s = _s]() -> BackupResult<void> {
      // The deletion shows in later answers: escrowKeyId() finds no id and the local key state
      // reports it. The escrowed key itself stays as the test set it.
      s->escrowId.reset();
      s->local.escrowDeleted = true;
      return {};
    });
  }
  void shareKey(const QByteArray&, BackupReply<void> done) override {
    answer("shareKey", done, [s = _s]() -> BackupResult<void> { return {}; });
  }
  void heldKeys(BackupReply<QList<QByteArray>> done) override {
    answer("heldKeys", done, [s = _s]() -> BackupResult<QList<QByteArray>> {
      if (s->heldFails) return std::unexpected(QString("held failed"));
      return s->held;
    });
  }
  void importCheck(BackupReply<bool> done) override {
    answer("importCheck", done, [s = _s]() -> BackupResult<bool> { return s->importAnswer; });
  }
  void rotate(const QByteArray&, BackupReply<QByteArray> done) override {
    answer("rotate", done, [s = _s]() -> BackupResult<QByteArray> { return s->rotated; });
  }
  void reset(BackupReply<void> done) override {
    answer("reset", done, [s = _s]() -> BackupResult<void> {
      if (s->resetFails) return std::unexpected(QString("no connection"));
      // A failed reset returns before this point and leaves the view as it was.
      s->view.lastUploadAt.reset();
      s->view.generation = 0;
      return {};
    });
  }
  void setVaultFlags(bool, bool, BackupReply<void> done) override {
    answer("setVaultFlags", done, [s = _s]() -> BackupResult<void> { return {}; });
  }
  void lateRestore(const QByteArray& key, BackupReply<BackupRestoreResult> done) override {
    _s->restoreKeys << key;
    answer("lateRestore", done,
           [s = _s]() -> BackupResult<BackupRestoreResult> { return s->restored; });
  }
  void handoffTake(const QString& code, BackupReply<std::optional<QByteArray>> done) override {
    answer("handoffTake", done, [s = _s, code]() -> BackupResult<std::optional<QByteArray>> {
      // This one code stands for malformed input and gives an error, while an unknown code is a
      // successful answer holding no key. A known code keeps its entry, so taking it twice gives
      // the same key twice.
      if (code == "broken") return std::unexpected(QString("not a handoff code"));
      auto it = s->handoffs.find(code);
      if (it == s->handoffs.end()) return std::optional<QByteArray>();
      return std::optional(it->second);
    });
  }

 private:
  // Runs make inside the queued step, not here, so the result reflects the script at delivery
  // time.
  template <class T, class F>
  void answer(const char* name, BackupReply<T> done, F make) {
    _s->calls << name;
    later([done, make] { done(make()); }, name);
  }
  template <class F>
  void later(F f, const QString& name) {
    // A held answer is wrapped in a closure that does the queueing, so after release() it still
    // arrives on a later turn.
    if (_s->holding.contains(name)) {
      _s->held_answers.push_back(
          [this, f] { QMetaObject::invokeMethod(&_context, f, Qt::QueuedConnection); });
      return;
    }
    QMetaObject::invokeMethod(&_context, std::move(f), Qt::QueuedConnection);
  }
  std::shared_ptr<BackupScript> _s;
  // Receiver of the queued answers. When the engine is destroyed, Qt drops those still pending.
  QObject _context;
};

// A key belongs to the account whose user id it starts with; new keys count up. Each
// operation fails while its error is set.
class FakeBackupCodec final : public app::BackupCodec {
 public:
  app::BackupResult<bool> keyMatches(const QByteArray& key, const QString& userId) const override {
    if (matchError) return std::unexpected(*matchError);
    // The colon ends the id, so a key of "u10" does not match user "u1".
    return key.startsWith(userId.toUtf8() + ":");
  }
  app::BackupResult<QByteArray> newKey(const QString& userId) const override {
    if (newKeyError) return std::unexpected(*newKeyError);
    // For user "u1" the first key is "u1:new-1", which keyMatches() accepts for that user. A call
    // that fails returns earlier and uses up no number.
    return userId.toUtf8() + ":new-" + QByteArray::number(++made);
  }
  mutable int made = 0;
  std::optional<QString> matchError;
  std::optional<QString> newKeyError;
};

}  // namespace orlind::testing
