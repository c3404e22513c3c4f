#pragma once

// The one controller of the AI meeting assistants: the secretary that, with each
// participant's consent, gathers the transcript of a group call and has it summarised,
// and the AI experts that listen and answer when given the floor.
//
// It follows the group call through an `AssistantCall`: a call that becomes active starts
// a meeting on this device, a call that ends (or gets another identifier) ends it. On the
// organizer's device it runs the `OrganizerSecretary`; elsewhere it keeps the organizer's
// consent ask, shows it and answers it through a `ParticipantSecretary`. Every meeting
// message the wire receives is handed to the right secretary, to the expert seats or to
// the live-transcript queue. The summary, the live lines and the expert commands go to
// and come from the bot chat: the newest chat with one of the account's own bots.
//
// Own speech is transcribed only with consent: the organizer's own after the first ask,
// a participant's after agreeing; the source is closed when the meeting ends or the
// consent is withdrawn. When recognition cannot start, the no-transcriber note shows.
//
// Everything runs on the UI event loop; nothing locks. An ending is not awaited by the
// call change that caused it: it works only on the values it took first, and the shared
// counter keeps the file names of two meetings apart. `changed` follows every change a
// screen shows. Asynchronous steps hold a weak guard: after `dispose` they do nothing.

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "data/meetings/meeting_messages.h"
#include "data/meetings/speech_segments.h"
#include "data/messaging/messaging_event.h"
#include "features/meetings/expert_roles.h"
#include "shell/simulation_clock.h"
#include "shell/state/provider.h"

