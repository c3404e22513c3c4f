#pragma once

// The signed release manifest: the service's document that names the newest
// package of the app, its verification under the publisher's document-signing
// key, the release record kept from it, the running app's version, and the
// places a package may be downloaded from.
//
// A document is {"payload": base64 of JSON, "signature": base64 of an Ed25519
// signature over the payload bytes}. Verification never fails loudly: anything
// malformed, oversized, unsigned, wrongly signed, of another kind or out of
// range yields nothing, and callers cannot tell these apart.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace orlind::app {

// The running app's version: name "+" build.
struct AppVersion {
  QString name;
  qint64 build = 0;

  // The name is everything before the first "+" (the whole text without one),
  // trimmed; the build the integer after it, 0 when missing or not a number.
  static AppVersion parse(const QString& text);
  QString toString() const;
  bool operator==(const AppVersion&) const = default;
};

// This build's version, parsed once.
const AppVersion& currentAppVersion();

struct ReleaseManifest {
  QString version;
  qint64 build = 0;
  QString url;
  QString sha256;  // 64 lower-case hexadecimal digits
  qint64 size = 0;
  QMap<QString, QString> notes;  // "ru", "uk", "en": non-empty texts only
  qint64 minSupported = 0;
  std::optional<QString> teamUserId;

  // The running build is below both the release's build and its minimum.
  bool isRequiredFor(const AppVersion& running) const;
  // That language's notes; "uk" falls back to Russian, every other language to
  // English; then English, then Russian, else the empty text.
  QString notesFor(const QString& language) const;
  // The published address first, then the same file (its path from "/download/"
  // on) under each server base, without repeats.
  QStringList downloadSources(const QStringList& bases) const;
  bool operator==(const ReleaseManifest&) const = default;
};

// The longest document accepted, in characters.
inline constexpr qsizetype kMaxManifestChars = 65536;

// The document kinds: the phone package and the desktop setup.
enum class ManifestKind { android, windows };

std::optional<ReleaseManifest> verifyReleaseManifest(const QString& document, const QString& keyBase64,
                                                     ManifestKind kind = ManifestKind::android);

// The server bases trimmed, without trailing "/", blanks and repeats, in order.
QStringList cleanManifestBases(const QStringList& bases);

// The document's address under a clean base, or nothing when it is not one.
std::optional<QUrl> manifestUrl(const QString& cleanBase, ManifestKind kind);

}  // namespace orlind::app
