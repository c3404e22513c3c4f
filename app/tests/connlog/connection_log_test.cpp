/*
 * Tests the connection log from the text of one line up to the app-wide logger and the watcher
 * that feeds it. Events go through ConnectionLogger into a bounded list of lines, a list of recent
 * events and a file. The fixtures use a real file in a temporary folder and a manual clock, so
 * delayed writes happen only when a test advances the time. Failure messages are collected in a
 * list, which lets tests check both that a problem is reported and that skipped input stays
 * silent. The watcher tests emit repository events and look at the kinds that end up in the log.
 */
#include "data/connlog/connection_log.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "shell/profile.h"
#include "data/media/app_permissions.h"
#include "data/connlog/connection_log_watch.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/messaging_providers.h"
#include "harness/session_scope.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

// expected() spells this number out as text, so the two must change together.
constexpr qint64 kAt = 1'800'000'000'000;

// Cleans the fields before formatting them, so the table below checks cleanFields and eventLine as
// one path.
QString lineOf(const ConnLogFields& fields) {
  return ConnectionLogger::eventLine(kAt, QStringLiteral("k"), ConnectionLogger::cleanFields(fields));
}

// The members are placed straight after the kind, so a non-empty string must bring its own leading
// comma.
QString expected(const QString& members) {
  return QStringLiteral("{\"at\":1800000000000,\"kind\":\"k\"") + members + QStringLiteral("}");
}

TEST(ConnectionLogLine, FieldsAreCleanedAndWrittenInTheCallersOrder) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
  struct Case {
    const char* what;
    ConnLogFields fields;
    QString members;
  };
  // Several rows sit right at a limit. A key of 24 letters is kept and one of 25 is dropped. 1 <<
  // 40 is 1,099,511,627,776, above the limit of 10^12, so it becomes the real 1000000000000.0,
  // while exactly 10^12 stays an integer. In the row that is trimmed again, 63 letters and one
  // space fill the 64 places, so the cut leaves a trailing space that has to go as well.
  const std::vector<Case> cases = {
      {"order kept, no spaces",
       {{"zeta", 1}, {"alpha", true}, {"mid", QStringLiteral("x")}},
       ",\"zeta\":1,\"alpha\":true,\"mid\":\"x\""},
      {"reserved and badly formed keys dropped",
       {{"at", 5}, {"kind", "x"}, {"Kind", 1}, {"1a", 1}, {"a-b", 1}, {"", 1},
        {"abcdefghijklmnopqrstuvwxy", 1}, {"abcdefghijklmnopqrstuvwx", 2}},
       ",\"abcdefghijklmnopqrstuvwx\":2"},
      {"missing values dropped", {{"a", QVariant()}, {"b", QVariant::fromValue(nullptr)}, {"c", 0}}, ",\"c\":0"},
      {"large integers become the real limit",
       {{"big", qlonglong(1) << 40}, {"neg", -(qlonglong(1) << 40)}, {"edge", qlonglong(1'000'000'000'000)},
        {"u", std::numeric_limits<qulonglong>::max()}},
       ",\"big\":1000000000000.0,\"neg\":-1000000000000.0,\"edge\":1000000000000,\"u\":1000000000000.0"},
      {"reals: whole keep a point, non-finite dropped, large capped",
       {{"half", 1.5}, {"whole", 2.0}, {"inf", std::numeric_limits<double>::infinity()},
        {"nan", std::nan("")}, {"huge", -1e13}, {"f", 0.25f}},
       ",\"half\":1.5,\"whole\":2.0,\"huge\":-1000000000000.0,\"f\":0.25"},
      {"text cut to 64 code points", {{"t", QString(200, QLatin1Char('x'))}},
       ",\"t\":\"" + QString(64, QLatin1Char('x')) + "\""},
      {"an emoji counts once", {{"e", emoji.repeated(70)}}, ",\"e\":\"" + emoji.repeated(64) + "\""},
      {"control runs become one space and are trimmed",
       {{"c", QStringLiteral("\n a\r\n\tb\x01\x7F" "c \n")}}, ",\"c\":\"a b c\""},
      {"cut text is trimmed again", {{"s", QString(63, QLatin1Char('y')) + QStringLiteral("  z")}},
       ",\"s\":\"" + QString(63, QLatin1Char('y')) + "\""},
      {"quotes and backslashes escaped, other text as it is",
       {{"q", QStringLiteral("a\"b\\c")}, {"u", QString::fromUtf8("\xC3\xA9t\xC3\xA9")}},
       ",\"q\":\"a\\\"b\\\\c\",\"u\":\"" + QString::fromUtf8("\xC3\xA9t\xC3\xA9") + "\""},
      {"lists and enumerations as text",
       {{"l", QStringList{"a", "b"}}, {"d", QVariant::fromValue(Qt::Monday)}},
       ",\"l\":\"a,b\",\"d\":\"Monday\""},
  };
  for (const Case& c : cases) EXPECT_EQ(lineOf(c.fields).toStdString(), expected(c.members).toStdString()) << c.what;

  // The first 16 kept fields count; dropped ones do not.
  ConnLogFields many{{"Bad", 1}};
  // "Bad" is dropped for its capital letter and uses up no place, so f0 to f15 are kept and f16 to
  // f19 fall away.
  for (int i = 0; i < 20; ++i) many.append({QStringLiteral("f%1").arg(i), i});
  const ConnLogFields kept = ConnectionLogger::cleanFields(many);
  ASSERT_EQ(kept.size(), 16);
  EXPECT_EQ(kept.front().first, "f0");
  EXPECT_EQ(kept.back().first, "f15");

  // The kind is the caller's, escaped; the line parses back.
  const QString line = ConnectionLogger::eventLine(7, QStringLiteral("we\"ird\n"), {});
  EXPECT_EQ(line, QStringLiteral("{\"at\":7,\"kind\":\"we\\\"ird\\n\"}"));
}

