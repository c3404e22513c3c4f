/*
 * Turns the bytes of a streamed model answer into steps: a piece of text, the end, an error or
 * nothing. `SseReader` cuts the chunks into lines, joins a line split between chunks, checks its
 * UTF-8 and hands the payload of each `data:` line to a callback. The delta readers try up to
 * three ways on a payload: comparing it with the bytes kept around an earlier event's text,
 * walking the JSON, and parsing it in full. Each way leaves what it cannot decide to the next, so
 * the parsed readers settle the doubtful cases.
 */
#include "data/model/event_stream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

#include "data/model/json_scan.h"

namespace orlind::app {
namespace {

ModelException streamError(const char* text) {
  return ModelException{ModelErrorKind::server, std::nullopt, QString::fromLatin1(text)};
}

DeltaStep pieceStep(QString text) { return DeltaStep(DeltaStep::Kind::piece, std::move(text)); }

DeltaStep step(DeltaStep::Kind kind, QString piece = {}, std::optional<ModelException> error = {}) {
  return DeltaStep(kind, std::move(piece), std::move(error));
}

std::optional<QJsonObject> jsonMap(QByteArrayView data) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(data.toByteArray(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

// The text form of any JSON value, as an error detail.
QString textOf(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
  if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.isDouble()) return QString::number(v.toDouble());
  return {};
}

}  // namespace

// Overlong forms, surrogates, code points past 0x10FFFF and a sequence cut off at the end all
// fail. E2 82 AC passes: the lead byte gives 2, then (2 << 6) | 0x02 = 0x82 and (0x82 << 6) | 0x2C
// = 0x20AC, which is at least the 0x800 that three bytes require.
bool isStrictUtf8(QByteArrayView bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    // ASCII a word at a time, the common case.
    if (n - i >= 32) {
      quint64 w[4];
      std::memcpy(w, p + i, 32);
      // The mask picks the top bit of each byte, which is set only beyond ASCII; the narrower
      // steps below then find the place.
      if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) == 0) {
        i += 32;
        continue;
      }
    }
    if (n - i >= 8) {
      quint64 word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // The bit patterns alone would let through C0 80, which decodes to 0 though two bytes need at
    // least 0x80, and ED A0 80, the surrogate 0xD800.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Collects the bits of all bytes and tests the top bits once at the end. The up to 31 bytes left
// over land in the lowest byte of `seen`, which the same mask covers.
bool isAscii(QByteArrayView bytes) {
  const char* p = bytes.data();
  qsizetype n = bytes.size();
  quint64 seen = 0;
  for (; n >= 32; p += 32, n -= 32) {
    quint64 w[4];
    std::memcpy(w, p, 32);
    seen |= w[0] | w[1] | w[2] | w[3];
  }
  for (; n > 0; ++p, --n) seen |= static_cast<unsigned char>(*p);
  return (seen & 0x8080808080808080ull) == 0;
}

// Takes the next chunk, cut anywhere: if one ends in "da" after its last line feed, those two
// bytes wait in `_partial` until a later chunk brings "ta: b" and a line feed. True asks for more
// bytes and false means that the callback wants no more; after false or an error the rest of the
// chunk stays unread.
std::expected<bool, ModelException> SseReader::feed(QByteArrayView bytes, const DataFn& onData) {
  // Answers are mostly ASCII throughout: the lines of a chunk found to be so need no
  // check of their own.
  const bool ascii = isAscii(bytes);
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (!lf) {
      // Checked before appending, so a stream that never sends a line feed cannot grow `_partial`
      // beyond the limit.
      if (_partial.size() + (end - p) > kMaxLineBytes)
        return std::unexpected(streamError(stream_text::kLineTooLong));
      // Speaks for the whole held line: once a chunk with a byte beyond ASCII has added to it,
      // later ASCII chunks cannot set it back to true.
      _partialAscii = ascii && (_partial.isEmpty() || _partialAscii);
      _partial.append(p, end - p);
      return true;
    }
    std::expected<bool, ModelException> more;
    if (_partial.isEmpty()) {
      more = line(QByteArrayView(p, lf), ascii, onData);
    } else {
      if (_partial.size() + (lf - p) > kMaxLineBytes)
        return std::unexpected(streamError(stream_text::kLineTooLong));
      _partial.append(p, lf - p);
      // UTF-8 is checked on the joined line, since a character may be split between two chunks.
      more = line(_partial, ascii && _partialAscii, onData);
      _partial.clear();
    }
    if (!more || !*more) return more;
    p = lf + 1;
    // The blank line that closes an event has nothing to read.
    while (p < end && *p == '\n') ++p;
  }
  return true;
}

// For the end of the bytes: a last line without its line feed is still read. `_partial` is emptied
// first, so a second call finds nothing and returns true.
std::expected<bool, ModelException> SseReader::finish(const DataFn& onData) {
  if (_partial.isEmpty()) return true;
  const QByteArray last = std::exchange(_partial, {});
  return line(last, _partialAscii, onData);
}

// Reads one line, its line feed already removed. A line that does not start with "data:" returns
// true, so reading goes on; otherwise the callback's answer is passed back. The callback's view
// points into a buffer that is soon reused or freed, so it is good only during the call.
std::expected<bool, ModelException> SseReader::line(QByteArrayView bytes, bool ascii,
                                                    const DataFn& onData) {
  if (bytes.size() > kMaxLineBytes) return std::unexpected(streamError(stream_text::kLineTooLong));
  if (bytes.endsWith('\r')) bytes.chop(1);
  if (!ascii && !isStrictUtf8(bytes)) return std::unexpected(streamError(stream_text::kNotUtf8));
  if (!sameBytes(bytes.first(std::min<qsizetype>(bytes.size(), 5)), "data:")) return true;
  // Trimmed as QString::trimmed would: ASCII white space here, and the rare text that
  // starts or ends beyond ASCII (it may be another space) through QString.
  QByteArrayView data = bytes.sliced(5);
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!data.isEmpty() && space(data.front())) data = data.sliced(1);
  while (!data.isEmpty() && space(data.back())) data.chop(1);
  if (!data.isEmpty() && (static_cast<unsigned char>(data.front()) >= 0x80 ||
                          static_cast<unsigned char>(data.back()) >= 0x80)) {
    _trimmed = QString::fromUtf8(data).trimmed().toUtf8();
    return onData(_trimmed);
  }
  return onData(data);
}

