// The catalogue generator on small fixtures: what passes, and the faults that stop the build.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "qstring_print.h"

namespace {

struct GenResult {
  int exitCode;
  QString errors;
};

GenResult runGenerator(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(ORLIND_L10N_GEN), args);
  if (!p.waitForFinished(60000)) return {-1, QStringLiteral("generator did not finish")};
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardError())};
}

QString fixture(const char* name) {
  return QStringLiteral(ORLIND_TEST_DATA_DIR "/") + QLatin1String(name);
}

// The flags of the build's own run, for checks of the real catalogue.
QStringList buildFlags() {
  return ORLIND_L10N_REQUIRE_COMPLETE ? QStringList{} : QStringList{"--allow-untranslated"};
}

// Copies the real catalogue into dir, letting edit change a file's text on the way.
void copyCatalogue(const QString& dir,
                   const std::function<void(const QString&, QByteArray&)>& edit) {
  const QDir source(QStringLiteral(ORLIND_L10N_CATALOGUE_DIR));
  for (const QString& name : source.entryList({"*.json"}, QDir::Files)) {
    QFile in(source.filePath(name));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    edit(name, text);
    QFile out(QDir(dir).filePath(name));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
  }
}

TEST(L10nGenerator, AcceptsAWellFormedCatalogue) {
  const GenResult run = runGenerator({"--check", fixture("good")});
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
}

TEST(L10nGenerator, RejectsFaultyLanguageFiles) {
  struct Case {
    const char* fixture;
    const char* message;
  };
  const Case cases[] = {
      {"missing_key", "ru.json: key \"greet\" is missing"},
      {"duplicate_key", "key \"hello\" appears more than once"},
      {"unknown_argument",
       "ru.json: key \"greet\": form \"other\" names an unknown argument {nmae}"},
      {"missing_argument", "ru.json: key \"greet\": form \"other\" leaves out the argument {name}"},
      {"missing_argument",
       "ru.json: key \"items\": form \"other\" leaves out the argument {count}"},
      {"plural_without_other", "ru.json: key \"items\": needs an \"other\" form"},
      {"not_in_english", "ru.json: key \"goodbye\" is not in en.json"},
      {"english_copy", "de.json: key \"secret\" copies the English text"},
      {"english_copy", "de.json: key \"items\" copies the English text"},
      {"english_copy", "de.json: key \"hello\" is listed in \"@sameAsEnglish\" but has a text"},
      {"english_copy", "de.json: \"@sameAsEnglish\" names \"nothing\", which is not a key"},
      {"english_copy", "de.json: \"@sameAsEnglish\" names \"close\", which is not a key"},
      {"broken_json", "ru.json:5: not valid JSON"},
      {"same_cycle", "ru.json: key \"hello\": refers back to itself"},
  };
  for (const auto& c : cases) {
    const GenResult run = runGenerator({"--check", fixture(c.fixture)});
    EXPECT_EQ(run.exitCode, 1) << c.fixture;
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message)))
        << c.fixture << ": " << run.errors.toStdString();
  }
}

// The build's run needs all 14 languages; a catalogue that lacks one stops it, and nothing
// is written.
TEST(L10nGenerator, FullRunNeedsEveryLanguage) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  const GenResult run = runGenerator({fixture("good"), out.path()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.errors.contains("ar.json: the language file is missing"))
      << run.errors.toStdString();
  EXPECT_FALSE(QFile::exists(out.filePath("l10n_catalogue.h")));
}

// The real catalogue without one key in one language fails the build, naming both.
TEST(L10nGenerator, RealCatalogueMissingOneKeyFails) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  copyCatalogue(dir.path(), [](const QString& name, QByteArray& text) {
    if (name != "uk.json") return;
    const qsizetype at = text.indexOf("\n  \"callRinging\":");
    ASSERT_GT(at, 0);
    text.remove(at, text.indexOf('\n', at + 1) - at);
  });
  const GenResult whole =
      runGenerator(buildFlags() << "--check" << QStringLiteral(ORLIND_L10N_CATALOGUE_DIR));
  EXPECT_EQ(whole.exitCode, 0) << whole.errors.toStdString();
  const GenResult run = runGenerator(buildFlags() << "--check" << dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.errors.contains("uk.json: key \"callRinging\" is missing"))
      << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains("uk.json: lacks 1 key of en.json")) << run.errors.toStdString();
}

