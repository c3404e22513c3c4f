/*
 * Checks the startup log from its timestamps and file modes to its behaviour when the folder is
 * deleted, replaced by a link or cannot be made, and then two sources that feed it: exceptions
 * from event handlers and Qt's own messages. The fixture points LOCALAPPDATA at a fresh directory,
 * and the log's path is expected to follow that variable. Entries are read back from disk through
 * readLog. The exception case creates no application object, so it needs a running one whose event
 * delivery catches errors.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "shell/guarded_application.h"
#include "shell/profile.h"
#include "shell/startup_log.h"

namespace orlind::app {
namespace {

class StartupLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    qputenv("LOCALAPPDATA", QFile::encodeName(_dir.path()));
  }
  void TearDown() override { qunsetenv("LOCALAPPDATA"); }
  QString readLog() const {
    QFile f(startupLogPath());
    // A log that does not exist reads as empty, so a lost entry shows up as a failed content
    // check.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
  }
  QTemporaryDir _dir;
};

TEST(StartupLogTimestamp, MillisecondsAndMicrosecondsOnlyWhenNotZero) {
  const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
  struct Case {
    int micros;
    const char* want;
  } cases[] = {
      {0, "2026-03-04T05:06:07.000"},
      {123000, "2026-03-04T05:06:07.123"},
      {123456, "2026-03-04T05:06:07.123456"},
      {1, "2026-03-04T05:06:07.000001"},
  };
  // The time has whole seconds and the fraction comes from micros alone. 123000 leaves no
  // remainder below a millisecond and prints three digits, while 1 prints six, as 000001.
  for (const auto& c : cases) {
    EXPECT_EQ(startupLogTimestamp(t, c.micros).toStdString(), c.want) << c.micros;
  }
}

TEST_F(StartupLogTest, AppendsEntriesWithAreaPrefixesInAPrivateFolder) {
  EXPECT_EQ(startupLogPath(), _dir.path() + "/orlind/startup.log");
  startupLog("backup: started");
  startupLog("calls: info failed (boom)\nsecond line");
  const QString log = readLog();
  // The last three digits are optional because they are left out when zero. Without the multiline
  // option ^ and $ tie the pattern to the whole log, and the continuation line has no timestamp of
  // its own.
  const QRegularExpression entry(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? backup: started\n)"
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? calls: info failed \(boom\)\nsecond line\n$)");
  EXPECT_TRUE(entry.match(log).hasMatch()) << log.toStdString();

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(startupLogFolder()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(startupLogPath()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Two installations on one computer keep apart logs: a profile's log is in its own folder
// (this case runs once more with ORLIND_PROFILE set, see the CMake file).
TEST_F(StartupLogTest, AProfileWritesItsOwnLog) {
  EXPECT_EQ(startupLogFolderFor(""), _dir.path() + "/orlind");
  EXPECT_EQ(startupLogFolderFor("pair-a"), _dir.path() + "/orlind/profile-pair-a");
  if (appProfile().isEmpty()) GTEST_SKIP() << "runs again with a profile";
  EXPECT_EQ(appProfile(), "work-2");
  startupLog("profile: on");
  EXPECT_EQ(startupLogPath(), _dir.path() + "/orlind/profile-work-2/startup.log");
  EXPECT_TRUE(readLog().contains("profile: on"));
  EXPECT_FALSE(QFile::exists(_dir.path() + "/orlind/startup.log"));
  // The parent is created on the way to the profile's folder, so it is checked too: default
  // permissions there would fail.
  for (const QString& folder : {_dir.path() + "/orlind", _dir.path() + "/orlind/profile-work-2"}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
  }
}

TEST_F(StartupLogTest, RecreatesADeletedFolder) {
  startupLog("first: one");
  // The folder goes between two entries, so the logger cannot rely on an open file or on having
  // created the folder once.
  ASSERT_TRUE(QDir(startupLogFolder()).removeRecursively());
  startupLog("second: two");
  EXPECT_TRUE(readLog().contains("second: two"));
  EXPECT_FALSE(readLog().contains("first: one"));
}

TEST_F(StartupLogTest, NeverFollowsAPlantedLink) {
  // Someone else's link in place of the folder or the file loses the entry
  // rather than writing through it.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QFile::link(elsewhere.path(), startupLogFolder()));
  startupLog("net probe: secret");
  EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());

  // Removes the link itself, not the directory it points to, so that a real folder can take its
  // place.
  QFile::remove(startupLogFolder());
  ASSERT_TRUE(QDir().mkpath(startupLogFolder()));
  // The target does not exist yet. Opening the log through the link would create it, which is what
  // the last check looks for.
  const QString target = elsewhere.path() + "/target";
  ASSERT_TRUE(QFile::link(target, startupLogPath()));
  startupLog("net probe: secret");
  EXPECT_FALSE(QFile::exists(target));
}

TEST_F(StartupLogTest, UnwritableBaseLosesEntriesSilently) {
  // Directories cannot be created under /proc, even by root, so the failure does not depend on who
  // runs the test.
  qputenv("LOCALAPPDATA", "/proc/definitely/not/here");
  startupLog("voice: lost");  // must neither throw nor crash
  SUCCEED();
}

class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("boom in handler");
    return QObject::event(e);
  }
};

TEST_F(StartupLogTest, AnErrorThrownInAnEventHandlerReachesTheLogAndTheAppGoesOn) {
  Thrower t;
  // The queue owns the posted event. The exception leaves the handler inside processEvents, and
  // with no try block here, reaching the next line already shows that it was caught on the way.
  QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  const QString log = readLog();
  EXPECT_TRUE(log.contains(" uncaught: boom in handler\n")) << log.toStdString();
  // the stack trace follows on the next lines
  EXPECT_GT(log.count('\n'), 2);
}

TEST_F(StartupLogTest, FrameworkWarningsBecomeQtErrorEntries) {
  installFrameworkErrorHandler();
  qWarning("layout went wrong");
  qDebug("chatter is dropped");
  // The handler is global to the process, so Qt's default is put back before later cases emit
  // messages.
  qInstallMessageHandler(nullptr);
  const QString log = readLog();
  EXPECT_TRUE(log.contains(" qt error: layout went wrong\n")) << log.toStdString();
  EXPECT_FALSE(log.contains("chatter"));
}

}  // namespace
}  // namespace orlind::app
