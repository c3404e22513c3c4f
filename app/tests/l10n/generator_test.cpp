// The catalogue generator on small fixtures: what passes, and the faults that stop the build.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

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
      {"english_only_key", "de.json: key \"secret\" reads English in this language"},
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
  const QDir source(QStringLiteral(ORLIND_L10N_CATALOGUE_DIR));
  for (const QString& name : source.entryList({"*.json"}, QDir::Files)) {
    QFile in(source.filePath(name));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    if (name == "uk.json") {
      const qsizetype at = text.indexOf("\n  \"callRinging\":");
      ASSERT_GT(at, 0);
      text.remove(at, text.indexOf('\n', at + 1) - at);
    }
    QFile out(dir.filePath(name));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
  }
  EXPECT_EQ(runGenerator({"--check", source.path()}).exitCode, 0);
  const GenResult run = runGenerator({"--check", dir.path()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.errors.contains("uk.json: key \"callRinging\" is missing"))
      << run.errors.toStdString();
}

}  // namespace
