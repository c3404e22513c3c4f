#pragma once

// The copy of the chat history to a newly linked device, as the screens see it: the core's
// one transfer job of the account (on the phone that sends and on the computer that
// receives), read once and then followed through the core's status stream. The demo has
// no transfer. Everything here runs on the user-interface thread.

#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "shell/state/provider.h"
#include "data/messaging/session_ports.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

class L10nQml;

enum class HistoryDirection { send, receive };
enum class HistoryStage { uploading, waiting, downloading, importing, done, failed };

struct HistoryTransfer {
  HistoryDirection direction = HistoryDirection::send;
  HistoryStage stage = HistoryStage::uploading;
  // As the core reports it; `fraction` and `percent` bound it for the screens.
  double progress = 0;
  quint32 chats = 0;
  quint32 messages = 0;
  // The core's reason of a failure ("expired", "timeout", "damaged" or another text).
  std::optional<QString> error;

  bool operator==(const HistoryTransfer&) const = default;
  double fraction() const;
  int percent() const;
  bool finished() const { return stage == HistoryStage::done || stage == HistoryStage::failed; }
  // "HistoryTransfer(send, uploading, 42%, 3/120, none)", for logs and test output.
  QString toString() const;
};

// The line shown for a transfer, and the reason part of a failure's line.
QString historyText(const L10nQml& l10n, const HistoryTransfer& t);
QString historyReason(const L10nQml& l10n, const std::optional<QString>& error);

class HistoryTransferApi : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(std::expected<void, QString>)>;
  using StatusDone = std::function<void(std::expected<std::optional<HistoryTransfer>, QString>)>;
  using QObject::QObject;
  virtual void status(StatusDone done) = 0;
  // The finished or failed transfer is forgotten.
  virtual void dismiss(Done done) = 0;
  // Stops the stream of changes.
  virtual void dispose() = 0;

 signals:
  // One per status the core posts.
  void changed(const orlind::app::HistoryTransfer& transfer);
};

// The demo's: never a transfer.
class FakeHistoryTransferApi final : public HistoryTransferApi {
  Q_OBJECT
 public:
  using HistoryTransferApi::HistoryTransferApi;
  void status(StatusDone done) override;
  void dismiss(Done done) override;
  void dispose() override {}
  int dismissals() const { return _dismissals; }

 private:
  std::optional<HistoryTransfer> _current;
  int _dismissals = 0;
};

// The core messenger's, over the repository's opening of it.
class CoreHistoryTransferApi final : public HistoryTransferApi {
  Q_OBJECT
 public:
  explicit CoreHistoryTransferApi(MessengerOpening ready, QObject* parent = nullptr);
  ~CoreHistoryTransferApi() override;
  void status(StatusDone done) override;
  void dismiss(Done done) override;
  void dispose() override;

 private:
  MessengerOpening _ready;
  std::shared_ptr<bridge::EventStream<bridge::HistoryTransferStatus>> _events;
  bool _disposed = false;
};

// The api of the present repository, built anew with it.
class HistoryTransferApiHolder : public QObject {
  Q_OBJECT
 public:
  using Factory = std::function<std::unique_ptr<HistoryTransferApi>()>;
  explicit HistoryTransferApiHolder(Factory factory, QObject* parent = nullptr);
  ~HistoryTransferApiHolder() override;
  HistoryTransferApi& api() const { return *_api; }
  void rebuild();

 signals:
  void apiChanged();

 private:
  Factory _factory;
  std::unique_ptr<HistoryTransferApi> _api;
};
extern const Provider<HistoryTransferApiHolder> historyTransferApiProvider;

// The transfer now: every change of the stream, and the status read at the start and after
// each invalidation. None while there is none, before the first answer and after a failed
// read.
class HistoryTransferState : public QObject {
  Q_OBJECT
 public:
  explicit HistoryTransferState(HistoryTransferApiHolder& apis, QObject* parent = nullptr);
  const std::optional<HistoryTransfer>& current() const { return _current; }
  // Reads the status afresh (a link with the history began, a transfer was dismissed).
  void invalidate();
  // Forgets a finished or failed transfer in the core, then reads the status again; a
  // failure reaches `done` and leaves the transfer shown.
  void dismiss(HistoryTransferApi::Done done);

 signals:
  void currentChanged();

 private:
  void follow();
  void set(std::optional<HistoryTransfer> t);
  HistoryTransferApiHolder& _apis;
  std::optional<HistoryTransfer> _current;
  // Bumped with each new api and each read: an older read's answer is dropped.
  int _reads = 0;
};
extern const Provider<HistoryTransferState> historyTransferProvider;

}  // namespace orlind::app

Q_DECLARE_METATYPE(orlind::app::HistoryTransfer)
