// Locations: the bubble's texts and map squares, the platform source over Qt's
// NMEA log source, the live shares of this device and the location sheet.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGeoPositionInfo>
#include <QNmeaPositionInfoSource>
#include <QPointer>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "chat_test_support.h"
#include "data/location/location_source.h"
#include "data/messaging/core_conversions.h"
#include "features/chats/location/live_location.h"
#include "features/chats/location/location_faces.h"
#include "features/chats/location/location_flow.h"
#include "harness/qt_harness.h"
#include "harness/session_scope.h"
#include "location_test_support.h"

namespace orlind::app {
namespace {

using location::KeyedText;
using orlind::testing::QmlHarness;
using testing::drain;
using testing::ScriptedSource;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const QString kPeer = FakeMessagingRepository::kDemoUserId;

// ---- faces and the map ---------------------------------------------------------

TEST(LocationFaces, TimeLeftRoundsMinutesUpAndHoursToTheNearest) {
  struct Case {
    qint64 seconds;
    KeyedText want;
  };
  const std::vector<Case> cases{
      {3 * 3600 + 59 * 60 + 30, {"locationLiveLeftH", 4}},
      {90 * 60, {"locationLiveLeftH", 2}},
      {59 * 60 + 59, {"locationLiveLeftH", 1}},
      {58 * 60 + 30, {"locationLiveLeftMin", 59}},
      {59 * 60, {"locationLiveLeftMin", 59}},
      {30, {"locationLiveLeftMin", 1}},
      {0, {"locationLiveLeftMin", 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(location::timeLeft(c.seconds), c.want) << c.seconds;
  // Whole metres, halves away from zero; nothing for 0, negative or not a number.
  EXPECT_EQ(location::accuracyMeters(12.5), 13);
  EXPECT_EQ(location::accuracyMeters(0.4), 0);
  for (double none : {0.0, -3.0, kNaN}) EXPECT_FALSE(location::accuracyMeters(none)) << none;
}

TEST(LocationFaces, TitleStatusAndStopFollowTheKindTheClockAndTheSharer) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  ChatLocation point{52.5, 13.4, 0, std::nullopt, false, ""};
  QVariantMap f = location::bubbleFace(point, true, false, now);
  EXPECT_EQ(f["title"], "locationTitle");
  EXPECT_EQ(f["status"], "");  // accuracy 0 and no label: no status line
  EXPECT_FALSE(f["live"].toBool());
  EXPECT_FALSE(f["ended"].toBool());
  EXPECT_EQ(f["mapsUrl"].toUrl().query(), "q=52.500000,13.400000");

  point.label = "Home";
  point.accuracyM = 12.5;
  f = location::bubbleFace(point, true, false, now);
  EXPECT_EQ(f["title"], "");
  EXPECT_EQ(f["label"], "Home");
  EXPECT_EQ(f["status"], "locationAccuracy");
  EXPECT_EQ(f["statusArg"], 13);

  ChatLocation live{1, 2, 5, now.addSecs(30 * 60), false, "ignored for live"};
  struct Case {
    const char* name;
    bool own, sharing, stopped;
    qint64 later;
    bool wantLive, wantStop;
    QString wantStatus;
  };
  const std::vector<Case> cases{
      {"own, shared by this device", true, true, false, 0, true, true, "locationLiveLeftMin"},
      {"someone else's", false, true, false, 0, true, false, "locationLiveLeftMin"},
      {"own from another device", true, false, false, 0, true, false, "locationLiveLeftMin"},
      {"stopped", true, true, true, 0, false, false, "locationLiveEnded"},
      {"past its end", true, true, false, 30 * 60, false, false, "locationLiveEnded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatLocation l = live;
    l.stopped = c.stopped;
    f = location::bubbleFace(l, c.own, c.sharing, now.addSecs(c.later));
    EXPECT_EQ(f["title"], "liveLocationTitle");
    EXPECT_EQ(f["live"].toBool(), c.wantLive);
    EXPECT_EQ(f["ended"].toBool(), !c.wantLive);
    EXPECT_EQ(f["stopShown"].toBool(), c.wantStop);
    EXPECT_EQ(f["status"], c.wantStatus);
  }
}

TEST(LocationFaces, MapSquaresCentreThePointAndWrapAtTheDateLine) {
  auto [x, y] = location::tileOf(0, 0);
  EXPECT_DOUBLE_EQ(x, 16384);
  EXPECT_NEAR(y, 16384, 1e-9);
  auto tiles = location::mapTiles(0, 0, 300, 140);
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_EQ(tiles.front(), (location::MapTile{16383, 16383, -106, -186}));
  EXPECT_EQ(tiles.back().column, 16384);
  EXPECT_EQ(tiles.back().row, 16384);
  EXPECT_DOUBLE_EQ(tiles.back().left, 150);  // the point at the view's centre
  EXPECT_NEAR(tiles.back().top, 70, 1e-6);

  // Near the date line the second column is asked for as column 0.
  tiles = location::mapTiles(0, 179.999, 300, 140);
  QSet<int> columns;
  for (const auto& t : tiles) columns.insert(t.column);
  EXPECT_EQ(columns, (QSet<int>{32767, 0}));

  // At the poles the rows beyond the map are left out, and the rest stays bounded.
  tiles = location::mapTiles(90, 0, 300, 140);
  ASSERT_FALSE(tiles.empty());
  for (const auto& t : tiles) EXPECT_EQ(t.row, 0);
  EXPECT_FALSE(location::mapTiles(-90, 0, 300, 140).empty());
  // Not a place, or a view too big to draw: nothing.
  for (auto [lat, lon, w, h] : std::vector<std::array<double, 4>>{{kNaN, 0, 300, 140},
                                                                  {0, kNaN, 300, 140},
                                                                  {91, 0, 300, 140},
                                                                  {0, 181, 300, 140},
                                                                  {0, 0, 1e9, 140},
                                                                  {0, 0, 300, -1},
                                                                  {0, 0, kNaN, 140}}) {
    EXPECT_TRUE(location::mapTiles(lat, lon, w, h).empty())
        << lat << " " << lon << " " << w << " " << h;
  }
}

TEST(LocationForms, TheCallInterfacesFormKeepsEveryFieldAndNoEndIsNone) {
  ChatLocation live{-33.8688, 151.2093,
                    7.5,      QDateTime::fromMSecsSinceEpoch(1'800'000'060'000, Qt::UTC),
                    true,     "Opera"};
  EXPECT_EQ(core_forms::location(core_forms::location(live)), live);
  ChatLocation point{1, 2, 3, std::nullopt, false, ""};
  EXPECT_EQ(core_forms::location(point).liveUntilMs, 0);
  EXPECT_EQ(core_forms::location(core_forms::location(point)), point);
  // The list's row form, and a row without coordinates has no location.
  EXPECT_EQ(locationOfRow(locationRow(live)), live);
  EXPECT_FALSE(locationOfRow({{"lat", 1}}));
}

// ---- the platform source ---------------------------------------------------------

// One RMC sentence with its checksum, at hh:mm:ss.cc of 1 May 2026.
QByteArray rmc(const char* time, double lat, double lon) {
  auto part = [](double v, int degreeDigits, char pos, char neg) {
    const double a = std::fabs(v);
    const int d = static_cast<int>(a);
    return QString("%1%2,%3")
        .arg(d, degreeDigits, 10, QChar('0'))
        .arg((a - d) * 60, 7, 'f', 4, QChar('0'))
        .arg(v < 0 ? neg : pos);
  };
  const QByteArray body = QString("GPRMC,%1,A,%2,%3,0.0,0.0,010526,,")
                              .arg(time, part(lat, 2, 'N', 'S'), part(lon, 3, 'E', 'W'))
                              .toLatin1();
  quint8 sum = 0;
  for (char ch : body) sum ^= static_cast<quint8>(ch);
  return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// A platform source over a log of NMEA sentences, played back as they are timed.
struct NmeaSource {
  QByteArray log;
  QList<QPointer<QNmeaPositionInfoSource>> made;
  PlatformLocationSource::SourceFactory factory() {
    return [this](QObject* parent) -> QGeoPositionInfoSource* {
      auto* s = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
      auto* device = new QBuffer(s);
      device->setData(log);
      device->open(QIODevice::ReadOnly);
      s->setDevice(device);
      made << s;
      return s;
    };
  }
};

std::optional<std::expected<std::optional<Fix>, QString>> currentOf(
    PlatformLocationSource& source) {
  std::optional<std::expected<std::optional<Fix>, QString>> got;
  source.current([&](auto r) { got = r; });
  QmlHarness::waitFor([&] { return got.has_value(); });
  return got;
}

TEST(PlatformLocation, CurrentAnswersTheLogsPositionOrNoneWhenTheLogIsSilent) {
  NmeaSource nmea;
  nmea.log = rmc("120000.00", 52.52, -13.405);
  PlatformLocationSource source(nmea.factory());
  EXPECT_EQ(source.access(), LocationAvailability::Ok);
  auto got = currentOf(source);
  ASSERT_TRUE(got && *got && **got);
  EXPECT_NEAR((**got)->lat, 52.52, 1e-6);
  EXPECT_NEAR((**got)->lon, -13.405, 1e-6);
  EXPECT_EQ((**got)->accuracyM, 0);  // the log tells no accuracy

  // Nothing within the time limit and no last known position: none. A log of garbage,
  // a sentence without a fix or with a bad checksum is as good as silence.
  NmeaSource silent;
  silent.log = "$GPRMC,garbage*00\r\n$GPRMC,120000.00,V,,,,,,,010526,,*00\r\n" +
               rmc("120000.10", 10, 20).replace("*", "*F");
  PlatformLocationSource quiet(silent.factory());
  quiet.setCurrentTimeoutMs(50);
  got = currentOf(quiet);
  ASSERT_TRUE(got && *got);
  EXPECT_FALSE(**got);
}

TEST(PlatformLocation, WithoutAnyPositionServiceAccessIsOffAndNothingComes) {
  bool opened = false;
  PlatformLocationSource source([](QObject*) { return nullptr; }, [&](bool) { opened = true; });
  EXPECT_EQ(source.access(), LocationAvailability::Off);
  EXPECT_EQ(source.ensureAccess(), LocationAvailability::Off);
  auto got = currentOf(source);
  ASSERT_TRUE(got && *got);
  EXPECT_FALSE(**got);
  auto stream = source.track("text", "title");
  ASSERT_TRUE(stream);
  bool done = false;
  source.openSettings(false, [&] { done = true; });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return done; }));
  EXPECT_TRUE(opened);
  EXPECT_EQ(availabilityName(LocationAvailability::Denied), "LocationAvailability.denied");
}

TEST(PlatformLocation, TheStreamSkipsMovesUnderTenMetresAndPlacesOffTheEarth) {
  NmeaSource nmea;
  // 0.00005° of latitude is about 5.6 m; 0.0002° about 22 m. The log's last sentence
  // only closes it (played back, a sentence waits for the next one's time).
  nmea.log = rmc("120000.00", 10, 20) + rmc("120000.05", 10.00005, 20) +
             rmc("120000.10", 10.0002, 20) + rmc("120000.15", 10.0002, 20) +
             rmc("120000.20", 10.0004, 20) + rmc("120000.25", 10.0004, 20) +
             rmc("120000.30", 10.0004, 20);
  PlatformLocationSource source(nmea.factory());
  auto stream = source.track("", "");
  std::vector<Fix> got;
  QObject::connect(stream.get(), &PositionStream::fix, [&](const Fix& f) { got.push_back(f); });
  QmlHarness::waitFor([&] { return got.size() >= 3; }, std::chrono::seconds(5));
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NEAR(got[0].lat, 10, 1e-6);
  EXPECT_NEAR(got[1].lat, 10.0002, 1e-6);
  EXPECT_NEAR(got[2].lat, 10.0004, 1e-6);
  // Ending the stream ends the platform source's updates with it.
  ASSERT_FALSE(nmea.made.isEmpty());
  stream.reset();
  EXPECT_TRUE(nmea.made.back().isNull());

  // What the platform reports, checked: a place on Earth, an accuracy that can be read.
  QGeoPositionInfo info(QGeoCoordinate(45, 9), QDateTime::currentDateTimeUtc());
  info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 12.5);
  EXPECT_EQ(PlatformLocationSource::fixOf(info), (Fix{45, 9, 12.5}));
  for (double bad : {-1.0, kNaN}) {
    info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, bad);
    EXPECT_EQ(PlatformLocationSource::fixOf(info)->accuracyM, 0) << bad;
  }
  info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 1e12);
  EXPECT_EQ(PlatformLocationSource::fixOf(info)->accuracyM, 1e12);  // the repository clamps it
  EXPECT_FALSE(PlatformLocationSource::fixOf(QGeoPositionInfo()));
  EXPECT_FALSE(PlatformLocationSource::fixOf(
      QGeoPositionInfo(QGeoCoordinate(95, 0), QDateTime::currentDateTimeUtc())));
}

