// The signed release manifest: which documents verify under a key the test makes, the
// release record kept from them, the download sources, the notes' languages, the rule of
// a required update and the running version's text.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "updates/release_manifest.h"

namespace orlind::app {
namespace {

// Drives the manifest check from end to end: a payload is built as JSON, signed with a key pair
// made on the spot, wrapped in a document and handed to the verifier with the public key. Broken
// documents are made by changing one thing in a good one, so each refusal points at one rule. The
// later tests skip signing and fill a manifest's fields by hand, because download addresses, notes
// and the required-update rule depend only on those fields. This digest is merely well formed, 64
// lower-case hex characters; no file is hashed.
const QString kSha = QString(64, QLatin1Char('a'));

// An Ed25519 key pair made for the test, and documents signed with it.
struct Signer {
  // Raw key bytes, valid once the constructor has run. Each Signer holds its own pair, so a
  // document from one does not verify under another's key.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  Signer() {
    // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure. Several
    // tests make signers in one process, so 1 has to pass too.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  QString key() const {
    // The length is passed explicitly because raw key bytes may contain zeros, which would end a
    // plain C string early.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64());
  }
  QByteArray signature(const QByteArray& payload) const {
    unsigned char sig[crypto_sign_BYTES];
    // A detached signature has a fixed length, so the length output is not needed and null is
    // passed.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(payload.constData()),
                         static_cast<unsigned long long>(payload.size()), sk);
    return QByteArray(reinterpret_cast<const char*>(sig), sizeof sig);
  }
  QString document(const QByteArray& payload) const {
    // The signature covers the payload's raw bytes, not their base64 text. The verifier can check
    // exactly what it decodes, and no canonical JSON form is needed. Base64 has no characters that
    // need escaping in JSON.
    return QStringLiteral("{\"payload\":\"%1\",\"signature\":\"%2\"}")
        .arg(QString::fromLatin1(payload.toBase64()), QString::fromLatin1(signature(payload).toBase64()));
  }
};

QByteArray payloadWith(const QJsonObject& changes, const QStringList& drop = {}) {
  // A payload that passes as it stands. Its issued_at is no date, and the document is still
  // accepted.
  QJsonObject p{{"kind", "orlind-android-apk"},
                {"version", "0.3.1"},
                {"build", 81},
                {"url", "https://dl.example/download/orlind-81.apk"},
                {"sha256", kSha},
                {"size", 1000},
                {"min_supported", 70},
                {"issued_at", "whenever"},
                {"notes_en", "Fixes"},
                {"notes_ru", QString::fromUtf8("Исправления")},
                {"team_user_id", "team-1"}};
  // Changes replace or add fields first and drops come after, so a key named in both ends up
  // absent.
  for (auto it = changes.begin(); it != changes.end(); ++it) p.insert(it.key(), it.value());
  for (const QString& k : drop) p.remove(k);
  return QJsonDocument(p).toJson(QJsonDocument::Compact);
}

TEST(ReleaseManifestTest, AGoodDocumentGivesItsRelease) {
  Signer s;
  const auto m = verifyReleaseManifest(s.document(payloadWith({})), s.key());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version, QStringLiteral("0.3.1"));
  EXPECT_EQ(m->build, 81);
  EXPECT_EQ(m->url, QStringLiteral("https://dl.example/download/orlind-81.apk"));
  EXPECT_EQ(m->sha256, kSha);
  EXPECT_EQ(m->size, 1000);
  EXPECT_EQ(m->minSupported, 70);
  EXPECT_EQ(m->teamUserId, QStringLiteral("team-1"));
  EXPECT_EQ(m->notes.keys(), (QStringList{"en", "ru"}));

  // The nested release object wins over top-level fields; the team id stays outer.
  const QJsonObject nested{{"version", "1.2.3"}, {"build", 90}, {"url", "https://x.example/a.apk"},
                           {"sha256", kSha}, {"size", 5}, {"notes_en", ""}};
  // The outer payload still carries build 81, minimum 70 and its own notes. Getting 90, 0 and no
  // notes shows that the nested object replaces the release fields as a whole, with no fallback
  // field by field. The kind is still read from outside, as the nested object has none.
  const auto n = verifyReleaseManifest(s.document(payloadWith({{"orlind", nested}})), s.key());
  ASSERT_TRUE(n);
  EXPECT_EQ(n->build, 90);
  EXPECT_EQ(n->minSupported, 0) << "absent minimum";
  EXPECT_TRUE(n->notes.isEmpty()) << "empty notes are left out";
  EXPECT_EQ(n->teamUserId, QStringLiteral("team-1"));

  // Kind and address change together, since the file extension has to suit the kind.
  const QJsonObject windows{{"kind", "orlind-windows-setup"}, {"url", "https://dl.example/download/setup.exe"}};
  EXPECT_TRUE(verifyReleaseManifest(s.document(payloadWith(windows)), s.key(), ManifestKind::windows));
  EXPECT_TRUE(verifyReleaseManifest(s.document(payloadWith({{"kind", "vexon-android-apk"}})), s.key()));
  // A null minimum is accepted like an absent one, whereas a negative one is refused in the next
  // test.
  EXPECT_TRUE(verifyReleaseManifest(s.document(payloadWith({{"min_supported", QJsonValue()}})), s.key()));
}

