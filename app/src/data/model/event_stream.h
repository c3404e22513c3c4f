#pragma once

// Readers of the server-sent event streams that models answer with. Outside
// data: every reader bounds what it buffers and fails with a typed
// `ModelException` instead of guessing.
//
// `SseReader` splits bytes into lines (LF, or CRLF) and hands on the text after
// "data:" of each data line, trimmed, as a view into the bytes it was fed (valid
// during the call only); each line is read on its own. A line over
// `kMaxLineBytes` (an event of many megabytes, a line that never ends) or a
// line that is not strict UTF-8 ends the stream with kind `server`.
//
// The delta readers turn one data text into a step: a text piece, the final
// event, something to skip, or a failure.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <expected>
#include <functional>

#include "data/model/model_error.h"

namespace orlind::app {

// True when `bytes` are well-formed UTF-8 (no overlongs, surrogates or values
// beyond U+10FFFF).
bool isStrictUtf8(QByteArrayView bytes);
// True when `bytes` hold ASCII alone.
bool isAscii(QByteArrayView bytes);

class SseReader {
 public:
  static constexpr qsizetype kMaxLineBytes = 1024 * 1024;
  // Gets each data text; returns false to stop reading (the final event came).
  using DataFn = std::function<bool(QByteArrayView data)>;

  // Reads `bytes`. True while the stream goes on, false once `onData` stopped it.
  std::expected<bool, ModelException> feed(QByteArrayView bytes, const DataFn& onData);
  // The bytes ended: an unfinished last line is read as a line.
  std::expected<bool, ModelException> finish(const DataFn& onData);

 private:
  // `ascii`: the line is known to hold ASCII alone.
  std::expected<bool, ModelException> line(QByteArrayView bytes, bool ascii, const DataFn& onData);
  QByteArray _partial;
  bool _partialAscii = false;
  QByteArray _trimmed;  // a data text trimmed of white space beyond ASCII
};

struct DeltaStep {
  enum class Kind { skip, piece, done, error };
  // User-provided, so that `DeltaStep{}` does not clear the whole step before its
  // members are made: one step is made for every streamed event.
  DeltaStep() {}  // NOLINT(modernize-use-equals-default)
  explicit DeltaStep(Kind k, QString p = {}, std::optional<ModelException> e = {})
      : kind(k), piece(std::move(p)), error(std::move(e)) {}
  Kind kind = Kind::skip;
  QString piece;
  std::optional<ModelException> error;  // set for kind `error`
};

// Shortens an error text (and masks the secret in it) before it goes into an exception.
using ClipFn = std::function<QString(const QString&)>;

// The last piece event of a stream as the bytes before its text's opening quote
// and from its closing quote on. A stream's piece events mostly differ in their
// text alone: an event with the same bytes around a plain text (no quote,
// backslash or control character, valid UTF-8) is the same event with another
// text, and is read without walking it again.
struct DeltaShape {
  QByteArray head;
  QByteArray tail;
};

// One data text (UTF-8) of a chat-completions stream: "[DONE]" ends it; an
// "error" member fails it (kind `server`); a non-empty
// "choices[0].delta.content" is a piece; everything else, invalid JSON
// included, is skipped. `shape`, when given, is the stream's last piece event.
DeltaStep openAiDelta(QByteArrayView data, const ClipFn& clip, DeltaShape* shape = nullptr);
// One data text of a messages stream, by "type": "content_block_delta" with a
// "text_delta" is a piece (also empty), "message_stop" ends it, "error" fails
// it ("rate_limit_error" as `rateLimited`, others as `server`).
DeltaStep anthropicDelta(QByteArrayView data, const ClipFn& clip, DeltaShape* shape = nullptr);
// The same readers over a whole parsed document. The ones above pick the
// members out of the text as it stands and come here only when that walk
// cannot decide (an error event, invalid or unusual JSON); both give the same
// step for every text.
DeltaStep openAiDeltaParsed(QByteArrayView data, const ClipFn& clip);
DeltaStep anthropicDeltaParsed(QByteArrayView data, const ClipFn& clip);

enum class DeltaStyle { chatCompletions, messages };

// The delta reader of one stream, as a reply reads it: the same steps as the
// functions above, with the stream's shape kept and each piece's text written
// into one buffer that is reused, so that an event of the stream's usual shape
// costs no allocation. `piece()` holds a piece step's text until the next
// `read`; a copy the caller keeps is its own.
class DeltaReader {
 public:
  DeltaReader(DeltaStyle style, ClipFn clip) : _style(style), _clip(std::move(clip)) {}
  DeltaStep::Kind read(QByteArrayView data);
  const QString& piece() const { return _piece; }
  // The failure of the last step of kind `error`.
  const std::optional<ModelException>& error() const { return _error; }

 private:
  void setPiece(QByteArrayView utf8, bool wide);

  DeltaStyle _style;
  ClipFn _clip;
  DeltaShape _shape;
  QString _piece;
  std::optional<ModelException> _error;
  QStringDecoder _utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

// Texts of the failures a broken stream gives, so callers and tests agree.
namespace stream_text {
inline constexpr const char* kEndedEarly = "the answer stopped before its final event";
inline constexpr const char* kLineTooLong = "an event of the answer is too long";
inline constexpr const char* kNotUtf8 = "the answer is not valid UTF-8";
inline constexpr const char* kSilence = "no data from the model for 8 s";
}  // namespace stream_text

}  // namespace orlind::app
