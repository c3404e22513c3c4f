/*
 * Builds the texts of the incoming alert and of the ongoing notice and hands them to the platform.
 * The alert takes its words from the card in the shared call state when there is one, otherwise
 * from the caller's identity and the kind of call.
 */
#include "calls/call_notifications.h"

#include "l10n_catalogue.h"

namespace orlind::app::calls {

void CallNotifications::showIncoming(const CallP& c) {
  if (!_c.state) return;
  const L10n& t = *_c.parts.l10n;
  const PeerIdentity who = _c.identity(c->peerUserId);
  CallPlatform::IncomingTexts texts;
  if (!_c.state->card) {
    texts.title = who.title(t);
    texts.body = _c.state->video ? t.callIncomingVideo() : t.callIncomingAudio();
    if (auto number = who.subtitle()) texts.body += QStringLiteral(" · ") + *number;
    texts.acceptLabel = t.callAccept();
  } else {
    const CallCard& card = *_c.state->card;
    texts.title = card.headline;
    QStringList body;
    // A card's body is its first line and then the reason it matters; with neither of them, the
    // general secretary status stands in for the body.
    if (!card.lines.isEmpty()) body << card.lines.first();
    if (!card.whyImportant.isEmpty()) body << card.whyImportant;
    texts.body = body.isEmpty() ? t.callSecretaryStatus() : body.join(QStringLiteral(" · "));
    texts.acceptLabel = t.callSecretaryAccept();
  }
  texts.declineLabel = t.callDecline();
  texts.channelName = t.callNotificationChannel();
  texts.channelDescription = t.callIncoming();
  _c.parts.platform->showIncoming(texts);
}

void CallNotifications::startOngoing(const CallP& c) {
  const L10n& t = *_c.parts.l10n;
  const PeerIdentity who = _c.identity(c->peerUserId);
  _c.parts.platform->showOngoing(who.title(t),
                               c->cameraOn ? t.callOngoingVideo() : t.callOngoing(), t.callEnd(),
                               t.callNotificationChannel());
}

}  // namespace orlind::app::calls
