#include "model_clients/delta_reader.h"

#include <QCoreApplication>

namespace orlind::app {

ReplyRun::ReplyRun(DialogModel::PieceFn onPiece, DialogModel::EndFn onEnd,
                   std::optional<CancelSignal> cancel)
    : _onPiece(std::move(onPiece)), _onEnd(std::move(onEnd)), _cancel(std::move(cancel)) {}

ReplyRun::~ReplyRun() {
  if (_cancel && _cancelId) _cancel->forget(_cancelId);
  if (_response) _response->abort();
}

void ReplyRun::end(std::optional<ModelException> error) {
  if (_ended) return;
  _ended = true;
  if (_cancel && _cancelId) _cancel->forget(_cancelId);
  _cancelId = 0;
  if (auto r = std::exchange(_response, {})) r->abort();
  // Keep the run until its end has been told.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [self = shared_from_this(), error] {
        if (auto f = std::exchange(self->_onEnd, {})) f(error);
        self->_onPiece = {};
      },
      Qt::QueuedConnection);
}

void ReplyRun::cancel() {
  if (!_ended) end(ModelException{ModelErrorKind::cancelled, {}, {}});
}

void ReplyRun::drop() {
  _onPiece = {};
  _onEnd = {};
  end(std::nullopt);
}

void ReplyRun::read(ResponsePtr response, DeltaStyle style, ClipFn clip,
                    std::chrono::milliseconds silence) {
  if (_ended) {
    response->abort();
    return;
  }
  _response = response;
  if (_cancel) {
    std::weak_ptr<ReplyRun> weak = weak_from_this();
    _cancelId = _cancel->listen([weak] {
      if (auto self = weak.lock()) self->cancel();
    });
    if (_ended) return;
  }
  struct Reading {
    Reading(DeltaStyle style, ClipFn clip) : deltas(style, std::move(clip)) {}
    SseReader sse;
    DeltaReader deltas;
    bool done = false;
    std::optional<ModelException> error;
  };
  auto reading = std::make_shared<Reading>(style, std::move(clip));
  // The response's callbacks keep the run until its end drops the response.
  ReplyRun* run = this;
  const SseReader::DataFn onData = [run, r = reading.get()](QByteArrayView data) {
    switch (r->deltas.read(data)) {
      case DeltaStep::Kind::skip: return true;
      case DeltaStep::Kind::done: r->done = true; return false;
      case DeltaStep::Kind::error: r->error = r->deltas.error(); return false;
      case DeltaStep::Kind::piece: {
        if (run->_ended || run->cancelled()) return false;
        if (run->_onPiece) run->_onPiece(r->deltas.piece());
        return true;
      }
    }
    return true;
  };
  // After the reading stopped: the final event, a failure, or the caller's cancel.
  const auto settle = [run, reading] {
    ReplyRun* self = run;
    if (self->_ended) return;
    if (self->cancelled()) {
      self->cancel();
    } else if (reading->error) {
      self->end(reading->error);
    } else if (reading->done) {
      self->end(std::nullopt);
    } else {
      self->end(ModelException{ModelErrorKind::server, {}, QString::fromLatin1(stream_text::kEndedEarly)});
    }
  };
  response->stream(
      silence,
      [self = shared_from_this(), reading, onData, settle](QByteArrayView bytes) {
        auto more = reading->sse.feed(bytes, onData);
        if (!more) reading->error = more.error();
        if (more && *more) return true;
        settle();
        return false;
      },
      [self = shared_from_this(), reading, onData, settle](const std::optional<ModelException>& error) {
        if (error) {
          self->end(error);
          return;
        }
        if (auto last = reading->sse.finish(onData); !last) reading->error = last.error();
        settle();
      });
}

ReplyRuns::~ReplyRuns() {
  for (auto& weak : _runs)
    if (auto run = weak.lock()) run->drop();
}

std::shared_ptr<ReplyRun> ReplyRuns::start(DialogModel::PieceFn onPiece, DialogModel::EndFn onEnd,
                                           const ReplyOptions& options, bool closed) {
  auto run = std::make_shared<ReplyRun>(std::move(onPiece), std::move(onEnd), options.cancel);
  if (closed) {
    run->cancel();
    return nullptr;
  }
  std::erase_if(_runs, [](const auto& w) { return w.expired(); });
  _runs.push_back(run);
  return run;
}

void ReplyRuns::cancelAll() {
  for (auto& weak : std::exchange(_runs, {}))
    if (auto run = weak.lock()) run->cancel();
}

ModelErrorKind kindOfStatus(int status) {
  switch (status) {
    case 400:
    case 404:
    case 422: return ModelErrorKind::badRequest;
    case 401:
    case 403: return ModelErrorKind::auth;
    case 402: return ModelErrorKind::noBalance;
    case 429: return ModelErrorKind::rateLimited;
    default: return ModelErrorKind::server;
  }
}

ModelException sendFailure(const TransportError& error, const ClipFn& clip) {
  switch (error.kind) {
    case TransportError::Kind::timeout: return {ModelErrorKind::timeout, {}, {}};
    case TransportError::Kind::cancelled: return {ModelErrorKind::cancelled, {}, {}};
    case TransportError::Kind::failed: break;
  }
  return {ModelErrorKind::unreachable, {}, clip(error.text)};
}

}  // namespace orlind::app
