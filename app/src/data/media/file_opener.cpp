#include "data/media/file_opener.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

namespace orlind::app {

namespace {

// Types that run code on one of the desktops this app is built for.
const QSet<QString>& executableExtensions() {
  static const QSet<QString> set = [] {
    QSet<QString> out;
    const char* const groups[] = {
        // Windows programs, scripts, shortcuts and installers
        "exe com scr pif bat cmd msi msp mst cpl dll ocx sys drv hta js jse vb vbs vbe wsf wsh "
        "ws wsc ps1 ps1xml ps2 psc1 psc2 psm1 psd1 msc msh msh1 msh2 mshxml lnk inf reg scf url "
        "application appref-ms gadget chm appx appxbundle msix msixbundle",
        // Linux programs, scripts, launchers and packages
        "sh bash zsh csh tcsh ksh fish run bin elf so desktop appimage deb rpm snap flatpak "
        "flatpakref py pyc pyw pl rb php lua tcl",
        // macOS applications, scripts and installers
        "app command tool pkg mpkg dylib scpt scptd applescript workflow action terminal jar "
        "jnlp",
    };
    for (const char* g : groups)
      for (const QString& e : QString::fromLatin1(g).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.insert(e);
    return out;
  }();
  return set;
}

// Content types whose opening runs what the file holds.
bool executableMime(const QMimeType& type) {
  static const char* const kinds[] = {
      "application/x-executable",  "application/x-sharedlib",   "application/x-pie-executable",
      "application/x-shellscript", "application/x-desktop",     "application/x-ms-dos-executable",
      "application/x-msdownload",  "application/x-mach-binary", "application/x-ms-shortcut",
      "application/x-msi",         "application/java-archive",  "application/vnd.appimage",
  };
  for (const char* k : kinds)
    if (type.inherits(QLatin1String(k))) return true;
  return false;
}

}  // namespace

QString effectiveExtension(const QString& name) {
  QString n = name;
  const qsizetype nul = n.indexOf(QChar(0));
  if (nul >= 0) n.truncate(nul);
  // Only the last path segment counts.
  const qsizetype cut = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
  n = n.mid(cut + 1);
  // Windows drops trailing dots and spaces: "a.exe. ." is "a.exe".
  while (!n.isEmpty() && (n.back() == QLatin1Char('.') || n.back().isSpace() ||
                          n.back().category() == QChar::Other_Format))
    n.chop(1);
  const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  return n.mid(dot + 1).trimmed().toLower();
}

bool executableName(const QString& name) {
  if (executableExtensions().contains(effectiveExtension(name))) return true;
  // "a.exe::$DATA" and "a.exe:stream" name the same program on Windows.
  const qsizetype colon = name.indexOf(QLatin1Char(':'));
  return colon > 0 && executableExtensions().contains(effectiveExtension(name.left(colon)));
}

bool executableContent(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(512);
  if (head.startsWith("\x7f"
                      "ELF") ||
      head.startsWith("MZ") || head.startsWith("#!"))
    return true;
  // Mach-O, 32 and 64 bits in both byte orders, and universal binaries.
  static const char* const machO[] = {"\xfe\xed\xfa\xce", "\xfe\xed\xfa\xcf", "\xce\xfa\xed\xfe",
                                      "\xcf\xfa\xed\xfe", "\xca\xfe\xba\xbe"};
  for (const char* m : machO)
    if (head.startsWith(QByteArray(m, 4))) return true;
  if (head.contains("[Desktop Entry]")) return true;
  return executableMime(QMimeDatabase().mimeTypeForData(head));
}

OpenOutcome openWithSystem(const QString& path, const QString& sentName,
                           const std::function<bool(const QUrl&)>& opener) {
  if (!QFileInfo(path).isFile()) return OpenOutcome::failed;
  if (executableName(path) || executableName(sentName) || executableContent(path))
    return OpenOutcome::refused;
  const QUrl url = QUrl::fromLocalFile(path);
  const bool ok = opener ? opener(url) : QDesktopServices::openUrl(url);
  return ok ? OpenOutcome::opened : OpenOutcome::failed;
}

}  // namespace orlind::app