// ---- live shares ---------------------------------------------------------------

// Runs an asynchronous call and answers its result once the events are through.
template <class T, class Call>
MessagingResult<T> await(Call call) {
  std::optional<MessagingResult<T>> got;
  call([&](MessagingResult<T> r) { got = std::move(r); });
  drain();
  return got ? std::move(*got) : MessagingResult<T>(std::unexpected(MessagingError{}));
}

// The demo repository, whose next `failStops` stop notices fail as a lost link would, and
// which keeps the moves asked of it unanswered while `holdMoves`, as a busy core would.
struct StopRefusingRepo : FakeMessagingRepository {
  using FakeMessagingRepository::FakeMessagingRepository;
  int failStops = 0;
  int stopTries = 0;
  int movesAsked = 0;
  bool holdMoves = false;
  std::vector<std::function<void()>> heldMoves;
  void updateLocation(const QString& messageId, const ChatLocation& location,
                      const QString& fallback, DoneReply done) override {
    if (location.stopped)
      ++stopTries;
    else
      ++movesAsked;
    if (!location.stopped && holdMoves) {
      heldMoves.push_back([this, messageId, location, fallback, done] {
        FakeMessagingRepository::updateLocation(messageId, location, fallback, done);
      });
      return;
    }
    if (!location.stopped || failStops == 0) {
      return FakeMessagingRepository::updateLocation(messageId, location, fallback,
                                                     std::move(done));
    }
    --failStops;
    QMetaObject::invokeMethod(
        this,
        [done] {
          done(std::unexpected(MessagingError{MessagingError::Kind::Failed, "offline", {}}));
        },
        Qt::QueuedConnection);
  }
};

