/*
 * Turns bundled licence resources and notice files into one registry of entries, and derives the
 * licences page from it. The controller's attach() obtains the registry from the scope, fills it
 * and then announces the packages. Notice files pass through a loader that searches folders, then
 * through parseNotices(). The registry's two flags make repeated filling harmless when another
 * controller attaches to the same registry. Until attach() has run, the package list and the texts
 * are empty.
 */
#include "features/settings/licences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QVariantMap>
#include <map>

#include "shell/deployment_config.h"
#include "shell/state/scope_of.h"

namespace orlind::app {

namespace {
const QString kSeparator = QString(80, u'-');

// An unreadable file gives nullopt, while an existing empty file gives an empty string;
// folderNoticeLoader() relies on that difference to decide whether to go on searching.
std::optional<QString> readText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(f.readAll());
}
}  // namespace

std::vector<LicenceEntry> parseNotices(const QString& raw) {
  QString text = raw;
  // The separator and the empty line are both matched with bare "\n", so CRLF files would not
  // split without this.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  std::vector<LicenceEntry> out;
  const QString split = u'\n' + kSeparator + u'\n';
  for (QString part : text.split(split)) {
    // The split needs a line break before the dashes, so a separator on the file's first line, or
    // directly after another, stays at the head of the part. These 81 characters are cut off here.
    if (part.startsWith(kSeparator + u'\n')) part.remove(0, kSeparator.size() + 1);
    const qsizetype blank = part.indexOf(QStringLiteral("\n\n"));
    // -1 means there is no empty line, 0 that the part begins with one and so has no names.
    if (blank <= 0) continue;
    LicenceEntry e;
    for (const QString& line : part.left(blank).split(u'\n'))
      if (!line.trimmed().isEmpty()) e.packages << line;
    QString body = part.mid(blank + 2);
    // Only the end is trimmed: "  MIT\n\n" becomes "  MIT", so a first line's indentation
    // survives.
    qsizetype end = body.size();
    while (end > 0 && body.at(end - 1).isSpace()) --end;
    e.text = body.left(end);
    if (e.packages.isEmpty() || e.text.isEmpty()) continue;
    out.push_back(std::move(e));
  }
  return out;
}

QString displayVersion(const QString& version) {
  // Splits at the first plus only: "1.0+2+3" becomes "1.0 (2+3)".
  const qsizetype plus = version.indexOf(u'+');
  if (plus < 0) return version;
  return version.left(plus) + QStringLiteral(" (") + version.mid(plus + 1) + u')';
}

const QStringList& noticeFileNames() {
  static const QStringList names = {"notices-core.txt", "notices-android.txt", "notices-node.txt",
                                    "notices-python.txt"};
  return names;
}

QStringList noticeFolders() {
  const QString dir = QCoreApplication::applicationDirPath();
  return {dir + QStringLiteral("/licenses"), dir + QStringLiteral("/../share/orlind/licenses")};
}

LicenceRegistry::Loader folderNoticeLoader(QStringList folders) {
  // The folders are searched anew for each name, so one file may come from the first folder and
  // the next from the second.
  return [folders = std::move(folders)](const QString& name) -> std::optional<QString> {
    for (const QString& folder : folders) {
      if (auto text = readText(QDir(folder).filePath(name))) return text;
    }
    return std::nullopt;
  };
}

void LicenceRegistry::registerDesignLicenses() {
  if (_design) return;
  _design = true;
  const std::pair<const char*, const char*> assets[] = {
      {"Inter (font)", ":/assets/fonts/Inter-OFL.txt"},
      {"Twemoji Country Flags (font)", ":/assets/fonts/TwemojiCountryFlags-LICENSE.md"},
      {"libopus (voice codec)", ":/assets/licenses/libopus-COPYING.txt"},
  };
  for (const auto& [name, path] : assets) {
    if (auto text = readText(QString::fromLatin1(path))) add({{QString::fromUtf8(name)}, text->trimmed()});
  }
  // The notice that names both fonts' sources.
  if (auto notice = readText(QStringLiteral(":/assets/fonts/NOTICE.md")))
    add({{QStringLiteral("Inter (font)"), QStringLiteral("Twemoji Country Flags (font)")}, notice->trimmed()});
}

void LicenceRegistry::registerThirdPartyNotices(const Loader& load) {
  if (_thirdParty) return;
  // Set before loading, so a file that is missing now is not looked for again by a later call.
  _thirdParty = true;
  for (const QString& name : noticeFileNames()) {
    const std::optional<QString> text = load(name);
    if (!text) continue;
    for (LicenceEntry& e : parseNotices(*text)) add(std::move(e));
  }
}

const Provider<LicenceRegistry> licenceRegistryProvider{
    "licenceRegistryProvider", [](ProviderScope&) { return std::make_unique<LicenceRegistry>(); }};

LicencesController::LicencesController(QObject* parent) : QObject(parent) {}

LicencesController::LicencesController(ProviderScope& scope, QObject* parent) : QObject(parent) {
  attach(scope);
}

void LicencesController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void LicencesController::attach(ProviderScope& scope) {
  _registry = &scope.read(licenceRegistryProvider);
  _registry->registerDesignLicenses();
  _registry->registerThirdPartyNotices(folderNoticeLoader(noticeFolders()));
  emit packagesChanged();
}

QString LicencesController::version() const { return displayVersion(QString::fromLatin1(deployment::kAppVersion)); }

QString LicencesController::legalese() const {
  return QStringLiteral("© Orlind");
}

QVariantList LicencesController::packages() const {
  if (!_registry) return {};
  // The map sorts by character code, so "Zlib" comes before "abc". A package named in several
  // entries adds up: "Inter (font)" reaches 2 when its licence and the fonts' notice were both
  // read.
  std::map<QString, int> counts;
  for (const LicenceEntry& e : _registry->entries())
    for (const QString& p : e.packages) ++counts[p];
  QVariantList out;
  for (const auto& [name, count] : counts) out << QVariantMap{{"name", name}, {"count", count}};
  return out;
}

// The name must match a whole package line exactly, including case; texts come in registration
// order.
QStringList LicencesController::textsOf(const QString& package) const {
  QStringList out;
  if (!_registry) return out;
  for (const LicenceEntry& e : _registry->entries())
    if (e.packages.contains(package)) out << e.text;
  return out;
}

}  // namespace orlind::app
