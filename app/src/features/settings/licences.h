#pragma once

// The licences page: the notices of the components the app contains, read from the notice
// files that the build writes beside the program (the system libraries it loads, gathered
// from their packages' copyright files) and the design's own fonts and codec notices.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>
#include <vector>

#include "shell/state/provider.h"

namespace orlind::app {

struct LicenceEntry {
  QStringList packages;
  QString text;  // line breaks kept
  bool operator==(const LicenceEntry&) const = default;
};

// Entries of one notice file in file order: each is package names (one a line), an empty
// line and the licence text, separated by lines of 80 "-". An entry without names, without
// the empty line or without text is skipped.
std::vector<LicenceEntry> parseNotices(const QString& text);

// "0.2.40+80" is shown as "0.2.40 (80)"; a text without "+" stays as it is.
QString displayVersion(const QString& version);

// The notice files, in their order; the first folder that holds a file wins.
const QStringList& noticeFileNames();
// Where the build puts them: "licenses" beside the program; share/orlind/licenses when installed.
QStringList noticeFolders();

// The process's licence list, filled once by each registration.
class LicenceRegistry : public QObject {
  Q_OBJECT
 public:
  using Loader = std::function<std::optional<QString>(const QString& name)>;
  explicit LicenceRegistry(QObject* parent = nullptr) : QObject(parent) {}
  const std::vector<LicenceEntry>& entries() const { return _entries; }
  void add(LicenceEntry e) { _entries.push_back(std::move(e)); }

  // The fonts' and the voice codec's licences from the app's resources; once.
  void registerDesignLicenses();
  // Every notice file `load` finds, in order; a file it cannot load is skipped. Once.
  void registerThirdPartyNotices(const Loader& load);
  bool thirdPartyRegistered() const { return _thirdParty; }

 private:
  std::vector<LicenceEntry> _entries;
  bool _design = false;
  bool _thirdParty = false;
};
extern const Provider<LicenceRegistry> licenceRegistryProvider;

// Reads a notice file from the first of `folders` that holds it.
LicenceRegistry::Loader folderNoticeLoader(QStringList folders);

class LicencesController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString appName READ appName CONSTANT)
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(QString legalese READ legalese CONSTANT)
  // {name, count}: every package once, by name.
  Q_PROPERTY(QVariantList packages READ packages NOTIFY packagesChanged)

 public:
  explicit LicencesController(QObject* parent = nullptr);
  LicencesController(ProviderScope& scope, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString appName() const { return QStringLiteral("Orlind"); }
  QString version() const;
  QString legalese() const;
  QVariantList packages() const;
  // The licence texts that name the package.
  Q_INVOKABLE QStringList textsOf(const QString& package) const;

 signals:
  void packagesChanged();

 private:
  void attach(ProviderScope& scope);
  LicenceRegistry* _registry = nullptr;
};

}  // namespace orlind::app