// A file that lacks keys is refused, "@untranslated" or not; only the switch for a build on
// the way to a complete catalogue lets such a file read English. Aliases are not asked of it.
TEST(L10nGenerator, RefusesALanguageThatLacksKeys) {
  const GenResult strict = runGenerator({"--check", fixture("untranslated")});
  EXPECT_EQ(strict.exitCode, 1);
  for (const char* line : {"de.json: key \"greet\" is missing", "de.json: key \"items\" is missing",
                           "de.json: lacks 2 keys of en.json", "ORLIND_L10N_REQUIRE_COMPLETE=OFF"})
    EXPECT_TRUE(strict.errors.contains(QString::fromUtf8(line))) << strict.errors.toStdString();
  for (const char* key : {"\"hello\"", "\"close\"", "\"secret\""})
    EXPECT_FALSE(strict.errors.contains(QLatin1String(key))) << strict.errors.toStdString();

  const GenResult allowed =
      runGenerator({"--allow-untranslated", "--check", fixture("untranslated")});
  EXPECT_EQ(allowed.exitCode, 0) << allowed.errors.toStdString();

  // The switch does not excuse a file without the mark.
  const GenResult unmarked =
      runGenerator({"--allow-untranslated", "--check", fixture("missing_key")});
  EXPECT_EQ(unmarked.exitCode, 1);
  EXPECT_TRUE(unmarked.errors.contains("ru.json: key \"greet\" is missing"));
}

// The real catalogue with one German text put back to its English words fails the build,
// naming the key; the same text listed as English by intent passes.
TEST(L10nGenerator, RealCatalogueWithAnEnglishCopyFails) {
  QTemporaryDir copied, listed;
  ASSERT_TRUE(copied.isValid() && listed.isValid());
  const auto toEnglish = [](QByteArray& text) {
    const qsizetype at = text.indexOf("\n  \"settings\":");
    ASSERT_GT(at, 0);
    text.replace(at, text.indexOf('\n', at + 1) - at, "\n  \"settings\": \"Settings\",");
  };
  copyCatalogue(copied.path(), [&](const QString& name, QByteArray& text) {
    if (name == "de.json") toEnglish(text);
  });
  const GenResult run = runGenerator(buildFlags() << "--check" << copied.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.errors.contains("de.json: key \"settings\" copies the English text"))
      << run.errors.toStdString();

  copyCatalogue(listed.path(), [&](const QString& name, QByteArray& text) {
    if (name != "de.json") return;
    toEnglish(text);
    const qsizetype header = text.indexOf("\"@sameAsEnglish\": [");
    ASSERT_GT(header, 0);
    text.insert(header + qsizetype(sizeof("\"@sameAsEnglish\": [") - 1), "\"settings\", ");
  });
  const GenResult ok = runGenerator(buildFlags() << "--check" << listed.path());
  EXPECT_EQ(ok.exitCode, 0) << ok.errors.toStdString();
}

// A language file that holds almost nothing names its first keys and counts the rest, and a
// full run writes no sources.
TEST(L10nGenerator, AnEmptyLanguageFileIsRefusedWithACount) {
  QTemporaryDir dir, out;
  ASSERT_TRUE(dir.isValid() && out.isValid());
  copyCatalogue(dir.path(), [](const QString& name, QByteArray& text) {
    if (name == "sv.json") text = "{\"@language\": \"sv\"}";
  });
  const GenResult run = runGenerator(buildFlags() << dir.path() << out.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors.count("sv.json: key \""), 20) << run.errors.toStdString();
  static const QRegularExpression summary(QStringLiteral(
      "sv\\.json: lacks (\\d+) keys of en\\.json \\((\\d+) more not listed above\\)"));
  const auto match = summary.match(run.errors);
  ASSERT_TRUE(match.hasMatch()) << run.errors.toStdString();
  EXPECT_GT(match.captured(1).toInt(), 1000);
  EXPECT_EQ(match.captured(1).toInt() - match.captured(2).toInt(), 20);
  EXPECT_FALSE(QFile::exists(out.filePath("l10n_catalogue.h")));
}

}  // namespace