// Reads a chat-completions event by a full parse. An error outranks any text, but a null `error`
// is none. A missing, empty or wrongly typed member on the way to `choices[0].delta.content` gives
// an empty step, not an error.
DeltaStep openAiDeltaParsed(QByteArrayView data, const ClipFn& clip) {
  if (data == "[DONE]") return step(DeltaStep::Kind::done);
  const auto map = jsonMap(data);
  if (!map) return {};
  const QJsonValue error = map->value(QLatin1String("error"));
  if (!error.isUndefined() && !error.isNull())
    return step(DeltaStep::Kind::error, {},
                ModelException{ModelErrorKind::server, std::nullopt, clip(textOf(error))});
  const QJsonValue choices = map->value(QLatin1String("choices"));
  if (!choices.isArray() || choices.toArray().isEmpty()) return {};
  const QJsonValue first = choices.toArray().first();
  if (!first.isObject()) return {};
  const QJsonValue delta = first.toObject().value(QLatin1String("delta"));
  if (!delta.isObject()) return {};
  const QJsonValue content = delta.toObject().value(QLatin1String("content"));
  if (!content.isString() || content.toString().isEmpty()) return {};
  return step(DeltaStep::Kind::piece, content.toString());
}

// Here `type` decides what the event is, and types not named below give an empty step. Unlike in
// the chat-completions reader, an empty `text` is still a piece.
DeltaStep anthropicDeltaParsed(QByteArrayView data, const ClipFn& clip) {
  const auto map = jsonMap(data);
  if (!map) return {};
  const QString type = map->value(QLatin1String("type")).toString();
  if (type == QLatin1String("content_block_delta")) {
    const QJsonValue delta = map->value(QLatin1String("delta"));
    if (!delta.isObject()) return {};
    const QJsonObject d = delta.toObject();
    const QJsonValue text = d.value(QLatin1String("text"));
    if (d.value(QLatin1String("type")).toString() != QLatin1String("text_delta") || !text.isString())
      return {};
    return step(DeltaStep::Kind::piece, text.toString());
  }
  if (type == QLatin1String("message_stop")) return step(DeltaStep::Kind::done);
  if (type == QLatin1String("error")) {
    const QJsonValue error = map->value(QLatin1String("error"));
    const QString errorType =
        error.isObject() ? error.toObject().value(QLatin1String("type")).toString() : QString();
    const ModelErrorKind kind = errorType == QLatin1String("rate_limit_error")
                                    ? ModelErrorKind::rateLimited
                                    : ModelErrorKind::server;
    // The detail is the error's type alone; its message is not carried on.
    return step(DeltaStep::Kind::error, {}, ModelException{kind, std::nullopt, clip(errorType)});
  }
  return {};
}