struct Live {
  std::shared_ptr<ManualSimulationClock> clock =
      std::make_shared<ManualSimulationClock>(QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0)));
  MessagingRepositoryHolder repos{[this] { return std::make_unique<StopRefusingRepo>(clock); }};
  StopRefusingRepo& repo() { return static_cast<StopRefusingRepo&>(repos.repository()); }
  ScriptedSource* source = new ScriptedSource;
  LocationSourceHolder sources{std::unique_ptr<LocationSource>(source)};
  orlind::testing::SessionScope ports{repos};
  LiveLocationController live{ports.session(), ports.port(locationPortProvider), sources, clock};
  // The positions the others saw, per message, in order.
  std::vector<std::pair<QString, ChatLocation>> moves;

  std::map<QString, ChatLocation> shown;

  Live() {
    // Only changes of a location count, not the delivery steps of its message.
    QObject::connect(&ports.session().events(), &MessagingEvents::event,
                     [this](const MessagingEvent& e) {
                       if (!e.message || !e.message->location) return;
                       auto [at, added] = shown.try_emplace(e.message->id, *e.message->location);
                       if (added || at->second == *e.message->location) return;
                       at->second = *e.message->location;
                       moves.emplace_back(e.message->id, *e.message->location);
                     });
  }
  // Deletes an own message for everyone: its later updates are refused.
  void remove(const QString& id) {
    ports.port(messagesPortProvider)->deleteMessage(id, true, {});
    drain();
  }
  MessagingResult<ChatMessage> start(const QString& chat, int seconds) {
    std::optional<MessagingResult<ChatMessage>> got;
    live.start(chat, Fix{1, 2, 3}, seconds, "📍 Live location", [&](auto r) { got = r; });
    drain();
    return got ? *got : MessagingResult<ChatMessage>(std::unexpected(MessagingError{}));
  }
  void step(int ms) {
    clock->advance(ms);
    drain();
  }
  // A position 20 s on, when an update of every share is due.
  void moveWhenDue(double lat) {
    step(LiveLocationController::kThrottleMs);
    source->move(lat, 0);
    step(0);
  }
  // Positions that reached the others (not the stop notices), per message.
  std::vector<double> latsOf(const QString& id) const {
    std::vector<double> out;
    for (const auto& [mid, l] : moves) {
      if (mid == id && !l.stopped) out.push_back(l.lat);
    }
    return out;
  }
  int stopsOf(const QString& id) const {
    int n = 0;
    for (const auto& [mid, l] : moves) n += mid == id && l.stopped;
    return n;
  }
};

