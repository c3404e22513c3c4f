#pragma once

// The outside AI providers a person can reach with a key of their own, the
// stored choice of provider and model, and the key helpers every model request
// uses. The table is only looked up by id; the API hosts are settings
// (model_provider_hosts.h), so a test or a deployment can point a row elsewhere
// with `withHost`.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace orlind::app {

struct ModelProvider {
  QString id;
  QString label;
  QString host;                      // scheme and authority, no trailing "/"
  QString path;                      // appended to the host: the API's base
  std::optional<QString> family;     // the vendor name reports give instead of the id
  bool native = false;               // speaks the messages API, not chat completions
  std::optional<QString> probePath;  // none: GET "/models"; "chat": POST "{}"; else GET path
  QStringList models;                // fixed model list (used instead of asking)
  QStringList strong;                // patterns for the stronger model, in order
  QStringList fast;                  // patterns for the faster model, in order

  QString baseUrl() const { return host + path; }
  // The same row with its API at `host` (e.g. a local test server).
  ModelProvider withHost(QString otherHost) const;
};

// The row of `id`, or none.
const ModelProvider* modelProvider(const QString& id);
bool isModelProvider(const QString& id);
// Every id of the table (for checks of the table itself; nothing walks it to choose).
QStringList modelProviderIds();

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// "***" under 13 characters; else the first min(n, 6) and last min(n, 4)
// characters around "…", n being the length divided by 8.
QString maskKey(const QString& key);
// `text` with every occurrence of `key` masked; unchanged for an empty key.
QString scrubKey(const QString& text, const QString& key);
// "x-api-key" and "anthropic-version" for the native row, else a bearer header.
HeaderList authHeaders(const ModelProvider& row, const QString& key);

struct ModelConfig {
  QString provider;  // always an id of the table
  QString model;

  const ModelProvider* info() const { return modelProvider(provider); }
  // {"provider": id, "model": name}, members in that order.
  QByteArray toJson() const;
  // None unless an object whose "provider" is a known id and "model" a non-empty text.
  static std::optional<ModelConfig> fromJson(const QJsonValue& value);
  static std::optional<ModelConfig> fromJson(const QByteArray& text);
  bool operator==(const ModelConfig&) const = default;
};

}  // namespace orlind::app
