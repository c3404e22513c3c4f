/*
 * Streams chat replies from the relay servers and remembers for a while when the relay cannot
 * serve. A reply builds its body once and then walks the servers in `order()`, moving on only when
 * the transport itself fails; any HTTP answer settles the trial and goes to `answered`. There a
 * 200 is streamed through the run, while other statuses end the run with an error and may call
 * `onUnavailable`. Transport callbacks check a weak `_alive` before they touch the client. The
 * availability object keeps its switch-off time in the preferences, so it outlasts a restart.
 */
#include "model_clients/orlind_model_client.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"
#include "data/model/json_text.h"

namespace orlind::app {
namespace {

// Gives an empty string when the body is no JSON object or `code` is missing or no string, so the
// caller then judges by the status alone.
QString codeOf(const QString& body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
  if (!doc.isObject()) return {};
  const QJsonValue code = doc.object().value(QLatin1String("code"));
  return code.isString() ? code.toString() : QString();
}

}  // namespace

struct OrlindModelClient::Attempt {
  std::shared_ptr<ReplyRun> run;
  QByteArray body;
  std::vector<int> left;  // servers still to try
  // Stands as the final error only if no server address was usable; each failed send overwrites
  // it.
  ModelException last{ModelErrorKind::unreachable, {}, QStringLiteral("no server address")};
};

OrlindModelClient::OrlindModelClient(OrlindModelOptions options) : _o(std::move(options)) {
  if (!_o.transport) _o.transport = newModelTransport();
}

OrlindModelClient::~OrlindModelClient() { *_alive = false; }

QString OrlindModelClient::clip(const QString& text) const {
  QString out = text;
  // The token is masked before the cut, since a token cut in half at 160 characters would no
  // longer match and part of it would stay readable. The empty check matters because replacing an
  // empty string would insert "***" between all characters.
  if (!_o.token.isEmpty()) out.replace(_o.token, QStringLiteral("***"));
  return out.left(160);
}

std::vector<int> OrlindModelClient::order() const {
  const int n = static_cast<int>(_o.servers.size());
  // Must come before the clamp, whose upper bound would be -1 without servers.
  if (n == 0) return {};
  const int start = std::clamp(_lastGood, 0, n - 1);
  // With three servers and `_lastGood` 1 the order is 1, 0, 2.
  std::vector<int> out{start};
  for (int i = 0; i < n; ++i)
    if (i != start) out.push_back(i);
  return out;
}

std::optional<QUrl> OrlindModelClient::endpoint(const QString& server, const QString& path) {
  QString base = server.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  const QUrl url(base + path, QUrl::StrictMode);
  // A bare host name without a scheme is refused here, so callers skip that entry instead of
  // sending to it.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  return url;
}

QByteArray OrlindModelClient::body(const QString& system, const QList<ChatTurn>& turns,
                                   int maxTokens) const {
  // Joined by hand because a QJsonObject would sort the keys and lose the order of members.
  // `purpose` is left out entirely when unset.
  QByteArray out = "{\"messages\":[{\"role\":\"system\",\"content\":" + jsonString(system) + "}";
  for (const ChatTurn& t : turns)
    out += ",{\"role\":" + jsonString(t.role) + ",\"content\":" + jsonString(t.content) + "}";
  out += "],\"max_tokens\":" + QByteArray::number(maxTokens) + ",\"stream\":true";
  out += ",\"tier\":" + jsonString(_o.tier);
  if (_o.purpose) out += ",\"purpose\":" + jsonString(*_o.purpose);
  return out + "}";
}

void OrlindModelClient::reply(const QList<ChatTurn>& turns, const QString& system, PieceFn onPiece,
                              EndFn onEnd, const ReplyOptions& options) {
  auto run = _runs.start(std::move(onPiece), std::move(onEnd), options, _closed);
  if (!run) return;
  auto attempt = std::make_shared<Attempt>();
  attempt->run = run;
  attempt->body = body(system, turns, options.maxTokens);
  attempt->left = order();
  tryServer(attempt);
}

void OrlindModelClient::tryServer(std::shared_ptr<Attempt> a) {
  if (a->run->ended()) return;
  if (a->run->cancelled()) {
    a->run->cancel();
    return;
  }
  std::optional<QUrl> url;
  int index = -1;
  // An index is removed before its address is judged, so each server gets at most one try per
  // reply, and unusable addresses are passed over without changing `last`.
  while (!a->left.empty() && !url) {
    index = a->left.front();
    a->left.erase(a->left.begin());
    url = endpoint(_o.servers[index], QStringLiteral("/v1/secretary/model"));
  }
  if (!url) {
    a->run->end(a->last);
    return;
  }
  ModelRequest req{
      .method = "POST",
      .url = *url,
      .headers = {{"authorization", "Bearer " + _o.token.toUtf8()},
                  {"content-type", "application/json"},
                  {"accept", "text/event-stream"}},
      .body = QString::fromUtf8(a->body),
      .cancel = a->run->cancelSignal(),
  };
  // Expires with the client, so it has to be tested before any member is used in the callback.
  std::weak_ptr<bool> alive = _alive;
  _o.transport->send(std::move(req), _o.timings.head, [this, alive, a, index](SendResult result) {
    if (alive.expired() || a->run->ended()) return;
    if (result) {
      // Even an error status such as 500 counts as reached: this server goes first next time and
      // no other is tried for this reply.
      _lastGood = index;
      answered(a->run, *result);
      return;
    }
    const TransportError& e = result.error();
    // A timeout is noted even if the run was cancelled meanwhile; the check at the top of
    // `tryServer` then ends it as cancelled. The last failure wins: if server 1 times out and
    // server 0 cannot be reached, the reply ends as unreachable.
    if (e.kind == TransportError::Kind::timeout) {
      a->last = ModelException{ModelErrorKind::timeout, {}, {}};
    } else if (a->run->cancelled() || e.kind == TransportError::Kind::cancelled) {
      a->run->cancel();
      return;
    } else {
      a->last = ModelException{ModelErrorKind::unreachable, {}, clip(e.text)};
    }
    tryServer(a);
  });
}

void OrlindModelClient::answered(std::shared_ptr<ReplyRun> run, ResponsePtr response) {
  const int status = response->status();
  // Holds its own copy of the token instead of calling `clip`, so the run can use it without
  // reaching back into the client.
  const ClipFn clipper = [token = _o.token](const QString& t) {
    QString out = t;
    if (!token.isEmpty()) out.replace(token, QStringLiteral("***"));
    return out.left(160);
  };
  if (status == 200) {
    run->read(response, DeltaStyle::chatCompletions, clipper, _o.timings.silence);
    return;
  }
  std::weak_ptr<bool> alive = _alive;
  response->text(_o.timings.head, [this, alive, run, response, status, clipper](QString text) {
    if (alive.expired() || run->ended()) return;
    const QString code = codeOf(text);
    // A 429 is split by its code: "daily_limit" gives unavailable, calls `onUnavailable` and sets
    // `limit`; "assistant_limit" sets `limit` too, but its kind comes from `kindOfStatus` and
    // nothing is switched off.
    const bool unavailable = status == 403 || status == 404 || status == 503 ||
                             (status == 429 && code == QLatin1String("daily_limit"));
    // "no_call" still ends this reply as unavailable under such a status, but does not report the
    // relay as a whole.
    if (unavailable && code != QLatin1String("no_call") && _o.onUnavailable) _o.onUnavailable();
    const ModelErrorKind kind = unavailable ? ModelErrorKind::unavailable : kindOfStatus(status);
    const bool limit = code == QLatin1String("assistant_limit") || code == QLatin1String("daily_limit");
    run->end(ModelException{kind, status, clipper(code), limit});
  });
}

void OrlindModelClient::prewarm(std::function<void()> done) {
  auto left = std::make_shared<std::vector<int>>(_closed ? std::vector<int>{} : order());
  prewarmFrom(left, std::move(done));
}

void OrlindModelClient::prewarmFrom(std::shared_ptr<std::vector<int>> left, std::function<void()> done) {
  std::optional<QUrl> url;
  while (!left->empty() && !url) {
    url = endpoint(_o.servers[left->front()], QStringLiteral("/healthz"));
    left->erase(left->begin());
  }
  if (!url || _closed) {
    // Queued on the application object, so `done` runs after `prewarm` has returned and does not
    // depend on this client still existing.
    if (done) QTimer::singleShot(0, QCoreApplication::instance(), done);
    return;
  }
  std::weak_ptr<bool> alive = _alive;
  ModelRequest request;
  request.method = "GET";
  request.url = *url;
  sendAndDrain(*_o.transport, std::move(request), _o.timings.head,
               [this, alive, left, done](bool answered) {
                 if (alive.expired()) return;
                 // Any failure moves on to the next server, and the first answer stops the walk.
                 // `_lastGood` stays as it was; only replies change it.
                 if (!answered) {
                   prewarmFrom(left, done);
                 } else if (done) {
                   done();
                 }
               });
}

void OrlindModelClient::close() {
  if (_closed) return;
  // Set before the runs are cancelled, so a callback that asks for a new reply or prewarm
  // meanwhile already meets a closed client.
  _closed = true;
  _runs.cancelAll();
  _o.transport->close();
}

OrlindModelAvailability::OrlindModelAvailability(std::shared_ptr<SharedPreferences> prefs, QString suffix,
                                                 Clock now, QObject* parent)
    : QObject(parent),
      _prefs(std::move(prefs)),
      _key(QStringLiteral("secretary_orlind_off_until") + suffix),
      _now(now ? std::move(now) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })) {
  // Assigned directly instead of through `set`, so construction emits no signal.
  _available = compute();
}

bool OrlindModelAvailability::compute() const {
  const auto until = _prefs ? _prefs->getInt(_key) : std::nullopt;
  // With no stored time the relay counts as available. Marked at 1,000,000 ms, it is off until
  // 2,800,000 ms: at 2,799,999 this is false, at 2,800,000 true.
  return !until || _now() >= *until;
}

// No timer watches the expiry, so `available()` and its signal follow a lapsed switch-off only
// when this is called.
bool OrlindModelAvailability::usable() {
  const bool value = compute();
  if (value && _prefs && _prefs->contains(_key)) _prefs->remove(_key);
  set(value);
  return value;
}

void OrlindModelAvailability::markUnavailable() {
  // Counted from now, so marking again during a switch-off extends it.
  if (_prefs) _prefs->setInt(_key, _now() + kOffMs);
  set(false);
}

void OrlindModelAvailability::set(bool value) {
  if (value == _available) return;
  _available = value;
  emit availableChanged();
}

const Provider<OrlindModelAvailability> orlindModelAvailableProvider{
    "orlindModelAvailableProvider", [](ProviderScope& s) {
      return std::make_unique<OrlindModelAvailability>(preferencesIfSet(s), profileSuffix());
    }};

}  // namespace orlind::app
