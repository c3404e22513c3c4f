#pragma once

// The two sides of a meeting with the AI secretary.
//
// `ParticipantSecretary` runs on a participant's device from the person's answer to the end
// of the meeting: it sends the answer privately to the organizer and, only while its own
// consent record holds the person as agreed, the person's own speech in numbered
// "transcript.part" files, the last one marked final. A withdrawn consent closes the speech
// source and drops what was not sent yet before anything else happens, so no speech after
// the withdrawal ever leaves the device.
//
// `OrganizerSecretary` runs on the organizer's device: it asks everybody else for consent,
// applies answers and takes parts only from their own senders (and parts only from people
// who agreed), waits at the end for the last parts (60 s at most), builds the transcript,
// sends it to be summarised, keeps the summary that comes back and publishes both.
//
// Everything runs on the UI event loop. Completions are callbacks; a secretary destroyed
// while a send is out drops its completion.

#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "data/meetings/meeting_messages.h"
#include "data/meetings/meeting_summary.h"
#include "data/meetings/secretary_consent.h"
#include "data/meetings/speech_segments.h"
#include "data/meetings/transcript.h"
#include "data/messaging/messaging_event.h"

class QTimer;

namespace orlind::app {

// `MeetingWire::send`: the chat, the message, its file name, the completion.
using MeetingSend =
    std::function<void(const QString&, const MeetingMessage&, const QString&, DoneReply)>;
using MeetingClock = std::function<qint64()>;
// Starts a one-shot timer; the returned handle stops it when cancelled or dropped.
using MeetingTimer =
    std::function<SpeechSubscription(std::chrono::milliseconds, std::function<void()>)>;
// A QTimer on the event loop.
MeetingTimer eventLoopTimer();

// Runs asynchronous tasks one after another. A task that fails makes every later one fail
// with the same error without running.
class SendQueue {
 public:
  using Task = std::function<void(DoneReply)>;
  SendQueue();
  ~SendQueue();
  void push(Task task, DoneReply done);
  bool idle() const { return !_running && _tasks.empty(); }

