/*
 * Turns the controller's phase into ring tone, notices and a busy flag by comparing it with what
 * was last shown. Changes of the controller only queue a pass; the pass in `step` compares phase,
 * call id and camera with the remembered state and acts on the differences, so repeated signals
 * cost nothing. Notice texts wait for a group lookup that may answer late, so each answer checks
 * the state again before it shows anything. The free functions at the end are the screens' way in
 * and keep no state of their own.
 */
#include "calls/group/group_call_system.h"

#include "shell/phone_format.h"
#include "l10n_catalogue.h"

namespace orlind::app::calls {

GroupCallSystem::GroupCallSystem(GroupCallSystemParts parts, QObject* parent) : QObject(parent), _p(std::move(parts)) {
  if (_p.platform)
    connect(_p.platform.get(), &CallPlatform::action, this, [this](CallAction a) { onAction(a); });
}

GroupCallSystem::~GroupCallSystem() { dispose(); }

// Runs from the destructor too, so it must bear a second call. The flag is set first: a pass
// already queued, or a group lookup still under way, finds it and does nothing.
void GroupCallSystem::dispose() {
  if (_disposed) return;
  _disposed = true;
  if (_p.platform) disconnect(_p.platform.get(), nullptr, this, nullptr);
  disconnect(_watch);
  if (_ringing && _p.sounds) _p.sounds->stop();
  _ringing = false;
}

// The old connection goes first, so that a replaced controller can no longer trigger passes. A
// null controller is allowed: the pass queued here reads it as idle and takes down whatever was
// shown.
void GroupCallSystem::follow(GroupCallController* controller) {
  disconnect(_watch);
  _controller = controller;
  if (controller) _watch = connect(controller, &GroupCallController::changed, this, [this] { schedule(); });
  schedule();
}

// Several changes within one turn of the event loop end in a single pass. Being queued, it runs
// after the controller has finished emitting and reads the phase as it is by then, not as it was
// at each signal.
void GroupCallSystem::schedule() {
  if (_scheduled || _disposed) return;
  _scheduled = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the pass, so that a change the pass itself causes can queue another.
        _scheduled = false;
        step();
      },
      Qt::QueuedConnection);
}

void GroupCallSystem::step() {
  if (_disposed) return;
  const auto phase = _controller ? _controller->phase() : GroupCallPhase::idle;
  // Ringing counts as well as running: the flag is up in every phase but idle, and the signal goes
  // out only when the value flips.
  if (const bool elsewhere = phase != GroupCallPhase::idle; elsewhere != _elsewhere) {
    _elsewhere = elsewhere;
    emit callElsewhereChanged();
  }
  const std::optional<QString> id =
      _controller && _controller->callId() ? std::optional<QString>(callIdHex(*_controller->callId())) : std::nullopt;
  const bool oneToOne = _p.oneToOne && _p.oneToOne();
  // The id keeps one ring from being shown twice, while a ring with another id replaces it. During
  // a one-to-one call the id is not remembered, so a later pass can still show this ring.
  if (phase == GroupCallPhase::ringing && id && id != _shownCall && !oneToOne) {
    _shownCall = id;
    showIncoming(*id);
  } else if (phase != GroupCallPhase::ringing && _shownCall) {
    // Reached however the ring ended: answered, declined or gone. The id is forgotten, so the same
    // call may ring again later. On an answer this runs before the ongoing notice below is raised.
    _shownCall.reset();
    if (_p.platform) _p.platform->cancelIncoming();
    if (_ringing) {
      if (_p.sounds) _p.sounds->stop();
      _ringing = false;
    }
  }
  // Also true when the camera was switched during the call: the notice is raised again because its
  // text differs with and without video.
  if (phase == GroupCallPhase::active && (!_ongoing || _ongoingVideo != _controller->cameraOn())) {
    _ongoing = true;
    _ongoingVideo = _controller->cameraOn();
    startOngoing();
    return;
  }
  if (phase != GroupCallPhase::active && _ongoing) {
    _ongoing = _ongoingVideo = false;
    if (_p.platform) _p.platform->cancelOngoing(CallEndCause::local);
  }
}

