#pragma once

// Small helpers for the assistant's stored JSON: the writers keep the documented key
// order (Qt's JSON objects sort their keys), the readers are lenient about the rest.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <cmath>
#include <optional>

namespace orlind::app::assistant_json {

// `text` as a JSON string literal, quotes included.
inline QString quoted(const QString& text) {
  const QByteArray a = QJsonDocument(QJsonArray{QJsonValue(text)}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// The value as a whole number of milliseconds in the range a date can hold, else none
// (12.5, texts and huge numbers are not times).
inline std::optional<qint64> wholeNumber(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 8.64e15) return std::nullopt;
  return static_cast<qint64>(d);
}

}  // namespace orlind::app::assistant_json
