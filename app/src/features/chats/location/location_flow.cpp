/*
 * Connects a chat page and its location sheet to the location services. LocationFlow turns message
 * rows into bubble faces and map tiles, looks up its dependencies when they are needed, and passes
 * stops and failures between the live controller and the page. LocationSheetState runs the sheet
 * from the search for a position, through the choice of a point or a live share, to the answer of
 * the send. Both kinds of send go through the page's trust gate. _round numbers the sheet's
 * searches and resets, so that answers belonging to an earlier one are ignored.
 */
#include "features/chats/location/location_flow.h"

#include <QDesktopServices>
#include <QQmlPropertyMap>
#include <cmath>

#include "features/chats/location/location_faces.h"
#include "features/chats/peer_trust_gate.h"

namespace orlind::app {

// The end time is stored as 0 when there is none; locationOfRow reads 0 back as no end, so the two
// must change together.
QVariantMap locationRow(const ChatLocation& l) {
  return {{"lat", l.lat},
          {"lon", l.lon},
          {"accuracyM", l.accuracyM},
          {"liveUntilMs", l.liveUntil ? l.liveUntil->toMSecsSinceEpoch() : qint64(0)},
          {"stopped", l.stopped},
          {"label", l.label}};
}

// Only lat and lon are required. Other missing entries become 0, false or empty, which means no
// end time and no label.
std::optional<ChatLocation> locationOfRow(const QVariantMap& row) {
  if (!row.contains("lat") || !row.contains("lon")) return std::nullopt;
  ChatLocation l;
  l.lat = row.value("lat").toDouble();
  l.lon = row.value("lon").toDouble();
  l.accuracyM = row.value("accuracyM").toDouble();
  const qint64 until = row.value("liveUntilMs").toLongLong();
  if (until > 0) l.liveUntil = QDateTime::fromMSecsSinceEpoch(until, Qt::UTC);
  l.stopped = row.value("stopped").toBool();
  l.label = row.value("label").toString();
  return l;
}

// ---- the page's part ---------------------------------------------------------

LocationFlow::LocationFlow(ChatPageSite& page, std::function<LocationDeps()> found, QObject* parent)
    : QObject(parent), _page(page), _found(std::move(found)) {}

void LocationFlow::setDeps(const LocationDeps& deps) {
  _deps = deps;
  watch(deps.live);
}

// Dependencies given through setDeps win over the lookup. Otherwise they are looked up on each
// call, and watch follows the controller if it has changed. The result can be empty, so callers
// check the members they use.
LocationDeps LocationFlow::deps() {
  if (_deps) return *_deps;
  if (!_page.wired() || !_found) return {};
  LocationDeps d = _found();
  watch(d.live);
  return d;
}

// Signals are taken from one controller at a time. Asking for the same one again changes nothing,
// which avoids double connections and doubled messages; a null one leaves the present connection
// alone.
void LocationFlow::watch(LiveLocationController* live) {
  if (!live || _watched == live) return;
  if (_watched) disconnect(_watched, nullptr, this, nullptr);
  _watched = live;
  connect(live, &LiveLocationController::sharingChanged, this, [this] {
    ++_revision;
    emit revisionChanged();
  });
  connect(live, &LiveLocationController::stopFailed, this, [this](const QString& id) {
    emit stopFailed(id);
    say(QStringLiteral("errServer"));
  });
}

QString LocationFlow::chatId() const {
  return _page.chatId();
}

QVariantMap LocationFlow::face(const QString& messageId, bool own, const QVariantMap& location,
                               int) {
  const auto l = locationOfRow(location);
  if (!l) return {};
  const LocationDeps d = deps();
  // The injected clock goes first, so that live and ended agree with the time the controller works
  // with; system time is the fallback.
  const QDateTime now = d.clock ? d.clock->now() : QDateTime::currentDateTime();
  const bool sharing = d.live && d.live->isSharing(messageId);
  return location::bubbleFace(*l, own, sharing, now);
}

QVariantList LocationFlow::tiles(double lat, double lon, double width, double height) const {
  QVariantList out;
  for (const location::MapTile& t : location::mapTiles(lat, lon, width, height)) {
    out.push_back(
        QVariantMap{{"column", t.column}, {"row", t.row}, {"left", t.left}, {"top", t.top}});
  }
  return out;
}

// No answer is awaited here: a failure comes back through the stopFailed connection made in watch.
void LocationFlow::stop(const QString& messageId) {
  if (LiveLocationController* live = deps().live) live->stop(messageId);
}

void LocationFlow::retryStop(const QString& messageId) {
  if (LiveLocationController* live = deps().live) live->retryStop(messageId);
}

void LocationFlow::say(const QString& key) {
  emit snack(key);
}

void LocationFlow::sendGated(
    std::function<void(Reply<ChatMessage>)> send,
    std::function<void(std::optional<MessagingResult<ChatMessage>>)> done) {
  _page.trustGate().refusable(std::move(send), std::move(done));
}

void LocationFlow::openMap(const QUrl& url) const {
  // Only the map service's own links leave the app.
  if (url.scheme() == u"https") QDesktopServices::openUrl(url);
}

// ---- the sheet -----------------------------------------------------------------

void LocationSheetState::setFlow(LocationFlow* f) {
  if (_flow == f) return;
  _flow = f;
  emit flowChanged();
}

void LocationSheetState::setL10n(QObject* l) {
  if (_l10n == l) return;
  _l10n = l;
  emit flowChanged();
}

// A set _texts function wins, then the catalogue object; with neither, the key itself is returned.
// A key missing from the catalogue gives an empty string.
QString LocationSheetState::text(const QString& key) const {
  if (_texts) return _texts(key);
  if (auto* map = qobject_cast<QQmlPropertyMap*>(_l10n.data())) return map->value(key).toString();
  return key;
}

// The order matters: during a search _availability is empty, which the second test would report as
// unavailable. Being in "main" or "live" therefore implies that a fix is present.
QString LocationSheetState::phase() const {
  if (_finding) return QStringLiteral("finding");
  if (_availability != LocationAvailability::Ok || !_fix) return QStringLiteral("unavailable");
  return _liveShown ? QStringLiteral("live") : QStringLiteral("main");
}

QString LocationSheetState::availability() const {
  if (!_availability) return {};
  // Keeps what follows the first dot of the name.
  return availabilityName(*_availability).section('.', 1);
}

QString LocationSheetState::unavailableKey() const {
  return _availability == LocationAvailability::Off ? QStringLiteral("locationOffDesktop")
                                                    : QStringLiteral("locationNoPermissionDesktop");
}

int LocationSheetState::accuracy() const {
  if (!_fix) return -1;
  // -1 stands both for no fix and for an accuracy that accuracyMeters refuses, such as 0.
  return location::accuracyMeters(_fix->accuracyM).value_or(-1);
}

void LocationSheetState::reset() {
  // A new round makes answers to an earlier search or send arrive with an old number, so they
  // cannot alter the reopened sheet.
  ++_round;
  _availability.reset();
  _fix.reset();
  _finding = true;
  _liveShown = false;
  _sending = false;
  emit changed();
}

// Starts a new round, so if two searches overlap only the later one can set the result. Without a
// flow or a source the phase stays "finding".
void LocationSheetState::find() {
  _finding = true;
  _availability.reset();
  const int round = ++_round;
  emit changed();
  if (!_flow) return;
  const LocationDeps d = _flow->deps();
  if (!d.source) return;
  // This desktop reads the state without asking; the platform asks by itself.
  const LocationAvailability a = d.source->access();
  QPointer<LocationSheetState> self(this);
  auto finish = [self, round, a](std::optional<Fix> fix) {
    if (!self || self->_round != round) return;
    self->_availability = a;
    self->_fix = fix;
    self->_finding = false;
    emit self->changed();
  };
  // The refusal is queued so that, as with an answer that comes later, the sheet shows "finding"
  // first and changes only after find has returned.
  if (a != LocationAvailability::Ok) {
    QMetaObject::invokeMethod(
        this, [finish] { finish(std::nullopt); }, Qt::QueuedConnection);
    return;
  }
  d.source->current([finish](std::expected<std::optional<Fix>, QString> r) {
    // Any other failure of the position request leaves the sheet looking.
    if (r) finish(*r);
  });
}

void LocationSheetState::openSettings() {
  if (!_flow || _finding) return;
  LocationSource* source = _flow->deps().source;
  if (!source) return;
  QPointer<LocationSheetState> self(this);
  // The search is repeated once the source calls back, because access may have changed in the
  // settings.
  source->openSettings(_availability == LocationAvailability::Denied, [self] {
    if (self) self->find();
  });
}

void LocationSheetState::showLive() {
  if (_sending || phase() != u"main") return;
  _liveShown = true;
  emit changed();
}

void LocationSheetState::sent(int round, const std::optional<MessagingResult<ChatMessage>>& r) {
  if (round != _round) return;
  if (r && r->has_value()) {
    // _sending stays set on success, so nothing more can be sent while the sheet is closing; reset
    // clears it for the next use.
    emit closeAsked();
    return;
  }
  _sending = false;
  emit changed();
  if (!r) return;  // declined at the safety question: nothing went out, nothing failed
  emit failed(QStringLiteral("errServer"));
  if (_flow) _flow->say(QStringLiteral("errServer"));
}

void LocationSheetState::sendPoint() {
  if (!_flow || !_fix || _sending || phase() != u"main") return;
  const LocationDeps d = _flow->deps();
  if (!d.locations) return;
  // Set before the gate is entered, as its question may stay open for a while and a second tap
  // must not start another send.
  _sending = true;
  emit changed();
  ChatLocation point;
  point.lat = _fix->lat;
  point.lon = _fix->lon;
  point.accuracyM = _fix->accuracyM;
  const QString fallback = locationFallbackText(point, text(QStringLiteral("locationTitle")));
  QPointer<LocationSheetState> self(this);
  _flow->sendGated(
      [session = QPointer<MessagingEvents>(d.session), locations = d.locations,
       chat = _flow->chatId(), point, fallback](Reply<ChatMessage> done) {
        // The gate may run this after the session has gone. The session pointer is checked first
        // because `locations` is a plain copy that cannot tell by itself.
        if (!session) return done(std::unexpected(MessagingError::badState("signed out")));
        locations->sendLocation(chat, point, fallback, std::move(done));
      },
      [self, round = _round](std::optional<MessagingResult<ChatMessage>> r) {
        // The round is the one in force when the send began; sent compares it with the current
        // one.
        if (self) self->sent(round, r);
      });
}

void LocationSheetState::sendLive(int minutes) {
  if (!_flow || !_fix || _sending || phase() != u"live") return;
  // Other durations are dropped without a message. 20 minutes are passed on as 1200 seconds.
  if (minutes != 20 && minutes != 60 && minutes != 240) return;
  const LocationDeps d = _flow->deps();
  if (!d.live) return;
  _sending = true;
  emit changed();
  // Has to precede the start, because the controller hands these texts to the source when it opens
  // the stream.
  d.live->setNotice(text(QStringLiteral("locationNotificationTitle")),
                    text(QStringLiteral("locationNotificationText")));
  // Serves only to build the fallback text; the controller makes the message's location from the
  // fix itself, including accuracy and end time.
  ChatLocation here;
  here.lat = _fix->lat;
  here.lon = _fix->lon;
  const QString fallback = locationFallbackText(here, text(QStringLiteral("liveLocationTitle")));
  QPointer<LocationSheetState> self(this);
  _flow->sendGated(
      [live = QPointer<LiveLocationController>(d.live), chat = _flow->chatId(), fix = *_fix,
       seconds = minutes * 60, fallback](Reply<ChatMessage> done) {
        // The controller may be destroyed while the gate is waiting; the send is then answered
        // with an error, so that `sent` can release the sheet.
        if (!live) return done(std::unexpected(MessagingError::badState("signed out")));
        live->start(chat, fix, seconds, fallback, std::move(done));
      },
      [self, round = _round](std::optional<MessagingResult<ChatMessage>> r) {
        if (self) self->sent(round, r);
      });
}

}  // namespace orlind::app
