/*
 * Keeps both ends of a transcribed meeting in step, from the consent answer to the published file.
 * On a participant's side, segments gather in `_pending`, a flush makes a numbered part of them,
 * and one `SendQueue` carries answers and parts in the order they were made. On the organizer's
 * side, accepted parts and its own speech meet in one assembler; `end` then stores a completion
 * that fires when nobody's final part is missing or the timer runs out, whichever comes first.
 * Callbacks given to timers, sources and senders that touch their object carry a weak pointer to
 * its `_alive` token and return once it has expired.
 */
#include "data/meetings/secretary_session.h"

#include <QTimer>
#include <algorithm>

namespace orlind::app {

namespace {

// Runs `done` on a later turn of the event loop, so that no caller is answered inside its
// own call.
void later(DoneReply done, Done result) {
  // An empty reply is skipped here, so callers pass `done` on without testing it.
  if (!done) return;
  QTimer::singleShot(0, [done = std::move(done), result = std::move(result)] { done(result); });
}

// Characters that Windows refuses in file names become a dash, in the base as well as the title:
// "Notes" with "Q1/Q2: plan" gives "Notes Q1-Q2- plan.txt". An empty title adds no trailing space.
QString publishedFileName(const QString& base, const QString& title) {
  QString name = title.isEmpty() ? base : base + QLatin1Char(' ') + title;
  for (QChar& c : name) {
    switch (c.unicode()) {
      case u'\\':
      case u'/':
      case u':':
      case u'*':
      case u'?':
      case u'"':
      case u'<':
      case u'>':
      case u'|':
        c = QLatin1Char('-');
        break;
      default:
        break;
    }
  }
  return name + QStringLiteral(".txt");
}

}  // namespace

// Cancelling does not stop the Qt timer: the handle only clears the shared flag, and the timeout
// then finds it false and does nothing. The flag outlives whichever of the two goes first.
MeetingTimer eventLoopTimer() {
  return [](std::chrono::milliseconds after, std::function<void()> fire) {
    auto live = std::make_shared<bool>(true);
    QTimer::singleShot(after, [live, fire = std::move(fire)] {
      if (!*live) return;
      *live = false;
      fire();
    });
    return SpeechSubscription([live] { *live = false; });
  };
}

// --- SendQueue ---

SendQueue::SendQueue() = default;
// Tasks still waiting are destroyed without running and without a reply; a task already out finds
// the token expired when it completes.
SendQueue::~SendQueue() = default;

// On an idle queue the task starts before `push` returns.
void SendQueue::push(Task task, DoneReply done) {
  _tasks.emplace_back(std::move(task), std::move(done));
  pump();
}

void SendQueue::pump() {
  // A task may complete inside its own call, and its reply may destroy the queue. This local token
  // lets the loop condition notice that before it reads a member.
  const std::weak_ptr<int> self = _alive;
  while (!self.expired() && !_running && !_tasks.empty()) {
    // Taken off the queue before it runs, because a task that completes at once re-enters `pump`
    // and must find the next one in front.
    auto [task, done] = std::move(_tasks.front());
    _tasks.pop_front();
    // Nothing resets `_failed`, so one failed send ends the sending for as long as this queue
    // lives. Replies still arrive in order, each on a later turn.
    if (_failed) {
      later(std::move(done), std::unexpected(*_failed));
      continue;
    }
    _running = true;
    task([this, alive = std::weak_ptr<int>(_alive), done = std::move(done)](Done result) mutable {
      if (alive.expired()) return;
      // Cleared before the reply is called, so that a reply which pushes another task can get the
      // queue moving again.
      _running = false;
      if (!result) _failed = result.error();
      if (done) done(result);
      if (!alive.expired()) pump();
    });
  }
}

// --- ParticipantSecretary ---

ParticipantSecretary::ParticipantSecretary(ConsentAsk ask, QString me, QString myName,
                                           MeetingClock clock, MeetingSend send, MeetingTimer timer)
    : _ask(std::move(ask)),
      _me(std::move(me)),
      _myName(std::move(myName)),
      _clock(std::move(clock)),
      _send(std::move(send)),
      _timer(std::move(timer)),
      _consent(SecretaryConsent::fromAsk(_ask)) {}

ParticipantSecretary::~ParticipantSecretary() {
  dropSource();
}

void ParticipantSecretary::_queue(SendQueue::Task task, DoneReply done) {
  _sends.push(std::move(task), std::move(done));
}

// The listener comes off before `close`, and `_source` is emptied before it too, so a call back in
// from the closing source finds none. Pending segments stay: `answer` clears them on a withdrawal,
// `end` sends them.
void ParticipantSecretary::dropSource() {
  _flushTimer.cancel();
  _sourceSubscription.cancel();
  if (auto source = std::exchange(_source, nullptr)) source->close();
}

bool ParticipantSecretary::transcribing() const {
  // The record alone is not enough: an ask that names this person as its organizer holds
  // them as agreed before they ever answered.
  return _agreedNow && _consent.mayTranscribe(_me);
}

// Not below zero: if the ask is stamped 5000 and the local clock reads 4200, the result is 0 and
// not -800.
qint64 ParticipantSecretary::meetingMs() const {
  return std::max<qint64>(0, (_clock ? _clock() : 0) - _ask.atMs);
}

void ParticipantSecretary::answer(ConsentAnswer answer, DoneReply done) {
  // Shared, because the queue may run the task after this call has returned and `_send` takes the
  // message by reference.
  auto reply = std::make_shared<ConsentReply>();
  reply->meeting = _ask.meeting;
  reply->user = _me;
  reply->answer = answer;
  reply->atMs = _clock ? _clock() : 0;
  // Read before `apply` moves the record. For an Agree followed by a Stop it is true and leads to
  // a withdrawal; for a first answer of Decline it is false and only the reply is sent.
  const bool wasAgreed = transcribing();
  if (!_consent.apply(*reply)) {
    // Not on the list yet: the organizer asks again once it sees this person in the call.
    if (!_consent.ended() && !_consent.knows(_me)) {
      // A second held answer replaces the first, whose caller is told of no error although nothing
      // was sent for it.
      if (_held) later(std::move(_held->done), {});
      _held = Held{answer, std::move(done)};
      return;
    }
    // The record has ended or refuses this answer: nothing is sent, and the caller still gets its
    // reply.
    later(std::move(done), {});
    return;
  }
  if (answer == ConsentAnswer::Agree) _agreedBefore = true;
  _agreedNow = answer == ConsentAnswer::Agree;
  // A withdrawal takes effect before anything is sent: no more audio is taken and what
  // was gathered but not sent is dropped.
  const bool withdrawing = answer != ConsentAnswer::Agree && wasAgreed && _agreedBefore;
  if (withdrawing) {
    dropSource();
    _pending.clear();
  }
  const QString chat = _ask.organizer;
  // `this` is captured without a token because the task lives in `_sends`, a member that goes with
  // the secretary.
  auto sendReply = [this, reply, chat](DoneReply finished) {
    _send(chat, *reply, reply->fileName(), std::move(finished));
  };
  if (!withdrawing) {
    _queue(sendReply, std::move(done));
    return;
  }
  // The caller's `done` travels with the empty final part behind this reply. Should the reply
  // fail, the queue fails that part with the same error, so `done` still hears of it.
  _queue(sendReply, {});
  _flush(true, std::move(done));
}

void ParticipantSecretary::takeAsk(const ConsentAsk& newer) {
  if (_consent.ended() || newer.meeting != _ask.meeting || newer.organizer != _ask.organizer ||
      newer.chat != _ask.chat)
    return;
  // The list only grows: a name absent from the newer ask is not removed.
  for (const QString& p : newer.participants) {
    if (_ask.participants.contains(p)) continue;
    _ask.participants << p;
    _consent.join(p);
  }
  // Speech is timed from the first ask: every ask of a meeting should carry the same start.
  if (newer.atMs > 0 && (_ask.atMs <= 0 || newer.atMs < _ask.atMs)) _ask.atMs = newer.atMs;
  if (_held && _consent.knows(_me)) {
    // Moved out and reset first, so that `answer` runs with nothing held. The reply is stamped
    // with the time of this release, not the time the person chose.
    Held held = std::move(*_held);
    _held.reset();
    answer(held.answer, std::move(held.done));
  }
}

bool ParticipantSecretary::attachSource(std::shared_ptr<SpeechSegmentSource> source) {
  if (!source) return false;
  // A refused source is not remembered; the caller has to attach one again after the person
  // agrees.
  if (!transcribing()) {
    source->close();
    return false;
  }
  dropSource();
  _source = std::move(source);
  _sourceSubscription =
      _source->listen([this, alive = std::weak_ptr<int>(_alive)](const SpokenSegment& s) {
        if (!alive.expired()) addSegment(s);
      });
  return true;
}

void ParticipantSecretary::addSegment(const SpokenSegment& s) {
  if (!transcribing()) return;
  const QString text = s.text.trimmed();
  if (text.isEmpty()) return;
  // Numbers run on across parts, and blank text uses none up. An end before the start is raised to
  // it: 4000 to 3500 is stored as 4000 to 4000.
  _pending.push_back({.seq = ++_nextSeq,
                      .startMs = s.startMs,
                      .endMs = std::max(s.startMs, s.endMs),
                      .text = text,
                      .lang = s.lang});
  if (qsizetype(_pending.size()) >= kFlushSegments)
    _flush(false);
  else
    armFlush();
}

void ParticipantSecretary::armFlush() {
  // A running timer is left alone, so the interval counts from the first segment after a flush:
  // segments at 0, 5 and 14 s go out together at 15 s. Without a timer only the segment count or a
  // final flush sends.
  if (_flushTimer.active() || !_timer) return;
  // The callback empties the handle before flushing, otherwise the check above could take the
  // spent timer for a running one.
  _flushTimer = _timer(kFlushInterval, [this, alive = std::weak_ptr<int>(_alive)] {
    if (alive.expired()) return;
    _flushTimer = {};
    _flush(false);
  });
}

void ParticipantSecretary::_flush(bool isFinal, DoneReply done) {
  std::vector<TranscriptSegment> taken = std::exchange(_pending, {});
  _flushTimer.cancel();
  // Speech leaves the device only while the person is agreed; a final part of a
  // withdrawal carries nothing.
  if (!isFinal && !transcribing()) taken.clear();
  // Nothing to send, but `done` must still wait for what is queued ahead. An empty task carries it
  // through and uses no part number.
  if (taken.empty() && !isFinal) {
    _queue([](DoneReply finished) { finished({}); }, std::move(done));
    return;
  }
  auto part = std::make_shared<TranscriptPart>();
  part->meeting = _ask.meeting;
  part->speaker = {.user = _me, .name = _myName, .device = 0};
  part->source = SegmentSource::Device;
  part->part = ++_partCounter;
  // The organizer rechecks its wait when it takes a part with this flag, which is why a final part
  // goes out even with no segments.
  part->isFinal = isFinal;
  part->segments = std::move(taken);
  const QString chat = _ask.organizer;
  _queue(
      [this, part, chat](DoneReply finished) {
        _send(chat, *part, part->fileName(part->part), std::move(finished));
      },
      std::move(done));
}

void ParticipantSecretary::end(DoneReply done) {
  // An answer that never found its ask is not sent.
  if (_held) later(std::move(_held->done), {});
  _held.reset();
  dropSource();
  // Must precede `_consent.end()`, after which `transcribing` is false and no final part would be
  // made.
  if (transcribing()) _flush(true);
  _consent.end();
  _queue([](DoneReply finished) { finished({}); }, std::move(done));
}

// --- OrganizerSecretary ---

OrganizerSecretary::OrganizerSecretary(QString meeting, QString chat, QString organizer,
                                       QString language, const Names& names, MeetingClock clock,
                                       MeetingSend send, Summarise summarise, Publish publish,
                                       MeetingTimer timer)
    : _meeting(std::move(meeting)),
      _chat(std::move(chat)),
      _organizer(std::move(organizer)),
      _language(std::move(language)),
      _clock(std::move(clock)),
      _send(std::move(send)),
      _summarise(std::move(summarise)),
      _publish(std::move(publish)),
      _timer(std::move(timer)),
      _startedAt(_clock ? _clock() : 0),
      _consent(_meeting, _organizer, {}),
      _assembler(_meeting, _organizer, _chat, _startedAt) {
  for (const auto& [user, name] : names) addPerson(user, name);
}

OrganizerSecretary::~OrganizerSecretary() {
  _sourceSubscriptions.clear();
  for (auto& s : _sources) s->close();
}

void OrganizerSecretary::addPerson(const QString& user, const QString& name) {
  if (user.isEmpty()) return;
  // A repeated call only renames; the person keeps their place in the order and their consent
  // status.
  auto it =
      std::find_if(_names.begin(), _names.end(), [&](const auto& n) { return n.first == user; });
  if (it == _names.end())
    _names.emplace_back(user, name);
  else
    it->second = name;
  _nameOf.insert(user, name);
  _assembler.setName(user, name);
  if (user == _organizer) return;
  _consent.join(user);
  if (auto held = _heldReplies.constFind(user); held != _heldReplies.cend()) {
    const ConsentReply reply = *held;
    _heldReplies.erase(held);
    if (_consent.apply(reply)) _checkFinal();
  }
}

void OrganizerSecretary::start(DoneReply done) {
  auto ask = std::make_shared<ConsentAsk>();
  ask->meeting = _meeting;
  ask->organizer = _organizer;
  ask->chat = _chat;
  ask->title = _title;
  // Lists everybody known on each call, whether they answered or not, so a repeated ask is the
  // longer list that `takeAsk` merges.
  for (const auto& [user, name] : _names)
    if (user != _organizer) ask->participants << user;
  ask->features = QStringList{QStringLiteral("secretary")};
  // The participants are told whether a summary will be made of what they say.
  if (_summarise) ask->features << ConsentAsk::kSummaryFeature;
  ask->language = _language;
  ask->retentionDays = 30;
  // Every ask of the meeting carries the secretary's start: the participants time their
  // speech from it, so that a late joiner's lines fall where they were said.
  ask->atMs = _startedAt;
  // The completion holds `ask` to keep the message alive until the send finishes.
  _send(_chat, *ask, ask->fileName(), [ask, done = std::move(done)](Done r) {
    if (done) done(r);
  });
}

bool OrganizerSecretary::receive(const MeetingMessage& message, const QString& sender) {
  if (message.meeting != _meeting || sender.isEmpty()) return false;
  if (const auto* reply = message.as<ConsentReply>()) {
    // An answer counts only for the person who sent it.
    if (reply->user != sender) return false;
    // An answer of somebody this secretary does not know yet (they joined the call after the
    // ask, and the roster has not shown them here yet) waits for them to be in the call.
    if (!_consent.ended() && !_consent.knows(sender) && reply->meeting == _meeting) {
      // The last answer of a sender wins, even when the table is full; only new senders are turned
      // away then. The result is false although the answer is kept, and `holdsAnswerOf` tells the
      // difference.
      if (_heldReplies.contains(sender) || _heldReplies.size() < kMaxHeldReplies)
        _heldReplies.insert(sender, *reply);
      return false;
    }
    const bool applied = _consent.apply(*reply);
    // A withdrawal while `end` waits means one person fewer to wait for.
    if (applied) _checkFinal();
    return applied;
  }
  if (const auto* part = message.as<TranscriptPart>()) {
    if (part->speaker.user != sender || part->source != SegmentSource::Device) return false;
    const ParticipantStatus status = _consent.statusOf(sender);
    // Stopped passes too: a withdrawal queues its reply ahead of the empty final part, so that
    // part can arrive when the sender is already stopped.
    if (status != ParticipantStatus::Agreed && status != ParticipantStatus::Stopped) return false;
    // The assembler's own result is not passed on: true means that sender, source and status were
    // accepted.
    _assembler.add(*part);
    if (part->isFinal || status == ParticipantStatus::Stopped) _checkFinal();
    return true;
  }
  return false;
}

bool OrganizerSecretary::receiveSummary(const MeetingSummary& summary) {
  if (!_summarise || !_transcript || summary.meeting != _meeting) return false;
  _summary = summary;
  return true;
}

void OrganizerSecretary::addSpeechSource(std::shared_ptr<SpeechSegmentSource> source) {
  if (!source) return;
  if (_ending) {
    source->close();
    return;
  }
  _sourceSubscriptions.push_back(
      source->listen([this, alive = std::weak_ptr<int>(_alive)](const SpokenSegment& s) {
        if (alive.expired() || _ending) return;
        const QString text = s.text.trimmed();
        if (text.isEmpty()) return;
        // One part per segment, since it goes straight into the local assembler and there is
        // nothing to gather for a send. `_ownSeq` is shared by all sources added here, so their
        // segments never share a number.
        TranscriptPart part;
        part.meeting = _meeting;
        part.speaker = {.user = _organizer, .name = _nameOf.value(_organizer), .device = 0};
        part.source = SegmentSource::Organizer;
        part.segments.push_back({.seq = ++_ownSeq,
                                 .startMs = s.startMs,
                                 .endMs = std::max(s.startMs, s.endMs),
                                 .text = text,
                                 .lang = s.lang});
        _assembler.add(part);
      }));
  _sources.push_back(std::move(source));
}

// Skips the sender, source and consent checks of `receive`, so the caller answers for whose words
// these are.
bool OrganizerSecretary::addLocalPart(const TranscriptPart& part) {
  return _assembler.add(part);
}

qint64 OrganizerSecretary::meetingMs() const {
  return std::max<qint64>(0, (_clock ? _clock() : 0) - _startedAt);
}

QStringList OrganizerSecretary::_expected() const {
  QStringList out;
  for (const auto& [user, status] : _consent.statuses())
    if (user != _organizer && status == ParticipantStatus::Agreed) out << user;
  return out;
}

void OrganizerSecretary::_checkFinal() {
  // Recomputes who is expected on each call. With A and B agreed and only A's final part in, the
  // wait goes on; if B then stops, only A is expected and it finishes.
  if (!_finalDone || !_assembler.missing(_expected()).isEmpty()) return;
  _finalTimer.cancel();
  // Emptied before the call, so that the timer and a late part cannot both finish the meeting.
  auto done = std::exchange(_finalDone, nullptr);
  done();
}

void OrganizerSecretary::end(Reply<std::optional<MeetingTranscript>> done) {
  if (_ending) {
    if (done)
      done(std::unexpected(MessagingError::badState(QStringLiteral("meeting already ended"))));
    return;
  }
  _ending = true;
  _sourceSubscriptions.clear();
  for (auto& s : _sources) s->close();
  _sources.clear();
  // Fixed now and used for building, unlike the list `_checkFinal` waits on: somebody who
  // withdraws during the wait is no longer waited for but still stands in this one.
  const QStringList expected = _expected();
  _finalDone = [this, expected, done = std::move(done)]() mutable {
    finishEnd(expected, std::move(done));
  };
  if (_timer) {
    _finalTimer = _timer(kFinalWait, [this, alive = std::weak_ptr<int>(_alive)] {
      if (alive.expired() || !_finalDone) return;
      auto finish = std::exchange(_finalDone, nullptr);
      finish();
    });
  }
  // Comes after the timer is set, which it cancels when nobody is missing; `done` may then run
  // inside this call.
  _checkFinal();
}

void OrganizerSecretary::finishEnd(const QStringList& expected,
                                   Reply<std::optional<MeetingTranscript>> done) {
  // Read before the record ends, since an ended record is never active. If the only other agreed
  // person withdrew during the wait, there is no transcript.
  const bool active = _consent.active();
  _consent.end();
  if (!active) {
    if (done) done(std::optional<MeetingTranscript>());
    return;
  }
  QSet<QString> withoutTranscript;
  for (const QString& user : expected)
    if (!_assembler.hasSpeaker(user)) withoutTranscript.insert(user);
  MeetingTranscript t = _assembler.build(_clock ? _clock() : 0, expected,
                                         _consent.participants(_nameOf, withoutTranscript));
  if (t.segments.empty()) {
    if (done) done(std::optional<MeetingTranscript>());
    return;
  }
  // Stored before the hand-over, because `receiveSummary` refuses a summary while no transcript is
  // kept.
  _transcript = t;
  if (!_summarise) {
    if (done) done(std::optional<MeetingTranscript>(std::move(t)));
    return;
  }
  // Passes the stored copy, since `t` is moved into the completion in the same call and arguments
  // are evaluated in no fixed order. A failed hand-over answers with the error, while
  // `_transcript` stays.
  _summarise(*_transcript, _transcript->fileName(),
             [alive = std::weak_ptr<int>(_alive), t = std::move(t),
              done = std::move(done)](Done r) mutable {
               if (alive.expired() || !done) return;
               if (!r)
                 done(std::unexpected(r.error()));
               else
                 done(std::optional<MeetingTranscript>(std::move(t)));
             });
}

void OrganizerSecretary::publish(const QString& fileBaseName, const SummaryLabels& summaryLabels,
                                 const TranscriptLabels& transcriptLabels, DoneReply done) {
  if (!_transcript || (!_summary && _summarise)) {
    later(std::move(done),
          std::unexpected(MessagingError::badState(QStringLiteral("no summary yet"))));
    return;
  }
  _publish(_chat, _summary ? renderSummary(*_summary, summaryLabels) : QString(),
           transcriptPlainText(*_transcript, transcriptLabels),
           publishedFileName(fileBaseName, _transcript->title), std::move(done));
}

}  // namespace orlind::app
