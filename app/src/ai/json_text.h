#pragma once

// JSON texts written member by member: request bodies and stored records whose
// member order matters (QJsonObject would sort them).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

namespace orlind::app {

// `s` as a JSON string, quotes and escapes included.
inline QByteArray jsonString(const QString& s) {
  return QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

}  // namespace orlind::app
