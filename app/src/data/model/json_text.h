#pragma once

// JSON texts written member by member: request bodies and stored records whose
// member order matters (QJsonObject would sort them).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <cmath>
#include <optional>

namespace orlind::app {

// `s` as a JSON string, quotes and escapes included.
inline QByteArray jsonString(const QString& s) {
  return QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// A JSON number as a whole number of milliseconds in the range a date can hold, else none
// (12.5, texts and huge numbers are not times).
inline std::optional<qint64> jsonWholeNumber(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 8.64e15) return std::nullopt;
  return static_cast<qint64>(d);
}

}  // namespace orlind::app