namespace orlind::app {

class AssistantCall;
class L10n;
class MeetingWire;
struct ReceivedMeeting;
class OrganizerSecretary;
class ParticipantSecretary;
class SpeechSegmentSource;

// Why an assistant was not started.
enum class AssistantRefusal { notInCall, noBot, tooMany, otherOrganizer };

// The error note the meeting screen shows. Two refusals have texts of their own; any other
// shows as the expert's failure with `reason` (a refusal's name, the bot's reason or an
// error's text), which is also what the views and the log see.
struct MeetingError {
  enum class Kind { failure, tooMany, noBot };
  Kind kind = Kind::failure;
  QString reason;
  bool operator==(const MeetingError&) const = default;
};
// The bot's reason of an expert's error: its codes "too_many" and "no_bot" are the two
// refusals.
MeetingError meetingErrorOfReason(const QString& reason);
QString refusalName(AssistantRefusal r);
enum class SummaryState { none, waiting, ready, sending, sent };

// The assistants asked for the group call of one chat.
struct AssistantPlan {
  QDateTime plannedAt;
  QString chatId;
  bool secretary = false;
  QStringList experts;  // at most three
};

// One expert of the running meeting.
struct ExpertSeat {
  QString role;  // table id, a key the bot chose, or "custom-" and a number
  QMap<QString, QString> names;
  QString emoji;
  QString gender;
  bool joined = false;
  qint64 count = 0;
  qint64 lastSeq = 0;
  bool thinking = false;
  // names[code], else names["en"], else the role key.
  QString nameIn(const QString& language) const;
};

struct ExpertAnswer {
  QString name, emoji, text;
  std::vector<ExpertSource> sources;
};

// Speaks an expert's answer on this device. A new answer replaces the one being spoken;
// `stop` silences it (the card closed, the expert left, the meeting ended).
class ExpertVoice {
 public:
  virtual ~ExpertVoice() = default;
  // `gender` is the expert's: "male", "female" or empty.
  virtual void speak(const ExpertAnswer& answer, const QString& language,
                     const QString& gender) = 0;
  virtual void stop() = 0;
  // An answer is being heard from this device's loudspeaker now.
  virtual bool speaking() const = 0;
};
class NoExpertVoice final : public ExpertVoice {
 public:
  void speak(const ExpertAnswer&, const QString&, const QString&) override {}
  void stop() override {}
  bool speaking() const override { return false; }
};

// The source of this device's own speech for one meeting. `start` gives none when speech
// recognition cannot start here; `meetingMs` counts from the start of the meeting.
class OwnSpeech {
 public:
  virtual ~OwnSpeech() = default;
  virtual std::shared_ptr<SpeechSegmentSource> start(const QString& language,
                                                     std::function<qint64()> meetingMs) = 0;
  // Whether `start` can write speech of the language down here (asked before consent is given).
  virtual bool available(const QString& language) const = 0;
};

struct MeetingAssistantsParts {
  MeetingWire* wire = nullptr;
  AssistantCall* call = nullptr;
  std::shared_ptr<OwnSpeech> speech;
  std::shared_ptr<ExpertVoice> voice;
  // The meeting language code.
  std::function<QString()> language;
  // The server-corrected time now, in milliseconds since the epoch.
  std::function<qint64()> clock;
  // The bot chat's identifier: the newest chat with one of the account's own bots.
  std::function<std::optional<QString>()> botChat;
  // The display name of a user in a chat.
  std::function<QString(const QString& chat, const QString& user)> nameOf;
  // The device clock and the live-line timer.
  std::shared_ptr<SimulationClock> timers;
  // The start-up log.
  std::function<void(const QString&)> log;
};

class MeetingAssistants : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool organizer READ organizer NOTIFY changed)
  Q_PROPERTY(bool asked READ asked NOTIFY changed)
  Q_PROPERTY(bool askAnswered READ askAnswered NOTIFY changed)
  Q_PROPERTY(QString organizerId READ organizerIdText NOTIFY changed)
  Q_PROPERTY(bool noOwnTranscript READ noOwnTranscript NOTIFY changed)
  Q_PROPERTY(QString shownError READ shownErrorText NOTIFY changed)
  Q_PROPERTY(bool canAddAssistants READ canAddAssistants NOTIFY changed)
  Q_PROPERTY(QString summaryState READ summaryStateName NOTIFY changed)
  Q_PROPERTY(QVariantList experts READ expertRows NOTIFY changed)
  Q_PROPERTY(QVariantMap answer READ answerRow NOTIFY changed)

 public:
  static constexpr int kMaxExperts = 3;
  // How long after planning the call of that chat still takes the plan.
  static constexpr qint64 kPlanValidS = 120;
  static constexpr int kLiveBatchMs = 1500;
  // Consent asks held at most, for the call's meeting and the ones it may become.
  static constexpr std::size_t kMaxAsks = 16;

  using Refusal = std::optional<AssistantRefusal>;
  using StartReply = std::function<void(MessagingResult<Refusal>)>;
  static MessagingResult<Refusal> answered(Refusal r) {
    MessagingResult<Refusal> out;
    *out = r;
    return out;
  }

  // Without parts it only keeps plans (nothing to follow, nowhere to send).
  explicit MeetingAssistants(MeetingAssistantsParts parts = {}, QObject* parent = nullptr);
  ~MeetingAssistants() override;

  // The plan: recorded for the chat's next group call when any assistant is wanted, else
  // cleared; run at once when that chat's meeting is already running. `now` is the device
  // clock's by default.
  void planFor(const QString& chatId, bool secretary, const QStringList& experts,
               const std::optional<QDateTime>& now = std::nullopt);
  const std::optional<AssistantPlan>& pending() const { return _plan; }
  // The pending plan of `chatId` while it is still fresh; taking it clears it.
  std::optional<AssistantPlan> take(const QString& chatId, const QDateTime& now);

  // The secretary on this device; none when started (or already running).
  void startSecretary(StartReply done);
  void answerConsent(bool agree, DoneReply done);
  void publishSummary(std::shared_ptr<const L10n> screen, DoneReply done);
  void dismissSummary();
  void closeAnswer();
  void clearError();

  // Experts. A table role by its id; a custom expert by an empty role and its name.
  void addExpert(const QString& role, const QString& customName, const QString& customDescription,
                 StartReply done);
  void giveFloor(const QString& role, DoneReply done);
  void dismissExpert(const QString& role, DoneReply done);

  // Screen operations: a refusal or failure comes back through `failed`.
  Q_INVOKABLE void startSecretary();
  Q_INVOKABLE void answerConsent(bool agree);
  Q_INVOKABLE void addExpert(const QString& role, const QString& customName = {},
                             const QString& customDescription = {});
  Q_INVOKABLE void giveFloor(const QString& role);
  Q_INVOKABLE void dismissExpert(const QString& role);
  Q_INVOKABLE void publishSummaryIn(const QString& language);
  Q_INVOKABLE void dismissSummaryCard() { dismissSummary(); }
  Q_INVOKABLE void closeAnswerCard() { closeAnswer(); }
  Q_INVOKABLE void clearShownError() { clearError(); }

  std::optional<QString> organizerId() const;
  // Experts need the bot chat; the secretary runs on this device in any call that is not
  // another organizer's meeting.
  bool canAddAssistants() const;
  bool canStartSecretary() const;
  bool hasBotChat() const { return _p.botChat && _p.botChat().has_value(); }
  // Whether this device can write its own speech down in the meeting language.
  bool writesOwnSpeech() const { return _p.speech && _p.speech->available(lang()); }
  AssistantCall* call() const { return _p.call; }

  bool organizer() const { return _organizer != nullptr; }
  bool asked() const { return _pendingAsk != nullptr; }
  const std::shared_ptr<const ConsentAsk>& pendingAsk() const { return _pendingAsk; }
  std::size_t heldAsks() const { return _asks.size(); }
  bool askAnswered() const { return _askAnswered; }
  bool noOwnTranscript() const { return _noOwnTranscript; }
  std::optional<QString> shownError() const {
    return _shownError ? std::optional(_shownError->reason) : std::nullopt;
  }
  const std::optional<MeetingError>& shownNote() const { return _shownError; }
  const std::optional<ExpertAnswer>& shownAnswer() const { return _shownAnswer; }
  SummaryState summaryState() const { return _summaryState; }
  // The state's name as the screens read it.
  QString summaryStateName() const;
  const std::shared_ptr<OrganizerSecretary>& summarySecretary() const { return _summarySecretary; }
  // The seats in the order they were taken.
  std::vector<ExpertSeat> experts() const;
  const std::optional<QString>& meetingId() const { return _meetingId; }
  const std::optional<QString>& botChatId() const { return _botChatId; }
  qint64 counter() const { return _counter; }
  // Whether this device's own speech is being taken now.
  bool hearingOwnSpeech() const;

  void dispose();

 signals:
  void changed();
  // A screen operation was refused ("no_bot", "too_many", "notInCall", "otherOrganizer")
  // or failed (the error's text).
  void failed(const QString& reason);

 private:
  void onCall();
  // The organizer asks the people who joined since it last asked.
  void askNewcomers();
  void takeAsk();
  void keepAsk(std::shared_ptr<const ConsentAsk> ask);
  void onIncoming(const ReceivedMeeting& in);
  void onExpert(const ExpertEvent& event, bool relay);
  void say(const ExpertSeat& seat, const ExpertEvent& event);
  void showTiles();
  // Silences the voice; with a role, only when that seat's answer is the one spoken.
  void hush(const std::optional<QString>& role = std::nullopt);
  void runPlan();
  void runPlanStep(QStringList experts, bool secretary);
  void startOwnSpeech();
  void stopOwnSpeech();
  void queueLive(std::vector<TranscriptLine> lines);
  void flushLive(const std::optional<QString>& meeting, const std::optional<QString>& botChat,
                 DoneReply done);
  void endMeeting();
  // Sends `m` into `chat` under a file name with the next counter value.
  void sendCounted(const QString& chat, const MeetingMessage& m, DoneReply done);
  qint64 next() { return ++_counter; }
  QString lang() const;
  QString nameOf(const QString& chat, const QString& user) const;
  qint64 now() const;
  QDateTime deviceNow() const;
  std::function<qint64()> clockFn() const;
  std::function<SpeechSubscription(std::chrono::milliseconds, std::function<void()>)> meetingTimer()
      const;
  void log(const QString& text) const;
  void notify() { emit changed(); }
  void refuse(const Refusal& r);

  // QML views.
  QString organizerIdText() const { return organizerId().value_or(QString()); }
  QString shownErrorText() const { return shownError().value_or(QString()); }
  QVariantList expertRows() const;
  QVariantMap answerRow() const;

  MeetingAssistantsParts _p;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  QMetaObject::Connection _sub, _callSub;
  bool _disposed = false;

  std::optional<QString> _meetingId, _chatId;
  QStringList _knownPeople;
  std::shared_ptr<OrganizerSecretary> _organizer;
  std::optional<QString> _botChatId;
  qint64 _startedMs = 0;
  qint64 _counter = 0;
  std::vector<TranscriptLine> _liveQueue;
  std::optional<SimulationClock::TimerId> _liveTimer;
  // The newest ask per meeting and organizer, so that one member's ask displaces nobody
  // else's. Outside the call's meeting, one per organizer, and at most kMaxAsks in all (see
  // keepAsk).
  struct HeldAsk {
    std::shared_ptr<const ConsentAsk> ask;
    quint64 order = 0;  // when it came, among the held ones
  };
  std::map<std::pair<QString, QString>, HeldAsk> _asks;
  quint64 _asksTaken = 0;
  std::shared_ptr<const ConsentAsk> _pendingAsk;
  std::shared_ptr<ParticipantSecretary> _participant;
  bool _askAnswered = false;
  std::vector<ExpertSeat> _seats;  // in seating order; keys unique
  std::optional<ExpertAnswer> _shownAnswer;
  QString _spokenRole;  // the seat whose answer the voice was last given
  std::optional<MeetingError> _shownError;
  bool _noOwnTranscript = false;
  std::shared_ptr<SpeechSegmentSource> _ownSpeech;
  std::shared_ptr<OrganizerSecretary> _summarySecretary;
  SummaryState _summaryState = SummaryState::none;
  std::optional<AssistantPlan> _plan;
};

extern const Provider<MeetingAssistants> meetingAssistantsProvider;

}  // namespace orlind::app
