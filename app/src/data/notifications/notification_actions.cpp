/*
 * Carries out a reply or a mark-as-read as an object that owns itself and is counted process-wide
 * from start() to finish(). A read ends with the port's answer; a reply sends its text, then waits
 * for a delivery status from the session's events, with a timer as the limit. Each ending goes
 * through finish(), whose steps take effect once. The background link check reads the same
 * counter.
 */
#include "data/notifications/notification_actions.h"

#include <QObject>
#include <QPointer>
#include <set>

#include "shell/message_notifier.h"
#include "shell/simulation_clock.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

namespace {

// A plain int without a lock, so actions must start and finish on one thread.
int& running() {
  static int count = 0;
  return count;
}

// One running action; it deletes itself when it has reported.
class ActionRun : public QObject {
 public:
  ActionRun(ChatListPort& chats, MessagesPort& messages, MessagingEvents& events, MessageNotifier& notifier,
            std::shared_ptr<SimulationClock> clock, NotificationAction action, std::function<void(bool)> done,
            std::function<void(const QString&)> log)
      : _chats(&chats),
        _messages(&messages),
        _session(&events),
        _notifier(&notifier),
        _clock(std::move(clock)),
        _action(std::move(action)),
        _done(std::move(done)),
        _log(std::move(log)) {}

  void start() {
    // Counted before any port is called, because a port may answer inside the call and finish()
    // then lowers the count.
    ++running();
    const QString text = _action.text.trimmed();
    if (_action.kind == QLatin1String("reply") && !text.isEmpty()) {
      reply(text);
    } else if (_action.kind == QLatin1String("read")) {
      _chats->markRead(_action.chatId, [self = QPointer<ActionRun>(this)](Done d) {
        if (!self) return;
        if (!d) return self->fail(d.error().message);
        self->finish(true);
      });
    } else {
      // An unknown kind or a reply of blanks has nothing to run. It ends as done, which still
      // cancels the chat's notifications.
      finish(true);
    }
  }

 private:
  void reply(const QString& text) {
    // Delivery may be reported before the send answers, so statuses are collected from the start.
    _events = connect(_session, &MessagingEvents::event, this, [this](const MessagingEvent& e) {
      if (e.kind != MessagingEvent::Kind::MessageStatusChanged) return;
      // Failed does not end the wait; unless another status follows, the time limit does.
      if (e.status == MessageStatus::Sending || e.status == MessageStatus::Failed) return;
      _delivered.insert(e.messageId);
      if (_sentId && *_sentId == e.messageId) finish(true);
    });
    // Set before the send, so the limit covers sending and delivery together, and finish() can
    // cancel it even when the send answers at once.
    _timeout = _clock->schedule(kReplyDeliveryWaitMs, [self = QPointer<ActionRun>(this)] {
      if (self) self->finish(false);
    });
    _messages->sendText(_action.chatId, text, std::nullopt, [self = QPointer<ActionRun>(this)](MessagingResult<ChatMessage> r) {
      // The time limit may have ended the run while the object still awaits deletion; a late
      // answer must then not mark the chat read.
      if (!self || self->_finished) return;
      if (!r) return self->fail(r.error().message);
      self->_sentId = r->id;
      self->_chats->markRead(self->_action.chatId);
      // If the status of "m1" came before this answer, its id is already in _delivered and the run
      // ends here instead of waiting for an event that has passed.
      if (r->status != MessageStatus::Sending || self->_delivered.count(r->id)) self->finish(true);
    });
  }

  void fail(const QString& error) {
    if (_log) _log(QStringLiteral("notifications: %1 failed (%2)").arg(_action.kind, error));
    finish(false);
  }

  void finish(bool ok) {
    // The answer, a status event and the timer can each get here; the first decides the result.
    if (_finished) return;
    _finished = true;
    disconnect(_events);
    if (_timeout) _clock->cancel(*_timeout);
    // Lowered before _done runs, so a callback that reads the count no longer sees this action.
    --running();
    if (_notifier) _notifier->cancel(_action.chatId);
    if (_done) _done(ok);
    // finish() is called from this object's own slots and callbacks, so it must not be destroyed
    // before they return.
    deleteLater();
  }

  // The ports are plain pointers and must outlive the run; the session and the notifier are
  // guarded.
  ChatListPort* _chats;
  MessagesPort* _messages;
  QPointer<MessagingEvents> _session;
  QPointer<MessageNotifier> _notifier;
  std::shared_ptr<SimulationClock> _clock;
  NotificationAction _action;
  std::function<void(bool)> _done;
  std::function<void(const QString&)> _log;
  QMetaObject::Connection _events;
  std::optional<SimulationClock::TimerId> _timeout;
  std::optional<QString> _sentId;
  std::set<QString> _delivered;
  bool _finished = false;
};

}  // namespace

int notificationActionsRunning() { return running(); }

bool backgroundLinkHeld(std::optional<bool> backgroundModeOn, bool appCallActive, bool secretaryCallLive) {
  // An unknown background mode counts as off.
  return running() >= 1 || backgroundModeOn.value_or(false) || appCallActive || secretaryCallLive;
}

void runNotificationAction(ChatListPort& chats, MessagesPort& messages, MessagingEvents& events,
                           MessageNotifier& notifier,
                           std::shared_ptr<SimulationClock> clock, NotificationAction action,
                           std::function<void(bool)> done, std::function<void(const QString&)> log) {
  auto* run = new ActionRun(chats, messages, events, notifier, std::move(clock), std::move(action), std::move(done), std::move(log));
  run->start();
}

}  // namespace orlind::app
