// A group call end to end: three app instances (this program and two children, app_instance.h)
// on the real core and the test service, each on GStreamer's webrtcbin over loopback with a
// tone for its microphone. The first presses the call button in their group; the others
// answer on the incoming card. Each hears the other two (samples decoded on the receiving
// side, per remote stream); the second's microphone marker reaches the others; the third
// leaves and joins again from the group's banner and is heard again; then the third is
// killed and the others drop it from the call once its connections have been in trouble
// for the call's time. All of it twice: on the direct rung, and on the relay-only rung, where
// every connection goes through a TURN relay (coturn) of the test's own on loopback whose
// credentials the test service hands out, and those credentials reach no log of the apps
// or of their GStreamer. And a call made "Now" from the New conference page, which rings
// without waiting until the others know the new group, rings for both of them.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QUrl>

#include <iostream>
#include <memory>

#include "app_instance.h"
#include "calls/call_platform.h"
#include "calls/call_services.h"
#include "calls/group/group_call_services.h"
#include "calls/rtc/silence_watch.h"
#include "shell/preferences_provider.h"
#include "shell/quit_farewells.h"
#include "shell/startup_log.h"
#include "data/groups/group_providers.h"
#include "graceful_quit.h"
#include "group_calls/counting_devices.h"
#include "group_calls/loopback_turn.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kTurn(300);
constexpr char kBobVariable[] = "ORLIND_E2E_GCALL_BOB";
constexpr char kCarolVariable[] = "ORLIND_E2E_GCALL_CAROL";
// Set for the whole run on the relay-only rung, the children's included.
constexpr char kRelayVariable[] = "ORLIND_E2E_GCALL_RELAY_ONLY";
const QString kAlice = QStringLiteral("+15550007601");
const QString kBob = QStringLiteral("+15550007602");
const QString kCarol = QStringLiteral("+15550007603");
// A second of audio at 48 kHz.
constexpr qint64 kSecond = 48'000;
// A pair in trouble this long is dropped; the quality tick that drops it runs every 2 s.
constexpr qint64 kTroubleMs = 20'000 + 2'000;
// A connection that carried a voice reads as disconnected after this long without a packet
// (looked at every half second).
constexpr qint64 kSilentMs = calls::rtc::SilenceWatch::kQuietAfterMediaMs + calls::rtc::SilenceWatch::kLookMs;

bool relayRung() { return !qEnvironmentVariableIsEmpty(kRelayVariable); }

