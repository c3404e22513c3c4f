#include "model_clients/model_client.h"

#include <QTimer>

#include "data/model/json_text.h"

namespace orlind::app {
namespace {

QByteArray messagesJson(const QList<ChatTurn>& turns, const std::optional<QString>& system) {
  QByteArray out = "[";
  bool first = true;
  const auto add = [&](const QString& role, const QString& content) {
    if (!first) out += ',';
    first = false;
    out += "{\"role\":" + jsonString(role) + ",\"content\":" + jsonString(content) + "}";
  };
  if (system) add(QStringLiteral("system"), *system);
  for (const ChatTurn& t : turns) add(t.role, t.content);
  return out + "]";
}

}  // namespace

ModelClient::ModelClient(ModelConfig config, QString apiKey, std::shared_ptr<ModelTransport> transport)
    : ModelClient(*modelProvider(config.provider), config.model, std::move(apiKey),
                  std::move(transport)) {}

ModelClient::ModelClient(ModelProvider row, QString model, QString apiKey,
                         std::shared_ptr<ModelTransport> transport, ModelTimings timings)
    : _p(std::move(row)),
      _model(std::move(model)),
      _key(std::move(apiKey)),
      _transport(transport ? std::move(transport) : newModelTransport()),
      _timings(timings) {}

ModelClient::~ModelClient() = default;

QString ModelClient::clip(const QString& text) const { return scrubKey(text, _key).left(160); }

QByteArray ModelClient::speedOptions() const {
  const QString model = _model.toLower();
  if (_p.native) {
    if (model.contains(QLatin1String("haiku-4"))) return {};
    if (model.contains(QLatin1String("haiku"))) return "\"thinking\":{\"type\":\"disabled\"}";
    return "\"output_config\":{\"effort\":\"low\"}";
  }
  if (_p.id == QLatin1String("deepinfra")) return "\"reasoning_effort\":\"none\"";
  return {};
}

QByteArray ModelClient::body(const QString& system, const QList<ChatTurn>& turns, int maxTokens,
                             bool speed) const {
  QByteArray out = "{\"model\":" + jsonString(_model);
  if (_p.native) {
    out += ",\"max_tokens\":" + QByteArray::number(maxTokens);
    out += ",\"system\":" + jsonString(system);
    out += ",\"messages\":" + messagesJson(turns, std::nullopt);
  } else {
    out += ",\"messages\":" + messagesJson(turns, system);
    out += ",\"max_tokens\":" + QByteArray::number(maxTokens);
  }
  out += ",\"stream\":true";
  if (const QByteArray options = speedOptions(); speed && !options.isEmpty()) out += "," + options;
  return out + "}";
}

ModelRequest ModelClient::request(QByteArray body, const std::optional<CancelSignal>& cancel) const {
  HeaderList headers = authHeaders(_p, _key);
  headers.append({QByteArray("content-type"), QByteArray("application/json")});
  headers.append({QByteArray("accept"), QByteArray("text/event-stream")});
  const QString path = _p.native ? QStringLiteral("/messages") : QStringLiteral("/chat/completions");
  return ModelRequest{.method = "POST",
                      .url = QUrl(_p.baseUrl() + path),
                      .headers = std::move(headers),
                      .body = QString::fromUtf8(body),
                      .cancel = cancel};
}

void ModelClient::reply(const QList<ChatTurn>& turns, const QString& system, PieceFn onPiece,
                        EndFn onEnd, const ReplyOptions& options) {
  if (_watch) {
    onEnd = [watch = _watch, onEnd = std::move(onEnd)](const std::optional<ModelException>& e) {
      watch(e);
      if (onEnd) onEnd(e);
    };
  }
  auto run = _runs.start(std::move(onPiece), std::move(onEnd), options, _closed);
  if (!run) return;
  const QByteArray fast = body(system, turns, options.maxTokens, true);
  const QByteArray plain = body(system, turns, options.maxTokens, false);
  attempt(run, fast, fast == plain ? QByteArray() : plain);
}

// `retry`: the body of the second attempt after a 400, empty when there is none.
void ModelClient::attempt(std::shared_ptr<ReplyRun> run, QByteArray body, QByteArray retry) {
  const ClipFn clipper = [key = _key](const QString& t) { return scrubKey(t, key).left(160); };
  const DeltaStyle style = _p.native ? DeltaStyle::messages : DeltaStyle::chatCompletions;
  // `this` is reached only while the run goes on: the destructor ends every run.
  _transport->send(
      request(body, run->cancelSignal()), _timings.head,
      [this, run, retry, clipper, style](SendResult result) {
        if (run->ended()) return;
        if (!result) {
          run->end(run->cancelled() ? ModelException{ModelErrorKind::cancelled, {}, {}}
                                    : sendFailure(result.error(), clipper));
          return;
        }
        ResponsePtr response = *result;
        const int status = response->status();
        if (status == 200) {
          run->read(response, style, clipper, _timings.silence);
          return;
        }
        response->text(_timings.head, [this, run, response, status, retry, clipper](QString text) {
          if (run->ended()) return;
          if (status == 400 && !retry.isEmpty()) {
            attempt(run, retry, {});
            return;
          }
          run->end(ModelException{kindOfStatus(status), status, clipper(text)});
        });
      });
}

void ModelClient::prewarm(std::function<void()> done) {
  if (_closed) {
    if (done) QTimer::singleShot(0, done);
    return;
  }
  ModelRequest req;
  req.method = "GET";
  req.url = QUrl(_p.baseUrl() + QStringLiteral("/models"));
  req.headers = authHeaders(_p, _key);
  sendAndDrain(*_transport, std::move(req), _timings.head, [done](bool) {
    if (done) done();
  });
}

void ModelClient::close() {
  if (_closed) return;
  _closed = true;
  _runs.cancelAll();
  _transport->close();
}

}  // namespace orlind::app
