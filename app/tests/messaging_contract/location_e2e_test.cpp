// Live location end to end on the real core and the test service: the first app
// shares its position with the second, which sees the bubble move, then end when
// the first stops; after the second restarts the ended share is still there.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQuickItem>
#include <cmath>
#include <sstream>

#include "../chats/location_test_support.h"
#include "app_instance.h"
#include "data/messaging/messaging_providers.h"
#include "features/chats/location/live_location.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::ChatApp;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr char kChildVariable[] = "ORLIND_E2E_LOCATION_PEER_APP";
const QString kMine = QStringLiteral("+15550007401");
const QString kTheirs = QStringLiteral("+15550007402");

QString statusOf(ChatApp& app, const QString& id) {
  QQuickItem* i = app.harness().find("location-status-" + id);
  return i && i->isVisible() ? i->property("text").toString() : QString();
}

// The latest location the repository reported for each message, and every latitude it
// reported, in order.
struct Locations {
  QHash<QString, ChatLocation> latest;
  QHash<QString, QList<double>> lats;
  void listen(MessagingEvents& events) {
    QObject::connect(&events, &MessagingEvents::event, [this](const MessagingEvent& e) {
      if (!e.message || !e.message->location) return;
      latest[e.message->id] = *e.message->location;
      lats[e.message->id].append(e.message->location->lat);
    });
  }
};

// The first app's location port: the session's own, noting when the first move was asked
// of it and when it answered, counted from `since`, so that a late move names its step.
class TracedLocations final : public LocationPort {
 public:
  std::function<LocationPort&()> real;
  QElapsedTimer since;
  std::optional<qint64> askedMs;
  std::optional<qint64> answeredMs;
  QString answer;

  void sendLocation(const QString& chatId, const ChatLocation& location, const QString& fallback,
                    Reply<ChatMessage> done) override {
    real().sendLocation(chatId, location, fallback, std::move(done));
  }
  void updateLocation(const QString& messageId, const ChatLocation& location,
                      const QString& fallback, DoneReply done) override {
    const bool first = !location.stopped && since.isValid() && !askedMs;
    if (first) askedMs = since.elapsed();
    real().updateLocation(messageId, location, fallback, [this, first, done](Done r) {
      if (first) {
        answeredMs = since.elapsed();
        answer = r ? QStringLiteral("done") : r.error().message;
      }
      if (done) done(std::move(r));
    });
  }
  std::string trace() const {
    std::ostringstream out;
    out << "move asked of the core after " << (askedMs ? std::to_string(*askedMs) + " ms" : "-")
        << ", answered after " << (answeredMs ? std::to_string(*answeredMs) + " ms" : "-") << " ("
        << answer.toStdString() << ")";
    return out.str();
  }
};

TEST(LocationEndToEndPeerApp, WatchesTheFirstAppsLiveLocation) {
  if (qEnvironmentVariableIsEmpty(kChildVariable))
    GTEST_SKIP() << "run by LocationEndToEnd as its second app";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  ChatApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  const QString other = testing::registerAsPeerApp(app, kTheirs);
  ASSERT_FALSE(other.isEmpty());
  // The repository of the signed-in account, not the demo's of before.
  Locations seen;
  seen.listen(app.session().events());
  ASSERT_NO_FATAL_FAILURE(app.openChat(other));

  ASSERT_EQ(fromParent(), QString("shared"));
  QString id;
  QmlHarness::waitFor(
      [&] {
        for (const ChatMessage& m : app.added)
          if (!m.outgoing && m.location && m.location->liveUntil) id = m.id;
        return !id.isEmpty();
      },
      60s);
  ASSERT_FALSE(id.isEmpty());
  ASSERT_TRUE(app.shows("location-" + id));
  EXPECT_EQ(statusOf(app, id), "1 h left");
  EXPECT_FALSE(app.visible("location-stop-" + id));  // not this device's share
  EXPECT_TRUE(app.harness().saveCheckedPng("location_e2e_second_app", {"location-" + id}));
  tellParent("seen");

  // The move arrives as a change of the same message.
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return seen.latest.contains(id) && std::fabs(seen.latest[id].lat - 52.53) < 1e-6; },
      90s));
  tellParent("moved");

  ASSERT_EQ(fromParent(), QString("stopped"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return statusOf(app, id) == "Live location ended"; }, 60s));
  app.close();
  ASSERT_NO_FATAL_FAILURE(app.start("/chats/" + other));
  ASSERT_TRUE(app.shows("location-" + id));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return statusOf(app, id) == "Live location ended"; }));
  EXPECT_TRUE(app.harness().saveCheckedPng("location_e2e_second_app_ended", {"location-" + id}));
  tellParent("ended");
}