QString route(const QString& chatId) { return "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chatId)); }

// An app instance whose calls run on GStreamer with the counting test media.
class CallApp : public testing::ChatApp {
 public:
  explicit CallApp(const QString& serverUrl) : ChatApp(serverUrl) {
    rtc = std::make_unique<calls::rtc::gst::GstRtcPlatform>(devices,
                                                            calls::rtc::gst::GstRtcOptions{{QStringLiteral("127.0.0.1")}});
    rtcPlatform = rtc.get();
  }
  ~CallApp() {
    close();
  }
  // Opened at `location`; on the relay-only rung with the relay-only call setting, which the
  // group call reads when it is made for the account, so before registration.
  void start(const QString& location) {
    ChatApp::start(location);
    if (relayRung())
      calls::CallDebugFlag(preferencesOf(scope()), calls::CallDebugFlag::kRelayOnly).set(true);
  }
  calls::GroupCallController& call() { return scope().read(calls::groupCallServicesProvider).controller(); }
  // On the relay-only rung: whether this app's start-up log holds the relay's user or
  // password (read from the file the service reads).
  bool loggedRelayCredentials() {
    if (!relayRung()) return false;
    QFile relay(qEnvironmentVariable("ORLIND_E2E_TURN_FILE"));
    const QList<QByteArray> words = relay.open(QIODevice::ReadOnly) ? relay.readAll().trimmed().split(' ') : QList<QByteArray>();
    EXPECT_EQ(words.size(), 3);
    if (words.size() != 3) return true;
    QFile log(startupLogPath());
    const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    std::cerr << "start-up log of " << text.size() << " bytes\n";
    return text.contains(words[1]) || text.contains(words[2]);
  }
  calls::GroupCallParticipant me() { return {account().userId, quint32(account().deviceId)}; }
  // Whether the call is active with a connected pair to every other member of `others`.
  bool meshedWith(const QList<calls::GroupCallParticipant>& others) {
    return QmlHarness::waitFor(
        [&] {
          if (call().phase() != calls::GroupCallPhase::active) return false;
          for (const auto& o : others)
            if (call().pairState(o) != calls::CallPeerState::connected) return false;
          return true;
        },
        120s);
  }
  // Whether `streams` remote streams made from the `from`th on each decode a second of audio.
  bool hears(int streams, std::size_t from = 0) {
    return QmlHarness::waitFor([&] { return devices->streamsWith(kSecond, from) >= streams; }, 120s);
  }
  // A member gone without a word (killed): its pair falls out of `connected` once nothing has
  // come from it for a few seconds, and the call drops the member when the pair has been in
  // trouble for the call's time (the quality tick that drops it may come up to 2 s later).
  void dropsInTime(const calls::GroupCallParticipant& gone) {
    using std::chrono::milliseconds;
    QElapsedTimer since, killed;
    since.start();
    killed.start();
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
          const auto s = call().pairState(gone);
          return !s || *s != calls::CallPeerState::connected;
        },
        milliseconds(kSilentMs + 3'000)))
        << "the pair with the gone member is still connected";
    std::cerr << "the pair with the gone member in trouble after " << since.restart() << " ms\n";
    // Its tile says so, and keeps no speaking ring.
    const auto tiles = call().tiles([](const QString& user) { return user; });
    const auto tile =
        std::find_if(tiles.begin(), tiles.end(), [&](const auto& t) { return t.id == gone.id(); });
    if (tile != tiles.end()) {
      EXPECT_TRUE(tile->connecting);
      EXPECT_FALSE(tile->speaking);
    }
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return !call().participants().contains(gone); },
                            milliseconds(kSilentMs + kTroubleMs + 3'000 - killed.elapsed())))
        << "the gone member is still in the call";
    std::cerr << "dropped " << since.elapsed() << " ms later, " << killed.elapsed() << " ms after the kill\n";
  }

  std::shared_ptr<calls::testing::CountingDevices> devices = std::make_shared<calls::testing::CountingDevices>();
  std::unique_ptr<calls::rtc::gst::GstRtcPlatform> rtc;
};

// The parent's line `word <argument>`; empty when another line came.
QString expectLine(const QString& word) {
  const auto line = fromParent();
  EXPECT_TRUE(line && line->startsWith(word + " ")) << line.value_or("no line").toStdString();
  return line && line->startsWith(word + " ") ? line->mid(word.size() + 1) : QString();
}

calls::GroupCallParticipant participantOf(const QString& text) {
  const QStringList w = text.split(' ');
  return w.size() == 2 ? calls::GroupCallParticipant{w[0], w[1].toUInt()} : calls::GroupCallParticipant{};
}

// A child's opening: registered, in the group the parent names, answering the ring on the
// incoming card, in a full mesh with both others whose audio it hears. Answers the group.
QString answerTheRing(CallApp& app, const QString& phone, QList<calls::GroupCallParticipant>& others) {
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  app.start("/chats");
  if (::testing::Test::HasFatalFailure()) return {};
  if (testing::registerAsPeerApp(app, phone).isEmpty()) return {};
  const QString group = expectLine("group");
  if (group.isEmpty() || !app.knowsGroup(group, 3)) return {};
  const Account me = app.account();
  tellParent(QStringLiteral("ready %1 %2").arg(me.userId).arg(me.deviceId));
  for (const QString& who : expectLine("members").split(',')) others << participantOf(who);
  others.removeAll(app.me());
  app.go(route(group));
  if (!app.shows("composer")) return {};
  if (!app.shows("incoming-group-call")) return {};
  app.click("group-call-accept");
  if (!app.shows("group-call-page")) return {};
  if (!app.meshedWith(others) || !app.hears(2)) return {};
  EXPECT_EQ(app.call().relayOnly(), relayRung());
  if (app.call().relayOnly() != relayRung()) return {};
  tellParent("heard");
  return group;
}

// The second member: hears both, turns its microphone off, and sees the third come back;
// then it is killed by the parent.
TEST(GroupCallEndToEndMembers, SecondAppHearsBothMutesAndIsKilled) {
  if (qEnvironmentVariableIsEmpty(kBobVariable)) GTEST_SKIP() << "run by GroupCallEndToEnd";
  CallApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  QList<calls::GroupCallParticipant> others;
  const QString group = answerTheRing(app, kBob, others);
  ASSERT_FALSE(group.isEmpty());

  ASSERT_EQ(fromParent(), QString("mute"));
  app.call().setMic(false);
  tellParent("muted");

  // The third leaves and joins again: a new stream from it is heard.
  const calls::GroupCallParticipant carol = participantOf(expectLine("leaving"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !app.call().pairState(carol); }, 60s)) << "its pair closed on leave";
  const std::size_t before = app.devices->streams();
  tellParent("gone");
  ASSERT_EQ(fromParent(), QString("back"));
  ASSERT_TRUE(app.meshedWith({carol}));
  ASSERT_TRUE(app.hears(1, before)) << "the one who came back is heard again";
  EXPECT_FALSE(app.loggedRelayCredentials());
  tellParent("heard again");
  // The parent ends this process here.
  fromParent();
}