// A file that counts what the logger asks of it and can be made to fail.
class CountingFile final : public ConnectionLogFile {
 public:
  explicit CountingFile(QString path) : _io(std::move(path)) {}
  int appends = 0;
  int rewrites = 0;
  // Number of coming append calls that fail. rewrite ignores it, so a test can break an append and
  // still let the repair succeed.
  int failNext = 0;
  std::expected<void, QString> append(const QStringList& lines) override {
    // Counted before the failure check, so a failed append is included.
    ++appends;
    if (failNext > 0) {
      --failNext;
      return std::unexpected(QStringLiteral("disk full"));
    }
    return _io.append(lines);
  }
  std::expected<void, QString> rewrite(const QStringList& lines) override {
    ++rewrites;
    return _io.rewrite(lines);
  }
  std::expected<QStringList, QString> readLines() override { return _io.readLines(); }

 private:
  IoConnectionLogFile _io;
};

// Shared setup for the logger tests. The log path lies in a "support" subfolder that does not
// exist at first, so a logger that writes there has to create it. Loggers made here hold a
// callback into the fixture and must be gone before it is.
class ConnectionLogTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  // Receives the messages the logger reports about failed loads and writes.
  QStringList sunk;
  QString path() const { return dir.filePath("support/connlog.jsonl"); }

  // The logger takes ownership of the file. The pointer handed out through counting is borrowed
  // and is valid only while that logger lives.
  std::unique_ptr<ConnectionLogger> logger(CountingFile** counting = nullptr) {
    auto file = std::make_unique<CountingFile>(path());
    if (counting) *counting = file.get();
    return std::make_unique<ConnectionLogger>(std::move(file), clock,
                                              [this](const QString& t) { sunk << t; });
  }
  // A file that cannot be opened gives an empty list, the same result as an empty file. Blank
  // lines are left out.
  QStringList fileLines() const {
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  // Creates the folder first, since no logger may have run yet. It returns void because the ASSERT
  // macros can only be used in such functions.
  void writeFile(const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
};

TEST_F(ConnectionLogTest, TheMirrorSurvivesARestartAndWritesAreCoalesced) {
  CountingFile* file = nullptr;
  auto first = logger(&file);
  first->add("early", ConnLogFields{{"n", 0}});  // before start: reaches the file with the first write
  first->start();
  // start() writes the waiting "early" event without any advance of the clock.
  EXPECT_EQ(fileLines().size(), 1);
  first->add("a", ConnLogFields{{"n", 1}});
  first->add("b", ConnLogFields{{"n", 2}});
  EXPECT_EQ(fileLines().size(), 1);  // a burst waits a second
  clock->advance(1000);
  EXPECT_EQ(fileLines().size(), 3);
  // One append came from start() and one carried both "a" and "b", which shows that the burst was
  // joined into a single write.
  EXPECT_EQ(file->appends, 2);
  first->add("call_end");  // the end of a call is on disk at once
  EXPECT_EQ(fileLines().size(), 4);
  first->add("late");
  // "late" is still waiting for its second here, so stop() has to write it as well as cancel the
  // timer.
  first->stop();
  EXPECT_EQ(clock->pending(), 0u);  // no timer fires after stop
  // Lines stay in this list after they are written, so it can be compared with the whole file:
  // early, a, b, call_end and late.
  const QStringList written = first->pendingLines();
  EXPECT_EQ(fileLines(), written);
  const auto perms = QFile::permissions(path());
  EXPECT_TRUE(perms.testFlag(QFileDevice::ReadOwner) && perms.testFlag(QFileDevice::WriteOwner));
  // Owner read and write must be the only rights, so group, others and the execute bit are all
  // checked.
  EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther | QFileDevice::ExeOwner));
  first.reset();

  auto second = logger();
  second->add("fresh");
  second->start();
  QStringList want = written;
  // The line of "fresh" is taken from the logger itself. The comparison is therefore about order:
  // five loaded lines, then this one, even though it was added before start() read the file.
  want << second->pendingLines().back();
  EXPECT_EQ(second->pendingLines(), want);  // loaded lines first, the newer event after them
  const auto recent = second->recentEvents();
  // Five events from the first run and one from the second, so the loaded lines fill the recent
  // events too.
  ASSERT_EQ(recent.size(), 6);
  EXPECT_EQ(recent.front().value("kind").toString(), "early");
  EXPECT_EQ(recent.back().value("kind").toString(), "fresh");
  EXPECT_EQ(recent[1].value("n").toInt(), 1);
  EXPECT_TRUE(sunk.isEmpty());
}