class LocationEndToEnd : public testing::TwoAppTest {
 protected:
  LocationEndToEnd() : TwoAppTest(kChildVariable, "LocationEndToEndPeerApp.*", {kMine, kTheirs}) {}
};

TEST_F(LocationEndToEnd, ALiveLocationMovesOnThePeersBubbleUntilItStops) {
  TracedLocations traced;  // outlives the app, whose answers it passes on
  ChatApp app(_service.value("http"));
  testing::ScriptedSource* source = nullptr;
  app.prepareScope = [&](ProviderScope& s) {
    s.overrideWith<LocationSourceHolder>(locationSourceProvider, [&](ProviderScope&) {
      auto made = std::make_unique<testing::ScriptedSource>();
      source = made.get();
      return std::make_unique<LocationSourceHolder>(std::move(made));
    });
    s.overrideWith<SessionPort<LocationPort>>(locationPortProvider, [&](ProviderScope& scope) {
      auto& holder = scope.read(messagingRepositoryProvider);
      traced.real = [&holder]() -> LocationPort& { return holder.repository().locations(); };
      return std::make_unique<SessionPort<LocationPort>>([&]() -> LocationPort& { return traced; });
    });
  };
  QString other;
  ASSERT_NO_FATAL_FAILURE(startIntroduced(app, kMine, kTheirs, other));
  ASSERT_NO_FATAL_FAILURE(app.openChat(other));

  LiveLocationController& live = app.scope().read(liveLocationProvider).controller();
  const ChatLocation first{52.52, 13.405, 5, std::nullopt, false, ""};
  const QString text = locationFallbackText(first, "Live location");
  std::optional<MessagingResult<ChatMessage>> started;
  live.start(other, Fix{52.52, 13.405, 5}, 3600, text, [&](auto r) { started = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return started.has_value(); }, 30s));
  ASSERT_TRUE(*started) << (*started).error().message.toStdString();
  const QString id = (*started)->id;
  ASSERT_TRUE(app.shows("location-stop-" + id));
  toChild("shared");
  ASSERT_EQ(fromChild(), QString("seen"));

  // A move of about a kilometre: sent with the next batch, 20 seconds after the start.
  ASSERT_NE(source, nullptr);
  Locations mine;
  mine.listen(app.session().events());
  traced.since.start();
  source->move(52.53, 13.405);
  // The app asks the core when what is left of the share's 20 seconds has passed: the event
  // loop's timer, however busy the machine.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return traced.askedMs.has_value(); }, 40s))
      << traced.trace() << "; sharing " << live.isSharing(id) << " tracking " << live.tracking();
  // The core changes the stored message, answers and tells of the change: a store write
  // here, no round trip to the service.
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return mine.latest.contains(id) && std::fabs(mine.latest[id].lat - 52.53) < 1e-6; },
      60s))
      << traced.trace() << "; latitudes told " << mine.lats.value(id).size() << ", last "
      << (mine.lats.value(id).isEmpty() ? 0.0 : mine.lats.value(id).last()) << "; sharing "
      << live.isSharing(id) << " tracking " << live.tracking();
  ASSERT_EQ(fromChild(), QString("moved"));
  EXPECT_TRUE(app.harness().saveCheckedPng("location_e2e_first_app", {"location-" + id}));

  app.click("location-stop-" + id);
  EXPECT_TRUE(app.gone("location-stop-" + id));
  // The button goes as the stop is sent; the core has it once the message comes back stopped.
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return mine.latest.contains(id) && mine.latest[id].stopped; }, 30s));
  toChild("stopped");
  // The core takes no more positions for an ended share.
  std::optional<Done> late;
  app.port(locationPortProvider)->updateLocation(id, first, text, [&](Done r) { late = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return late.has_value(); }, 30s));
  ASSERT_FALSE(*late);
  EXPECT_TRUE(late->error().message.contains("not a live location any more"))
      << late->error().message.toStdString();
  ASSERT_EQ(fromChild(), QString("ended"));
  expectChildPassed();
}
#endif

}  // namespace
}  // namespace orlind::app
