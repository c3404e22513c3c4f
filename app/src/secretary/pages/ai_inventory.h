#pragma once

// Tells the service which outside AI tools the person connected: the vendor of the
// stored model key, whether it works and how many models it offers, never the key.
// Posted to "/v1/ai-inventory" with the device token 60 s after the connection comes
// up, unless the same items went out within 24 hours, and at once whenever the stored
// model choice changes. The last delivered report is kept under "ai_inventory_sent"
// and the profile suffix as {"at": ms since the epoch, "sig": the items' JSON text}.

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/state/provider.h"

namespace orlind::app {

class MessagingSession;
class SecretaryModelNotifier;
class SharedPreferences;
class SimulationClock;
struct MessagingEvent;
struct SecretaryModelState;

// The vendor a provider id is reported as: its row's family, else the id itself.
QString aiInventoryProvider(const QString& providerId);
// The items as a JSON array text: empty without a configuration, else one object
// {"provider","via","plan","state"[,"models"]} in that order.
QByteArray aiInventoryItems(const SecretaryModelState& state);
// {"source":"pc","app":..,"platform":"macos","items":..}; `items` is a JSON array text.
QByteArray aiInventoryBody(const QByteArray& items, const QString& appVersion);

struct AiInventoryRecord {
  qint64 at = 0;
  QByteArray sig;
};
// None unless `text` is a JSON object whose "at" is an integer and whose "sig" a text.
std::optional<AiInventoryRecord> parseAiInventoryRecord(const std::optional<QString>& text);

class AiInventoryReporter : public QObject {
  Q_OBJECT
 public:
  // Posts a body; answers with the HTTP status, or the reason nothing was answered.
  using Post = std::function<void(const QByteArray& body,
                                  std::function<void(std::expected<int, QString>)> done)>;
  struct Deps {
    std::function<QByteArray()> items;
    Post post;
    std::shared_ptr<SharedPreferences> prefs;
    std::shared_ptr<SimulationClock> clock;
    QString appVersion;
    qint64 intervalMs = 86'400'000;
  };
  explicit AiInventoryReporter(Deps deps, QObject* parent = nullptr);

  // Sends even when the same items went out within the interval.
  void reportNow(std::function<void()> done = {});
  // Sends unless the same items went out within the interval.
  void maybeReport(std::function<void()> done = {});
  bool running() const { return _running; }
  static QString preferenceKey();

 private:
  void run(bool forced, std::function<void()> done);
  void send(bool forced, std::function<void()> done);
  void finished();

  Deps _d;
  bool _running = false;
  bool _rerun = false;
  std::vector<std::function<void()>> _waiting;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The triggers: a 60-s timer from every connection-up event of the messaging session in use,
// and a forced report on every change of the stored model choice's items.
class AiInventoryWatcher : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDelayMs = 60'000;
  AiInventoryWatcher(AiInventoryReporter& reporter, MessagingSession& session,
                     SecretaryModelNotifier& model, std::shared_ptr<SimulationClock> clock,
                     QObject* parent = nullptr);
  ~AiInventoryWatcher() override;

 private:
  void subscribe();
  void onEvent(const MessagingEvent& e);
  void modelChanged();

  AiInventoryReporter& _reporter;
  MessagingSession& _session;
  SecretaryModelNotifier& _model;
  std::shared_ptr<SimulationClock> _clock;
  QMetaObject::Connection _subscription;
  std::optional<quint64> _timer;
  QByteArray _items;
};

// The post of the signed-in account: its device token, the server in use and then
// the fallbacks, each tried in turn until one answers.
void postAiInventory(ProviderScope& scope, const QByteArray& body,
                     std::function<void(std::expected<int, QString>)> done);

extern const Provider<AiInventoryReporter> aiInventoryReporterProvider;
extern const Provider<AiInventoryWatcher> aiInventoryWatcherProvider;

}  // namespace orlind::app