// The English catalogue is loaded once, on first use, and shared; the chosen one is asked for on
// each call. The result is therefore never the null that `l10n` may answer.
std::shared_ptr<const L10n> groupCallTexts(const std::function<std::shared_ptr<const L10n>()>& l10n) {
  static const std::shared_ptr<const L10n> english = lookupL10nOrEnglish(L10nLocale::fromTag(QStringLiteral("en")));
  auto chosen = l10n ? l10n() : nullptr;
  return chosen ? chosen : english;
}

std::shared_ptr<const L10n> GroupCallSystem::texts() const { return groupCallTexts(_p.l10n); }

QString GroupCallSystem::groupName(const std::optional<GroupInfo>& info) const {
  const QString name = info ? info->name.trimmed() : QString();
  return name.isEmpty() ? texts()->groupCallIncoming() : name;
}

// The name in the member list wins. The phone number there is used only when the identity has no
// name either; otherwise, or for someone not in the list, the identity's title is shown.
QString GroupCallSystem::memberName(const std::optional<GroupInfo>& info, const QString& userId) const {
  const PeerIdentity who = _p.identity ? _p.identity(userId) : PeerIdentity{};
  if (info)
    for (const auto& m : info->members) {
      if (m.id != userId) continue;
      if (const QString name = m.name.value_or(QString()).trimmed(); !name.isEmpty()) return name;
      if (!who.name && m.phone && !m.phone->trimmed().isEmpty()) return formatPhone(*m.phone);
      break;
    }
  return who.title(*texts());
}

// The tone starts at once and does not wait for the group's name, which may take up to 2 seconds;
// the notice follows when the lookup answers, or straight away when there is none.
void GroupCallSystem::showIncoming(const QString& id) {
  if (!_controller || _controller->chatId().isEmpty()) return;
  if (_p.platform) _p.platform->ringStarted();
  if (!_ringing && _p.sounds) {
    _ringing = true;
    _p.sounds->ringtone();
  }
  QPointer<GroupCallSystem> self(this);
  auto show = [self, id](std::optional<GroupInfo> info) {
    // By the time of the answer the ring may be over, replaced by another call, or this object
    // destroyed. Without the id check a late answer would bring back a notice already cancelled.
    if (!self || self->_disposed || self->_shownCall != id || !self->_controller || !self->_p.platform) return;
    const auto l10n = self->texts();
    const L10n& t = *l10n;
    QString text = self->_controller->video() ? t.groupCallIncomingVideo() : t.groupCallIncoming();
    if (const auto& ringer = self->_controller->ringer())
      text = t.groupCallFrom(self->memberName(info, ringer->userId)) + QStringLiteral(" · ") + text;
    CallPlatform::IncomingTexts texts;
    texts.title = self->groupName(info);
    texts.body = text;
    texts.acceptLabel = t.callAccept();
    texts.declineLabel = t.callDecline();
    texts.channelName = t.callNotificationChannel();
    self->_p.platform->showIncoming(texts);
  };
  if (_p.groupInfo)
    _p.groupInfo(_controller->chatId(), show);
  else
    show(std::nullopt);
}

void GroupCallSystem::startOngoing() {
  if (!_controller || _controller->chatId().isEmpty()) return;
  QPointer<GroupCallSystem> self(this);
  auto show = [self](std::optional<GroupInfo> info) {
    // A call left during the lookup gets no notice. The video flag is read here and not captured,
    // so a camera switched meanwhile is worded as it is now.
    if (!self || self->_disposed || !self->_ongoing || !self->_controller || !self->_p.platform) return;
    const auto l10n = self->texts();
    const L10n& t = *l10n;
    self->_p.platform->showOngoing(self->groupName(info), self->_ongoingVideo ? t.callOngoingVideo() : t.callOngoing(),
                                   t.groupCallLeave(), t.callNotificationChannel());
  };
  if (_p.groupInfo)
    _p.groupInfo(_controller->chatId(), show);
  else
    show(std::nullopt);
}

