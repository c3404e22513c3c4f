// The location bubbles in a conversation and the location sheet, on the demo
// repository with a location source the test drives.

#include <gtest/gtest.h>

#include <QColor>
#include <algorithm>

#include "chat_page_screen.h"
#include "shell/settings.h"
#include "features/chats/location/live_location.h"
#include "location_test_support.h"
#include "peer_trust/demo_peer.h"

namespace orlind::app {
namespace {

using testing::drain;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

class LocationScreens : public testing::ChatPageScreen {
 protected:
  void SetUp() override {
    ChatPageScreen::SetUp();
    _scope.overrideWith<LocationSourceHolder>(locationSourceProvider, [this](ProviderScope&) {
      auto s = std::make_unique<testing::ScriptedSource>();
      _source = s.get();
      return std::make_unique<LocationSourceHolder>(std::move(s));
    });
    _scope.read(locationSourceProvider);
  }
  ChatMessage located(bool outgoing, const ChatLocation& l) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kDemo;
    m.outgoing = outgoing;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Read;
    m.text = locationFallbackText(l, "Location");
    m.location = l;
    return m;
  }
  LiveLocationController& live() { return _scope.read(liveLocationProvider).controller(); }
  QString statusOf(const QString& id) {
    QQuickItem* i = item("location-status-" + id);
    return i && i->isVisible() ? i->property("text").toString() : QString();
  }
  bool stopShown(const QString& id) {
    QQuickItem* i = item("location-stop-" + id);
    return i && i->isVisible();
  }
  // Waits until the sheet has slid in: `name` stands still inside the window and the
  // attach sheet has gone.
  void settled(const QString& name) {
    ASSERT_TRUE(gone("attach-menu"));
    ASSERT_TRUE(shows(name)) << name.toStdString();
    QPointF last(-1, -1);
    int still = 0;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      QQuickItem* i = item(name);
      if (!i) return false;
      const QPointF at = i->mapToScene(QPointF(0, i->height()));
      still = at == last && at.y() <= _harness->window()->height() ? still + 1 : 0;
      last = at;
      return still >= 5;
    })) << name.toStdString();
  }
  void useTheme(const QString& mode) {
    _scope.read(settingsProvider).setThemeModeByName(mode);
    ASSERT_TRUE(_harness->waitForTheme(mode == "dark"));
  }

  // The location sheet's main choice, opened from the attach menu.
  void openSheet() {
    ASSERT_TRUE(shows("composer"));
    ASSERT_NO_FATAL_FAILURE(openAttachSheet());
    clickSettled("attach-location");
    ASSERT_NO_FATAL_FAILURE(settled("location-share-live"));
  }
  // Sends the point or starts a live share of an hour from the open sheet.
  void sendFromSheet(bool share) {
    if (!share) return clickSettled("location-send-current");
    clickSettled("location-share-live");
    clickSettled("location-live-60");
  }
  // Until the sheet has slid away and its shield has left the window's overlay.
  bool sheetGone() {
    QQuickItem* overlay = nullptr;
    for (QQuickItem* c : _harness->window()->contentItem()->childItems())
      if (c->inherits("QQuickOverlay")) overlay = c;
    return overlay && QmlHarness::waitFor([&] {
      const QList<QQuickItem*> shown = overlay->childItems();
      return std::none_of(shown.begin(), shown.end(), [](QQuickItem* c) { return c->isVisible(); });
    });
  }
  int locationsSent() {
    int n = 0;
    for (const ChatMessage& m : controller()->ordered()) n += m.outgoing && m.location.has_value();
    return n;
  }
  // After Dana's safety code changed: the send asks; "Cancel" sends nothing and lets the
  // person try again; "Send anyway" sends it.
  void sendPastAChangedCode(bool share) {
    testing::introduceDana(repo());
    testing::breakDanasTrust(repo());
    _scope.read(settingsProvider).setSimpleMode(true);  // the attach sheet with its location row
    open(420, "/chats/" + kDemo, 900);
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_NO_FATAL_FAILURE(sendFromSheet(share));
    ASSERT_TRUE(shows("safety-send-confirm"));
    EXPECT_EQ(item("safety-send-title")->property("text").toString(),
              "The security code with Dana changed. Send anyway?");
    ASSERT_TRUE(sheetGone());  // out of the question's way
    if (!share) {
      EXPECT_TRUE(_harness->saveCheckedPng("location_send_changed_code",
                                           {"safety-send-confirm", "safety-send-anyway"}));
    }
    clickSettled("safety-send-cancel");
    ASSERT_TRUE(gone("safety-send-confirm"));
    EXPECT_EQ(locationsSent(), 0);
    EXPECT_TRUE(live().sharing().isEmpty());

    // Again, from a new sheet.
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_NO_FATAL_FAILURE(sendFromSheet(share));
    ASSERT_TRUE(shows("safety-send-anyway"));
    ASSERT_TRUE(sheetGone());
    clickSettled("safety-send-anyway");
    ASSERT_TRUE(gone("safety-send-confirm"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return locationsSent() == 1; }));
    EXPECT_EQ(live().sharing().size(), share ? 1 : 0);
  }

  testing::ScriptedSource* _source = nullptr;
};