TEST_F(ConnectionLogTest, DamagedAndHostileFileLinesAreSkippedAndTheFileRewrittenWithoutThem) {
  const QByteArray good1 = R"({"at":1,"kind":"ws_up"})";
  const QByteArray good2 = R"({"at":2,"kind":"ws_down","x":"y"})";
  // Lines end in "\n", "\r\n" or a lone "\r", and each of these has to split them. Valid JSON that
  // is not an object, such as [1,2] or "text", is dropped like broken JSON, and so is an object
  // with text after it.
  writeFile(good1 + "\r\n" + "not json\n" + "[1,2]\r" + "\"text\"\n\n" + R"({"at":3,"kind":)" + "\n" +
            "\xFF\xFE\x00garbage\n" + QByteArray(5000, '[') + "\n" + good2 + "\n" + "{} trailing\n");
  CountingFile* file = nullptr;
  auto log = logger(&file);
  log->start();
  EXPECT_EQ(log->pendingLines(), (QStringList{QString::fromUtf8(good1), QString::fromUtf8(good2)}));
  // No event was added, so this one rewrite comes from start() itself, which removes the bad lines
  // from the disk.
  EXPECT_EQ(file->rewrites, 1);
  EXPECT_EQ(fileLines(), log->pendingLines());
  EXPECT_EQ(log->recentEvents().size(), 2);
  // Skipped lines are not reported as a failed load.
  EXPECT_TRUE(sunk.isEmpty());
}

