/*
 * Carries the account's history copy from the messenger to the line on the screen.
 * CoreHistoryTransferApi turns stream posts into `changed` signals and answers reads and
 * dismissals once the messenger is open, while the fake answers from memory.
 * HistoryTransferApiHolder swaps the api when the session changes, and HistoryTransferState then
 * subscribes to the new one and reads its status. Posts and reads both move the counter _reads, so
 * a late answer cannot overwrite newer news.
 */
#include "data/devices/history_transfer.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "bridge/runtime/result.h"
#include "shell/startup_log.h"
#include "data/messaging/session_ports.h"
#include "l10n/l10n_qml.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

namespace gen = orlind::app::bridge;

namespace {

const char* nameOf(HistoryDirection d) {
  return d == HistoryDirection::send ? "send" : "receive";
}

const char* nameOf(HistoryStage s) {
  switch (s) {
    case HistoryStage::uploading:
      return "uploading";
    case HistoryStage::waiting:
      return "waiting";
    case HistoryStage::downloading:
      return "downloading";
    case HistoryStage::importing:
      return "importing";
    case HistoryStage::done:
      return "done";
    case HistoryStage::failed:
      return "failed";
  }
  return "?";
}

HistoryTransfer transferOf(const gen::HistoryTransferStatus& s) {
  // Stages are matched by number, so both enums must keep the same order; moving an entry in one
  // would silently change its meaning. For example 4 is done, 5 is failed, and 6 also reads as
  // failed.
  const int stage = static_cast<int>(s.stage);
  return HistoryTransfer{
      .direction = s.direction == gen::HistoryDirection::send ? HistoryDirection::send
                                                              : HistoryDirection::receive,
      // A stage the core may add later reads as a failure rather than as garbage.
      .stage = stage >= 0 && stage <= static_cast<int>(HistoryStage::failed)
                   ? static_cast<HistoryStage>(stage)
                   : HistoryStage::failed,
      .progress = s.progress,
      .chats = s.chats,
      .messages = s.messages,
      .error = s.error,
  };
}

}  // namespace

// Bounds progress to 0 to 1: -0.1 gives 0 and 1.2 gives 1. The negated test matters because a
// comparison with NaN is false, which `progress <= 0` would let through.
double HistoryTransfer::fraction() const {
  // NaN bounds to nothing copied yet.
  if (!(progress > 0)) return 0;
  return std::min(progress, 1.0);
}

// Rounds down, so 0.999 shows 99 and not a full 100 while copying goes on.
int HistoryTransfer::percent() const {
  return static_cast<int>(std::floor(fraction() * 100));
}

QString HistoryTransfer::toString() const {
  // The error text is filled in last; any earlier, a "%5" inside it would be taken for a
  // placeholder by the next arg call.
  return QStringLiteral("HistoryTransfer(%1, %2, %3%, %4/%5, %6)")
      .arg(QLatin1String(nameOf(direction)), QLatin1String(nameOf(stage)))
      .arg(percent())
      .arg(chats)
      .arg(messages)
      .arg(error.value_or(QStringLiteral("none")));
}

// A missing error and an unknown text both get the general reason, so the core's raw text does not
// reach the screen.
QString historyReason(const L10nQml& l10n, const std::optional<QString>& error) {
  const QString e = error.value_or(QString());
  const char* key = e == QLatin1String("expired")   ? "historyReasonExpired"
                    : e == QLatin1String("timeout") ? "historyReasonTimeout"
                    : e == QLatin1String("damaged") ? "historyReasonDamaged"
                                                    : "historyReasonOther";
  return l10n.value(QLatin1String(key)).toString();
}

QString historyText(const L10nQml& l10n, const HistoryTransfer& t) {
  const bool send = t.direction == HistoryDirection::send;
  // The finished stages come first because their lines ignore progress; a failed transfer reads
  // the same in both directions.
  if (t.stage == HistoryStage::failed)
    return l10n.format(QStringLiteral("historyFailed"), {historyReason(l10n, t.error)});
  if (t.stage == HistoryStage::done)
    return l10n.format(send ? QStringLiteral("historySent") : QStringLiteral("historyReceived"),
                       {static_cast<qlonglong>(t.chats), static_cast<qlonglong>(t.messages)});
  // Waiting has its own line on the receiving side alone; a sender that waits keeps the sending
  // line with its percentage.
  if (!send && t.stage == HistoryStage::waiting)
    return l10n.value(QStringLiteral("historyWaiting")).toString();
  return l10n.format(send ? QStringLiteral("historySending") : QStringLiteral("historyReceiving"),
                     {t.percent()});
}

// ---- the demo's --------------------------------------------------------------------------

void FakeHistoryTransferApi::status(StatusDone done) {
  // Answers on a later turn of the event loop, and reads _current then, so a dismissal made in
  // between is seen. Nothing is answered if this object is destroyed first.
  QTimer::singleShot(0, this, [this, done] { done(_current); });
}

void FakeHistoryTransferApi::dismiss(Done done) {
  ++_dismissals;
  _current.reset();
  QTimer::singleShot(0, this, [done] { done({}); });
}

// ---- the core's --------------------------------------------------------------------------

CoreHistoryTransferApi::CoreHistoryTransferApi(MessengerOpening ready, QObject* parent)
    : HistoryTransferApi(parent), _ready(std::move(ready)) {
  // The opening may finish after dispose(). The _disposed test below keeps a stream from being
  // started that dispose() has no more chance to cancel.
  _ready.then(this, [this](const MessengerOpening::Result& r) {
    // A failed opening shows no transfer; each call reports it itself.
    if (!r || !*r || _disposed) return;
    _events = gen::history::historyEvents(**r);
    _events->listen(
        this,
        [this](const gen::HistoryTransferStatus& s) {
          // Mutes a status that still arrives after dispose().
          if (!_disposed) emit changed(transferOf(s));
        },
        [](const gen::StreamEnd& end) {
          // The banner keeps its last value.
          if (!end.error) return;
          std::visit(
              [](const auto& err) { startupLog(QStringLiteral("history events: ") + err.message); },
              *end.error);
        });
  });
}

