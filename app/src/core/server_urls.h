#pragma once

// The service's base address in use and the fallbacks tried after it. The
// address is the preference "server_url" when set (a local test service, a
// deployment of one's own), else the built-in one.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/state/provider.h"

namespace orlind::app {

class SharedPreferences;

// Trimmed, without trailing "/".
QString cleanServerUrl(const QString& url);

// Empty when "server_url" chooses another service than the built-in one
// (its fallbacks would be someone else's); otherwise the built-in fallbacks
// and the signed list kept in "server_list_urls" (a JSON array of texts),
// cleaned, without empty entries, repeats or `serverUrl` itself, in order.
QStringList fallbackServerUrls(const SharedPreferences& prefs, const QString& serverUrl);

class ServerUrlNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString url READ url NOTIFY urlChanged)
 public:
  explicit ServerUrlNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);
  QString url() const { return _url; }
  // Writes "server_url" (an empty text removes it) and publishes the address.
  void set(const QString& url);

 signals:
  void urlChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  QString _url;
};

extern const Provider<ServerUrlNotifier> serverUrlProvider;

}  // namespace orlind::app