TEST_F(ConnectionLogTest, AFileTooLargeOrAPlantedTemporaryFileIsNotTrusted) {
  // One byte over the limit is enough to refuse the whole file. This call also creates the folder
  // that the link below needs.
  writeFile(QByteArray(IoConnectionLogFile::kMaxReadBytes + 1, 'x'));
  // Whatever sits at the temporary name is replaced, never written through.
  const QString victim = dir.filePath("victim");
  {
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
  }
  // On Unix this makes a symbolic link. Opening it for writing would change "victim", which is why
  // its content is checked at the end.
  ASSERT_TRUE(QFile::link(victim, path() + ".tmp"));
  auto log = logger();
  log->add("ws_up");
  log->start();
  ASSERT_EQ(sunk.size(), 1);
  EXPECT_EQ(sunk[0], "connlog: load failed: file too large");
  // The refused content is gone: the file holds just the lines of this run.
  EXPECT_EQ(fileLines(), log->pendingLines());
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  EXPECT_EQ(v.readAll(), "keep");
  EXPECT_FALSE(QFileInfo::exists(path() + ".tmp"));
}

TEST_F(ConnectionLogTest, PendingLinesAreBoundedAndTheNewest200AreKept) {
  auto log = logger();
  log->start();
  // Indexes 0 to 2000 make 2001 events, one more than fits. Event 0 is pushed out and the oldest
  // line left has i = 1.
  for (int i = 0; i < 2001; ++i) log->add("e", ConnLogFields{{"i", i}});
  EXPECT_EQ(log->pendingCount(), 2000);
  EXPECT_TRUE(log->pendingLines().front().endsWith(",\"i\":1}"));
  const auto recent = log->recentEvents();
  ASSERT_EQ(recent.size(), 200);
  // The last 200 of 2001 events start at 2001 - 200 = 1801.
  EXPECT_EQ(recent.front().value("i").toInt(), 1801);
  EXPECT_EQ(recent.back().value("i").toInt(), 2000);
  clock->advance(1000);
  EXPECT_EQ(fileLines(), log->pendingLines());

  // Loaded lines obey the size bound too: 20 lines of 70,000 units keep the newest 14.
  log.reset();
  QByteArray big;
  for (int i = 0; i < 20; ++i) big += R"({"at":)" + QByteArray::number(i) + R"(,"p":")" + QByteArray(70'000, 'p') + "\"}\n";
  writeFile(big);
  auto loaded = logger();
  loaded->start();
  ASSERT_EQ(loaded->pendingCount(), 14);
  EXPECT_TRUE(loaded->pendingLines().front().startsWith("{\"at\":6,"));
  EXPECT_EQ(loaded->recentEvents().size(), 20);  // the technical log is not bounded by size
}

TEST_F(ConnectionLogTest, AFailedWriteMakesTheNextWriteRewriteTheWholeFile) {
  CountingFile* file = nullptr;
  auto log = logger(&file);
  log->start();
  file->failNext = 1;
  // "call_end" is written at once, so the failure shows up without advancing the clock.
  log->add("call_end");
  ASSERT_EQ(sunk.size(), 1);
  EXPECT_EQ(sunk[0], "connlog: write failed: disk full");
  log->add("call_end", ConnLogFields{{"n", 2}});
  // Appending just the new line would leave the first one missing from the file. The rewrite puts
  // both there, in order.
  EXPECT_EQ(file->rewrites, 1);
  EXPECT_EQ(fileLines(), log->pendingLines());
  EXPECT_EQ(fileLines().size(), 2);
}

