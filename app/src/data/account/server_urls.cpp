/*
 * Works out the service address for this run and the fallbacks behind it, keeping the person's
 * choice and the fetched list in preferences. Addresses are cleaned before they are compared, so
 * spellings that differ only in outer blanks or trailing slashes count as one. A refresh stores
 * what the core fetched and then computes the fallbacks from the store, just as a later call
 * would. The notifier caches the chosen address and signals only when a recomputation gives a
 * different one.
 */
#include "data/account/server_urls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "shell/deployment_config.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {
namespace {
const QString kServerUrlKey = QStringLiteral("server_url");
const QString kServerListKey = QStringLiteral("server_list_urls");
const QString kServerListVersionKey = QStringLiteral("server_list_version");
const QString kServerListHintsKey = QStringLiteral("server_list_hints");

QString chosenUrl(const SharedPreferences& prefs) {
  if (auto env = serverUrlOverride()) return *env;
  const QString chosen = cleanServerUrl(prefs.getString(kServerUrlKey).value_or(QString()));
  // A stored value of nothing but blanks or slashes cleans to empty and counts as not set.
  return chosen.isEmpty() ? defaultServerUrl() : chosen;
}

QStringList storedList(const SharedPreferences& prefs) {
  QStringList out;
  const auto list =
      QJsonDocument::fromJson(prefs.getString(kServerListKey).value_or(QString()).toUtf8());
  // Missing or damaged JSON parses to a document whose array is empty, so it yields no addresses
  // instead of an error; entries that are not text are skipped.
  for (const auto& v : list.array()) {
    if (v.isString()) out << v.toString();
  }
  return out;
}
}  // namespace

QString cleanServerUrl(const QString& url) {
  // Trimming comes first, since a blank at the end would hide the slashes before it: " x// "
  // becomes "x", and "//" becomes empty.
  QString out = url.trimmed();
  while (out.endsWith('/')) out.chop(1);
  return out;
}

QString defaultServerUrl() { return cleanServerUrl(QString::fromLatin1(deployment::kServerUrl)); }

std::optional<QString> serverUrlOverride() {
  const QString env = cleanServerUrl(qEnvironmentVariable(kServerUrlVariable));
  if (env.isEmpty()) return std::nullopt;
  return env;
}

bool isOwnServer(const SharedPreferences& prefs, const QString& current) {
  if (serverUrlOverride()) return true;
  // The stored key alone is not enough: a person may have saved the built-in address itself, and
  // that still gets fallbacks and list refreshes.
  return prefs.contains(kServerUrlKey) && cleanServerUrl(current) != defaultServerUrl();
}

QStringList mergeServerUrls(const QString& current, const QStringList& candidates) {
  // Seeding the set with `current` drops it from the result: with current "a", the candidates
  // "b/", "a", "", "b" give just "b".
  QSet<QString> seen{cleanServerUrl(current)};
  QStringList out;
  for (const QString& c : candidates) {
    const QString url = cleanServerUrl(c);
    if (url.isEmpty() || seen.contains(url)) continue;
    seen.insert(url);
    out << url;
  }
  return out;
}

QStringList fallbackServerUrls(const SharedPreferences& prefs, const QString& current) {
  if (isOwnServer(prefs, current)) return {};
  QStringList candidates;
  for (const char* url : deployment::kFallbackServerUrls) candidates << QString::fromLatin1(url);
  // Stored addresses come after the built-in ones, so one present in both keeps its earlier,
  // built-in place.
  candidates << storedList(prefs);
  return mergeServerUrls(current, candidates);
}

void applyServerHints(const SharedPreferences& prefs) {
  const QString hints = prefs.getString(kServerListHintsKey).value_or(QString());
  if (hints.isEmpty()) return;
  // Hints only speed up dialling; without them the core dials as before.
  (void)bridge::servers::setServerHints(hints);
}

bridge::Pending<std::optional<QStringList>, ServerListError> refreshServerList(
    std::shared_ptr<SharedPreferences> prefs, const QString& current) {
  using Out = bridge::Pending<std::optional<QStringList>, ServerListError>;
  Out out;
  if (isOwnServer(*prefs, current)) {
    out.complete(std::optional<QStringList>());
    return out;
  }
  QStringList ask{cleanServerUrl(current)};
  ask << fallbackServerUrls(*prefs, current);
  // Without a stored version the request starts from 0.
  const qint64 version = prefs->getInt(kServerListVersionKey).value_or(0);
  auto fetch = bridge::servers::fetchServerList(ask, version);
  // The preferences outlive any one call; the answer needs no context of its own.
  fetch.then(QCoreApplication::instance(), [out, prefs, current](const auto& r) {
    if (!r) {
      out.complete(std::unexpected(bridge::CallError<ServerListError>(
          ServerListError{bridge::errorText(r.error())})));
      return;
    }
    // Success with no list inside means nothing newer: the stored version, addresses and hints
    // stay untouched.
    if (!*r) {
      out.complete(std::optional<QStringList>());
      return;
    }
    const bridge::ServerList& list = **r;
    prefs->setInt(kServerListVersionKey, list.version);
    prefs->setString(kServerListKey, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(
                                                           list.urls)).toJson(QJsonDocument::Compact)));
    // The hints are only stored here; applyServerHints is what passes them to the core.
    prefs->setString(kServerListHintsKey, list.hints);
    // The answer is the merged fallbacks, not the raw list: built-in addresses are included and
    // `current` is left out.
    out.complete(std::optional<QStringList>(fallbackServerUrls(*prefs, current)));
  });
  return out;
}

ServerUrlNotifier::ServerUrlNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)), _url(chosenUrl(*_prefs)) {}

void ServerUrlNotifier::set(const QString& url) {
  const QString clean = cleanServerUrl(url);
  if (clean.isEmpty()) {
    _prefs->remove(kServerUrlKey);
  } else {
    _prefs->setString(kServerUrlKey, clean);
  }
  // Recomputed rather than taken from `clean`: an emptied preference falls back to the built-in
  // address, and an environment override still wins, in which case the preference is written but
  // no signal follows.
  const QString next = chosenUrl(*_prefs);
  if (next == _url) return;
  _url = next;
  emit urlChanged();
}

const Provider<ServerUrlNotifier> serverUrlProvider{
    "serverUrlProvider", [](ProviderScope& s) {
      return std::make_unique<ServerUrlNotifier>(preferencesOf(s));
    }};

}  // namespace orlind::app
