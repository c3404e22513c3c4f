/*
 * Asks the servers in turn for the state of the secretary duty, or to change it, and turns the
 * JSON answer into a typed reply. One shared SwitchRun holds the arguments and the latest failure,
 * and the callbacks pass it along until its `done` is called. trySwitch calls itself with the next
 * index when a send fails, while a response with any status ends the walk. parseSwitchReply leaves
 * every field that lacks the expected form at its default, so even a broken body yields a reply
 * with its status code.
 */
#include "data/secretary/secretary_switch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "data/model/model_transport.h"

namespace orlind::app::secretary {
namespace {

constexpr std::chrono::seconds kStep{8};
constexpr qsizetype kMaxReplyBytes = 64 * 1024;

struct SwitchRun {
  QStringList servers;
  QString token;
  // No value asks for the state; true or false sets it.
  std::optional<bool> enabled;
  std::function<void(SwitchResult)> done;
  std::function<std::shared_ptr<ModelTransport>()> transports;
  std::optional<PstnError> last;
};

void trySwitch(std::shared_ptr<SwitchRun> run, qsizetype i) {
  for (; i < run->servers.size(); ++i) {
    QString base = run->servers[i].trimmed();
    base.remove(QRegularExpression(QStringLiteral("/+$")));
    const QUrl url(base + QStringLiteral("/v1/pstn/secretary"), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) break;
  }
  if (i >= run->servers.size()) {
    // `last` is empty here when no request was sent, because skipped entries record no failure.
    run->done(std::unexpected(run->last.value_or(
        PstnError{PstnError::Kind::noServer, QStringLiteral("no server address")})));
    return;
  }
  QString base = run->servers[i].trimmed();
  base.remove(QRegularExpression(QStringLiteral("/+$")));
  ModelRequest request;
  request.url = QUrl(base + QStringLiteral("/v1/pstn/secretary"));
  // This tests whether a value is present, not whether it is true, so switching off is a POST too.
  request.method = run->enabled ? "POST" : "GET";
  request.headers.append(
      QPair<QByteArray, QByteArray>("authorization", "Bearer " + run->token.toUtf8()));
  if (run->enabled) {
    request.body = *run->enabled ? QStringLiteral(R"({"enabled":true})")
                                 : QStringLiteral(R"({"enabled":false})");
    request.headers.append(
        QPair<QByteArray, QByteArray>("content-type", "application/json; charset=utf-8"));
  }
  std::shared_ptr<ModelTransport> transport =
      run->transports ? run->transports() : std::make_shared<IoModelTransport>(kStep);
  transport->send(std::move(request), kStep, [run, transport, i](SendResult sent) {
    if (!sent) {
      transport->close();
      const auto kind = sent.error().kind == TransportError::Kind::timeout
                            ? PstnError::Kind::timeout
                            : PstnError::Kind::failed;
      run->last = PstnError{kind, sent.error().text};
      // The failed attempt's transport is already closed; the next server gets one of its own.
      trySwitch(run, i + 1);
      return;
    }
    ResponsePtr response = *sent;
    const int status = response->status();
    response->text(
        kStep,
        [run, transport, response, status](QString body) {
          transport->close();
          run->done(parseSwitchReply(status, body));
        },
        kMaxReplyBytes);
  });
}

}  // namespace

std::optional<QDateTime> parseServiceTime(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  QDateTime at = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(t, Qt::ISODate);
  if (!at.isValid()) return std::nullopt;
  // Text without a zone parses as local time. Changing the spec keeps the clock reading, so
  // "2024-05-01T10:00:00" stays 10:00 in UTC; toUTC alone would shift it by the machine's offset.
  // With "+02:00" it becomes 08:00.
  if (at.timeSpec() == Qt::LocalTime) at.setTimeSpec(Qt::UTC);
  return at.toUTC();
}

SecretarySwitchReply parseSwitchReply(int statusCode, const QString& body) {
  SecretarySwitchReply reply;
  reply.statusCode = statusCode;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return reply;
  const QJsonObject o = doc.object();
  static const QRegularExpression number(
      QRegularExpression::anchoredPattern(QStringLiteral("\\+[0-9]{8,15}")));
  static const QRegularExpression reason(
      QRegularExpression::anchoredPattern(QStringLiteral("[a-z-]{1,24}")));
  const QJsonValue n = o.value(QLatin1String("number"));
  if (n.isString() && number.match(n.toString()).hasMatch()) reply.number = n.toString();
  // Only the JSON value true counts; 1 or "true" leaves this false.
  reply.available = o.value(QLatin1String("available")) == QJsonValue(true);
  // Presence is enough, even with null or an unreadable time, so this can be true while
  // forwardAllSeenAt is empty.
  reply.forwardAllKnown = o.contains(QLatin1String("forward_all_seen_at"));
  auto time = [&](const char* key) -> std::optional<QDateTime> {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? parseServiceTime(v.toString()) : std::nullopt;
  };
  reply.forwardAllSeenAt = time("forward_all_seen_at");
  reply.lastDiversionAt = time("last_diversion_at");
  const QJsonValue r = o.value(QLatin1String("last_diversion_reason"));
  if (r.isString() && reason.match(r.toString()).hasMatch())
    reply.lastDiversionReason = r.toString();
  return reply;
}

void secretarySwitch(const QStringList& servers, const QString& token, std::optional<bool> enabled,
                     std::function<void(SwitchResult)> done,
                     std::function<std::shared_ptr<ModelTransport>()> transports) {
  trySwitch(std::make_shared<SwitchRun>(
                SwitchRun{servers, token, enabled, std::move(done), std::move(transports), {}}),
            0);
}

}  // namespace orlind::app::secretary
