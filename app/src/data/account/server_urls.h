#pragma once

// The service's base address in use and the fallbacks tried after it. The
// address is, in this order: the environment variable ORLIND_SERVER_URL (a
// local service for this run only, never stored), the preference "server_url"
// when set (a deployment of one's own), else the built-in one. A person on an
// own server gets no fallbacks and never fetches the service's server list.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "bridge/runtime/pending.h"
#include "shell/state/provider.h"

namespace orlind::app {

class SharedPreferences;

inline constexpr char kServerUrlVariable[] = "ORLIND_SERVER_URL";

// Trimmed, without trailing "/".
QString cleanServerUrl(const QString& url);
// The built-in address, clean.
QString defaultServerUrl();
// The clean ORLIND_SERVER_URL of this run, or none when unset or blank.
std::optional<QString> serverUrlOverride();

// True with ORLIND_SERVER_URL set, or with "server_url" stored and `current`
// not the built-in address.
bool isOwnServer(const SharedPreferences& prefs, const QString& current);

// The clean candidates in order, without blanks, repeats or `current` itself.
QStringList mergeServerUrls(const QString& current, const QStringList& candidates);

// Empty on an own server; otherwise the built-in fallbacks and the signed list
// kept in "server_list_urls" (a JSON array of texts), merged against `current`.
QStringList fallbackServerUrls(const SharedPreferences& prefs, const QString& current);

// Hands the stored dialling hints ("server_list_hints") to the core, when any;
// a failure is ignored.
void applyServerHints(const SharedPreferences& prefs);

struct ServerListError {
  QString message;
};
// Fetches the signed server list from `current` and the fallbacks, newer than
// "server_list_version". A list that came back is stored (version, addresses,
// hints, in that order) and the fallbacks computed afresh are the value; none
// when nothing newer came back or on an own server, and then nothing changes.
// The core must be loaded.
bridge::Pending<std::optional<QStringList>, ServerListError> refreshServerList(
    std::shared_ptr<SharedPreferences> prefs, const QString& current);

class ServerUrlNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString url READ url NOTIFY urlChanged)
 public:
  explicit ServerUrlNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);
  QString url() const { return _url; }
  // Writes "server_url" (an empty text removes it) and publishes the address;
  // while ORLIND_SERVER_URL is set that one stays in use.
  void set(const QString& url);

 signals:
  void urlChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  QString _url;
};

extern const Provider<ServerUrlNotifier> serverUrlProvider;

}  // namespace orlind::app
