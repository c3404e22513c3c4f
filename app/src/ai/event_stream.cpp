/*
 * Turns the bytes of a streamed model answer into text pieces. SseReader cuts chunks of any size
 * into lines, checks their encoding and hands the payload of each data line to a callback;
 * openAiDelta and anthropicDelta translate one such payload into a DeltaStep. Chunks must be fed
 * in order, with finish() after the last one. A false from the callback stops the reading, while a
 * broken stream comes back as a ModelException.
 */
#include "ai/event_stream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace orlind::app {
namespace {

ModelException streamError(const char* text) {
  return ModelException{ModelErrorKind::server, std::nullopt, QString::fromLatin1(text)};
}

DeltaStep step(DeltaStep::Kind kind, QString piece = {}, ModelException error = {}) {
  DeltaStep out;
  out.kind = kind;
  out.piece = std::move(piece);
  out.error = std::move(error);
  return out;
}

// Malformed JSON and a top level that is no object both give none, so the delta functions skip
// such an event instead of ending the stream.
std::optional<QJsonObject> jsonMap(const QString& data) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8(), &error);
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
  // Null and undefined have no text form and give an empty string.
  return {};
}

}  // namespace

// Decodes by hand because QString::fromUtf8 would quietly replace bad bytes. Truncated sequences,
// overlong forms, surrogates and values above 0x10FFFF are refused; empty input passes.
bool isStrictUtf8(QByteArrayView bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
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
      // A continuation byte with no lead before it (0x80 to 0xBF), or 0xF8 and above, which start
      // no sequence.
      return false;
    }
    if (i + len > n) return false;
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
      // sign.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // The smallest code point that needs each length, indexed by len. C0 AF decodes to 0x2F with
    // len 2, which is below 0x80 and so refused as overlong.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::expected<bool, ModelException> SseReader::feed(QByteArrayView bytes, const DataFn& onData) {
  while (!bytes.isEmpty()) {
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0) {
      // Checked before appending, so a line that never ends cannot grow the buffer past the limit.
      if (_partial.size() + bytes.size() > kMaxLineBytes)
        return std::unexpected(streamError(stream_text::kLineTooLong));
      _partial.append(bytes);
      return true;
    }
    std::expected<bool, ModelException> more;
    // A line that lies whole in this chunk is passed on as a view, without a copy.
    if (_partial.isEmpty()) {
      more = line(bytes.first(end), onData);
    } else {
      if (_partial.size() + end > kMaxLineBytes)
        return std::unexpected(streamError(stream_text::kLineTooLong));
      _partial.append(bytes.first(end));
      more = line(_partial, onData);
      // Only after line() has returned, since it reads a view of this buffer.
      _partial.clear();
    }
    // On an error or a stop, the rest of the chunk is left unread.
    if (!more || !*more) return more;
    bytes = bytes.sliced(end + 1);
  }
  return true;
}

// Handles a last line that came without a newline. The buffer is emptied first, so a second call
// finds nothing and returns true.
std::expected<bool, ModelException> SseReader::finish(const DataFn& onData) {
  if (_partial.isEmpty()) return true;
  const QByteArray last = std::exchange(_partial, {});
  return line(last, onData);
}

std::expected<bool, ModelException> SseReader::line(QByteArrayView bytes, const DataFn& onData) {
  if (bytes.size() > kMaxLineBytes) return std::unexpected(streamError(stream_text::kLineTooLong));
  // Lines may end in CRLF; the split at the newline leaves the carriage return here.
  if (bytes.endsWith('\r')) bytes.chop(1);
  if (!isStrictUtf8(bytes)) return std::unexpected(streamError(stream_text::kNotUtf8));
  // Blank lines, comments and other fields are skipped, and each data line counts as an event of
  // its own, never joined with the next.
  if (!bytes.startsWith("data:")) return true;
  return onData(QString::fromUtf8(bytes.sliced(5)).trimmed());
}

DeltaStep openAiDelta(const QString& data, const ClipFn& clip) {
  // The end marker is not JSON, so it has to be compared before parsing.
  if (data == QLatin1String("[DONE]")) return step(DeltaStep::Kind::done);
  const auto map = jsonMap(data);
  if (!map) return {};
  const QJsonValue error = map->value(QLatin1String("error"));
  // An explicit null counts as no error, and the event is read on for text.
  if (!error.isUndefined() && !error.isNull())
    return step(DeltaStep::Kind::error, {},
                ModelException{ModelErrorKind::server, std::nullopt, clip(textOf(error))});
  const QJsonValue choices = map->value(QLatin1String("choices"));
  // An event without choices carries no text and is passed over.
  if (!choices.isArray() || choices.toArray().isEmpty()) return {};
  const QJsonValue first = choices.toArray().first();
  if (!first.isObject()) return {};
  const QJsonValue delta = first.toObject().value(QLatin1String("delta"));
  if (!delta.isObject()) return {};
  const QJsonValue content = delta.toObject().value(QLatin1String("content"));
  if (!content.isString() || content.toString().isEmpty()) return {};
  return step(DeltaStep::Kind::piece, content.toString());
}

// The type inside the payload selects the case; types not handled here give a default DeltaStep,
// as unreadable data does.
DeltaStep anthropicDelta(const QString& data, const ClipFn& clip) {
  const auto map = jsonMap(data);
  if (!map) return {};
  const QString type = map->value(QLatin1String("type")).toString();
  if (type == QLatin1String("content_block_delta")) {
    const QJsonValue delta = map->value(QLatin1String("delta"));
    if (!delta.isObject()) return {};
    const QJsonObject d = delta.toObject();
    const QJsonValue text = d.value(QLatin1String("text"));
    // Deltas of other types, such as tool input, are not part of the visible answer.
    if (d.value(QLatin1String("type")).toString() != QLatin1String("text_delta") || !text.isString())
      return {};
    return step(DeltaStep::Kind::piece, text.toString());
  }
  if (type == QLatin1String("message_stop")) return step(DeltaStep::Kind::done);
  if (type == QLatin1String("error")) {
    const QJsonValue error = map->value(QLatin1String("error"));
    const QString errorType =
        error.isObject() ? error.toObject().value(QLatin1String("type")).toString() : QString();
    // Only the rate limit gets a kind of its own. The detail is the error's type, not its message,
    // and is empty when the error is no object.
    const ModelErrorKind kind = errorType == QLatin1String("rate_limit_error")
                                    ? ModelErrorKind::rateLimited
                                    : ModelErrorKind::server;
    return step(DeltaStep::Kind::error, {}, ModelException{kind, std::nullopt, clip(errorType)});
  }
  return {};
}

}  // namespace orlind::app
