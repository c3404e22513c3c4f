/*
 * Builds a JSON report of the configured model and posts it, one flight at a time. The watcher
 * turns connection and model events into calls on the reporter, which reads the items, may compare
 * them with the record in the preferences, posts the body and records it once answered. The items'
 * text is payload and signature at once, so the same bytes are compared, sent and stored. Each run
 * ends in finished(), which starts one more forced run or releases the waiting callers.
 */
#include "secretary/pages/ai_inventory.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "model_clients/orlind_model_client.h"
#include "secretary/secretary_model.h"
#include "shell/deployment_config.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"
#include "shell/simulation_clock.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/messaging_clock.h"
#include "data/messaging/session_ports.h"
#include "data/model/json_text.h"
#include "data/model/model_providers.h"
#include "data/model/model_transport.h"
#include "data/account/server_urls.h"

namespace orlind::app {

QString aiInventoryProvider(const QString& providerId) {
  const ModelProvider* row = modelProvider(providerId);
  return row && row->family ? *row->family : providerId;
}

// The text is compared byte by byte with the stored one, so the order and spelling of the members
// matter: changing either makes every earlier record differ and causes one more report.
QByteArray aiInventoryItems(const SecretaryModelState& state) {
  if (!state.config) return "[]";
  QByteArray item = "{\"provider\":" + jsonString(aiInventoryProvider(state.config->provider)) +
                    ",\"via\":\"api_key\",\"plan\":\"payg\",\"state\":" +
                    (state.noBalance ? "\"found\"" : "\"connected\"");
  // An unknown model count leaves the member out instead of sending 0.
  if (state.models) item += ",\"models\":" + QByteArray::number(*state.models);
  return "[" + item + "}]";
}

// `items` is inserted as it stands and must already be valid JSON; only the version is quoted and
// escaped here.
QByteArray aiInventoryBody(const QByteArray& items, const QString& appVersion) {
  return "{\"source\":\"pc\",\"app\":" + jsonString(appVersion) + ",\"platform\":\"" +
         deployment::kClientPlatform + "\",\"items\":" + items + "}";
}

std::optional<AiInventoryRecord> parseAiInventoryRecord(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  // Text that does not parse gives a null document, which is no object. A damaged record thus
  // counts as no record, and the next report goes out.
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  if (!doc.isObject()) return std::nullopt;
  const QJsonValue at = doc.object().value(u"at");
  const QJsonValue sig = doc.object().value(u"sig");
  const auto ms = jsonWholeNumber(at);
  if (!ms || !sig.isString()) return std::nullopt;
  return AiInventoryRecord{*ms, sig.toString().toUtf8()};
}

AiInventoryReporter::AiInventoryReporter(Deps deps, QObject* parent)
    : QObject(parent), _d(std::move(deps)) {}

QString AiInventoryReporter::preferenceKey() {
  return QStringLiteral("ai_inventory_sent") + profileSuffix();
}

void AiInventoryReporter::reportNow(std::function<void()> done) { run(true, std::move(done)); }
void AiInventoryReporter::maybeReport(std::function<void()> done) { run(false, std::move(done)); }

// While a run is in flight, further calls start nothing: their callbacks join the queue and are
// answered together when the whole chain of runs is over.
void AiInventoryReporter::run(bool forced, std::function<void()> done) {
  if (_running) {
    // A forced ask during a flight becomes one forced run after it; others add nothing.
    if (forced) _rerun = true;
    if (done) _waiting.push_back(std::move(done));
    return;
  }
  _running = true;
  if (done) _waiting.push_back(std::move(done));
  send(forced, [this, alive = std::weak_ptr<bool>(_alive)] {
    if (!alive.lock()) return;
    finished();
  });
}

// The rerun keeps _running set, so calls made during it still queue. Example: two reportNow()
// calls during one flight set the same flag, giving one extra send, which reads the items anew and
// so carries the latest state.
void AiInventoryReporter::finished() {
  if (_rerun) {
    _rerun = false;
    send(true, [this, alive = std::weak_ptr<bool>(_alive)] {
      if (!alive.lock()) return;
      finished();
    });
    return;
  }
  _running = false;
  // The list is moved out and _running dropped before the callbacks run, because a callback may
  // ask for a report again; that starts a new run and adds to _waiting, which must not be the list
  // being walked.
  auto waiting = std::move(_waiting);
  _waiting.clear();
  for (auto& w : waiting) w();
}

void AiInventoryReporter::send(bool forced, std::function<void()> done) {
  // Items and time are taken once, at the start. If the model changes during the flight, the
  // record still describes what was really sent.
  const QByteArray sig = _d.items ? _d.items() : QByteArray("[]");
  const qint64 now = _d.clock->now().toMSecsSinceEpoch();
  try {
    // A forced run skips the record altogether; so does a reporter without preferences, which has
    // nothing to compare with.
    if (!forced && _d.prefs) {
      const auto last = parseAiInventoryRecord(_d.prefs->getString(preferenceKey()));
      // A time in the future is not trusted: it would silence the report for good.
      if (last && last->sig == sig && now - last->at >= 0 && now - last->at < _d.intervalMs) {
        // Queued rather than called directly, so the caller's callback does not run inside its own
        // maybeReport() call. With this object as context, the call is dropped if the reporter is
        // destroyed first.
        QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
      }
    }
  } catch (...) {
    // When the preferences throw, nothing is sent, but the run must still end: without done(),
    // _running would stay set and later calls would only queue.
    QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
    return;
  }
  if (!_d.post) {
    QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
    return;
  }
  _d.post(aiInventoryBody(sig, _d.appVersion),
          [this, alive = std::weak_ptr<bool>(_alive), sig, now,
           done = std::move(done)](std::expected<int, QString> status) {
            if (!alive.lock()) return;
            // A busy or failing service gets the report again on the next trigger.
            if (status && *status != 429 && *status < 500 && _d.prefs) {
              try {
                // The signature is itself JSON text, so it is escaped into a string here and comes
                // back as the same bytes in parseAiInventoryRecord().
                const QByteArray record = "{\"at\":" + QByteArray::number(now) +
                                          ",\"sig\":" + jsonString(QString::fromUtf8(sig)) + "}";
                _d.prefs->setString(preferenceKey(), QString::fromUtf8(record));
              } catch (...) {
              }
            }
            // Reached for every outcome, even when writing the record threw, since finished()
            // depends on it.
            done();
          });
}

// The items at construction are the baseline: only a later difference forces a report, and the
// starting state goes out through the connection timer.
AiInventoryWatcher::AiInventoryWatcher(AiInventoryReporter& reporter,
                                       MessagingSession& session,
                                       SecretaryModelNotifier& model,
                                       std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent),
      _reporter(reporter),
      _session(session),
      _model(model),
      _clock(std::move(clock)),
      _items(aiInventoryItems(model.state())) {
  connect(&session, &MessagingSession::changed, this,
          &AiInventoryWatcher::subscribe);
  connect(&model, &SecretaryModelNotifier::stateChanged, this, &AiInventoryWatcher::modelChanged);
  subscribe();
}

// The timer's callback uses this object, so it must be cancelled before the object goes.
AiInventoryWatcher::~AiInventoryWatcher() {
  disconnect(_subscription);
  if (_timer) _clock->cancel(*_timer);
}

// Runs again when the session changes: the delay counted for the former connection is dropped and
// the events object is fetched anew.
void AiInventoryWatcher::subscribe() {
  disconnect(_subscription);
  if (_timer) _clock->cancel(*_timer);
  _timer.reset();
  _subscription = connect(&_session.events(), &MessagingEvents::event, this,
                          &AiInventoryWatcher::onEvent);
}

void AiInventoryWatcher::onEvent(const MessagingEvent& e) {
  if (e.kind != MessagingEvent::Kind::ConnectionChanged || !e.connected) return;
  // Each connection restarts the delay: up at 0 s and again at 40 s gives one report, at 100 s. A
  // disconnect returns above and leaves a pending timer alone.
  if (_timer) _clock->cancel(*_timer);
  _timer = _clock->schedule(kDelayMs, [this] {
    _timer.reset();
    _reporter.maybeReport();
  });
}

// The notifier also signals changes that do not touch the items, hence the comparison. Removing
// the configuration turns the items into "[]", which differs and is reported too.
void AiInventoryWatcher::modelChanged() {
  QByteArray items = aiInventoryItems(_model.state());
  if (items == _items) return;
  _items = std::move(items);
  _reporter.reportNow();
}

namespace {

// Applies separately to sending and to reading the answer, and anew for each server.
constexpr auto kPostTimeout = std::chrono::seconds(20);

// Calls itself with a shorter server list after each failed send. All tries share one transport,
// closed once at the end. Example: with two servers that both fail, the third call finds the list
// empty and reports the second server's error.
void postTo(std::shared_ptr<ModelTransport> transport, QStringList servers, QString token,
            QByteArray body, std::optional<QString> lastFailure,
            std::function<void(std::expected<int, QString>)> done) {
  std::optional<QUrl> url;
  // Addresses that yield no endpoint are skipped without a try.
  while (!servers.isEmpty() && !url) {
    url = OrlindModelClient::endpoint(servers.takeFirst(), QStringLiteral("/v1/ai-inventory"));
  }
  if (!url) {
    transport->close();
    return done(std::unexpected(lastFailure.value_or(QStringLiteral("no server address"))));
  }
  ModelRequest request;
  request.url = *url;
  request.headers = {{"content-type", "application/json; charset=utf-8"},
                     {"authorization", "Bearer " + token.toUtf8()}};
  request.body = QString::fromUtf8(body);
  transport->send(std::move(request), kPostTimeout,
                  [transport, servers, token, body, done](SendResult sent) mutable {
                    // Only a failed send moves on to the next server; an HTTP answer of any
                    // status, even 500, ends the search.
                    if (!sent) {
                      postTo(transport, servers, token, body, sent.error().text, done);
                      return;
                    }
                    ResponsePtr response = *sent;
                    const int status = response->status();
                    // The answer is read to its end before the transport goes; what it says
                    // does not matter.
                    response->text(kPostTimeout, [transport, response, status, done](QString) {
                      transport->close();
                      done(status);
                    });
                  });
}

}  // namespace

void postAiInventory(ProviderScope& scope, const QByteArray& body,
                     std::function<void(std::expected<int, QString>)> done) {
  if (!scope.read(accountProvider).signedIn()) {
    QMetaObject::invokeMethod(
        &scope.read(accountProvider), [done] { done(std::unexpected(QStringLiteral("signed out"))); },
        Qt::QueuedConnection);
    return;
  }
  scope.read(tokenStoreProvider)
      .read([&scope, body, done](SecureResult<std::optional<QString>> token) {
        // A failed read, no stored token and an empty token all end the same way, before a
        // transport is made.
        if (!token || !*token || (*token)->isEmpty())
          return done(std::unexpected(QStringLiteral("no device token")));
        const QString current = scope.read(serverUrlProvider).url();
        QStringList servers{current};
        if (auto prefs = preferencesIfSet(scope)) servers += fallbackServerUrls(*prefs, current);
        postTo(newModelTransport(), servers, **token, body, std::nullopt, done);
      });
}

const Provider<AiInventoryReporter> aiInventoryReporterProvider{
    "aiInventoryReporterProvider", [](ProviderScope& s) {
      AiInventoryReporter::Deps d;
      // Read at each send, not once here, so a rerun sees the current model.
      d.items = [&s] { return aiInventoryItems(s.read(secretaryModelProvider).state()); };
      d.post = [&s](const QByteArray& body, std::function<void(std::expected<int, QString>)> done) {
        postAiInventory(s, body, std::move(done));
      };
      d.prefs = preferencesIfSet(s);
      d.clock = s.read(messagingClockProvider).shared();
      d.appVersion = QString::fromLatin1(deployment::kAppVersion);
      return std::make_unique<AiInventoryReporter>(std::move(d));
    }};

const Provider<AiInventoryWatcher> aiInventoryWatcherProvider{
    "aiInventoryWatcherProvider", [](ProviderScope& s) {
      return std::make_unique<AiInventoryWatcher>(
          s.read(aiInventoryReporterProvider), s.read(messagingSessionProvider),
          s.read(secretaryModelProvider), s.read(messagingClockProvider).shared());
    }};

}  // namespace orlind::app