// A virtual call in a destructor runs this class's own version, which is the one wanted here.
CoreHistoryTransferApi::~CoreHistoryTransferApi() {
  dispose();
}

void CoreHistoryTransferApi::dispose() {
  // The holder disposes of the api before deleting it and the destructor does so again; the second
  // call must do nothing.
  if (_disposed) return;
  // Set before the cancel, so a callback that runs during it already finds the api disposed of.
  _disposed = true;
  if (_events) _events->cancel();
  _events.reset();
}

// Hangs on the same opening as the constructor, so a call made early waits for the messenger. The
// outcomes are an error text, an empty optional when there is no transfer, or the transfer.
void CoreHistoryTransferApi::status(StatusDone done) {
  _ready.then(this, [this, done](const MessengerOpening::Result& r) {
    if (!r || !*r) return done(std::unexpected(QStringLiteral("no messenger")));
    gen::history::historyTransferStatus(**r).then(this, [done](const auto& answer) {
      if (!answer) return done(std::unexpected(gen::errorText(answer.error())));
      if (!*answer) return done(std::optional<HistoryTransfer>());
      done(std::optional<HistoryTransfer>(transferOf(**answer)));
    });
  });
}

// Emits nothing on success; HistoryTransferState reads the status again to see the result.
void CoreHistoryTransferApi::dismiss(Done done) {
  _ready.then(this, [this, done](const MessengerOpening::Result& r) {
    if (!r || !*r) return done(std::unexpected(QStringLiteral("no messenger")));
    gen::history::dismissHistoryTransfer(**r).then(this, [done](const auto& answer) {
      if (!answer) return done(std::unexpected(gen::errorText(answer.error())));
      done({});
    });
  });
}

// ---- providers ---------------------------------------------------------------------------

HistoryTransferApiHolder::HistoryTransferApiHolder(Factory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _api(_factory()) {}

HistoryTransferApiHolder::~HistoryTransferApiHolder() {
  if (_api) _api->dispose();
}

// The old stream stops before the new api is built, and the signal comes last so that listeners
// calling api() get the new one. References taken from api() earlier are dead by then.
void HistoryTransferApiHolder::rebuild() {
  if (_api) _api->dispose();
  _api = _factory();
  emit apiChanged();
}

const Provider<HistoryTransferApiHolder> historyTransferApiProvider{
    "historyTransferApiProvider", [](ProviderScope& s) {
      auto& session = s.read(messagingSessionProvider);
      auto holder = std::make_unique<HistoryTransferApiHolder>(
          [&session]() -> std::unique_ptr<HistoryTransferApi> {
            // Asked at each build, so the same factory follows the session from one kind of api to
            // the other. The captured reference needs the session to outlive the holder.
            if (const auto opening = session.messengerOpening())
              return std::make_unique<CoreHistoryTransferApi>(*opening);
            return std::make_unique<FakeHistoryTransferApi>();
          });
      // With the holder as context the connection ends with it, so the raw pointer is not used
      // afterwards.
      QObject::connect(&session, &MessagingSession::changed, holder.get(),
                       [h = holder.get()] { h->rebuild(); });
      return holder;
    }};

HistoryTransferState::HistoryTransferState(HistoryTransferApiHolder& apis, QObject* parent)
    : QObject(parent), _apis(apis) {
  // Clears first, so a transfer of the former api is not shown while the new one is being read.
  connect(&_apis, &HistoryTransferApiHolder::apiChanged, this, [this] {
    set(std::nullopt);
    follow();
  });
  follow();
}

void HistoryTransferState::follow() {
  // Subscribes before reading, so a change posted while the read is under way is not missed.
  // Connections to a replaced api went when it was deleted.
  connect(&_apis.api(), &HistoryTransferApi::changed, this, [this](const HistoryTransfer& t) {
    // Newer than any read still on its way.
    ++_reads;
    set(t);
  });
  invalidate();
}

void HistoryTransferState::invalidate() {
  // Each read remembers its number. If read 1 is under way and a stream post moves the counter to
  // 2, the answer to read 1 no longer matches and is dropped.
  const int read = ++_reads;
  // The api belongs to the holder and may answer after this state is gone, hence the guarded
  // pointer.
  _apis.api().status([self = QPointer<HistoryTransferState>(this), read](const auto& r) {
    if (!self || read != self->_reads) return;
    self->set(r ? *r : std::nullopt);
  });
}

void HistoryTransferState::dismiss(HistoryTransferApi::Done done) {
  _apis.api().dismiss(
      [self = QPointer<HistoryTransferState>(this), done](std::expected<void, QString> r) {
        // The new read is started before `done` runs, but its answer may come later, so current()
        // can still hold the dismissed transfer inside `done`.
        if (r && self) self->invalidate();
        if (done) done(r);
      });
}

void HistoryTransferState::set(std::optional<HistoryTransfer> t) {
  // Equal values raise no signal, so a read that confirms what the stream already posted causes no
  // redraw.
  if (t == _current) return;
  _current = std::move(t);
  emit currentChanged();
}

const Provider<HistoryTransferState> historyTransferProvider{
    "historyTransferProvider", [](ProviderScope& s) {
      return std::make_unique<HistoryTransferState>(s.read(historyTransferApiProvider));
    }};

}  // namespace orlind::app