TEST_F(LocationScreens, EveryKindOfLocationBubbleAndTheStopButtonOfThisDevicesShare) {
  const QDateTime now = _clock->now();
  const ChatMessage point = located(false, {52.52, 13.405, 12.5, std::nullopt, false, "Café Kranzler"});
  const ChatMessage theirs = located(false, {48.8566, 2.3522, 8, now.addSecs(90 * 60).toUTC(), false, ""});
  const ChatMessage ended = located(true, {40.7128, -74.006, 20, now.addSecs(600).toUTC(), true, ""});
  repo().seedMessages(kDemo, {point, theirs, ended});
  std::optional<MessagingResult<ChatMessage>> started;
  live().start(kDemo, Fix{35.6762, 139.6503, 4}, 20 * 60, "📍 Live location", [&](auto r) { started = r; });
  drain();
  ASSERT_TRUE(started && *started);
  const QString mine = (*started)->id;

  open(420, "/chats/" + kDemo, 1100);
  ASSERT_TRUE(shows("location-" + mine));
  EXPECT_EQ(statusOf(point.id), "Accurate to 13 m");
  EXPECT_EQ(statusOf(theirs.id), "2 h left");
  EXPECT_EQ(statusOf(ended.id), "Live location ended");
  EXPECT_EQ(statusOf(mine), "20 min left");
  EXPECT_TRUE(stopShown(mine));
  EXPECT_FALSE(stopShown(theirs.id));  // someone else's
  EXPECT_FALSE(stopShown(ended.id));
  // The card of a live share has the wider border; an ended one the thin one.
  EXPECT_EQ(item("location-card-" + mine)->property("border").value<QObject*>()->property("width").toInt(), 2);
  EXPECT_EQ(item("location-card-" + ended.id)->property("border").value<QObject*>()->property("width").toInt(), 1);

  useTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_location_bubbles_light", {"location-" + point.id, "location-" + mine}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_location_bubbles_dark", {"location-" + point.id, "location-" + mine}));

  // Stopping: once the others have the stop, the button goes and the bubble ends.
  _harness->click(item("location-stop-" + mine));
  drain();
  EXPECT_FALSE(live().isSharing(mine));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !stopShown(mine) && statusOf(mine) == "Live location ended"; }));
}

TEST_F(LocationScreens, TheSheetSendsThePointOrStartsALiveShareAndSaysWhenThereIsNoPosition) {
  _scope.read(settingsProvider).setSimpleMode(true);
  open(420, "/chats/" + kDemo, 900);
  ASSERT_TRUE(shows("composer"));
  ASSERT_NO_FATAL_FAILURE(openAttachSheet());
  clickSettled("attach-location");
  ASSERT_NO_FATAL_FAILURE(settled("location-share-live"));
  EXPECT_EQ(item("location-send-current")->property("subtitle").toString(), "Accurate to 13 m");
  useTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("location_sheet_light", {"location-send-current", "location-share-live"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("location_sheet_dark", {"location-send-current", "location-share-live"}));

  clickSettled("location-share-live");
  ASSERT_TRUE(shows("location-live-60"));
  EXPECT_TRUE(shows("location-live-20"));
  EXPECT_TRUE(shows("location-live-240"));
  clickSettled("location-live-60");
  ASSERT_TRUE(gone("location-sheet"));
  ASSERT_EQ(live().sharing().size(), 1);
  const QString id = *live().sharing().begin();
  ASSERT_TRUE(shows("location-" + id));
  EXPECT_EQ(statusOf(id), "1 h left");
  EXPECT_TRUE(stopShown(id));

  // Location switched off: the reason and the way to the settings.
  _source->state = LocationAvailability::Off;
  // The closed sheet's shield may still lie over the composer: the button is pressed straight.
  ASSERT_TRUE(QMetaObject::invokeMethod(item("composer-attach"), "clicked"));
  drain();
  ASSERT_TRUE(shows("attach-location"));
  clickSettled("attach-location");
  ASSERT_NO_FATAL_FAILURE(settled("location-settings"));
  EXPECT_EQ(item("location-unavailable")->property("text").toString(),
            "Location is turned off on this computer.");
  useTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("location_sheet_off_light", {"location-unavailable", "location-settings"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("location_sheet_off_dark", {"location-unavailable", "location-settings"}));
  _source->state = LocationAvailability::Ok;
  clickSettled("location-settings");
  EXPECT_EQ(_source->settings, std::vector<bool>{false});
  EXPECT_TRUE(shows("location-send-current"));
}

TEST_F(LocationScreens, APointPastAChangedSafetyCodeAsksAndGoesOnSendAnyway) {
  sendPastAChangedCode(false);
}

TEST_F(LocationScreens, ALiveSharePastAChangedSafetyCodeAsksAndStartsOnSendAnyway) {
  sendPastAChangedCode(true);
}

}  // namespace
}  // namespace orlind::app