TEST(LiveLocation, AShareEndsAtItsTimeSilentlyAndUpdatesComeEveryTwentySecondsWithTheNewest) {
  Live t;
  const auto sent = t.start(kPeer, 20 * 60);
  ASSERT_TRUE(sent) << sent.error().message.toStdString();
  ASSERT_TRUE(sent->location);
  EXPECT_EQ(*sent->location->liveUntil, QDateTime(QDate(2026, 5, 1), QTime(12, 20, 0)).toUTC());
  EXPECT_EQ(sent->location->liveUntil->timeSpec(), Qt::UTC);
  EXPECT_TRUE(t.live.isSharing(sent->id));
  EXPECT_EQ(t.source->streams, 1);

  // A position every 5 seconds, numbered by the second it came at.
  for (int s = 5; s <= 45; s += 5) {
    t.step(5000);
    t.source->move(s, 0);
  }
  EXPECT_EQ(t.latsOf(sent->id), (std::vector<double>{15, 35}));

  t.step(20 * 60 * 1000);
  EXPECT_EQ(t.latsOf(sent->id), (std::vector<double>{15, 35, 45}));
  EXPECT_FALSE(t.live.isSharing(sent->id));
  EXPECT_FALSE(t.live.tracking());
  EXPECT_EQ(t.stopsOf(sent->id), 0);  // no stop notice: the end time tells the others
}

