#pragma once

// The pieces of the secretary's turn logic that hold no call: the model's streamed reply
// cut into clauses as they complete (so the first one can be spoken at once), the
// speculative draft a turn may reuse, whether a final text is still the drafted turn,
// and the conversation as the dialogue model gets it. The turn steps themselves are the
// engine's (call_turns.cpp).

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model_clients/dialog_model.h"
#include "secretary_call/call_state.h"
#include "data/model/cancel_signal.h"

namespace orlind::app::secretary {

// `f` behind a guard: whichever caller comes first runs it, later calls do nothing.
inline std::function<void()> runOnce(std::function<void()> f) {
  auto shared = std::make_shared<std::function<void()>>(std::move(f));
  return [shared] {
    if (!*shared) return;
    auto g = std::move(*shared);
    *shared = nullptr;
    g();
  };
}

class ClauseSplitter {
 public:
  static constexpr int kMinFirst = 18;  // a first clause may end at a pause mark after this
  static constexpr int kMinClause = 2;

  // The clauses the piece completes. Tags in square brackets are dropped, also when they
  // span pieces.
  QStringList add(const QString& piece);
  // The rest, without markdown marks, or none.
  std::optional<QString> flush();

 private:
  QString _buf;
  bool _first = true;
  bool _inTag = false;
};

// A reply drafted while the caller was still talking. The draft keeps what arrived, so
// the turn that takes it can replay it from the first piece and then follow it live.
class ModelDraft {
 public:
  explicit ModelDraft(QString text) : text(std::move(text)) {}

  const QString text;   // the partial caller text it answers
  CancelSignal cancel;  // the request's cancel signal
  QStringList chunks;
  bool done = false;
  std::optional<ModelException> error;
  std::optional<qint64> firstTokenAt;

  void stop() const { cancel.fire(); }
  void add(const QString& piece, qint64 at);
  void finish(std::optional<ModelException> failure = std::nullopt);
  // Every piece so far, then the rest as it comes, then `onEnd` (with the draft's failure,
  // if any). Ends without `onEnd` when `stopped` fires. Pieces are handed on later on the
  // event loop, never inside the call.
  void replay(DialogModel::PieceFn onPiece, DialogModel::EndFn onEnd, CancelSignal stopped);

 private:
  void poke();
  std::vector<std::function<void()>> _wake;
};

// Lower-case; anything but letters, digits and blanks becomes a blank; blanks folded.
QString normTurnText(const QString& text);
// The final text is the drafted turn: the same words, or at most two more.
bool sameTurn(const QString& draftText, const QString& finalText);

// The call so far for the model: the last 16 transcript lines as alternating turns, the
// caller's words fenced in "<caller_B>" tags (digit runs masked, angle brackets replaced),
// then `callerText`, and a connected note in front when the secretary spoke first.
QList<ChatTurn> modelTurns(const std::vector<TranscriptLine>& lines, const QString& boundary,
                           const QString& callerText);

}  // namespace orlind::app::secretary
