/*
 * Keeps the latest snapshot of a group call and derives from it the stage's rows, the layer to
 * show and the router's back handler. Each new snapshot replaces the old one whole; a new or just
 * answered call raises the page, then the rows and the handler are brought in line and the change
 * is announced. Actions go to the backend, several of them only after a check against the
 * snapshot. Whether the page is minimised is kept outside the snapshot, so it lasts through
 * updates of the same call.
 */
#include "calls/ui/group_call_view.h"

#include "calls/call_peer.h"
#include "shell/data_url.h"
#include "data/router.h"

namespace orlind::app::calls {

namespace {

QString kindName(MeetingTileKind kind) {
  switch (kind) {
    case MeetingTileKind::peer: return QStringLiteral("peer");
    case MeetingTileKind::assistant: return QStringLiteral("assistant");
    case MeetingTileKind::local: return QStringLiteral("local");
  }
  return QStringLiteral("peer");
}

// The name as the avatar's initials read it: without the marks that keep a number's direction.
QString withoutIsolates(QString name) {
  name.remove(QChar(0x2066));
  name.remove(QChar(0x2069));
  return name;
}

// Builds one row and blanks what the tile's kind does not use: weak and connecting are for peers,
// mirror for the own tile, points for the assistant, which in turn gets no picture or renderers.
GroupCallTileRow rowOf(const MeetingTile& t, bool large, const QHash<QString, QByteArray>& pictures,
                       const QHash<QString, QString>& avatarNames) {
  GroupCallTileRow r;
  r.tileId = t.id;
  r.kind = kindName(t.kind);
  r.name = t.name;
  r.plainName = withoutIsolates(t.name);
  r.speaking = t.speaking;
  r.level = std::clamp(t.level, 0.0, 1.0);
  r.muted = t.muted;
  r.weak = t.kind == MeetingTileKind::peer && t.weak;
  r.connecting = t.kind == MeetingTileKind::peer && t.connecting;
  // Refines `connecting`, so a row is not unanswered without also connecting.
  r.unanswered = r.connecting && t.unanswered;
  r.visual = tileVisual(t);
  if (r.visual == QLatin1String("frozen")) r.frozenUrl = jpegDataUrl(t.frozenFrame);
  // The own tile's member is the user id of its participant id ("user:device").
  QString user = t.userId;
  if (t.kind == MeetingTileKind::local) {
    // The last colon counts: "a:b:phone" gives the user "a:b". An id without a colon gives an
    // empty user.
    const qsizetype colon = t.id.lastIndexOf(QLatin1Char(':'));
    user = colon < 0 ? QString() : t.id.left(colon);
  }
  if (t.kind != MeetingTileKind::assistant && pictures.contains(user))
    r.picture = jpegDataUrl(pictures.value(user));
  // A user without an entry reads as an empty string here, and the plain name made from the tile's
  // name stays.
  if (t.kind != MeetingTileKind::assistant && !avatarNames.value(user).isEmpty())
    r.plainName = withoutIsolates(avatarNames.value(user));
  r.renderers = t.kind == MeetingTileKind::assistant ? nullptr : t.renderers.data();
  r.mirror = t.kind == MeetingTileKind::local && t.mirror;
  r.points = t.kind == MeetingTileKind::assistant ? std::max(0, t.points) : 0;
  r.large = large;
  return r;
}

}  // namespace

// A frozen peer without frame bytes falls back to the avatar, so "frozen" always comes with a
// picture to draw. The own tile goes by its video flag alone.
QString tileVisual(const MeetingTile& t) {
  switch (t.kind) {
    case MeetingTileKind::assistant: return QStringLiteral("avatar");
    case MeetingTileKind::local: return t.video ? QStringLiteral("video") : QStringLiteral("avatar");
    case MeetingTileKind::peer:
      if (t.videoState == TileVideoState::live) return QStringLiteral("video");
      if (t.videoState == TileVideoState::frozen && t.frozenFrame && !t.frozenFrame->isEmpty())
        return QStringLiteral("frozen");
      return QStringLiteral("avatar");
  }
  return QStringLiteral("avatar");
}

std::vector<GroupCallTileRow> stageRows(const MeetingLayout& layout,
                                        const QHash<QString, QByteArray>& pictures,
                                        const QHash<QString, QString>& avatarNames) {
  std::vector<GroupCallTileRow> rows;
  if (layout.large) rows.push_back(rowOf(*layout.large, true, pictures, avatarNames));
  for (const auto& t : layout.small) rows.push_back(rowOf(t, false, pictures, avatarNames));
  return rows;
}

// The backend is only stored here, since its owner may still be setting up its members while it
// makes this model. It is held by reference and must outlive the model.
GroupCallViewModel::GroupCallViewModel(GroupCallBackend& backend, QObject* parent)
    : QObject(parent),
      _backend(backend),
      _stage(new RecordList<GroupCallTileRow>(
          {{"tileId", &GroupCallTileRow::tileId},
           {"kind", &GroupCallTileRow::kind},
           {"name", &GroupCallTileRow::name},
           {"plainName", &GroupCallTileRow::plainName},
           {"speaking", &GroupCallTileRow::speaking},
           {"level", &GroupCallTileRow::level},
           {"muted", &GroupCallTileRow::muted},
           {"weak", &GroupCallTileRow::weak},
           {"connecting", &GroupCallTileRow::connecting},
           {"unanswered", &GroupCallTileRow::unanswered},
           {"visual", &GroupCallTileRow::visual},
           {"frozenUrl", &GroupCallTileRow::frozenUrl},
           {"picture", &GroupCallTileRow::picture},
           {"renderers", &GroupCallTileRow::renderers},
           {"mirror", &GroupCallTileRow::mirror},
           {"points", &GroupCallTileRow::points},
           {"large", &GroupCallTileRow::large}},
          this)) {}

GroupCallViewModel::~GroupCallViewModel() {
  // Otherwise the router would keep a handler for a model that no longer exists.
  if (_router && _backId) _router->removeBackHandler(*_backId);
}

void GroupCallViewModel::show(GroupCallSnapshot snapshot) {
  // Read before the snapshot is replaced, so layersChanged can compare the layers before and
  // after.
  const bool wasIncoming = incomingShown(), wasPage = pageShown(), wasBar = barShown();
  _s = std::move(snapshot);
  const bool live = _s.phase != QLatin1String("idle") && !_s.callIdHex.isEmpty();
  if (live) {
    // A minimised call "ab" that goes from ringing to active comes up as the page; later active
    // snapshots of "ab" leave it minimised if the user put it away again. The last id is kept
    // through idle, so only a different id counts as a new call.
    const bool answered = _lastPhase == QLatin1String("ringing") && _s.phase == QLatin1String("active");
    if (_s.callIdHex != _lastId || answered) {
      _lastId = _s.callIdHex;
      setMinimised(false);
    }
  }
  // Stored after the check above, which needs the previous phase.
  _lastPhase = _s.phase;
  relayout();
  syncBack();
  emit changed();
  if (wasIncoming != incomingShown() || wasPage != pageShown() || wasBar != barShown()) emit layersChanged();
}

void GroupCallViewModel::setRouter(AppRouter* router) {
  // The id belongs to the old router, so it is given back there before the pointer changes; with
  // the id cleared, syncBack can register on the new one.
  if (_router && _backId) _router->removeBackHandler(*_backId);
  _backId.reset();
  _router = router;
  syncBack();
}

QString GroupCallViewModel::groupPicture() const {
  return jpegDataUrl(_s.group.picture);
}

void GroupCallViewModel::setSimpleMode(bool simple) {
  if (_simple == simple) return;
  _simple = simple;
  relayout();
  emit simpleModeChanged();
  // The arrangement and the tile properties notify through `changed`, so simpleModeChanged alone
  // would leave them stale in QML.
  emit changed();
}

bool GroupCallViewModel::incomingShown() const {
  return present() && !_s.callIdHex.isEmpty() && _s.phase == QLatin1String("ringing");
}

bool GroupCallViewModel::pageShown() const {
  return present() && !_s.callIdHex.isEmpty() && _s.phase == QLatin1String("active") && !_minimised;
}

bool GroupCallViewModel::barShown() const {
  return present() && !_s.callIdHex.isEmpty() && _s.phase == QLatin1String("active") && _minimised;
}

QString GroupCallViewModel::arrangement(bool wide) const {
  return arrangementName(groupCallArrangement(_layout, wide, _simple));
}

int GroupCallViewModel::gridColumns(int count, bool wide) const {
  return groupCallGridColumns(count, wide);
}

double GroupCallViewModel::nowMs() const {
  return double(_backend.nowMs());
}

GroupCallBannerState GroupCallViewModel::bannerFor(const QString& chatId) const {
  GroupCallBannerState b;
  const auto heard = chatId.isEmpty() ? std::nullopt : _backend.heardIn(chatId);
  // The call this device is in is not offered again in its own chat.
  if (!heard || (QString::fromLatin1(heard->callId.toHex()) == _s.callIdHex && _s.phase == QLatin1String("active")))
    return b;
  b.shown = true;
  b.count = heard->count;
  // The same limit as full(): a count of 4 can still be joined, 5 cannot.
  b.full = heard->count >= 5;
  return b;
}

void GroupCallViewModel::accept() {
  if (!incomingShown()) return;
  // The press is answered either way: a call that takes nobody more says so.
  if (full()) return emit refused(QStringLiteral("groupCallFull"));
  // The camera goes on only for a video call with the permission already given; otherwise the call
  // is joined without video.
  _backend.join(_s.video && _backend.cameraGranted());
}

void GroupCallViewModel::decline() {
  if (incomingShown()) _backend.decline();
}

void GroupCallViewModel::leave() {
  // Asks only for a call to be present, so it also works while ringing or minimised.
  if (present()) _backend.leave();
}

void GroupCallViewModel::toggleMic() {
  // Asks for the opposite of the last snapshot. Nothing is flipped here; the button follows when
  // the next snapshot arrives.
  _backend.setMic(!_s.micOn);
}

void GroupCallViewModel::cameraPressed() {
  // Switching off comes first because it needs no permission.
  if (_s.cameraOn) {
    _backend.setCamera(false);
  } else if (_backend.cameraGranted()) {
    _backend.setCamera(true);
  } else {
    _backend.cameraNotAllowed();
  }
}

void GroupCallViewModel::retryMic() {
  _backend.retryMic();
}

void GroupCallViewModel::openSettings() {
  _backend.openPermissionSettings();
}

void GroupCallViewModel::joinHeard(const QString& chatId) {
  // Looked up again at the press, so a call that has ended since the banner was drawn is not
  // joined.
  const auto heard = chatId.isEmpty() ? std::nullopt : _backend.heardIn(chatId);
  if (!heard) return;
  if (heard->count >= 5) return emit refused(QStringLiteral("groupCallFull"));
  // Joins without video, even when the heard call is a video call.
  _backend.joinHeard(*heard, false);
}

void GroupCallViewModel::minimise() {
  if (_s.phase == QLatin1String("active")) setMinimised(true);
}

void GroupCallViewModel::restore() {
  setMinimised(false);
}

bool GroupCallViewModel::back() {
  if (!pageShown()) return false;
  // Called from the router's own handler list: the handler is let go of after it returns.
  _inBack = true;
  // syncBack runs inside this call and must find _inBack set, so that it puts off removing the
  // handler now running.
  setMinimised(true);
  _inBack = false;
  return true;
}

void GroupCallViewModel::relayout() {
  // The rows are built from this layout, so it has to be renewed first.
  _layout = meetingLayout(_s.tiles, _simple, _s.speakerId);
  _stage->setRows(stageRows(_layout, _s.pictures, _s.avatarNames));
}

void GroupCallViewModel::setMinimised(bool minimised) {
  if (_minimised == minimised) return;
  const bool wasPage = pageShown(), wasBar = barShown();
  _minimised = minimised;
  // Done before the signals, so that listeners already find holdsBack() matching the new state.
  syncBack();
  emit minimisedChanged();
  if (wasPage != pageShown() || wasBar != barShown()) emit layersChanged();
}

// Registers or removes the handler only when the wanted state differs from the held one, so it can
// be called after any change without adding a second handler.
void GroupCallViewModel::syncBack() {
  const bool want = _s.phase == QLatin1String("active") && !_minimised && !_s.callIdHex.isEmpty();
  if (want && !_backId && _router) {
    QPointer<GroupCallViewModel> self(this);
    _backId = _router->addBackHandler([self] { return self && self->back(); });
  } else if (!want && _backId) {
    const int id = *_backId;
    // Cleared before the removal, which works on the copied id; a new handler can then be
    // registered even while a queued removal is still waiting.
    _backId.reset();
    if (!_router) return;
    if (_inBack) {
      QPointer<AppRouter> router = _router;
      // Queued, so the removal runs from the event loop after the router's handler has returned.
      // The router may be gone by then, hence the QPointer.
      QMetaObject::invokeMethod(
          router, [router, id] { if (router) router->removeBackHandler(id); }, Qt::QueuedConnection);
    } else {
      _router->removeBackHandler(id);
    }
  }
}

}  // namespace orlind::app::calls
