// The rules behind the settings pages, without a screen: usernames, licence notices, the
// team account's guard and technical log, the hand-over step, sharing and own wallpapers.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "shell/handover.h"
#include "shell/handover_install.h"
#include "shell/shared_preferences.h"
#include "data/team_account.h"
#include "design/appearance.h"
#include "features/settings/handle_page.h"
#include "features/settings/licences.h"
#include "features/settings/share_app.h"
#include "harness/test_profile.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {
namespace {

// The catalogue is built on the first call by the lambda run in place, then reused by each later
// one. The object is never deleted, so references and pointers taken from here stay valid until
// the process ends.
L10nQml& english() {
  static L10nQml* l = [] {
    auto* out = new L10nQml;
    out->setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
    return out;
  }();
  return *l;
}

TEST(HandleRules, TheFieldKeepsOnlyUsernameCharactersAndTheTypedNameIsNormalised) {
  // Case survives this filter, while the space, "-", "!" and "ü" drop out. Lowercasing belongs to
  // typedHandle below.
  EXPECT_EQ(filterHandleInput("@Ab c-d_9!ü"), "@Abcd_9");
  // 40 characters go in and 32 remain: overlong input is cut, not refused.
  EXPECT_EQ(filterHandleInput(QString(40, 'a')).size(), 32);
  EXPECT_EQ(typedHandle("  @AbcDef "), "abcdef");
  EXPECT_EQ(typedHandle("@"), "");
  EXPECT_EQ(typedHandle("@@x"), "@x");  // only one leading "@" goes
}

TEST(HandleRules, RefusalCodesReadAsTheirTexts) {
  const L10nQml& l = english();
  // The date passed in the loop shows up only in the "too_soon" text. An empty code and an unknown
  // one both fall back to the connection message, so a new code still reads as something.
  const std::pair<const char*, const char*> cases[] = {
      {"reserved_brand", "This name is reserved (brands, services, public figures). If it is yours, write to support."},
      {"taken", "This name is taken."},
      {"too_long", "At most 32 characters."},
      {"released", "This name was recently freed and is held for 30 days."},
      {"too_soon", "You can change your name again on 5 Jan 2027."},
      {"", "Could not check the number. Check the connection and try again."},
      {"whatever_new", "Could not check the number. Check the connection and try again."},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(handleReasonText(l, code, "5 Jan 2027"), text) << code;
}

TEST(Notices, EntriesAreParsedAndBrokenOnesSkipped) {
  const QString sep(80, '-');
  // The first block shows the full shape: names up to an empty line, then the text, with "\r\n"
  // turned into "\n" and trailing blanks cut. The next three are skipped: one has no empty line,
  // one has only blanks as text, one has no name before its empty line. In the last, a line of
  // blanks does not end the names, and five dashes are text because a separator here is 80.
  const QString body = "libfoo1\nlibfoo-dev\n\nMIT licence\r\nline two  \n" + sep + "\n"
                       "no-blank-line\nstill names\n" + sep + "\n"
                       "libempty\n\n   \n" + sep + "\n"
                       "\nstarts with the empty line\n" + sep + "\n"
                       "  \nlibbar\n\nBSD\n-----\n";
  const std::vector<LicenceEntry> want = {{{"libfoo1", "libfoo-dev"}, "MIT licence\nline two"},
                                          {{"libbar"}, "BSD\n-----"}};
  EXPECT_EQ(parseNotices(body), want);
  // A file that starts with a separator reads the same.
  EXPECT_EQ(parseNotices(sep + "\n" + body), want);
  EXPECT_TRUE(parseNotices("").empty());
}

TEST(Notices, VersionAndAOnceOnlyRegistrationThatSkipsMissingFiles) {
  EXPECT_EQ(displayVersion("0.2.40+80"), "0.2.40 (80)");
  EXPECT_EQ(displayVersion("0.2.40"), "0.2.40");
  QTemporaryDir dir;
  QFile f(dir.filePath("notices-node.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("left-pad\n\nWTFPL\n");
  // Closing flushes the buffered write, so the loader finds the whole notice on disk.
  f.close();
  LicenceRegistry registry;
  // The first folder does not exist and is passed over without losing the notice in the second.
  registry.registerThirdPartyNotices(folderNoticeLoader({dir.filePath("missing"), dir.path()}));
  // Registering again adds nothing, which is why one entry is expected below and not two.
  registry.registerThirdPartyNotices(folderNoticeLoader({dir.path()}));
  ASSERT_EQ(registry.entries().size(), 1u);
  EXPECT_EQ(registry.entries()[0], (LicenceEntry{{"left-pad"}, "WTFPL"}));
}

TEST(TeamAccount, TheStoredIdIsCleanedAndAManifestIdStoredOnce) {
  EXPECT_EQ(cleanTeamUserId("  team_01-x "), std::optional<QString>("team_01-x"));
  // 65 characters are too many, and the result is no id at all, not a shortened one.
  EXPECT_EQ(cleanTeamUserId(QString(65, 'a')), std::nullopt);
  EXPECT_EQ(cleanTeamUserId("a.b"), std::nullopt);
  EXPECT_EQ(resolveTeamUserId(std::nullopt), std::nullopt);
  QTemporaryDir dir;
  // dir is declared before prefs, so the folder is removed only after prefs and the notifier using
  // it are gone.
  auto prefs = orlind::testing::openTestPreferences(dir);
  TeamUserIdNotifier team(prefs);
  EXPECT_EQ(team.value(), std::nullopt);
  int changes = 0;
  QObject::connect(&team, &TeamUserIdNotifier::valueChanged, [&] { ++changes; });
  team.rememberManifestTeamUserId(QString("u-team"));
  team.rememberManifestTeamUserId(QString("u-team"));
  // A manifest without an id does not clear the stored one: the value stays "u-team" and
  // valueChanged has fired just once for the three calls.
  team.rememberManifestTeamUserId(std::nullopt);
  EXPECT_EQ(team.value(), std::optional<QString>("u-team"));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(isTeamChatId("u-team", team.value()));
  SharedPreferences::resetForTests();
}

TEST(TeamAccount, NamesThatPoseAsTheTeamAreReserved) {
  // The brand alone, or next to a word such as "support", is reserved, also in Cyrillic or with an
  // emoji between. The brand with other words, or "Support" by itself, is not.
  const std::pair<const char*, bool> cases[] = {
      {"Orl\u0456nd support", true},  // a Cyrillic look-alike inside the brand
      {"Orlind", true},
      {"0rl1nd", false},                // "1" reads as "l": not the brand
      {"ORLIND 🛡 Security", true},
      {"Orlind fan club", false},
      {"Support", false},
      {"Орлинд поддержка", true},
      {"", false},
  };
  for (const auto& [name, reserved] : cases) EXPECT_EQ(isReservedTeamName(QString::fromUtf8(name)), reserved) << name;
  EXPECT_FALSE(isReservedTeamName(std::nullopt));
  // The skeleton is what makes look-alikes comparable: letters are lowercased, "-" and the blank
  // vanish, "4" becomes "a" and "$" becomes "s".
  EXPECT_EQ(nameSkeleton("A-b 4$"), "abas");
}

TEST(TeamAccount, TheTeamChatIsNamedOnceItHasMessagesAndImpostorsLoseTheirNames) {
  auto chat = [](const char* id, const char* name, bool group, bool hasMessage) {
    ChatSummary c;
    c.id = id;
    c.name = QString(name);
    c.group = group;
    // lastAt stays unset for a chat without messages, and that is what keeps the team chat off the
    // list further down.
    if (hasMessage) c.lastAt = QDateTime::fromMSecsSinceEpoch(1000);
    return c;
  };
  const std::vector<ChatSummary> chats = {chat("u-team", "whatever", false, true),
                                          chat("p1", "Orlind team", false, true),
                                          chat("g:1", "Orlind team", true, true), chat("p2", "Mom", false, true)};
  // The team chat takes the title given here, whatever name it came with. The one-to-one chat
  // posing as the team loses its name, the group with the same name keeps it, and an ordinary chat
  // comes back unchanged.
  const auto out = applyTeamRules(chats, "Orlind Team", QString("u-team"));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].name, std::optional<QString>("Orlind Team"));
  EXPECT_TRUE(out[0].teamGuarded);
  EXPECT_EQ(out[1].name, std::nullopt);
  EXPECT_EQ(out[2].name, std::optional<QString>("Orlind team"));
  EXPECT_EQ(out[3], chats[3]);
  // Without messages the team chat is not listed; without a team id nothing is the team.
  EXPECT_EQ(applyTeamRules({chat("u-team", "x", false, false)}, "T", QString("u-team")).size(), 0u);
  EXPECT_FALSE(applyTeamRules(chats, "T", std::nullopt)[0].teamGuarded);
}

TEST(TeamAccount, TheTechnicalLogIsScrubbedAndKeepsTheLast40Events) {
  // Mail address, IP with port, link and phone number each shrink to "…", and the blanks at both
  // ends are trimmed.
  EXPECT_EQ(scrubTechText(" mail a.b@ex.org from 10.0.0.1:443 via https://x.y/z?q \x01 +49 151 1234567 "),
            "mail … from … via …   …");  // the control character is one blank among the others
  EXPECT_EQ(scrubTechText("tok ABCDEFGHIJKLMNOPQRSTUVWX1"), "tok …");
  // The missing field and the one holding only blanks add no line to the log.
  TeamTechInfo info{"0.2.40+80", "macos", std::nullopt, QString("  "), {}};
  // Neither "ip" nor the null "x" reaches the output, and the link inside "state" is scrubbed.
  // Time 0 prints as the start of the epoch in UTC.
  info.events.push_back({{"kind", "net"}, {"at", 0}, {"ip", "10.1.1.1"}, {"state", "up https://a.b"}, {"x", QVariant()}});
  // An event of this kind leaves no line at all, not even its time.
  info.events.push_back({{"kind", "secret_kind"}, {"at", 5}});
  // A time that is not a number prints as dashes, and the event itself is kept.
  info.events.push_back({{"at", QString("soon")}, {"kind", "perm"}, {"ok", true}});
  EXPECT_EQ(buildTeamTechLog(info),
            "Technical log (attached by the user)\nApp: 0.2.40+80\nSystem: macos\nConnection, newest last:\n"
            "1-01 00:00:00Z net state=up …\n--:--:-- perm ok=true");
  info.events.clear();
  // The events are one second apart and the oldest go first: of 0 to 49, numbers 10 to 49 remain,
  // so the log starts at 00:00:10. Four heading lines come before them, which makes lines[4] the
  // first event.
  for (int i = 0; i < 50; ++i) info.events.push_back({{"kind", "ws_up"}, {"at", qint64(i) * 1000}});
  const QStringList lines = buildTeamTechLog(info).split('\n');
  ASSERT_EQ(lines.size(), 4 + 40);
  EXPECT_EQ(lines[4], "1-01 00:00:10Z ws_up");
  EXPECT_EQ(lines.last(), "1-01 00:00:49Z ws_up");
  info.events.clear();
  EXPECT_EQ(buildTeamTechLog(info).split('\n').size(), 3);  // no events, no heading
}

// A host whose hand-over state the test sets.
struct FakeHandover final : HandoverPlatform {
  // The expected type lets a test set either a state or an error text. The default state counts as
  // not active.
  std::expected<HandoverSourceState, QString> state = HandoverSourceState{};
  int launches = 0;
  std::expected<HandoverSourceState, QString> sourceState() override { return state; }
  std::expected<bool, QString> launchNew() override {
    ++launches;
    return true;
  }
};

TEST(HandoverInstallStep, OpensTheNewAppOnceAndUpdatesAtMostEverySixHours) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  FakeHandover host;
  int checks = 0, installs = 0;
  bool available = true;
  // The lambdas capture by reference, so changing available later alters what the next check
  // answers.
  HandoverUpdater updater{[&] { ++checks; return available; }, [] {}, [] { return true; }, [&] { ++installs; }};
  QStringList log;
  auto step = [&](qint64 now) { handoverInstallStep(host, *prefs, now, updater, [&](const QString& l) { log << l; }); };

  step(1000);  // not active: nothing
  EXPECT_EQ(checks + host.launches, 0);
  host.state = HandoverSourceState{"active", true, 777};
  step(1000);
  // The launch for 777 was stored in the preferences by the step before, so this one does not open
  // the app again. Neither of the two steps runs an update check.
  step(2000);
  EXPECT_EQ(host.launches, 1);
  EXPECT_EQ(prefs->getInt("handover_launched_for"), std::optional<qint64>(777));
  host.state = HandoverSourceState{"active", false, 0};
  step(10'000);
  // One millisecond short of the retry interval, so the attempt made at 10'000 still holds this
  // one back.
  step(10'000 + kHandoverRetryMs - 1);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(installs, 1);
  step(5'000);  // the clock went back: an attempt is not held back
  EXPECT_EQ(checks, 2);
  available = false;
  // The interval now counts from the attempt at 5'000. Measured from 10'000 this step would come
  // too early and checks would stay at 2. Nothing is available, so the check runs without an
  // install.
  step(5'000 + kHandoverRetryMs);
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(installs, 2);
  // A host error ends up as a log line with its text in brackets.
  host.state = std::unexpected(QString("no host"));
  step(0);
  EXPECT_EQ(log.last(), "handover: install step failed (no host)");
  EXPECT_EQ(log.first(), "handover: app.orlind is installed, opening it");
  SharedPreferences::resetForTests();
}

TEST(HandoverInstallStep, ATriggerDuringARunningStepIsDroppedAndThisBuildRunsNone) {
  std::function<void()> finish;
  int runs = 0;
  // The runner keeps done instead of calling it, so the step counts as running until finish() is
  // called and the second resumed() starts nothing.
  HandoverInstall install(true, [&](std::function<void()> done) { ++runs; finish = std::move(done); });
  install.resumed();
  install.resumed();
  EXPECT_EQ(runs, 1);
  finish();
  install.resumed();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(handoverInstallActive(kAppDistribution, kIsAndroid, true));
  EXPECT_TRUE(handoverInstallActive(AppDistribution::handover, true, true));
  EXPECT_FALSE(handoverInstallActive(AppDistribution::handover, true, false));
}

TEST(ShareApp, LinksPerDistributionAndTheFileMessage) {
  // "%3D" is an encoded "=", which keeps the inner key and value together as one referrer
  // parameter.
  EXPECT_TRUE(appDownloadLink(AppDistribution::play).contains("referrer=utm_source%3Dinv"));
  EXPECT_TRUE(appDownloadLink(AppDistribution::site).endsWith("/download.html?src=inv"));
  EXPECT_FALSE(shareAppFileSupported(AppDistribution::site, false));
  EXPECT_TRUE(shareAppFileSupported(AppDistribution::site, true));
  EXPECT_FALSE(shareAppFileSupported(AppDistribution::play, true));
  // The path mixes both kinds of slash, and the message names only what follows the last one.
  const QString msg = shareAppFileMessage(english(), "C:\\tmp\\share_app/Orlind-0.2.40.apk", "https://x/d");
  EXPECT_TRUE(msg.contains("Open the file Orlind-0.2.40.apk."));
  EXPECT_TRUE(msg.endsWith("\n\nOr download it from the site: https://x/d"));
  // Without a link the second paragraph goes, along with the blank line before it.
  EXPECT_FALSE(shareAppFileMessage(english(), "a.apk", "").contains("\n\n"));

  // A file that cannot be prepared is said in the sheet; one that can goes out once.
  ShareAppController share;
  share.setFacts("https://x/d", true);
  QStringList sent;
  share.setShare([&](const QString& text, const std::optional<QString>& file) { sent << text + "|" + file.value_or(""); });
  // No prepare function is set yet, so there is no file: the call returns false, raises noFile and
  // sends nothing. The later success clears the flag.
  EXPECT_FALSE(share.shareFile(&english()));
  EXPECT_TRUE(share.noFile());
  share.setPrepare([] { return std::optional<QString>("/t/Orlind-1.apk"); });
  EXPECT_TRUE(share.shareFile(&english()));
  EXPECT_FALSE(share.noFile());
  share.shareLink(&english());
  // One file and one link were sent. The link carries no file, so its record ends in "|".
  ASSERT_EQ(sent.size(), 2);
  EXPECT_TRUE(sent[0].endsWith("|/t/Orlind-1.apk"));
  EXPECT_TRUE(sent[1].contains("https://x/d") && sent[1].endsWith("|"));
}

TEST(OwnWallpaper, APictureIsCopiedWithItsFormatsExtensionAndTheSlidersClamp) {
  QTemporaryDir dir;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  const auto path = AppearanceNotifier::importImageBytes(png, dir.path(), 42);
  // The streamed part is evaluated only when the assertion fails. That matters because error() may
  // be read only when path holds no value.
  ASSERT_TRUE(path) << path.error().toStdString();
  // The third argument becomes the number in the file name, and the extension follows the format
  // of the bytes.
  EXPECT_EQ(*path, dir.filePath("wallpapers/wp_42.png"));
  EXPECT_TRUE(QFile::exists(*path));
  EXPECT_FALSE(AppearanceNotifier::importImageBytes("not a picture", dir.path(), 43));
  EXPECT_FALSE(AppearanceNotifier::importImageBytes(png, "", 44));
  EXPECT_FALSE(QFile::exists(dir.filePath("wallpapers/wp_43.jpg")));

  auto prefs = orlind::testing::openTestPreferences(dir);
  AppearanceNotifier appearance(prefs);
  appearance.setWallpaperBlur(5);  // a preset has no blur
  EXPECT_EQ(appearance.value().wallpaper, WallpaperChoice{});
  // Blur applies to an own picture, so this choice has to come before the slider calls. 25 then
  // clamps to 20 and -1 to 0.
  appearance.setWallpaper(WallpaperChoice{"custom", *path, 0, 0.1});
  appearance.setWallpaperBlur(25);
  appearance.setWallpaperDim(-1);
  EXPECT_EQ(appearance.value().wallpaper.blur, 20);
  EXPECT_EQ(appearance.value().wallpaper.dim, 0);
  EXPECT_TRUE(appearance.wallpaperMap()["custom"].toBool());
  EXPECT_EQ(appearance.wallpaperNameKey("ocean"), "wallpaperOcean");
  EXPECT_EQ(appearance.wallpaperNameKey("custom"), "wallpaperPhoto");
  // An unknown name gives an empty key instead of falling back to a preset.
  EXPECT_EQ(appearance.wallpaperNameKey("nope"), "");
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