TEST_F(ConnectionLogTest, ConnLogReachesOnlyTheAppWideLogger) {
  connLog("ws_up", {{"x", 1}});  // no logger: nothing, no failure
  auto log = logger();
  // The slot holds a plain pointer and the test keeps ownership.
  setAppConnectionLogger(log.get());
  connLog("perm", {{"what", "microphone"}, {"state", "granted"}});
  ASSERT_EQ(log->pendingCount(), 1);
  // The fields come out sorted by key, "state" before "what", although the call names "what"
  // first. Fields passed to add() as ConnLogFields keep the caller's order instead.
  EXPECT_TRUE(log->pendingLines()[0].endsWith(",\"kind\":\"perm\",\"state\":\"granted\",\"what\":\"microphone\"}"));
  log.reset();
  EXPECT_EQ(appConnectionLogger(), nullptr);  // a dropped logger lets go of the slot
  // With the slot empty again, this call must do nothing and not reach the destroyed logger.
  connLog("ws_up");
}

TEST_F(ConnectionLogTest, TheAppWideLoggerMirrorsInTheSupportFolderAndHooksRecordIntoIt) {
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  // Has to be set before the scope creates the logger, so that the file lands in the temporary
  // folder.
  qputenv("XDG_DATA_HOME", dir.path().toUtf8());
  {
    orlind::testing::DemoScope scope;
    // Puts the manual clock in place of the real one, which makes the "at" value in the file
    // predictable.
    scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(clock);
    });
    // The first read creates the logger and also installs it as the app-wide one.
    auto& logger = scope.read(connectionLogProvider);
    EXPECT_EQ(appConnectionLogger(), &logger);
    // The test never calls the logger here. The permission check records the event through the
    // app-wide slot.
    EXPECT_TRUE(scope.read(appPermissionsProvider).ensure(AppPermission::microphone, "voice"));
    ASSERT_EQ(logger.pendingCount(), 1);
    // The clock has not moved since the event, so the line can only reach the file through the
    // write done on disposal.
    scope.disposeAll();
    EXPECT_EQ(appConnectionLogger(), nullptr);
  }
  // Disposing the scope stopped the logger with a last write.
  QFile f(dir.filePath("orlind/connlog" + profileSuffix() + ".jsonl"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(),
            "{\"at\":1800000000000,\"kind\":\"perm\",\"for\":\"voice\",\"state\":\"granted\",\"what\":"
            "\"microphone\"}\n");
  // A null value means the variable was not set, which differs from set but empty, so it is
  // removed and not set to an empty string.
  if (oldData.isNull()) {
    qunsetenv("XDG_DATA_HOME");
  } else {
    qputenv("XDG_DATA_HOME", oldData);
  }
}

// Adds a repository, a session, an environment reporter and the watcher to the logger fixture, all
// on the same manual clock.
class ConnectionLogWatchTest : public ConnectionLogTest {
 protected:
  std::shared_ptr<SharedPreferences> prefs;
  std::unique_ptr<ConnectionLogger> log;
  std::unique_ptr<MessagingRepositoryHolder> repos;
  std::unique_ptr<orlind::testing::SessionScope> ports;
  // The reporter fetches this through a callback, so a test can change or clear it between
  // reports.
  std::optional<QMap<QString, QString>> snapshot = QMap<QString, QString>{{"o", "Debian 12"}};
  std::unique_ptr<EnvReporter> env;
  std::unique_ptr<ConnectionLogWatcher> watcher;