// The third member: hears both, sees the second's microphone marker, leaves and joins again
// from the banner; then the parent ends it as a session ends a program (SIGTERM), which it
// takes as the program does.
TEST(GroupCallEndToEndMembers, ThirdAppHearsBothLeavesJoinsAgainAndQuits) {
  if (qEnvironmentVariableIsEmpty(kCarolVariable)) GTEST_SKIP() << "run by GroupCallEndToEnd";
  CallApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  QList<calls::GroupCallParticipant> others;
  const QString group = answerTheRing(app, kCarol, others);
  ASSERT_FALSE(group.isEmpty());

  const calls::GroupCallParticipant bob = participantOf(expectLine("muted?"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.call().muted(bob); }, 60s)) << "the marker came";
  tellParent("saw muted");

  ASSERT_EQ(fromParent(), QString("leave"));
  app.call().leave();
  ASSERT_TRUE(app.gone("group-call-page"));
  tellParent("left");
  // The call goes on without it: its group's banner offers to join, and does.
  ASSERT_EQ(fromParent(), QString("join"));
  const std::size_t before = app.devices->streams();
  ASSERT_TRUE(app.shows("group-call-banner"));
  app.click("group-call-join");
  ASSERT_TRUE(app.shows("group-call-page"));
  ASSERT_TRUE(app.meshedWith(others));
  ASSERT_TRUE(app.hears(2, before)) << "back in the call, both are heard again";
  ASSERT_FALSE(app.loggedRelayCredentials());
  tellParent("rejoined");
  ASSERT_EQ(fromParent(), QString("quit"));
  // The program's own ending: the farewells, then the end of the process.
  host::GracefulQuit quit(app.scope().read(quitFarewellsProvider),
                          [] { std::_Exit(::testing::Test::HasFailure() ? 1 : 0); });
  ASSERT_TRUE(quit.takeSignals());
  tellParent("quitting");
  QmlHarness::waitFor([] { return false; }, kTurn);
  ADD_FAILURE() << "no termination signal came";
}

enum class Rung { direct, relayOnly };