namespace {

// The text between `shape`'s bytes when `data` has them around a plain text;
// `wide` tells whether it holds bytes beyond ASCII.
std::optional<QByteArrayView> textInShape(QByteArrayView data, const DeltaShape* shape,
                                          bool* wide = nullptr) {
  if (!shape || shape->head.isEmpty()) return std::nullopt;
  const qsizetype head = shape->head.size(), tail = shape->tail.size();
  // The length test keeps head and tail from overlapping in a short event, and `memcmp` inside
  // `data`.
  if (data.size() < head + tail || std::memcmp(data.data(), shape->head.constData(), head) != 0 ||
      std::memcmp(data.data() + data.size() - tail, shape->tail.constData(), tail) != 0)
    return std::nullopt;
  // With the head {"choices":[{"delta":{"content":" of 33 bytes and the tail "}}]} of 5, an event
  // of 40 bytes leaves 40 - 33 - 5 = 2 bytes of text, such as Hi. All around the text equals an
  // event already walked, so the other members need no second look.
  const QByteArrayView text = data.sliced(head, data.size() - head - tail);
  bool beyond = false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // A quote would mean that the string ended early and other members may follow, a backslash
    // starts an escape that needs decoding, and a raw control character is not valid in a JSON
    // string. Each sends the event to the walk.
    if (u == '"' || u == '\\' || u < 0x20) return std::nullopt;
    beyond |= u >= 0x80;
  }
  if (beyond && !isStrictUtf8(text)) return std::nullopt;
  if (wide) *wide = beyond;
  return text;
}

// `to` holds `bytes`, in its own buffer when that is big enough (a stream whose
// events keep changing shape then allocates nothing for it).
void copyInto(QByteArray& to, QByteArrayView bytes) {
  to.resize(bytes.size());
  if (!bytes.isEmpty()) std::memcpy(to.data(), bytes.data(), bytes.size());
}

// Keeps the bytes around `text`, a plain string of `data`, as the stream's shape.
void keepShape(DeltaShape* shape, QByteArrayView data, QByteArrayView text) {
  if (!shape) return;
  // The offset comes from the two pointers, so `text` must be a view into `data`, not a copy.
  const qsizetype start = text.data() - data.data();
  copyInto(shape->head, data.first(start));
  copyInto(shape->tail, data.sliced(start + text.size()));
}

// The walks below read only the members the steps depend on, and give up (to the
// parsed readers) on anything else that decides a step: an error event, a member
// they look for that comes twice, text the walk does not read exactly.

DeltaStep openAiWalked(QByteArrayView data, const ClipFn& clip, DeltaShape* shape) {
  if (sameBytes(data, "[DONE]")) return step(DeltaStep::Kind::done);
  JsonWalk walk(data);
  // The walk goes on to the end of the event after the text is found, so an `error` placed after
  // `choices` still counts. A callback that returns false stops the walk, and the event goes to
  // `openAiDeltaParsed`.
  bool seenError = false, seenChoices = false, seenDelta = false;
  JsonSpan error, content;
  const auto delta = [&](QByteArrayView name) {
    if (!sameBytes(name, "content")) return walk.value();
    if (content.kind != JsonSpan::Kind::none) return false;
    return walk.value(&content);
  };
  const auto choice = [&](QByteArrayView name) {
    if (!sameBytes(name, "delta")) return walk.value();
    if (std::exchange(seenDelta, true)) return false;
    return walk.peek() == '{' ? walk.object(delta) : walk.value();
  };
  const auto top = [&](QByteArrayView name) {
    if (sameBytes(name, "error")) {
      if (std::exchange(seenError, true)) return false;
      return walk.value(&error);
    }
    if (!sameBytes(name, "choices")) return walk.value();
    if (std::exchange(seenChoices, true)) return false;
    if (walk.peek() != '[') return walk.value();
    // Only the first choice can give text; the others are stepped over, as the parsed reader
    // ignores them.
    return walk.array([&](int i) { return i == 0 && walk.peek() == '{' ? walk.object(choice) : walk.value(); });
  };
  if (walk.peek() != '{' || !walk.object(top) || !walk.atEnd()) return openAiDeltaParsed(data, clip);
  if (seenError && error.kind != JsonSpan::Kind::null) return openAiDeltaParsed(data, clip);
  if (!content.isString() || content.raw.isEmpty()) return {};
  std::optional<QString> text = jsonSpanText(content);
  if (!text) return openAiDeltaParsed(data, clip);
  if (!content.escaped) keepShape(shape, data, content.raw);
  return pieceStep(std::move(*text));
}

