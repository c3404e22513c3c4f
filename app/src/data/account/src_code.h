#pragma once

// The install-source code: a short tag of where a new account came from
// (an invitation, a campaign, a group link), kept in "src_pending" until
// registration has finished and sent with it.

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "shell/platform_facts.h"
#include "shell/state/provider.h"

namespace orlind::app {

class SharedPreferences;

// 2 to 32 characters of lower-case letters and digits in groups joined by
// single hyphens, after trimming and lower-casing; anything else is none.
std::optional<QString> cleanSrc(const std::optional<QString>& text);
// The code an app link "orlind://src/<code>" (or "orlind:src/<code>") carries.
std::optional<QString> srcFromLink(const QUrl& link);
// The code in the "utm_source" parameter of a store referrer (a query string).
std::optional<QString> srcFromReferrer(const std::optional<QString>& referrer);
// The invitation download link: `page` with "src" set to "inv", other
// parameters kept; a page that does not parse comes back unchanged.
QString withSrc(const QString& page = downloadPageUrl());

// The store's install referrer; this platform has none.
class InstallReferrer {
 public:
  virtual ~InstallReferrer() = default;
  // Answers later, on the UI thread.
  virtual void read(QObject* context, std::function<void(std::optional<QString>)> done) = 0;
};

class PlatformInstallReferrer final : public InstallReferrer {
 public:
  void read(QObject* context, std::function<void(std::optional<QString>)> done) override;
};

// The install-source code waiting for registration ("src_pending").
class PendingSrcNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString code READ codeText NOTIFY codeChanged)
 public:
  PendingSrcNotifier(std::shared_ptr<SharedPreferences> prefs,
                     AppDistribution distribution = kAppDistribution,
                     std::shared_ptr<InstallReferrer> referrer = nullptr,
                     QObject* parent = nullptr);
  const std::optional<QString>& code() const { return _code; }
  QString codeText() const { return _code.value_or(QString()); }

  // Keeps a code only while none is pending: the first wins.
  void offer(const std::optional<QString>& text);
  // The person's own entry replaces whatever is pending.
  Q_INVOKABLE void setTyped(const QString& text);
  Q_INVOKABLE void clear();
  // On store builds, reads the install referrer once per installation
  // ("src_referrer_checked") and offers its code; elsewhere does nothing.
  // `done` runs when the check is over.
  void checkInstallReferrer(std::function<void()> done = {});

 signals:
  void codeChanged();

 private:
  void store(std::optional<QString> code);
  std::shared_ptr<SharedPreferences> _prefs;
  AppDistribution _distribution;
  std::shared_ptr<InstallReferrer> _referrer;
  std::optional<QString> _code;
};

extern const Provider<PendingSrcNotifier> pendingSrcProvider;

}  // namespace orlind::app
