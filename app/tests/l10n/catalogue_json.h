// The language files as the tests read them: a file's object, and each text of an entry.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace orlind::app::testing {

inline QJsonObject readCatalogueFile(const QString& code) {
  QFile file(QStringLiteral(ORLIND_L10N_CATALOGUE_DIR "/") + code + ".json");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << code.toStdString();
  return QJsonDocument::fromJson(file.readAll()).object();
}

// Every text of an entry: a plain text, or each plural form.
inline QStringList textsOf(const QJsonValue& value) {
  if (value.isString()) return {value.toString()};
  QStringList texts;
  const QJsonObject o = value.toObject();
  for (const char* form : {"text", "zero", "one", "two", "few", "many", "other"})
    if (o.contains(form)) texts << o[form].toString();
  return texts;
}

}  // namespace orlind::app::testing
