/*
 * Works out which service address to use and which ones to try after it, from the preferences and
 * built-in constants. Addresses passed in or read from the preferences go through the same
 * cleaning, so two that differ in outer spaces or closing slashes count as one. The notifier
 * stores a choice, derives the address again from the preferences and signals only a real change.
 */
#include "core/server_urls.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "core/app_scope.h"
#include "core/deployment_config.h"
#include "core/shared_preferences.h"

namespace orlind::app {
namespace {
const QString kServerUrlKey = QStringLiteral("server_url");
const QString kServerListKey = QStringLiteral("server_list_urls");

QString chosenUrl(const SharedPreferences& prefs) {
  const QString chosen = cleanServerUrl(prefs.getString(kServerUrlKey).value_or(QString()));
  return chosen.isEmpty() ? QString::fromLatin1(deployment::kServerUrl) : chosen;
}
}  // namespace

// "host//" becomes "host", and "/" becomes empty, which the callers take as no choice made.
QString cleanServerUrl(const QString& url) {
  QString out = url.trimmed();
  while (out.endsWith('/')) out.chop(1);
  return out;
}

QStringList fallbackServerUrls(const SharedPreferences& prefs, const QString& serverUrl) {
  const QString builtIn = QString::fromLatin1(deployment::kServerUrl);
  const QString current = cleanServerUrl(serverUrl);
  const QString chosen = cleanServerUrl(prefs.getString(kServerUrlKey).value_or(QString()));
  if (!chosen.isEmpty() && current != builtIn) return {};
  QStringList candidates;
  for (const char* url : deployment::kFallbackServerUrls) candidates << QString::fromLatin1(url);
  // Text that is no JSON array gives an empty list here, so a missing or damaged entry leaves just
  // the built-in fallbacks.
  const auto list =
      QJsonDocument::fromJson(prefs.getString(kServerListKey).value_or(QString()).toUtf8());
  for (const auto& v : list.array()) {
    if (v.isString()) candidates << v.toString();
  }
  QStringList out;
  for (const QString& c : candidates) {
    const QString url = cleanServerUrl(c);
    // With a in use, the candidates a/, b/ and b give just b.
    if (url.isEmpty() || url == current || out.contains(url)) continue;
    out << url;
  }
  return out;
}

// `prefs` must not be null. _prefs is declared before _url, so it is already filled when the
// address is read through it.
ServerUrlNotifier::ServerUrlNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)), _url(chosenUrl(*_prefs)) {}

void ServerUrlNotifier::set(const QString& url) {
  const QString clean = cleanServerUrl(url);
  if (clean.isEmpty()) {
    _prefs->remove(kServerUrlKey);
  } else {
    _prefs->setString(kServerUrlKey, clean);
  }
  const QString next = chosenUrl(*_prefs);
  if (next == _url) return;
  _url = next;
  emit urlChanged();
}

const Provider<ServerUrlNotifier> serverUrlProvider{
    "serverUrlProvider", [](ProviderScope&) {
      return std::make_unique<ServerUrlNotifier>(AppScope::instance().sharedPreferences());
    }};

}  // namespace orlind::app
