#pragma once

// The dialog model of a person's own key: one provider row, one model, over
// the messages API (the native row) or chat completions (every other row),
// both streamed as server-sent events. 5 s for the response head, 8 s of
// silence at most while streaming. The first attempt carries the speed
// options of the row and model; a 400 answer to it is retried once without
// them. Failure texts never hold the key: it is masked, and they are cut to
// 160 characters.

#include <memory>
#include <vector>

#include "model_clients/delta_reader.h"
#include "model_clients/dialog_model.h"
#include "data/model/model_providers.h"
#include "data/model/model_transport.h"

namespace orlind::app {

class ModelClient final : public DialogModel {
 public:
  // `config.provider` must be an id of the table.
  ModelClient(ModelConfig config, QString apiKey, std::shared_ptr<ModelTransport> transport = {});
  // A row given as is (its host a setting, e.g. a local server).
  ModelClient(ModelProvider row, QString model, QString apiKey,
              std::shared_ptr<ModelTransport> transport = {}, ModelTimings timings = {});
  ~ModelClient() override;

  void reply(const QList<ChatTurn>& turns, const QString& system, PieceFn onPiece, EndFn onEnd,
             const ReplyOptions& options = {}) override;
  void prewarm(std::function<void()> done = {}) override;
  void close() override;

  const ModelProvider& provider() const { return _p; }
  // Told the end of every reply, before the reply's own end callback.
  void watchEnds(EndFn watch) { _watch = std::move(watch); }
  // The request body; `speed` adds the row's and model's speed options.
  QByteArray body(const QString& system, const QList<ChatTurn>& turns, int maxTokens,
                  bool speed) const;
  // The speed options as JSON members ("" when none), e.g. "\"reasoning_effort\":\"none\"".
  QByteArray speedOptions() const;
  QString clip(const QString& text) const;

 private:
  void attempt(std::shared_ptr<ReplyRun> run, QByteArray body, QByteArray plainBody);
  ModelRequest request(QByteArray body, const std::optional<CancelSignal>& cancel) const;

  ModelProvider _p;
  QString _model;
  QString _key;
  std::shared_ptr<ModelTransport> _transport;
  ModelTimings _timings;
  ReplyRuns _runs;
  bool _closed = false;
  EndFn _watch;
};

}  // namespace orlind::app
