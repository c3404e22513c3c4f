#pragma once

// A person's own model key: peeling what was pasted around it, recognising
// from its shape which provider issued it, checking it with that provider and
// choosing the models to use.
//
// A key is sent to one provider only: the one its shape names, or, when the
// shape fits several, the one the person chose among them. A key is never
// tried on one provider after another, since every provider it reaches learns
// it. Keys are masked in every text these functions give.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "data/model/model_providers.h"
#include "data/model/model_transport.h"

namespace orlind::app {

enum class KeyKind { exact, ambiguous, unknown, refused };

struct KeyGuess {
  KeyKind kind = KeyKind::unknown;
  QStringList providers;          // candidates in order; empty for unknown and refused
  std::optional<QString> reason;  // "empty", "spaces", "damaged", "shape",
                                  // "claude_subscription_token", "admin_key"
  bool operator==(const KeyGuess&) const = default;
};

// outage: the provider answered with a server error (5xx), which says nothing of the key.
enum class ProbeStatus { ok, rejected, noBalance, rateLimited, unreachable, error, outage };

struct ProviderCheck {
  ProbeStatus status = ProbeStatus::error;
  QStringList models;  // only for ok
};

// Why a key check found no provider to keep.
enum class KeyProbeFailure {
  refused,         // a key of a kind that is never used (a subscription's or an admin's)
  unknown,         // no provider's shape fits it
  chooseProvider,  // the shape fits several providers and none was chosen among them
  unreachable,
  outage,          // the provider failed with a server error
  noMatch,         // the provider refused it, or the chosen provider is not one it fits
};

struct KeyProbe {
  std::optional<QString> provider;  // the provider that accepted the key
  std::optional<ProbeStatus> status;
  QStringList models;
  std::optional<QString> strongModel, fastModel;
  QString masked = QStringLiteral("***");
  std::optional<KeyProbeFailure> failure;  // none on success
  std::optional<QString> reason;
  QStringList candidates;  // the providers the shape fits, for the person to choose from
  const ModelProvider* info() const { return provider ? modelProvider(*provider) : nullptr; }
};

// The key without wrappers: white space, a header name, a shell assignment of a
// key variable, "Bearer ", quotes, trailing ";" or ",".
QString cleanKey(const QString& text);
// The providers a key's shape fits; `region` a country code ("CN" puts the
// China-only rows first; elsewhere they are left out).
KeyGuess identifyKey(const QString& text, const std::optional<QString>& region = std::nullopt);

// Model names of a provider's model list answer.
QStringList modelIdsOf(const QString& body);
// The fast and the strong model of a model list, or none when the list has no chat model.
struct ModelPick {
  QString fast, strong;
  bool operator==(const ModelPick&) const = default;
};
std::optional<ModelPick> suggestModels(const QString& providerId, const QStringList& models);
std::optional<QString> fallbackModelOf(const QString& providerId);

// How a row is found for an id (the table unless a test points rows elsewhere).
using ProviderRows = std::function<std::optional<ModelProvider>(const QString& id)>;
ProviderRows tableRows();

struct KeyCheckTimings {
  std::chrono::milliseconds send{6000};
  std::chrono::milliseconds body{6000};
};

// Checks `key` with one provider. Calls `done` once, later.
void checkProvider(const QString& providerId, const QString& key,
                   std::shared_ptr<ModelTransport> transport, std::function<void(ProviderCheck)> done,
                   const ProviderRows& rows = tableRows(), KeyCheckTimings timings = {});

// Checks a pasted key with the provider its shape names, or with `chosen` when
// the shape fits several and `chosen` is one of them. Calls `done` once, later.
void probeKey(const QString& pasted, std::shared_ptr<ModelTransport> transport,
              const std::optional<QString>& region, const std::optional<QString>& chosen,
              std::function<void(KeyProbe)> done, const ProviderRows& rows = tableRows(),
              KeyCheckTimings timings = {});

}  // namespace orlind::app