// The relay-only rung: the relay is up before the test service that hands out its
// credentials, and the apps' GStreamer debug output goes to a folder of the run, read at the
// end (each app reads its own start-up log). Undone when the test ends.
class RungRelay {
 protected:
  explicit RungRelay(Rung rung) {
    if (rung != Rung::relayOnly) return;
    _turn.emplace();
    _why = _turn->start();
    if (!_why.isEmpty()) return;
    // The service reads the relay from a file only this user can read.
    QFile file(_turn->filePath("service-relay"));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
      _why = QStringLiteral("cannot write the relay file");
      return;
    }
    const calls::IceServer server = _turn->server();
    file.write((server.urls.value(0) + ' ' + server.username + ' ' + server.credential + '\n').toUtf8());
    file.close();
    qputenv("ORLIND_E2E_TURN_FILE", QFile::encodeName(file.fileName()));
    qputenv(kRelayVariable, "1");
    qputenv("GST_DEBUG", "webrtc*:5,nice*:4");
    qputenv("GST_DEBUG_FILE", QFile::encodeName(_logs.filePath("gst.log")));
    suppressRelayLeak();
  }
  ~RungRelay() {
    if (!_turn) return;
    for (const char* v : {"ORLIND_E2E_TURN_FILE", kRelayVariable, "GST_DEBUG", "GST_DEBUG_FILE"})
      qunsetenv(v);
    if (_lsanBefore) qputenv("LSAN_OPTIONS", *_lsanBefore);
  }
  // libnice frees an ICE agent whose TURN refreshes are still pending (webrtcbin closes it at
  // once), leaving their OpenSSL state behind with no frames above libcrypto to match on. Only
  // this rung's app processes get that one more suppression (the rest of the run still sees
  // every leak through libcrypto): a copy of the run's suppressions with the line added.
  void suppressRelayLeak() {
    if (!qEnvironmentVariableIsSet("LSAN_OPTIONS")) return;
    const QByteArray options = qgetenv("LSAN_OPTIONS");
    QByteArray rules;
    QList<QByteArray> parts = options.split(':');
    qsizetype at = -1;
    for (qsizetype i = 0; i < parts.size(); ++i) {
      if (!parts[i].startsWith("suppressions=")) continue;
      at = i;
      QFile given(QFile::decodeName(parts[i].mid(int(sizeof "suppressions=") - 1)));
      if (given.open(QIODevice::ReadOnly)) rules = given.readAll();
    }
    QFile copy(_turn->filePath("lsan.supp"));
    if (!copy.open(QIODevice::WriteOnly)) return;
    copy.write(rules + "\nleak:libcrypto\n");
    copy.close();
    const QByteArray entry = "suppressions=" + QFile::encodeName(copy.fileName());
    if (at >= 0) parts[at] = entry;
    else parts.append(entry);
    _lsanBefore = options;
    qputenv("LSAN_OPTIONS", parts.join(':'));
  }
  // Every log file the apps' GStreamer wrote in the run, by name.
  QMap<QString, QByteArray> logs() const {
    QMap<QString, QByteArray> out;
    QDirIterator it(_logs.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (f.open(QIODevice::ReadOnly)) out.insert(f.fileName(), f.readAll());
    }
    return out;
  }

  std::optional<calls::testing::LoopbackTurn> _turn;
  QString _why;  // why the rung cannot run here
  QTemporaryDir _logs;
  std::optional<QByteArray> _lsanBefore;
};

class GroupCallEndToEnd : protected RungRelay,
                          public testing::AppsTest,
                          public ::testing::WithParamInterface<Rung> {
 protected:
  GroupCallEndToEnd()
      : RungRelay(GetParam()),
        AppsTest({{kBobVariable, "GroupCallEndToEndMembers.SecondApp*"},
                  {kCarolVariable, "GroupCallEndToEndMembers.ThirdApp*"}},
                 {kAlice, kBob, kCarol}) {}
  void SetUp() override {
    if (!_why.isEmpty()) GTEST_SKIP() << _why.toStdString();
    AppsTest::SetUp();
  }
  testing::ChildApp& bob() { return *_children[0]; }
  testing::ChildApp& carol() { return *_children[1]; }
};

