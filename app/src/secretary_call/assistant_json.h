#pragma once

// Small helpers for the assistant's stored JSON: the writers keep the documented key
// order (Qt's JSON objects sort their keys), the readers are lenient about the rest.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cmath>
#include <optional>
#include <vector>

#include "data/model/json_text.h"

namespace orlind::app::assistant_json {

// `text` as a JSON string literal, quotes included.
inline QString quoted(const QString& text) {
  return QString::fromUtf8(jsonString(text));
}

// The value as a whole number of milliseconds in the range a date can hold, else none
// (12.5, texts and huge numbers are not times).
inline std::optional<qint64> wholeNumber(const QJsonValue& v) { return jsonWholeNumber(v); }

// "[" + the items joined with "," + "]".
inline QString arrayText(const QStringList& items) {
  return u'[' + items.join(u',') + u']';
}

// The elements of a stored JSON array that `read` turns into values (it gives none for
// an element it cannot use). No text, text that does not parse and any other top-level
// value read as no elements.
template <class T, class Read>
std::vector<T> readArray(const std::optional<QString>& text, Read read) {
  std::vector<T> out;
  if (!text || text->isEmpty()) return out;
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  if (!doc.isArray()) return out;
  for (const QJsonValue& v : doc.array()) {
    if (std::optional<T> r = read(v)) out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace orlind::app::assistant_json