  // The order follows the references: the reporter takes the logger, and the watcher takes the
  // logger, the session and the reporter, so it is built last.
  void SetUp() override {
    prefs = orlind::testing::openTestPreferences(dir);
    log = logger();
    log->start();
    repos = std::make_unique<MessagingRepositoryHolder>(
        [this] { return std::make_unique<FakeMessagingRepository>(clock); });
    env = std::make_unique<EnvReporter>(*log, prefs, clock, [this] { return snapshot; });
    ports = std::make_unique<orlind::testing::SessionScope>(*repos);
    watcher = std::make_unique<ConnectionLogWatcher>(*log, ports->session(), *env, clock);
  }
  // The watcher goes first because it refers to the others. The shared preferences are reset at
  // the end, once the fixture has let go of its own pointer, so that the next test starts with
  // fresh ones.
  void TearDown() override {
    watcher.reset();
    env.reset();
    ports.reset();
    repos.reset();
    log.reset();
    prefs.reset();
    SharedPreferences::resetForTests();
  }
  // Looks up the repository at the time of the call, so after a rebuild the event comes from the
  // new one.
  void connection(bool up) {
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::ConnectionChanged;
    e.connected = up;
    emit repos->repository().event(e);
  }
  QStringList kinds() const {
    QStringList out;
    for (const auto& e : log->recentEvents()) out << e.value("kind").toString();
    return out;
  }
};

TEST_F(ConnectionLogWatchTest, ConnectionChangesAreLoggedOnceEachAndUpReportsTheEnvironment) {
  connection(true);
  connection(true);
  connection(false);
  connection(false);
  // Repeated states add nothing. There is no "env" yet either, because the clock has not moved and
  // the report waits for kEnvDelayMs.
  EXPECT_EQ(kinds(), (QStringList{"ws_up", "ws_down"}));
  connection(true);
  clock->advance(ConnectionLogWatcher::kEnvDelayMs);
  // Two changes to "up" fall before the advance, but just one report follows.
  EXPECT_EQ(kinds(), (QStringList{"ws_up", "ws_down", "ws_up", "env"}));
  EXPECT_EQ(log->recentEvents().back().value("o").toString(), "Debian 12");
  EXPECT_EQ(prefs->getInt(EnvReporter::preferenceKey()), clock->now().toMSecsSinceEpoch());

  // Within 12 hours nothing more; a new repository starts unknown again.
  repos->rebuild();
  // The last known state was "up". If it were kept, the next "up" would count as a repeat and
  // would not be logged.
  EXPECT_EQ(watcher->connected(), std::nullopt);
  connection(true);
  clock->advance(ConnectionLogWatcher::kEnvDelayMs);
  EXPECT_EQ(kinds().count("env"), 1);
  EXPECT_EQ(kinds().back(), "ws_up");
}

TEST_F(ConnectionLogWatchTest, TheEnvironmentReportFollowsItsStoredTime) {
  // The clock stands still throughout this test, so one value serves all rows.
  const qint64 now = clock->now().toMSecsSinceEpoch();
  struct Case {
    const char* what;
    std::optional<qint64> stored;
    bool hasSnapshot;
    bool reported;
  };
  // Exactly kEveryMs ago already counts as due. A stored time in the future also leads to a
  // report; otherwise a system clock that was set back could hold reports off until that time came
  // round again.
  const std::vector<Case> cases = {
      {"never reported", std::nullopt, true, true},
      {"reported an hour ago", now - 3'600'000, true, false},
      {"reported 12 hours ago", now - EnvReporter::kEveryMs, true, true},
      {"a stored time in the future", now + 60'000, true, true},
      {"no snapshot", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    if (c.stored) {
      prefs->setInt(EnvReporter::preferenceKey(), *c.stored);
    } else {
      prefs->remove(EnvReporter::preferenceKey());
    }
    if (c.hasSnapshot) {
      snapshot = QMap<QString, QString>{{"o", "Debian 12"}};
    } else {
      snapshot.reset();
    }
    // The log is shared by all rows and keeps growing, so the check uses the difference and not
    // the total.
    const int before = log->pendingCount();
    env->maybeReport();
    EXPECT_EQ(log->pendingCount() - before, c.reported ? 1 : 0) << c.what;
    if (c.reported) {
      // A report replaces the stored time with the current one, even when the old value lay in the
      // future.
      EXPECT_EQ(prefs->getInt(EnvReporter::preferenceKey()), now) << c.what;
    }
  }
}

}  // namespace
}  // namespace orlind::app
