#pragma once

// One streamed answer of a model, from its response to its pieces: the
// event-stream bytes go through `SseReader` and a delta reader, each piece to
// the caller, and exactly one end. The end is an error unless the model's
// final event came ("[DONE]" or "message_stop"): a body that stops before it
// is a cut answer, not a complete one.

#include <QObject>
#include <memory>
#include <vector>

#include "model_clients/dialog_model.h"
#include "data/model/event_stream.h"
#include "data/model/model_transport.h"

namespace orlind::app {

// The fixed waits of a model request; tests shorten them.
struct ModelTimings {
  std::chrono::milliseconds head{5000};     // to connect and get the response head
  std::chrono::milliseconds silence{8000};  // the longest silence of a streamed answer
};

// A reply in progress: the request, then the stream. `end` runs the caller's
// end once, later on the event loop, and drops the response.
class ReplyRun : public std::enable_shared_from_this<ReplyRun> {
 public:
  ReplyRun(DialogModel::PieceFn onPiece, DialogModel::EndFn onEnd, std::optional<CancelSignal> cancel);
  ~ReplyRun();

  bool ended() const { return _ended; }
  const std::optional<CancelSignal>& cancelSignal() const { return _cancel; }
  bool cancelled() const { return _cancel && _cancel->fired(); }
  void end(std::optional<ModelException> error);
  // Reads `response` to its end, `silence` at most between bytes.
  void read(ResponsePtr response, DeltaStyle style, ClipFn clip, std::chrono::milliseconds silence);
  // Ends the reply as cancelled (a close of the model, or the caller's signal).
  void cancel();
  // Stops the reply without telling anyone (its model is gone).
  void drop();

 private:
  DialogModel::PieceFn _onPiece;
  DialogModel::EndFn _onEnd;
  std::optional<CancelSignal> _cancel;
  int _cancelId = 0;
  bool _ended = false;
  ResponsePtr _response;
};

// The replies a model has running, so that closing it ends them and destroying it
// silences them.
class ReplyRuns {
 public:
  ~ReplyRuns();
  // A new reply, listed; null when the model is closed (the reply then ends as cancelled).
  std::shared_ptr<ReplyRun> start(DialogModel::PieceFn onPiece, DialogModel::EndFn onEnd,
                                  const ReplyOptions& options, bool closed);
  // Ends every running reply as cancelled.
  void cancelAll();

 private:
  std::vector<std::weak_ptr<ReplyRun>> _runs;
};

// The kind of a refused request, by its status.
ModelErrorKind kindOfStatus(int status);
// A send failure as a model failure.
ModelException sendFailure(const TransportError& error, const ClipFn& clip);

}  // namespace orlind::app