TEST_P(GroupCallEndToEnd, ThreeAppsHearEachOtherAndSeeAKilledAndAQuittingMemberGo) {
  const auto b = childRegisters(bob(), kBob);
  ASSERT_TRUE(b);
  const auto c = childRegisters(carol(), kCarol);
  ASSERT_TRUE(c);
  CallApp app(_service.value("http"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(registerAndIntroduce(app, kAlice, {*b, *c}));

  std::optional<MessagingResult<QString>> made;
  app.port(groupsPortProvider)->createGroup("Callers", {b->userId, c->userId}, std::nullopt, [&](auto r) { made = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return made.has_value(); }, 60s));
  ASSERT_TRUE(*made);
  const QString group = **made;
  ASSERT_TRUE(app.knowsGroup(group, 3));
  bob().send("group " + group);
  carol().send("group " + group);
  const auto bobReady = bob().next(kTurn);
  const auto carolReady = carol().next(kTurn);
  ASSERT_TRUE(bobReady && bobReady->startsWith("ready ")) << bobReady.value_or("none").toStdString();
  ASSERT_TRUE(carolReady && carolReady->startsWith("ready ")) << carolReady.value_or("none").toStdString();
  const calls::GroupCallParticipant bobP = participantOf(bobReady->mid(6));
  const calls::GroupCallParticipant carolP = participantOf(carolReady->mid(6));
  const QString members = QStringList{app.me().userId + " " + QString::number(app.me().deviceId), bobReady->mid(6),
                                      carolReady->mid(6)}
                              .join(',');
  bob().send("members " + members);
  carol().send("members " + members);

  // The call button of the group's header starts the call; the others answer it.
  app.go(route(group));
  ASSERT_TRUE(app.shows("composer"));
  app.click("group-call-start");
  ASSERT_TRUE(app.shows("group-call-page"));
  ASSERT_TRUE(app.meshedWith({bobP, carolP}));
  ASSERT_TRUE(app.hears(2)) << "the first hears both others";
  EXPECT_EQ(app.call().relayOnly(), relayRung());
  ASSERT_EQ(bob().next(kTurn), QString("heard"));
  ASSERT_EQ(carol().next(kTurn), QString("heard"));
  EXPECT_EQ(app.call().participants().size(), 3);

  // The second's microphone goes off: its marker reaches both others.
  bob().send("mute");
  ASSERT_EQ(bob().next(kTurn), QString("muted"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return app.call().muted(bobP); }, 60s));
  carol().send("muted? " + bobReady->mid(6));
  ASSERT_EQ(carol().next(kTurn), QString("saw muted"));

  // The third leaves and joins again; the two who stayed hear it again.
  carol().send("leave");
  ASSERT_EQ(carol().next(kTurn), QString("left"));
  bob().send("leaving " + carolReady->mid(6));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !app.call().pairState(carolP); }, 60s));
  ASSERT_EQ(bob().next(kTurn), QString("gone"));
  const std::size_t before = app.devices->streams();
  carol().send("join");
  bob().send("back");
  ASSERT_EQ(carol().next(kTurn), QString("rejoined"));
  ASSERT_TRUE(app.meshedWith({carolP}));
  EXPECT_TRUE(app.hears(1, before)) << "the one who came back is heard again";
  ASSERT_EQ(bob().next(kTurn), QString("heard again"));

  // The second is killed outright: its tile here shows it gone, not speaking, within seconds,
  // and the call drops it once its pair has been in trouble for the call's time.
  bob().process().kill();
  bob().process().waitForFinished(10'000);
  ASSERT_NO_FATAL_FAILURE(app.dropsInTime(bobP));
  EXPECT_EQ(app.call().participants().size(), 2);
  EXPECT_EQ(app.call().pairState(carolP), calls::CallPeerState::connected)
      << "the two who are left go on";

  // The third is ended as a session ends a program: its app leaves the call first, so the
  // first sees it leave as the leave arrives, before its connection could fall silent.
  carol().send("quit");
  ASSERT_EQ(carol().next(kTurn), QString("quitting"));
  QElapsedTimer quitting;
  quitting.start();
  carol().process().terminate();
  // Sooner than its connection could even read as silent here: the leave came.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !app.call().participants().contains(carolP); },
                                  std::chrono::milliseconds(kSilentMs)))
      << "the quitting member is still in the call";
  std::cerr << "the quitting member left the roster " << quitting.elapsed()
            << " ms after its signal\n";
  EXPECT_FALSE(app.call().pairState(carolP)) << "its connection is closed";
  ASSERT_TRUE(carol().process().waitForFinished(30'000));
  EXPECT_EQ(carol().process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(carol().process().exitCode(), 0) << "the third app's own checks";

  // Alone, the first leaves: the group offers no call with nobody in it.
  EXPECT_FALSE(app.loggedRelayCredentials());
  app.call().leave();
  ASSERT_TRUE(app.gone("group-call-page"));
  EXPECT_FALSE(app.call().heardIn(group)) << "a call with nobody left is offered";
  EXPECT_TRUE(app.shows("composer"));
  EXPECT_FALSE(app.visible("group-call-banner"));
  if (GetParam() != Rung::relayOnly) return;

  // Each end of the connections, the ones made again included, had an address on the one
  // relay given ...
  std::cerr << "the relay allocated " << _turn->allocations() << " times\n";
  EXPECT_GE(_turn->allocations(), 6) << _turn->log().right(3000).toStdString();
  // ... and its credentials are in no debug output of the apps' GStreamer, which did name
  // the relay (each app has checked its own start-up log).
  const auto logs = this->logs();
  const QByteArray named = "turn://***@127.0.0.1:" + QByteArray::number(_turn->port);
  bool relayNamed = false;
  for (auto it = logs.cbegin(); it != logs.cend(); ++it) {
    EXPECT_FALSE(it->contains(_turn->password.toUtf8())) << it.key().toStdString();
    EXPECT_FALSE(it->contains(_turn->user.toUtf8())) << it.key().toStdString();
    relayNamed = relayNamed || it->contains(named);
  }
  EXPECT_TRUE(logs.contains(_logs.filePath("gst.log")));
  EXPECT_TRUE(relayNamed) << "GStreamer's output named the relay, without its credentials";
}

INSTANTIATE_TEST_SUITE_P(Rungs, GroupCallEndToEnd, ::testing::Values(Rung::direct, Rung::relayOnly),
                         [](const auto& info) {
                           return std::string(info.param == Rung::direct ? "Direct" : "RelayOnly");
                         });

// A call made "Now" on the New conference page rings in a group that is a moment old: the
// caller does not wait until the others know the group, and nothing here waits for it either.
// Each of them rings and answers into a full mesh.
constexpr char kNowBobVariable[] = "ORLIND_E2E_GCALL_NOW_BOB";
constexpr char kNowCarolVariable[] = "ORLIND_E2E_GCALL_NOW_CAROL";
const QString kNowAlice = QStringLiteral("+15550007611");
const QString kNowBob = QStringLiteral("+15550007612");
const QString kNowCarol = QStringLiteral("+15550007613");

// A member's side: registered and told nothing of the group, it rings, answers on the
// incoming card and hears both others.
void ringsForACallMadeNow(const QString& phone) {
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  CallApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_FALSE(testing::registerAsPeerApp(app, phone).isEmpty());
  tellParent("ready");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.visible("incoming-group-call"); }, 120s))
      << "the ring of the new group rang";
  app.click("group-call-accept");
  ASSERT_TRUE(app.shows("group-call-page"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        if (app.call().phase() != calls::GroupCallPhase::active || app.call().participants().size() != 3)
          return false;
        for (const auto& p : app.call().participants())
          if (p != app.me() && app.call().pairState(p) != calls::CallPeerState::connected) return false;
        return true;
      },
      120s));
  ASSERT_TRUE(app.hears(2));
  tellParent("heard");
  ASSERT_EQ(fromParent(), QString("bye"));
  app.call().leave();
}