TEST(ReleaseManifestTest, EveryBrokenOrForeignDocumentGivesNothing) {
  Signer s, other;
  const QByteArray good = payloadWith({});
  const QString key = s.key();
  QJsonObject tampered = QJsonDocument::fromJson(s.document(good).toUtf8()).object();
  // The new payload would be valid if signed; only the old signature beside it makes the document
  // fail.
  tampered.insert("payload", QString::fromLatin1(payloadWith({{"size", 1001}}).toBase64()));
  // The document padded with an ignored member to `chars` characters in all.
  auto padded = [&](qsizetype chars) {
    // The closing brace is cut off to append one more member, and the 2 subtracted below stands
    // for the final quote and brace, so the total is exactly `chars`. The padding lies outside the
    // signed payload and leaves the signature valid.
    const QString base = s.document(good);
    const QString head = base.left(base.size() - 1) + QStringLiteral(",\"pad\":\"");
    return head + QString(chars - head.size() - 2, QLatin1Char('x')) + QStringLiteral("\"}");
  };
  struct Case {
    const char* what;
    QString document;
    QString key;
    ManifestKind kind = ManifestKind::android;
  };
  // Rows that alter a payload field sign the result again, so they get past the signature and fail
  // on the field itself. Some sit right at a bound: a 31-byte key where Ed25519 needs 32, a
  // 63-character digest, and 314572801 bytes, one more than 300 * 1024 * 1024.
  const std::vector<Case> cases{
      {"signed by another key", other.document(good), key},
      {"payload changed after signing", QString::fromUtf8(QJsonDocument(tampered).toJson()), key},
      {"no key", s.document(good), QString()},
      {"key of 31 bytes", s.document(good), QString::fromLatin1(QByteArray(31, 'k').toBase64())},
      {"key not base64", s.document(good), QStringLiteral("!!!")},
      {"not JSON", QStringLiteral("{\"payload\":"), key},
      {"not an object", QStringLiteral("[1,2]"), key},
      {"signature not text", QStringLiteral("{\"payload\":\"e30=\",\"signature\":7}"), key},
      {"short signature", QStringLiteral("{\"payload\":\"%1\",\"signature\":\"AAAA\"}")
                              .arg(QString::fromLatin1(good.toBase64())), key},
      {"one character over the limit", padded(kMaxManifestChars + 1), key},
      {"payload not JSON", s.document("not json"), key},
      {"payload not UTF-8", s.document("{\"kind\":\"\xff\"}"), key},
      {"windows kind for a phone check", s.document(payloadWith({{"kind", "orlind-windows-setup"}})), key},
      {"phone kind for a windows check", s.document(good), key, ManifestKind::windows},
      {"unknown kind", s.document(payloadWith({{"kind", "other"}})), key},
      {"nested release is a list", s.document(payloadWith({{"orlind", QJsonArray{1}}})), key},
      {"two-number version", s.document(payloadWith({{"version", "0.3"}})), key},
      {"four-number version", s.document(payloadWith({{"version", "0.3.1.2"}})), key},
      {"build 0", s.document(payloadWith({{"build", 0}})), key},
      {"build not a number", s.document(payloadWith({{"build", "81"}})), key},
      {"plain HTTP address", s.document(payloadWith({{"url", "http://dl.example/o.apk"}})), key},
      {"setup address for a phone kind", s.document(payloadWith({{"url", "https://dl.example/o.exe"}})), key},
      {"upper-case digest", s.document(payloadWith({{"sha256", kSha.toUpper()}})), key},
      {"short digest", s.document(payloadWith({{"sha256", kSha.left(63)}})), key},
      {"size 0", s.document(payloadWith({{"size", 0}})), key},
      {"size over 300 MiB", s.document(payloadWith({{"size", 314572801}})), key},
      {"size not whole", s.document(payloadWith({{"size", 10.5}})), key},
      {"negative minimum", s.document(payloadWith({{"min_supported", -1}})), key},
      {"missing digest", s.document(payloadWith({}, {"sha256"})), key},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(verifyReleaseManifest(c.document, c.key, c.kind)) << c.what;
  // Proves the padding helper's arithmetic first. The same padding then verifies at the limit, so
  // the row one character longer can only have failed for its length.
  ASSERT_EQ(padded(kMaxManifestChars).size(), kMaxManifestChars);
  EXPECT_TRUE(verifyReleaseManifest(padded(kMaxManifestChars), key)) << "at the limit exactly";
}

TEST(ReleaseManifestTest, DownloadSourcesTryThePublishedAddressThenEveryBase) {
  ReleaseManifest m;
  m.url = QStringLiteral("https://cdn.example/files/download/orlind-81.apk");
  // The tail kept from the address is "download/orlind-81.apk", appended to each base. The first
  // two bases are equal once spaces and slashes are trimmed, the ones without a scheme or text are
  // dropped, and the last would only repeat the published address. Six bases thus add two sources,
  // in the order given.
  EXPECT_EQ(m.downloadSources({QStringLiteral(" https://a.example/ "), QStringLiteral("https://a.example//"),
                               QStringLiteral("https://b.example:8443/base/"), QStringLiteral("no-scheme.example"),
                               QStringLiteral(""), QStringLiteral("https://cdn.example/files")}),
            (QStringList{QStringLiteral("https://cdn.example/files/download/orlind-81.apk"),
                         QStringLiteral("https://a.example/download/orlind-81.apk"),
                         QStringLiteral("https://b.example:8443/base/download/orlind-81.apk")}));
  m.url = QStringLiteral("https://cdn.example/pkg/o.apk");
  EXPECT_EQ(m.downloadSources({QStringLiteral("http://127.0.0.1:9")}),
            (QStringList{m.url, QStringLiteral("http://127.0.0.1:9/pkg/o.apk")}))
      << "without \"/download/\" the whole path is the tail";
  // Trimming comes before comparing, so the first two merge into one, and a base of blanks alone
  // disappears.
  EXPECT_EQ(cleanManifestBases({QStringLiteral(" https://a/ "), QStringLiteral("https://a"), QStringLiteral(" ")}),
            QStringList{QStringLiteral("https://a")});
}

TEST(ReleaseManifestTest, NotesFallBackByLanguage) {
  ReleaseManifest m;
  m.notes = {{"ru", "RU"}, {"en", "EN"}};
  // Ukrainian without notes of its own takes the Russian ones even though English exists; French
  // in the same case takes English.
  EXPECT_EQ(m.notesFor("uk"), QStringLiteral("RU"));
  EXPECT_EQ(m.notesFor("fr"), QStringLiteral("EN"));
  EXPECT_EQ(m.notesFor("ru"), QStringLiteral("RU"));
  m.notes = {{"ru", "RU"}};
  // With no English either, Russian is the last resort for other languages.
  EXPECT_EQ(m.notesFor("fr"), QStringLiteral("RU"));
  m.notes = {{"uk", "UK"}};
  // Ukrainian notes are no fallback for others: German gets an empty text.
  EXPECT_EQ(m.notesFor("de"), QString());
}

TEST(ReleaseManifestTest, AnUpdateIsRequiredBelowBothBuildAndMinimum) {
  const AppVersion running = AppVersion::parse(QStringLiteral("0.2.40+80"));
  struct Case {
    qint64 build, minimum;
    bool required;
  };
  // Against running build 80: 81 with minimum 0 is newer but optional; minimum 81 makes it
  // required, as 80 < 81; minimum 80 does not, as the bound itself is still supported; and build
  // 80 with minimum 90 is not required, because it offers nothing newer to install.
  for (const Case c : {Case{81, 0, false}, Case{81, 81, true}, Case{81, 80, false}, Case{80, 90, false}}) {
    ReleaseManifest m;
    m.build = c.build;
    m.minSupported = c.minimum;
    EXPECT_EQ(m.isRequiredFor(running), c.required) << c.build << " " << c.minimum;
  }
}

TEST(ReleaseManifestTest, TheVersionTextParses) {
  // Spaces around the text and before the plus sign are ignored.
  EXPECT_EQ(AppVersion::parse(" 0.2.40 +80"), (AppVersion{"0.2.40", 80}));
  EXPECT_EQ(AppVersion::parse("0.2.40"), (AppVersion{"0.2.40", 0}));
  // A build that is missing or not a number becomes 0, and the version part is kept.
  EXPECT_EQ(AppVersion::parse("0.2.40+x"), (AppVersion{"0.2.40", 0}));
  EXPECT_EQ(AppVersion::parse("0.2.40+80").toString(), QStringLiteral("0.2.40+80"));
  // Only the sign is checked, so the test need not change with every release; 0 would mean the
  // running version's text had no readable build.
  EXPECT_GT(currentAppVersion().build, 0);
}

}  // namespace
}  // namespace orlind::app