// A notice can be pressed after the phase has moved on, so each action counts only in its own
// phase: a late answer does not join, and a hang-up does not touch a call that still rings.
void GroupCallSystem::onAction(CallAction a) {
  if (_disposed || !_controller) return;
  const auto phase = _controller->phase();
  switch (a) {
    case CallAction::answer:
      if (phase == GroupCallPhase::ringing)
        _controller->join(_controller->video() && (!_p.cameraAllowed || _p.cameraAllowed()));
      break;
    case CallAction::decline:
      if (phase == GroupCallPhase::ringing) _controller->decline();
      break;
    case CallAction::hangUp:
      if (phase == GroupCallPhase::active) _controller->leave();
      break;
  }
}

namespace {
// A call that only rings is busy too, which is why `startGroupCall` treats a ring of the same chat
// before asking this. The controller must not be null.
bool busy(const GroupCallEntry& e) {
  return (e.oneToOneExists && e.oneToOneExists()) || e.controller->phase() != GroupCallPhase::idle;
}
void say(const GroupCallEntry& e, const QString& key) {
  if (e.say) e.say(key);
}
std::shared_ptr<const L10n> texts(const GroupCallEntry& e) { return groupCallTexts(e.l10n); }
}  // namespace

void startGroupCall(const GroupCallEntry& e, const QString& chatId, bool video) {
  if (!e.controller) return;
  // The chat's own call ringing here: starting one there (the meeting card's join, the
  // header's button) answers it rather than being refused as busy.
  if (e.controller->phase() == GroupCallPhase::ringing && e.controller->chatId() == chatId &&
      !(e.oneToOneExists && e.oneToOneExists())) {
    // A ring carries no heard count to compare, so fullness is read from the roster, if there is
    // one yet.
    if (e.controller->roster() && e.controller->roster()->full())
      return say(e, QStringLiteral("groupCallFull"));
    return e.controller->join(video && (!e.cameraAllowed || e.cameraAllowed()), std::nullopt);
  }
  if (busy(e)) return say(e, QStringLiteral("callBusyNow"));
  // A live call known in this chat is joined, so that the chat does not end up with two. Only when
  // none is known is a new one started, with its notice worded in the catalogue of the person
  // starting it.
  if (auto heard = e.controller->heardIn(chatId)) return joinGroupCall(e, *heard, video);
  const QString notice = texts(e)->groupCallNoticeFallback(e.myName ? e.myName(chatId) : QStringLiteral("Orlind"));
  e.controller->start(chatId, notice, video && (!e.cameraAllowed || e.cameraAllowed()));
}

void joinGroupCall(const GroupCallEntry& e, const GroupCallHeard& heard, bool video) {
  if (!e.controller) return;
  if (busy(e)) return say(e, QStringLiteral("callBusyNow"));
  // The count is the one last heard: a call at `kFull` or above is refused here, before the
  // controller is asked to join.
  if (heard.count >= GroupCallRoster::kFull) return say(e, QStringLiteral("groupCallFull"));
  e.controller->join(video && (!e.cameraAllowed || e.cameraAllowed()), heard);
}

// The search ends at the first entry marked as oneself. With a blank name there and no phone, the
// account's number is used; a name of only spaces counts as blank.
QString groupCallMyName(const std::optional<GroupInfo>& info, const QString& accountPhone) {
  if (info)
    for (const auto& m : info->members) {
      if (!m.isMe) continue;
      if (const QString name = m.name.value_or(QString()).trimmed(); !name.isEmpty()) return name;
      const QString phone = m.phone && !m.phone->isEmpty() ? *m.phone : accountPhone;
      if (!phone.isEmpty()) return formatPhone(phone);
      return QStringLiteral("Orlind");
    }
  return accountPhone.isEmpty() ? QStringLiteral("Orlind") : formatPhone(accountPhone);
}

}  // namespace orlind::app::calls
