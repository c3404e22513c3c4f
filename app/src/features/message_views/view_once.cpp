/*
 * Chooses the texts and glyph for a view-once message and runs one timed viewing of it. A viewing
 * goes from start through the media port's answer, which sets the deadline and starts a ticker, to
 * close, which stops the timers, wipes and emits finished. The window's end, the delay after
 * playback, hiding the application and the viewer itself all end in close. A generation number
 * tells an answer for an earlier viewing from one for the current viewing.
 */
#include "features/message_views/view_once.h"

#include <QGuiApplication>
#include <QUrl>

#include "data/messaging/session_ports.h"

namespace orlind::app {

ViewOnceFace viewOnceFace(const ChatMessage& m) {
  ViewOnceFace f;
  const ViewOnceState state = m.viewOnce ? m.viewOnce->state : ViewOnceState::Unopened;
  const AttachmentKind kind = m.attachment ? m.attachment->kind : AttachmentKind::Image;
  // Spent and tappable cannot both hold, since tappable needs the unopened state. An outgoing
  // message is never tappable.
  f.spent = state == ViewOnceState::Opened || state == ViewOnceState::Expired;
  f.tappable = !m.outgoing && state == ViewOnceState::Unopened;
  // The count is shown just to the sender in a group: an outgoing group message opened by 3 people
  // gives viewOnceOpenedBy with openedBy 3, while the same state in a direct chat gives
  // viewOnceOpened.
  if (state == ViewOnceState::Opened && m.outgoing && isGroupChatId(m.chatId)) {
    f.titleKey = "viewOnceOpenedBy";
    f.openedBy = m.viewOnce ? m.viewOnce->openedBy : 0;
  } else if (state == ViewOnceState::Opened) {
    f.titleKey = "viewOnceOpened";
  } else if (state == ViewOnceState::Expired) {
    f.titleKey = "viewOnceNotOpened";
  } else {
    f.kindTitle = true;
    f.titleKey = kind == AttachmentKind::Video   ? "kindVideo"
                 : kind == AttachmentKind::Voice ? "kindVoice"
                                                 : "kindPhoto";
  }
  if (!m.outgoing && state == ViewOnceState::Unopened) {
    f.hintKey =
        kind == AttachmentKind::Voice ? "viewOnceTapToListenDesktop" : "viewOnceTapToViewDesktop";
  } else if (!m.outgoing && state == ViewOnceState::Open) {
    f.hintKey = "viewOnceViewing";
  }
  // Spent wins over the kind, so an opened video shows "spent", not "video".
  f.glyph = f.spent                          ? "spent"
            : kind == AttachmentKind::Video ? "video"
            : kind == AttachmentKind::Voice ? "voice"
                                            : "photo";
  return f;
}

ViewOnceSession::ViewOnceSession(MediaPort& media, ServiceLinkPort& link, QObject* parent,
                                 std::shared_ptr<SimulationClock> clock)
    : QObject(parent), _media(media), _link(link), _clock(clock ? std::move(clock) : systemSimulationClock()) {
  _watch.look();
  // Four looks a second keep the shown seconds and the close within about 250 ms of the deadline.
  _ticker.setInterval(250);
  connect(&_ticker, &QTimer::timeout, this, &ViewOnceSession::tick);
  // Hiding the application ends a viewing at once.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (s == Qt::ApplicationHidden || s == Qt::ApplicationSuspended) close();
    });
  }
}

ViewOnceSession::~ViewOnceSession() {
  cancelCloseTimer();
  // Leaving while it shows still wipes.
  if (_opened) wipe();
}

void ViewOnceSession::cancelCloseTimer() {
  if (_closeTimer) _clock->cancel(_closeTimer);
  _closeTimer = 0;
}

void ViewOnceSession::playbackEnded() {
  if (!_active || !_opened || _closeTimer) return;
  // The clock is shared and may outlive the session, hence the QPointer. The id is zeroed before
  // close so that cancelCloseTimer does not cancel a timer that has already fired.
  _closeTimer = _clock->schedule(kCloseAfterPlaybackMs, [p = QPointer<ViewOnceSession>(this)] {
    if (!p) return;
    p->_closeTimer = 0;
    p->close();
  });
  _watch.signalChanges();
}

void ViewOnceSession::videoFailed() {
  if (!_active || !_opened || _failed) return;
  // _opened stays set, so the ticker still closes at the deadline, while phase reports "failed"
  // because it tests _failed first.
  _failed = true;
  _watch.signalChanges();
}

void ViewOnceSession::start(const ChatMessage& m) {
  if (_active) return;
  _active = true;
  _failed = false;
  _wiped = false;
  _shown = -1;
  _opened.reset();
  _deadline.reset();
  _id = m.id;
  _kind = m.attachment ? m.attachment->kind : AttachmentKind::Image;
  _durationMs = m.attachment ? std::max(0, m.attachment->durationMs.value_or(0)) : 0;
  cancelCloseTimer();
  const int generation = ++_generation;
  _watch.signalChanges();
  _media.openViewOnce(_id, guarded<ViewOnceOpened>(this, [this, generation, id = _id](
                                                            MessagingResult<ViewOnceOpened> r) {
                       // The captured id is used because _id may by now belong to a newer viewing.
                       if (generation != _generation || !_active) {
                         // Closed while it opened: the opening is closed too.
                         _media.closeViewOnce(id);
                         return;
                       }
                       if (!r) {
                         // The session stays active without a ticker, so "failed" stands until
                         // close is called.
                         _failed = true;
                         _watch.signalChanges();
                         return;
                       }
                       _opened = *r;
                       // The window starts when the answer arrives, on the service's clock. A
                       // negative length counts as 0 and closes at the first tick.
                       _deadline = _link.serverNow().addSecs(std::max(0, r->viewWindowS));
                       _shown = secondsLeft();
                       _ticker.start();
                       _watch.signalChanges();
                     }));
}

QString ViewOnceSession::phase() const {
  if (!_active) return {};
  if (_failed) return "failed";
  return _opened ? "showing" : "opening";
}

QString ViewOnceSession::kind() const {
  switch (_kind) {
    case AttachmentKind::Video: return "video";
    case AttachmentKind::Voice: return "voice";
    default: return "image";
  }
}

QString ViewOnceSession::source() const {
  if (!_opened || !_opened->localPath || _opened->localPath->isEmpty()) return {};
  return QUrl::fromLocalFile(*_opened->localPath).toString();
}

qint64 ViewOnceSession::leftMs() const {
  if (!_opened) return 0;
  const QDateTime end = _deadline.value_or(_opened->closesAt);
  return std::max<qint64>(0, _link.serverNow().msecsTo(end));
}

// Rounds up: 4000 ms gives 4, 4001 ms gives 5 and 1 ms still gives 1, so 0 appears only when the
// time is up.
int ViewOnceSession::secondsLeft() const { return int((leftMs() + 999) / 1000); }

void ViewOnceSession::tick() {
  if (!_active || !_opened) return;
  if (leftMs() == 0) return close();
  const int s = secondsLeft();
  if (s != _shown) {
    _shown = s;
    _watch.signalChanges();
  }
}

void ViewOnceSession::close() {
  if (!_active) return;
  // Cleared first, so a close that comes in again from the steps below returns at once.
  _active = false;
  _ticker.stop();
  cancelCloseTimer();
  wipe();
  _opened.reset();
  _watch.signalChanges();
  emit finished();
}

void ViewOnceSession::wipe() {
  if (_wiped) return;
  _wiped = true;
  _media.closeViewOnce(_id);
}

}  // namespace orlind::app
