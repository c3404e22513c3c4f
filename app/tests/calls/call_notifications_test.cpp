// The system's notices of a call: the incoming alert and the ongoing notice.

#include <gtest/gtest.h>

#include "call_pair.h"
#include "shell/phone_format.h"
#include "l10n_catalogue.h"

namespace orlind::app::calls {
namespace {

using testing::CallPair;

// Side b gets a's real offer, with or without a secretary's card, and the single alert it raises
// is compared with the catalogue's texts.
TEST(CallNotifications, TheIncomingAlertSaysWhoCallsOrWhatTheSecretarySays) {
  const auto t = lookupL10nOrEnglish(L10nLocale::fromTag(QStringLiteral("en")));
  const QString dot = QStringLiteral(" · ");
  struct Case {
    const char* name;
    // A peer with neither name nor number is titled with the catalogue's text for an unknown
    // number.
    PeerIdentity who;
    bool video;
    std::optional<CallCard> card;
    // Without a card the title is the peer's name and the body the kind of call, with the number
    // after a dot if there is one. With a card the headline takes the title even when the name is
    // known, and the body joins the first line and the importance: "About the lease · Urgent",
    // without "second". A card with neither falls back to the status text.
    QString title, body, accept;
  } cases[] = {
      {"named with a number", {QStringLiteral("Alice"), QStringLiteral("+44 20 7946 0000"), {}}, false, {},
       QStringLiteral("Alice"), t->callIncomingAudio() + dot + formatPhone(QStringLiteral("+44 20 7946 0000")), t->callAccept()},
      {"unknown, video", {}, true, {}, t->unknownNumber(), t->callIncomingVideo(), t->callAccept()},
      {"secretary card",
       {QStringLiteral("Alice"), {}, {}},
       false,
       CallCard{.headline = QStringLiteral("Screened"),
                .lines = {QStringLiteral("About the lease"), QStringLiteral("second")},
                .whyImportant = QStringLiteral("Urgent"),
                .urgent = true},
       QStringLiteral("Screened"), QStringLiteral("About the lease") + dot + QStringLiteral("Urgent"),
       t->callSecretaryAccept()},
      {"empty card", {}, false, CallCard{.headline = QStringLiteral("Screened")}, QStringLiteral("Screened"),
       t->callSecretaryStatus(), t->callSecretaryAccept()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallPair p;
    // Keeps the offer from reaching b by itself, so that the one delivered below, with the card
    // added, is the first and only one b sees.
    p.carry = false;
    // The pair looks this function up at each question, so setting it after the controllers are
    // built still takes effect.
    p.b.identity = [who = c.who](const QString&) { return who; };
    p.a.controller->startCall(p.b.user, c.video);
    p.pump();
    auto offers = p.a.sentOf(CallSignalKind::offer);
    ASSERT_EQ(offers.size(), 1u);
    // The id comes from a's state, as sentOf() gives back the signals without their call ids.
    // carried() leaves the card unset, so it is added afterwards.
    auto in = testing::carried(p.a, p.a.controller->state()->callId, offers[0], p.clock->now());
    in.card = c.card;
    p.b.transport.deliver(in);
    p.pump();
    ASSERT_EQ(p.b.phase(), CallPhase::incoming);
    // Exactly one: a second alert for the same offer would fail here.
    ASSERT_EQ(p.b.platform->alerts.size(), 1u);
    const auto& alert = p.b.platform->alerts[0];
    EXPECT_EQ(alert.title, c.title);
    EXPECT_EQ(alert.body, c.body);
    EXPECT_EQ(alert.acceptLabel, c.accept);
    EXPECT_EQ(alert.declineLabel, t->callDecline());
  }
}

// Side a knows its peer by name and side b by number alone, so the second notice must fall back to
// the formatted number as its title.
TEST(CallNotifications, TheOngoingNoticeNamesThePeer) {
  const auto t = lookupL10nOrEnglish(L10nLocale::fromTag(QStringLiteral("en")));
  CallPair p;
  p.a.identity = [](const QString&) { return PeerIdentity{QStringLiteral("Bob"), {}, {}}; };
  p.b.identity = [](const QString&) { return PeerIdentity{{}, QStringLiteral("+1 555 0100"), {}}; };
  p.connect();
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  // The whole list is compared, so a notice shown twice during connecting would fail as well. The
  // bar between title and text is put there by the recording platform.
  EXPECT_EQ(p.a.platform->ongoing, QStringList{QStringLiteral("Bob | ") + t->callOngoing()});
  EXPECT_EQ(p.b.platform->ongoing, QStringList{formatPhone(QStringLiteral("+1 555 0100")) + " | " + t->callOngoing()});
}

}  // namespace
}  // namespace orlind::app::calls