TEST(GroupCallNowMembers, SecondAppRings) {
  if (qEnvironmentVariableIsEmpty(kNowBobVariable)) GTEST_SKIP() << "run by GroupCallNowEndToEnd";
  ringsForACallMadeNow(kNowBob);
}

TEST(GroupCallNowMembers, ThirdAppRings) {
  if (qEnvironmentVariableIsEmpty(kNowCarolVariable)) GTEST_SKIP() << "run by GroupCallNowEndToEnd";
  ringsForACallMadeNow(kNowCarol);
}

class GroupCallNowEndToEnd : public testing::AppsTest {
 protected:
  GroupCallNowEndToEnd()
      : AppsTest({{kNowBobVariable, "GroupCallNowMembers.SecondApp*"},
                  {kNowCarolVariable, "GroupCallNowMembers.ThirdApp*"}},
                 {kNowAlice, kNowBob, kNowCarol}) {}
  testing::ChildApp& bob() { return *_children[0]; }
  testing::ChildApp& carol() { return *_children[1]; }
};

TEST_F(GroupCallNowEndToEnd, BothOthersRingForACallMadeNow) {
  const auto b = childRegisters(bob(), kNowBob);
  ASSERT_TRUE(b);
  const auto c = childRegisters(carol(), kNowCarol);
  ASSERT_TRUE(c);
  CallApp app(_service.value("http"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(registerAndIntroduce(app, kNowAlice, {*b, *c}));
  ASSERT_EQ(app.lookUp(kNowBob), b->userId);
  ASSERT_EQ(app.lookUp(kNowCarol), c->userId);
  ASSERT_EQ(bob().next(kTurn), QString("ready"));
  ASSERT_EQ(carol().next(kTurn), QString("ready"));

  // Both picked on the New conference page, a voice call now: the group is made and the call
  // rings in it at once.
  app.go("/calls/conference");
  ASSERT_TRUE(app.shows("new-conference-page"));
  app.click("group-pick-" + b->userId);
  app.click("group-pick-" + c->userId);
  app.click("conference-audio");
  ASSERT_TRUE(app.shows("conference-when-page"));
  app.click("conference-when-go");
  ASSERT_TRUE(app.shows("group-call-page"));
  ASSERT_TRUE(app.meshedWith({{b->userId, b->deviceId.toUInt()}, {c->userId, c->deviceId.toUInt()}}));
  EXPECT_TRUE(app.hears(2)) << "the caller hears both who answered";
  ASSERT_EQ(bob().next(kTurn), QString("heard"));
  ASSERT_EQ(carol().next(kTurn), QString("heard"));
  bob().send("bye");
  carol().send("bye");
  app.call().leave();
  expectChildPassed(bob(), "the second app's own checks");
  expectChildPassed(carol(), "the third app's own checks");
}
#endif

}  // namespace
}  // namespace orlind::app