 private:
  void pump();
  std::deque<std::pair<Task, DoneReply>> _tasks;
  bool _running = false;
  std::optional<MessagingError> _failed;
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

class ParticipantSecretary {
 public:
  // Gathered speech is sent as a part at least this often while the person speaks...
  static constexpr std::chrono::milliseconds kFlushInterval{15'000};
  // ...and at once when this many segments are waiting.
  static constexpr int kFlushSegments = 20;

  ParticipantSecretary(ConsentAsk ask, QString me, QString myName, MeetingClock clock,
                       MeetingSend send, MeetingTimer timer = eventLoopTimer());
  ~ParticipantSecretary();
  ParticipantSecretary(const ParticipantSecretary&) = delete;
  ParticipantSecretary& operator=(const ParticipantSecretary&) = delete;

  // Sends the answer when the own consent record accepts it; a withdrawal of an earlier
  // agreement is followed by an empty final part. `done` runs when all of it was sent.
  // An answer to an ask that does not list this person yet (they joined the call after it
  // was made) is held, `done` with it, until a later ask of the same organizer lists them,
  // and is dropped, `done` without a send, at the end.
  void answer(ConsentAnswer answer, DoneReply done = {});
  // A later ask of the same organizer for this meeting: its longer list joins the own
  // record, and a held answer goes out once it lists this person. Any other ask is ignored.
  void takeAsk(const ConsentAsk& newer);
  // Takes the source of the person's own speech. Refused (and the source closed) unless
  // the person is agreed; a source given earlier is closed.
  bool attachSource(std::shared_ptr<SpeechSegmentSource> source);
  // One recognised segment of the person's own speech; dropped unless agreed.
  void addSegment(const SpokenSegment& segment);
  // Sends what is pending as the next part (final: also when nothing is). A part that is
  // not final is sent only while the person is agreed.
  void _flush(bool isFinal = false, DoneReply done = {});
  // At the end of the meeting: stops the source, sends the last part while still agreed,
  // ends the record; `done` runs when everything queued was sent.
  void end(DoneReply done = {});

  // Milliseconds since the organizer asked (its secretary started then): the clock of this
  // person's speech sources, so that the times of all speakers line up at the organizer.
  qint64 meetingMs() const;

  const SecretaryConsent& consent() const { return _consent; }
  const ConsentAsk& ask() const { return _ask; }
  qint64 partCounter() const { return _partCounter; }
  const std::vector<TranscriptSegment>& pending() const { return _pending; }
  bool hasSource() const { return static_cast<bool>(_source); }
  // The person agreed by their own answer and the record still allows it.
  bool transcribing() const;

 private:
  void _queue(SendQueue::Task task, DoneReply done);
  void dropSource();
  void armFlush();

  ConsentAsk _ask;
  QString _me;
  QString _myName;
  MeetingClock _clock;
  MeetingSend _send;
  MeetingTimer _timer;
  SecretaryConsent _consent;
  std::vector<TranscriptSegment> _pending;
  qint64 _partCounter = 0;
  qint64 _nextSeq = 0;
  bool _agreedBefore = false;
  bool _agreedNow = false;  // the person's own last accepted answer was agree
  struct Held {
    ConsentAnswer answer;
    DoneReply done;
  };
  std::optional<Held> _held;
  std::shared_ptr<SpeechSegmentSource> _source;
  SpeechSubscription _sourceSubscription;
  SpeechSubscription _flushTimer;
  SendQueue _sends;
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

class OrganizerSecretary {
 public:
  static constexpr std::chrono::milliseconds kFinalWait{60'000};
  // Answers held for senders who are not in the call (yet); more are dropped.
  static constexpr int kMaxHeldReplies = 64;

  using Names = std::vector<std::pair<QString, QString>>;  // user, display name; in order
  // Sends the transcript into the organizer's bot chat. Empty without a bot: the transcript
  // then stays on this device until the organizer publishes it alone.
  using Summarise =
      std::function<void(const MeetingTranscript&, const QString& fileName, DoneReply)>;
  // Posts the summary text and the transcript file into the group chat.
  using Publish =
      std::function<void(const QString& chat, const QString& summaryText,
                         const QString& transcriptText, const QString& fileName, DoneReply)>;

  OrganizerSecretary(QString meeting, QString chat, QString organizer, QString language,
                     const Names& names, MeetingClock clock, MeetingSend send, Summarise summarise,
                     Publish publish, MeetingTimer timer = eventLoopTimer());
  ~OrganizerSecretary();
  OrganizerSecretary(const OrganizerSecretary&) = delete;
  OrganizerSecretary& operator=(const OrganizerSecretary&) = delete;

  // Sends the consent ask into the group chat, listing everybody known but the organizer.
  void start(DoneReply done = {});
  // Somebody joined the call: known by name, asked (pending) at the next `start`. An answer
  // they sent before the organizer knew them is applied now.
  void addPerson(const QString& user, const QString& name);
  // Whether `user` sent an answer that waits for them to be in the call.
  bool holdsAnswerOf(const QString& user) const { return _heldReplies.contains(user); }
  // A meeting message that arrived from `sender`; whether it was taken.
  bool receive(const MeetingMessage& message, const QString& sender);
  // Kept only once a transcript was built, and only for this meeting.
  bool receiveSummary(const MeetingSummary& summary);
  // The organizer's own speech: its segments enter the transcript under the organizer.
  void addSpeechSource(std::shared_ptr<SpeechSegmentSource> source);
  // Adds a part built on this device (an AI expert's answer) to the transcript directly.
  bool addLocalPart(const TranscriptPart& part);
  // Ends the meeting: waits for the last parts, builds the transcript and hands it to
  // `summarise`; none when nobody else agreed or nothing was said.
  void end(Reply<std::optional<MeetingTranscript>> done);
  // Whether a summary is to come from the bot (else the transcript is published alone).
  bool summarised() const { return static_cast<bool>(_summarise); }
  // Fails with "no summary yet" without a kept transcript, and without a kept summary where
  // one is to come. Without one the transcript file goes alone (an empty summary text).
  void publish(const QString& fileBaseName, const SummaryLabels& summaryLabels,
               const TranscriptLabels& transcriptLabels, DoneReply done = {});

  QStringList _expected() const;
  void _checkFinal();

  // Milliseconds since this secretary started: the clock of the organizer's own sources.
  qint64 meetingMs() const;

  const SecretaryConsent& consent() const { return _consent; }
  const TranscriptAssembler& assembler() const { return _assembler; }
  const std::optional<MeetingTranscript>& transcript() const { return _transcript; }
  const std::optional<MeetingSummary>& summary() const { return _summary; }
  qint64 startedAt() const { return _startedAt; }
  // Whether `end` is waiting for last parts.
  bool waiting() const { return static_cast<bool>(_finalDone); }

 private:
  void finishEnd(const QStringList& expected, Reply<std::optional<MeetingTranscript>> done);

  QString _meeting, _chat, _organizer, _title, _language;
  MeetingClock _clock;
  MeetingSend _send;
  Summarise _summarise;
  Publish _publish;
  MeetingTimer _timer;
  qint64 _startedAt = 0;
  Names _names;
  QHash<QString, QString> _nameOf;
  SecretaryConsent _consent;
  TranscriptAssembler _assembler;
  std::function<void()> _finalDone;  // while `end` waits
  SpeechSubscription _finalTimer;
  bool _ending = false;
  std::vector<std::shared_ptr<SpeechSegmentSource>> _sources;
  std::vector<SpeechSubscription> _sourceSubscriptions;
  qint64 _ownSeq = 0;
  std::optional<MeetingTranscript> _transcript;
  std::optional<MeetingSummary> _summary;
  // The last answer of each sender the consent did not list yet, by user.
  QHash<QString, ConsentReply> _heldReplies;
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace orlind::app
