/*
 * Turns a signed document into a release record, or into nothing at the first check that fails.
 * Verification works from the outside in: size and key, the outer JSON, the signature over the
 * decoded payload bytes, and only then the payload's kind and its release fields. The remaining
 * functions use such a record to decide whether an update is required, which notes to show and
 * where the package can be fetched, or build the addresses at which the document itself is
 * requested.
 */
#include "updates/release_manifest.h"

#include <sodium.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

#include "shell/deployment_config.h"

namespace orlind::app {
namespace {

constexpr qint64 kMaxPackageBytes = 314572800;  // 300 MiB
// Integers above this do not survive a JSON number; no build or size gets near it.
constexpr double kMaxExactInteger = 9007199254740991.0;

std::optional<QByteArray> strictBase64(const QString& text) {
  auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // toLatin1 maps anything outside Latin-1 to "?", which the decoder refuses.
  return *decoded;
}

// JSON numbers arrive as doubles. 12 and 12.0 both give 12, while 12.5 and the string "12" are
// refused. The range check comes before the cast, which is undefined for values that do not fit.
std::optional<qint64> wholeNumber(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > kMaxExactInteger) return std::nullopt;
  return static_cast<qint64>(d);
}

qsizetype codePoints(const QString& text) {
  // A text has at most as many code points as UTF-16 units, so a short one needs no counting. For
  // a longer one each surrogate pair counts once: 40000 emoji are 80000 units but 40000 code
  // points, which is within the limit.
  if (text.size() <= kMaxManifestChars) return text.size();
  qsizetype n = 0;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (!text.at(i).isLowSurrogate()) ++n;
  return n;
}

// The release fields in their order; the first that fails rejects the document.
std::optional<ReleaseManifest> releaseFields(const QJsonObject& o, ManifestKind kind) {
  static const QRegularExpression versionRule(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"));
  static const QRegularExpression shaRule(QStringLiteral("^[0-9a-f]{64}$"));
  ReleaseManifest m;
  const QJsonValue version = o.value(QLatin1String("version"));
  if (!version.isString() || !versionRule.match(version.toString()).hasMatch()) return std::nullopt;
  m.version = version.toString();
  const auto build = wholeNumber(o.value(QLatin1String("build")));
  if (!build || *build <= 0) return std::nullopt;
  m.build = *build;
  const QJsonValue url = o.value(QLatin1String("url"));
  // The ending must fit the requested kind; ApkDownloader::fileName later chooses the installer or
  // package name by the same ending.
  const QLatin1String ending = kind == ManifestKind::windows ? QLatin1String(".exe") : QLatin1String(".apk");
  if (!url.isString() || !url.toString().startsWith(QLatin1String("https://")) ||
      !url.toString().endsWith(ending))
    return std::nullopt;
  m.url = url.toString();
  const QJsonValue sha = o.value(QLatin1String("sha256"));
  if (!sha.isString() || !shaRule.match(sha.toString()).hasMatch()) return std::nullopt;
  m.sha256 = sha.toString();
  const auto size = wholeNumber(o.value(QLatin1String("size")));
  if (!size || *size <= 0 || *size > kMaxPackageBytes) return std::nullopt;
  m.size = *size;
  const QJsonValue minimum = o.value(QLatin1String("min_supported"));
  // The minimum may be absent or null and then stays 0, which makes the update optional for every
  // build from 0 up. A value that is present but not a whole number of at least 0 rejects the
  // document.
  if (!minimum.isUndefined() && !minimum.isNull()) {
    const auto n = wholeNumber(minimum);
    if (!n || *n < 0) return std::nullopt;
    m.minSupported = *n;
  }
  // Notes cannot reject a document; a missing, empty or non-text entry is left out.
  for (const char* lang : {"ru", "uk", "en"}) {
    const QJsonValue notes = o.value(QStringLiteral("notes_") + QLatin1String(lang));
    if (notes.isString() && !notes.toString().isEmpty()) m.notes.insert(QLatin1String(lang), notes.toString());
  }
  return m;
}

}  // namespace

AppVersion AppVersion::parse(const QString& text) {
  const qsizetype plus = text.indexOf(QLatin1Char('+'));
  AppVersion v;
  v.name = (plus < 0 ? text : text.left(plus)).trimmed();
  if (plus >= 0) {
    // The whole rest after the first "+" must be a number: "1.4.2+57" gives build 57, but
    // "1.4.2+57+1" gives 0.
    bool ok = false;
    const qint64 build = text.mid(plus + 1).trimmed().toLongLong(&ok);
    v.build = ok ? build : 0;
  }
  return v;
}

QString AppVersion::toString() const { return name + QLatin1Char('+') + QString::number(build); }

const AppVersion& currentAppVersion() {
  static const AppVersion running = AppVersion::parse(QString::fromLatin1(deployment::kAppVersion));
  return running;
}

bool ReleaseManifest::isRequiredFor(const AppVersion& running) const {
  // With build 60 and minimum 55, a running build 54 must update, while 57 may stay. The first
  // test keeps a minimum above the release's own build from demanding an update that is already
  // installed.
  return running.build < build && running.build < minSupported;
}

QString ReleaseManifest::notesFor(const QString& language) const {
  if (auto it = notes.find(language); it != notes.end()) return *it;
  const QString fallback = language == QLatin1String("uk") ? QStringLiteral("ru") : QStringLiteral("en");
  // The list may name a language twice, which only repeats a lookup: "uk" tries ru, en, ru, and
  // "de" tries en, en, ru.
  for (const QString& lang : {fallback, QStringLiteral("en"), QStringLiteral("ru")})
    if (auto it = notes.find(lang); it != notes.end()) return *it;
  return {};
}

QStringList ReleaseManifest::downloadSources(const QStringList& bases) const {
  QStringList out{url};
  QList<QUrl> seen{QUrl(url)};
  const QString path = QUrl(url).path();
  const qsizetype at = path.indexOf(QLatin1String("/download/"));
  // A path "/files/download/a.apk" is cut to "/download/a.apk", and under a base with path
  // "/mirror" becomes "/mirror/download/a.apk". Without "/download/" the whole path is appended.
  const QString tail = at < 0 ? path : path.mid(at);
  static const QRegularExpression trailing(QStringLiteral("/+$"));
  for (const QString& raw : bases) {
    QString base = raw.trimmed();
    base.remove(trailing);
    QUrl b(base, QUrl::StrictMode);
    // A base without scheme or host cannot give a full address and is skipped; the other bases
    // still count.
    if (!b.isValid() || b.scheme().isEmpty() || b.host().isEmpty()) continue;
    QString own = b.path();
    own.remove(trailing);
    b.setPath(own + tail);
    if (seen.contains(b)) continue;
    seen.push_back(b);
    out.push_back(b.toString());
  }
  return out;
}

std::optional<ReleaseManifest> verifyReleaseManifest(const QString& document, const QString& keyBase64,
                                                     ManifestKind kind) {
  if (keyBase64.isEmpty() || codePoints(document) > kMaxManifestChars) return std::nullopt;
  const auto key = strictBase64(keyBase64.trimmed());
  // libsodium takes the key and the signature as bare pointers and reads fixed lengths, so both
  // sizes must be checked before the call; a shorter array would be read past its end.
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(document.toUtf8());
  if (!doc.isObject()) return std::nullopt;
  const QJsonValue payloadText = doc.object().value(QLatin1String("payload"));
  const QJsonValue signatureText = doc.object().value(QLatin1String("signature"));
  if (!payloadText.isString() || !signatureText.isString()) return std::nullopt;
  const auto payload = strictBase64(payloadText.toString());
  const auto signature = strictBase64(signatureText.toString());
  if (!payload || !signature || signature->size() != crypto_sign_BYTES) return std::nullopt;
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return std::nullopt;
  // The signature covers the decoded payload bytes, so spacing or field order in the outer JSON
  // does not affect it.
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()),
                                  reinterpret_cast<const unsigned char*>(payload->constData()),
                                  static_cast<unsigned long long>(payload->size()),
                                  reinterpret_cast<const unsigned char*>(key->constData())) != 0)
    return std::nullopt;
  // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
  // next call. The decoding runs when the result is converted to QString, so hasError has to be
  // asked afterwards.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString payloadJson = utf8.decode(*payload);
  if (utf8.hasError()) return std::nullopt;
  const QJsonDocument inner = QJsonDocument::fromJson(payloadJson.toUtf8());
  if (!inner.isObject()) return std::nullopt;
  const QJsonObject p = inner.object();
  // A missing or non-text kind becomes the empty string, which matches none of the accepted names.
  const QString k = p.value(QLatin1String("kind")).toString();
  const bool kindOk = kind == ManifestKind::windows
                          ? k == QLatin1String("orlind-windows-setup")
                          : (k == QLatin1String("orlind-android-apk") || k == QLatin1String("vexon-android-apk"));
  if (!kindOk) return std::nullopt;
  std::optional<QString> team;
  if (const QJsonValue t = p.value(QLatin1String("team_user_id")); t.isString()) team = t.toString();
  QJsonObject fields = p;
  // If an Android payload has an "orlind" object, all release fields come from it and none from
  // the top level. The kind and the team are still read from the outer object.
  if (kind == ManifestKind::android && p.contains(QLatin1String("orlind"))) {
    const QJsonValue nested = p.value(QLatin1String("orlind"));
    if (!nested.isObject()) return std::nullopt;
    fields = nested.toObject();
  }
  auto m = releaseFields(fields, kind);
  if (!m) return std::nullopt;
  m->teamUserId = std::move(team);
  return m;
}

QStringList cleanManifestBases(const QStringList& bases) {
  static const QRegularExpression trailing(QStringLiteral("/+$"));
  QStringList out;
  for (const QString& raw : bases) {
    QString base = raw.trimmed();
    base.remove(trailing);
    // Repeats are found by exact comparison after the trimming, so a base with and without a final
    // "/" is kept once, at its first position.
    if (base.isEmpty() || out.contains(base)) continue;
    out.push_back(base);
  }
  return out;
}

std::optional<QUrl> manifestUrl(const QString& cleanBase, ManifestKind kind) {
  const QLatin1String path = kind == ManifestKind::windows ? QLatin1String("/download/latest-windows.json")
                                                           : QLatin1String("/download/latest.json");
  const QUrl url(cleanBase + path, QUrl::StrictMode);
  // A base without a scheme parses as a relative address and is refused here; the fetch walk then
  // goes on to the next base.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  return url;
}

}  // namespace orlind::app
