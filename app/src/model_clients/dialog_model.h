#pragma once

// What every language model offers its users (the phone secretary, the
// assistant chat): a reply streamed as text pieces, a prewarm and a close.
// Two models implement it: `ModelClient` (the person's own key with an outside
// provider) and `OrlindModelClient` (the service's relay).
//
// Contract of `reply`:
// - `onPiece` gets the answer's pieces in order; the answer is their
//   concatenation. `onEnd` is called exactly once, after the last piece: with
//   no error when the model finished its answer, else with the failure. A
//   stream that stops before the model's final event is a failure, never a
//   complete answer.
// - Both callbacks run later on the app's event loop, never inside `reply`.
// - Once `options.cancel` fires no further piece is delivered and the reply
//   ends with kind `cancelled`; the request is aborted.
// - `close` ends running replies the same way (kind `cancelled`) and closes the
//   transport; the model is not used afterwards. Destroying the model drops
//   its requests without calling back.
// The user of a model owns it.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "data/model/cancel_signal.h"
#include "data/model/model_error.h"

namespace orlind::app {

// One turn of the conversation handed to a model; callers use the roles
// "user" and "assistant".
struct ChatTurn {
  QString role;
  QString content;
  bool operator==(const ChatTurn&) const = default;
};

struct ReplyOptions {
  CancelSignal cancel;  // never fired unless the caller fires it
  int maxTokens = 220;  // the answer's token budget
};

class DialogModel {
 public:
  using PieceFn = std::function<void(const QString& piece)>;
  // No error: the answer is complete.
  using EndFn = std::function<void(const std::optional<ModelException>& error)>;

  virtual ~DialogModel() = default;

  virtual void reply(const QList<ChatTurn>& turns, const QString& system, PieceFn onPiece,
                     EndFn onEnd, const ReplyOptions& options = {}) = 0;
  // Opens a connection early so the first reply skips the handshake. Never
  // fails; `done` (optional) runs later once the attempt is over.
  virtual void prewarm(std::function<void()> done = {}) = 0;
  virtual void close() = 0;
};

}  // namespace orlind::app