DeltaStep anthropicWalked(QByteArrayView data, const ClipFn& clip, DeltaShape* shape) {
  JsonWalk walk(data);
  JsonSpan type, deltaType, text;
  // Members may come in any order, so `type` is weighed only after the whole event is walked.
  bool seenDelta = false, deltaIsObject = false;
  const auto inner = [&](QByteArrayView name) {
    JsonSpan* into = sameBytes(name, "type") ? &deltaType : sameBytes(name, "text") ? &text : nullptr;
    if (!into) return walk.value();
    if (into->kind != JsonSpan::Kind::none) return false;
    return walk.value(into);
  };
  const auto top = [&](QByteArrayView name) {
    if (sameBytes(name, "type")) {
      if (type.kind != JsonSpan::Kind::none) return false;
      return walk.value(&type);
    }
    if (!sameBytes(name, "delta")) return walk.value();
    if (std::exchange(seenDelta, true)) return false;
    deltaIsObject = walk.peek() == '{';
    return deltaIsObject ? walk.object(inner) : walk.value();
  };
  if (walk.peek() != '{' || !walk.object(top) || !walk.atEnd()) return anthropicDeltaParsed(data, clip);
  // A type that is not a plain string is no type; an escaped one is left to the parser.
  if (type.isString() && type.escaped) return anthropicDeltaParsed(data, clip);
  if (type.is("content_block_delta")) {
    if (!deltaIsObject) return {};
    if (deltaType.isString() && deltaType.escaped) return anthropicDeltaParsed(data, clip);
    if (!deltaType.is("text_delta") || !text.isString()) return {};
    std::optional<QString> piece = jsonSpanText(text);
    if (!piece) return anthropicDeltaParsed(data, clip);
    if (!text.escaped) keepShape(shape, data, text.raw);
    return pieceStep(std::move(*piece));
  }
  if (type.is("message_stop")) return step(DeltaStep::Kind::done);
  // The walk does not collect the nested `error` object; the parser reads the type in it.
  if (type.is("error")) return anthropicDeltaParsed(data, clip);
  return {};
}

}  // namespace

// `shape` may be null: nothing is then compared or kept, and each event is walked. Empty text
// gives an empty step on either way.
DeltaStep openAiDelta(QByteArrayView data, const ClipFn& clip, DeltaShape* shape) {
  if (const auto text = textInShape(data, shape))
    return text->isEmpty() ? DeltaStep() : pieceStep(QString::fromUtf8(*text));
  return openAiWalked(data, clip, shape);
}

DeltaStep anthropicDelta(QByteArrayView data, const ClipFn& clip, DeltaShape* shape) {
  if (const auto text = textInShape(data, shape)) return pieceStep(QString::fromUtf8(*text));
  return anthropicWalked(data, clip, shape);
}

// Reads one event and leaves its content in the reader. `_piece` is renewed only for a piece and
// `_error` only for an error, so after another kind they may still hold older values.
DeltaStep::Kind DeltaReader::read(QByteArrayView data) {
  const bool messages = _style == DeltaStyle::messages;
  bool wide = false;
  if (const auto text = textInShape(data, &_shape, &wide)) {
    // An empty chat-completions delta is no piece; an empty messages one is.
    if (text->isEmpty() && !messages) return DeltaStep::Kind::skip;
    setPiece(*text, wide);
    return DeltaStep::Kind::piece;
  }
  // The walk also renews `_shape` when it finds unescaped text, so the next event of that shape
  // takes the short way above.
  DeltaStep s =
      messages ? anthropicWalked(data, _clip, &_shape) : openAiWalked(data, _clip, &_shape);
  if (s.kind == DeltaStep::Kind::piece) {
    _piece = std::move(s.piece);
  } else if (s.kind == DeltaStep::Kind::error) {
    _error = std::move(s.error);
  }
  return s.kind;
}

// `utf8` must have passed the checks of `textInShape`, and `wide` may be false only for pure
// ASCII, where each byte becomes one unit.
void DeltaReader::setPiece(QByteArrayView utf8, bool wide) {
  // Valid UTF-8 never needs more UTF-16 units than it has bytes. The buffer is kept
  // unless a copy of the last piece is still held elsewhere.
  if (_piece.size() != utf8.size() || !_piece.isDetached()) _piece.resize(utf8.size());
  QChar* out = _piece.data();
  if (!wide) {
    for (const char c : utf8) *out++ = QLatin1Char(c);
    return;
  }
  // The buffer was sized by bytes and is cut to the units written: é takes 2 bytes but 1 unit, so
  // a size of 2 becomes 1.
  _piece.truncate(_utf8.appendToBuffer(out, utf8) - out);
}

}  // namespace orlind::app