TEST(LiveLocation, OneStreamServesEveryShareOldestFirstAndAFailureEndsOnlyItsShare) {
  Live t;
  const auto first = t.start(kPeer, 3600);
  const auto second = t.start("u-other", 3600);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(t.source->streams, 1);
  t.step(20'000);
  t.source->move(7, 0);
  t.step(0);
  ASSERT_EQ(t.moves.size(), 2u);
  EXPECT_EQ(t.moves[0].first, first->id);
  EXPECT_EQ(t.moves[1].first, second->id);

  // The first one's message goes: its update fails, and only that share ends.
  t.remove(first->id);
  t.source->move(8, 0);
  t.step(20'000);
  EXPECT_FALSE(t.live.isSharing(first->id));
  EXPECT_TRUE(t.live.isSharing(second->id));
  EXPECT_EQ(t.latsOf(second->id), (std::vector<double>{7, 8}));
}

TEST(LiveLocation, PositionsThatComeWhileAnUpdateIsUnansweredWaitForItsAnswerAndTwentySecondsMore) {
  Live t;
  const auto sent = t.start(kPeer, 3600);
  ASSERT_TRUE(sent);
  t.repo().holdMoves = true;
  t.moveWhenDue(10);
  EXPECT_EQ(t.repo().movesAsked, 1);
  // The answer is late: the positions meanwhile wait, and only the newest is kept.
  for (double lat : {11, 12, 13}) {
    t.step(1000);
    t.source->move(lat, 0);
  }
  t.step(30'000);
  EXPECT_EQ(t.repo().movesAsked, 1);
  t.repo().holdMoves = false;
  for (auto& answer : std::exchange(t.repo().heldMoves, {})) answer();
  drain();
  EXPECT_EQ(t.latsOf(sent->id), (std::vector<double>{10}));
  t.step(LiveLocationController::kThrottleMs - 1);
  EXPECT_EQ(t.repo().movesAsked, 1);
  t.step(1);
  EXPECT_EQ(t.latsOf(sent->id), (std::vector<double>{10, 13}));
  // The stop tells the newest position that got through.
  t.live.stop(sent->id);
  drain();
  ASSERT_FALSE(t.moves.empty());
  EXPECT_TRUE(t.moves.back().second.stopped);
  EXPECT_EQ(t.moves.back().second.lat, 13);

  // A batch still unanswered when its share stops holds back no later share's positions.
  const auto again = t.start(kPeer, 3600);
  ASSERT_TRUE(again);
  t.repo().holdMoves = true;
  t.moveWhenDue(20);
  t.live.stop(again->id);
  drain();
  t.repo().holdMoves = false;
  const auto third = t.start(kPeer, 3600);
  ASSERT_TRUE(third);
  t.moveWhenDue(21);
  EXPECT_EQ(t.latsOf(third->id), (std::vector<double>{21}));
}

TEST(LiveLocation, StoppingTellsTheOthersOnceClosesTheStreamAndALaterShareOpensANewOne) {
  Live t;
  const auto sent = t.start(kPeer, 3600);
  ASSERT_TRUE(sent);
  int changes = 0;
  QObject::connect(&t.live, &LiveLocationController::sharingChanged, [&] { ++changes; });
  t.source->move(9, 9);  // pending, never sent
  std::optional<Done> stopped;
  t.live.stop(sent->id, [&](Done r) { stopped = r; });
  EXPECT_FALSE(t.live.tracking());          // no more updates, at once
  EXPECT_TRUE(t.live.isSharing(sent->id));  // until the others have the stop
  EXPECT_EQ(changes, 0);
  drain();
  ASSERT_TRUE(stopped && *stopped);
  EXPECT_FALSE(t.live.isSharing(sent->id));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(t.stopsOf(sent->id), 1);
  t.step(60'000);
  EXPECT_TRUE(t.latsOf(sent->id).empty());
  // A stop of what this device does not share sends nothing.
  t.live.stop(sent->id, {});
  t.live.stop("nothing", {});
  drain();
  EXPECT_EQ(t.stopsOf(sent->id), 1);

  ASSERT_TRUE(t.start(kPeer, 600));
  EXPECT_EQ(t.source->streams, 2);
}

TEST(LiveLocation, AFailedStartLeavesNothing) {
  Live t;
  ASSERT_FALSE(t.start("g:not-a-group", 600));
  EXPECT_TRUE(t.live.sharing().isEmpty());
  EXPECT_FALSE(t.live.tracking());
  EXPECT_EQ(t.clock->pending(), 0u);
  // A first location is never stopped.
  ChatLocation stopped{1, 2, 0, t.clock->now().addSecs(60).toUTC(), true, ""};
  EXPECT_FALSE(await<ChatMessage>([&](auto done) {
    t.ports.port(locationPortProvider)->sendLocation(kPeer, stopped, "x", done);
  }));
}

TEST(LiveLocation, AFailedStopIsSentAgainAndTheShareShowsSharedUntilTheOthersHaveIt) {
  Live t;
  const auto sent = t.start(kPeer, 3600);
  ASSERT_TRUE(sent);
  QStringList failed;
  QObject::connect(&t.live, &LiveLocationController::stopFailed,
                   [&](const QString& id, const QString&) { failed << id; });
  t.repo().failStops = 3;
  std::optional<Done> done;
  t.live.stop(sent->id, [&](Done d) { done = d; });
  drain();
  ASSERT_TRUE(done);
  EXPECT_FALSE(*done);
  EXPECT_EQ(failed, QStringList{sent->id});
  EXPECT_TRUE(t.live.isSharing(sent->id));  // the others still see it live
  EXPECT_FALSE(t.live.tracking());

  // It goes again by itself, quietly: refused once more, then again twice as late.
  t.step(LiveLocationController::kStopRetryMs);
  EXPECT_EQ(t.repo().stopTries, 2);
  EXPECT_EQ(failed.size(), 1);
  t.step(LiveLocationController::kStopRetryMs);
  EXPECT_EQ(t.repo().stopTries, 2);
  // Stopping again sends it at once, and a failure of that is the person's to hear.
  t.live.stop(sent->id);
  drain();
  EXPECT_EQ(t.repo().stopTries, 3);
  EXPECT_EQ(failed.size(), 2);
  EXPECT_TRUE(t.live.isSharing(sent->id));
  t.live.retryStop("unknown");
  t.step(4 * LiveLocationController::kStopRetryMs);
  EXPECT_EQ(t.repo().stopTries, 4);
  EXPECT_EQ(t.stopsOf(sent->id), 1);
  EXPECT_FALSE(t.live.isSharing(sent->id));
  t.step(600'000);
  EXPECT_EQ(t.repo().stopTries, 4);

  // A stop that never gets through ends with the share's time: the others see it ended then.
  const auto brief = t.start(kPeer, 60);
  ASSERT_TRUE(brief);
  t.repo().failStops = 1000;
  t.live.stop(brief->id);
  drain();
  EXPECT_TRUE(t.live.isSharing(brief->id));
  t.step(30'000);
  t.step(30'000);
  EXPECT_FALSE(t.live.isSharing(brief->id));
  const int tries = t.repo().stopTries;
  t.step(600'000);
  EXPECT_EQ(t.repo().stopTries, tries);
  EXPECT_EQ(t.stopsOf(brief->id), 0);
}

TEST(LiveLocation, TheDemoRepositoryMovesOnlyOwnLiveLocations) {
  testing::DemoRepo d;
  ChatLocation point{1, 2, 3, std::nullopt, false, "Here"};
  auto sent = d.ask<ChatMessage>([&](auto done) { d.repo->sendLocation(kPeer, point, "📍", done); });
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->location, point);
  EXPECT_EQ(sent->text, "📍");
  ChatLocation moved = point;
  moved.lat = 5;
  auto r = d.askDone([&](auto done) { d.repo->updateLocation(sent->id, moved, "📍", done); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "not a live location any more");
  r = d.askDone([&](auto done) { d.repo->updateLocation("m-none", moved, "📍", done); });
  EXPECT_EQ(r.error().message, "no message m-none");

  ChatLocation live{1, 2, 3, d.clock->now().addSecs(600).toUTC(), false, "Kept"};
  sent = d.ask<ChatMessage>([&](auto done) { d.repo->sendLocation(kPeer, live, "📍", done); });
  ASSERT_TRUE(sent);
  ChatLocation next{7, 8, 9, d.clock->now().addSecs(99'999).toUTC(), false, "Changed"};
  ASSERT_TRUE(
      d.askDone([&](auto done) { d.repo->updateLocation(sent->id, next, "📍 moved", done); }));
  const auto stored = d.message(kPeer, sent->id);
  ASSERT_TRUE(stored && stored->location);
  EXPECT_EQ(stored->location->lat, 7);
  EXPECT_EQ(stored->location->liveUntil, live.liveUntil);  // the stored end and label stay
  EXPECT_EQ(stored->location->label, "Kept");
  EXPECT_EQ(stored->text, "📍 moved");
  EXPECT_TRUE(stored->editedAt.has_value());
}

// ---- the sheet -------------------------------------------------------------------

struct Sheet {
  Live t;
  std::unique_ptr<ChatPageController> page;
  LocationFlow* flow = nullptr;
  LocationSheetState state;
  int closed = 0;
  QStringList failures;

  Sheet() {
    page = std::make_unique<ChatPageController>();
    page->setChatId(kPeer);
    flow = page->location();
    flow->setDeps({t.source, &*t.ports.port(locationPortProvider), &t.ports.session().events(),
                   &t.live, t.clock.get()});
    state.setFlow(flow);
    state.setTexts([](const QString& key) { return "<" + key + ">"; });
    QObject::connect(&state, &LocationSheetState::closeAsked, [this] { ++closed; });
    QObject::connect(&state, &LocationSheetState::failed,
                     [this](const QString& k) { failures << k; });
  }
  void open() {
    state.reset();
    state.find();
    EXPECT_EQ(state.phase(), "finding");
    drain();
  }
  std::vector<ChatMessage> sent() {
    auto page = await<std::vector<ChatMessage>>([&](auto done) {
      t.ports.port(messagesPortProvider)->listMessages(kPeer, 1000, std::nullopt, done);
    });
    std::vector<ChatMessage> out;
    for (const ChatMessage& m : *page) {
      if (m.location) out.push_back(m);
    }
    return out;
  }
};

TEST(LocationSheet, WithoutAPositionItSaysWhyAndTheSettingsButtonLooksAgain) {
  struct Case {
    const char* name;
    LocationAvailability state;
    std::optional<Fix> answer;
    QString wantKey;
    bool wantAppOwn;
  };
  const std::vector<Case> cases{
      {"location off", LocationAvailability::Off, Fix{1, 2, 3}, "locationOffDesktop", false},
      {"no permission", LocationAvailability::Denied, Fix{1, 2, 3}, "locationNoPermissionDesktop",
       true},
      {"no position", LocationAvailability::Ok, std::nullopt, "locationNoPermissionDesktop", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet s;
    s.t.source->state = c.state;
    s.t.source->answer = c.answer;
    s.open();
    EXPECT_EQ(s.state.phase(), "unavailable");
    EXPECT_EQ(s.state.unavailableKey(), c.wantKey);
    // Only with access is the position asked for.
    EXPECT_EQ(s.t.source->asked, c.state == LocationAvailability::Ok ? 1 : 0);

    s.t.source->state = LocationAvailability::Ok;
    s.t.source->answer = Fix{1, 2, 3};
    s.state.openSettings();
    EXPECT_EQ(s.t.source->settings, std::vector<bool>{c.wantAppOwn});
    drain();
    EXPECT_EQ(s.state.phase(), "main");
    EXPECT_TRUE(s.sent().empty());
  }
  // Any other failure of the position request leaves the sheet looking.
  Sheet s;
  s.t.source->failure = "gone";
  s.open();
  EXPECT_EQ(s.state.phase(), "finding");
}

TEST(LocationSheet, SendingThePointOnceWithItsFallbackThenClosing) {
  Sheet s;
  s.open();
  ASSERT_EQ(s.state.phase(), "main");
  EXPECT_EQ(s.state.availability(), "ok");
  EXPECT_EQ(s.state.accuracy(), 13);  // 12.5 m
  s.state.sendPoint();
  EXPECT_TRUE(s.state.sending());
  s.state.sendPoint();  // a second tap while sending does nothing
  s.state.showLive();
  drain();
  EXPECT_EQ(s.closed, 1);
  const auto sent = s.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].location, (ChatLocation{48.8566, 2.3522, 12.5, std::nullopt, false, ""}));
  EXPECT_EQ(sent[0].text, "📍 <locationTitle>\nhttps://maps.google.com/maps?q=48.856600,2.352200");

  // No accuracy, or one that is not a number: no accuracy line.
  for (double a : {0.0, kNaN}) {
    Sheet z;
    z.t.source->answer = Fix{1, 2, a};
    z.open();
    EXPECT_EQ(z.state.accuracy(), -1) << a;
  }
}

TEST(LocationSheet, ALiveShareOfOneHourStartsThroughTheControllerAndNoPointIsSent) {
  Sheet s;
  s.open();
  s.state.sendLive(60);  // not before the live choices show
  drain();
  EXPECT_TRUE(s.sent().empty());
  s.state.showLive();
  ASSERT_EQ(s.state.phase(), "live");
  s.state.sendLive(45);  // not a duration the sheet offers
  s.state.sendLive(60);
  s.state.sendLive(240);
  drain();
  EXPECT_EQ(s.closed, 1);
  const auto sent = s.sent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].location->liveUntil);
  EXPECT_EQ(s.t.clock->now().secsTo(*sent[0].location->liveUntil), 3600);
  EXPECT_TRUE(sent[0].text.startsWith("📍 <liveLocationTitle>\n"));
  EXPECT_TRUE(s.t.live.isSharing(sent[0].id));
}

TEST(LocationSheet, AFailedSendSaysSoAndLetsThePersonTryAgain) {
  Sheet s;
  s.page->setChatId("g:not-a-group");
  QStringList snacks;
  QObject::connect(s.page.get(), &ChatPageController::snack,
                   [&](const QString& k) { snacks << k; });
  s.open();
  s.state.sendPoint();
  drain();
  EXPECT_EQ(snacks, QStringList{"errServer"});
  EXPECT_EQ(s.closed, 0);
  EXPECT_EQ(s.failures, QStringList{"errServer"});
  EXPECT_FALSE(s.state.sending());
  EXPECT_EQ(s.state.phase(), "main");
}

}  // namespace
}  // namespace orlind::app
