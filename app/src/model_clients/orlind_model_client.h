#pragma once

// The service's own model relay, for a person without a key of their own: a
// chat request authenticated with the device token on "/v1/secretary/model",
// answered with chat-completions events. The servers are tried in turn, the
// one that answered last first; the relay names the model, the request only
// asks for a speed tier. Failure texts never carry the token ("***").
//
// `OrlindModelAvailability` remembers for 30 minutes that the relay said it
// cannot serve, under "secretary_orlind_off_until" and the profile suffix, so
// phone calls in that time do not try it.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "model_clients/delta_reader.h"
#include "model_clients/dialog_model.h"
#include "shell/state/provider.h"
#include "data/model/model_transport.h"

namespace orlind::app {

class SharedPreferences;

struct OrlindModelOptions {
  QStringList servers;  // the server in use, then the fallbacks
  QString token;        // the device token
  QString tier = QStringLiteral("fast");
  std::optional<QString> purpose;         // "assistant" for the assistant chat
  std::function<void()> onUnavailable;    // the relay said it cannot serve
  std::shared_ptr<ModelTransport> transport;
  ModelTimings timings;
};

class OrlindModelClient final : public DialogModel {
 public:
  explicit OrlindModelClient(OrlindModelOptions options);
  ~OrlindModelClient() override;

  void reply(const QList<ChatTurn>& turns, const QString& system, PieceFn onPiece, EndFn onEnd,
             const ReplyOptions& options = {}) override;
  void prewarm(std::function<void()> done = {}) override;
  void close() override;

  // Indexes into the server list in the order of trial.
  std::vector<int> order() const;
  int lastGood() const { return _lastGood; }
  // The request body (members in the relay's order).
  QByteArray body(const QString& system, const QList<ChatTurn>& turns, int maxTokens) const;
  // The server's URL for `path`: trimmed, trailing "/" removed; none when unusable.
  static std::optional<QUrl> endpoint(const QString& server, const QString& path);
  QString clip(const QString& text) const;

 private:
  struct Attempt;
  void tryServer(std::shared_ptr<Attempt> attempt);
  void answered(std::shared_ptr<ReplyRun> run, ResponsePtr response);
  void prewarmFrom(std::shared_ptr<std::vector<int>> left, std::function<void()> done);

  OrlindModelOptions _o;
  int _lastGood = 0;
  ReplyRuns _runs;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  bool _closed = false;
};

class OrlindModelAvailability : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)
 public:
  using Clock = std::function<qint64()>;  // ms since the epoch
  static constexpr qint64 kOffMs = 1800 * 1000;

  OrlindModelAvailability(std::shared_ptr<SharedPreferences> prefs, QString suffix,
                          Clock now = {}, QObject* parent = nullptr);

  bool available() const { return _available; }
  // Whether the relay may be used now; clears an expired switch-off.
  bool usable();
  void markUnavailable();
  QString key() const { return _key; }

 signals:
  void availableChanged();

 private:
  bool compute() const;
  void set(bool value);

  std::shared_ptr<SharedPreferences> _prefs;
  QString _key;
  Clock _now;
  bool _available = true;
};

extern const Provider<OrlindModelAvailability> orlindModelAvailableProvider;

}  // namespace orlind::app
