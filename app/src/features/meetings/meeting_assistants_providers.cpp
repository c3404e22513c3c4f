/*
 * Builds the meeting assistants' controller and supplies what it works with: a wire for messages,
 * the bot chat, this device's own speech, the experts' voice, a language and display names. The
 * wire is tied to the ports of one session. When the session changes, the holder swaps in a new
 * wire and signals it, the controller bound to the old one is disposed, and its provider entry is
 * dropped so that a later read builds a new one. The bot chat is worked out from the current chat
 * list and a set of own bots that arrives asynchronously. Speech and voice share one voice object,
 * so that listening can pause while an answer is heard.
 */
#include "features/meetings/meeting_assistants_providers.h"

#include <QLocale>
#include <QPointer>

#include "bots/bot_cleanup.h"
#include "bots/bot_cleanup_run.h"
#include "bridge/core_loader.h"
#include "calls/group/group_call_services.h"
#include "data/groups/group_providers.h"
#include "data/meetings/meeting_post.h"
#include "data/meetings/speech_segments.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "data/voice/voice_providers.h"
#include "data/voice/voice_speaker.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber.h"
#include "features/chat_list/new_bot_sheet.h"
#include "features/meetings/assistant_call.h"
#include "features/meetings/expert_voice.h"
#include "shell/settings.h"
#include "shell/startup_log.h"

namespace orlind::app {

// ---- the wire ----

namespace {
MeetingPost::Ports postPorts(MessagingSession& session, SessionPort<MessagesPort>& messages,
                             SessionPort<MediaPort>& media) {
  // The addresses are those the session ports yield at this call. A post built earlier keeps the
  // earlier ones, which is why a session change needs a whole new post.
  return {.session = &session.events(), .messages = &*messages, .media = &*media};
}
}  // namespace

MeetingWireHolder::MeetingWireHolder(MessagingSession& session, SessionPort<MessagesPort>& messages,
                                     SessionPort<MediaPort>& media, QObject* parent)
    : QObject(parent), _session(session), _messages(messages), _media(media) {
  _post = std::make_unique<MeetingPost>(postPorts(_session, _messages, _media));
  connect(&session, &MessagingSession::changed, this, &MeetingWireHolder::rebuild);
}

MeetingWireHolder::~MeetingWireHolder() {
  if (_post) _post->dispose();
}

// The reference holds only until the next rebuild, so whoever keeps it must let go of it on
// `wireChanged`.
MeetingWire& MeetingWireHolder::wire() const {
  return *_post;
}

void MeetingWireHolder::rebuild() {
  // The new post is in place before the signal, so a listener that calls `wire()` gets the new
  // one. The old post is disposed but lives until this function returns, so a listener still
  // holding its address can shut down during the signal without touching freed memory.
  std::unique_ptr<MeetingPost> old =
      std::exchange(_post, std::make_unique<MeetingPost>(postPorts(_session, _messages, _media)));
  old->dispose();
  emit wireChanged();
}

// ---- the bot chat ----

MeetingBotChat::MeetingBotChat(Parts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  chatsChanged(true);
}

// Worked out anew at each call, so a newer chat counts at once. Gives none while the chat list is
// not loaded or while no chat in it matches the known own bots.
std::optional<QString> MeetingBotChat::chatId() const {
  const std::vector<ChatSummary>* chats = _p.chats ? _p.chats() : nullptr;
  if (!chats) return std::nullopt;
  const auto channel = ownBotChannel(*chats, _own);
  if (!channel) return std::nullopt;
  return channel->id;
}

// Asks which bots are the account's own, but only when the list shows a bot chat that no answered
// question has covered. With a and b covered, a list of only a asks nothing, while a list of a and
// c asks again. A reset forgets everything first, so that bots of the earlier session cannot count
// for the new one.
void MeetingBotChat::chatsChanged(bool reset) {
  if (reset) {
    // Raised even when the function returns early below, so that an answer still under way from
    // before the reset is dropped.
    ++_generation;
    _own.clear();
    _asked.clear();
  }
  const std::vector<ChatSummary>* chats = _p.chats ? _p.chats() : nullptr;
  if (!chats || !_p.ownBots) return;
  QSet<QString> bots;
  for (const ChatSummary& c : *chats)
    if (c.bot && !c.group) bots.insert(c.id);
  // `subtract` changes the set it is called on, hence the copy: `bots` is needed whole for the
  // reply.
  if (!reset && QSet<QString>(bots).subtract(_asked).isEmpty()) return;
  // Only the newest question may answer; a slower reply to an earlier one finds a different number
  // and is ignored.
  const quint64 generation = ++_generation;
  _p.ownBots(
      *chats, this,
      [p = QPointer<MeetingBotChat>(this), generation, bots](MessagingResult<QSet<QString>> r) {
        if (!p || generation != p->_generation) return;
        // Set for a failed answer too, so the same bots are not asked about at every list change;
        // a new bot chat or a reset asks again.
        p->_asked = bots;
        if (!r) return;  // a failed answer keeps what was known
        p->_own = *r;
        emit p->changed();
      });
}

// ---- own speech ----

namespace {

// The group call's own voice as a microphone: asks the call that runs when listened to (the
// call controller is made anew when the account changes).
class GroupCallMicrophone final : public MicrophoneTap {
 public:
  explicit GroupCallMicrophone(calls::GroupCallServices* calls) : _calls(calls) {}
  SpeechSubscription listen(Listener listener) override {
    // With the services gone, the listener gets a subscription that delivers nothing and has
    // nothing to undo.
    if (!_calls) return SpeechSubscription([] {});
    return SpeechSubscription(_calls->controller().listenOwnVoice(std::move(listener)));
  }

 private:
  QPointer<calls::GroupCallServices> _calls;
};

}  // namespace

DeviceOwnSpeech::DeviceOwnSpeech(std::function<std::shared_ptr<VoiceTranscriber>()> transcriber,
                                 std::function<std::shared_ptr<MicrophoneTap>()> microphone)
    : _transcriber(std::move(transcriber)), _microphone(std::move(microphone)) {}

// Gives null when recognition is not available or no microphone comes. The check in `available`
// also guarantees that `_transcriber` is set and can be called below.
std::shared_ptr<SpeechSegmentSource> DeviceOwnSpeech::start(const QString& language,
                                                            std::function<qint64()> meetingMs) {
  if (!available(language)) return nullptr;
  std::shared_ptr<MicrophoneTap> tap = _microphone ? _microphone() : nullptr;
  if (!tap) return nullptr;
  std::shared_ptr<VoiceTranscriber> transcriber = _transcriber();
  const QString folder = meetingAudioFolder();
  auto recognizer = std::make_shared<TranscriberClipRecognizer>(std::move(transcriber), folder);
  return std::make_shared<ChunkedSpeechSource>(std::move(tap), std::move(recognizer),
                                               std::move(meetingMs), language);
}

// The microphone is not part of this check, so `start` can still give null after a yes here. An
// empty audio folder path counts as unavailable, because the recognizer is given that folder to
// work in.
bool DeviceOwnSpeech::available(const QString& language) const {
  std::shared_ptr<VoiceTranscriber> transcriber = _transcriber ? _transcriber() : nullptr;
  return transcriber && transcriber->canTranscribe() && transcriber->supports(language) &&
         !meetingAudioFolder().isEmpty();
}

// ---- the experts' voice ----

namespace {

// The experts' voice is made on the first answer to speak: finding out whether speech
// synthesis is there starts the synthesiser, which the app's start should not wait for.
class LazyExpertVoice final : public ExpertVoice {
 public:
  explicit LazyExpertVoice(std::function<std::shared_ptr<ExpertVoice>()> make)
      : _make(std::move(make)) {}
  void speak(const ExpertAnswer& answer, const QString& language, const QString& gender) override {
    if (!_voice) {
      // The first answer settles the voice for the life of this object, including a silent one
      // when synthesis is missing. Clearing the factory then releases what it captured.
      _voice = _make();
      _make = nullptr;
    }
    _voice->speak(answer, language, gender);
  }
  // Neither stopping nor asking whether it speaks creates the voice: before the first answer there
  // is nothing to silence or hear.
  void stop() override {
    if (_voice) _voice->stop();
  }
  bool speaking() const override { return _voice && _voice->speaking(); }

 private:
  std::function<std::shared_ptr<ExpertVoice>()> _make;
  std::shared_ptr<ExpertVoice> _voice;
};

std::shared_ptr<ExpertVoice> deviceExpertVoice(ProviderScope& s) {
  const QString folder = meetingAudioFolder();
  if (folder.isEmpty() || !EspeakVoiceSpeaker::available())
    return std::make_shared<NoExpertVoice>();
  // A speaker of the voice's own: it runs on the voice's worker and reads no preferences;
  // the voice chosen for a language is looked up here, on the interface thread.
  std::shared_ptr<SharedPreferences> prefs = s.read(voiceServicesProvider).preferences();
  return std::make_shared<DeviceExpertVoice>(DeviceExpertVoice::Parts{
      .speaker = std::make_shared<EspeakVoiceSpeaker>(folder, nullptr),
      .voiceOf = [prefs](const QString& language) { return speakVoiceFor(prefs.get(), language); },
      .out = std::make_shared<SpeakerAudioOut>(),
      .log = [](const QString& line) { startupLog(line); },
  });
}

std::shared_ptr<ExpertVoice> expertVoiceFor(ProviderScope& s) {
  // The variable's presence is what counts, so even an empty value makes the voice silent.
  if (qEnvironmentVariableIsSet(bridge::kTestModeVariable))
    return std::make_shared<NoExpertVoice>();
  // The scope is captured by reference and used only at the first answer, so it must still exist
  // then.
  return std::make_shared<LazyExpertVoice>([&s] { return deviceExpertVoice(s); });
}

}  // namespace

// ---- provider functions ----

QString meetingLanguage(const std::optional<QString>& setting, const QString& platformLocale) {
  // A chosen setting is returned unchanged; only the platform's locale is shortened and mapped
  // below.
  if (setting && !setting->isEmpty()) return *setting;
  // Keeps the part before the first underscore or hyphen, then replaces an outdated or broader
  // code: "pt_BR" gives "pt", "iw-IL" gives "he" and "no_NO" gives "nb".
  QString code =
      platformLocale.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
  static const QHash<QString, QString> current{{"in", "id"}, {"iw", "he"}, {"ji", "yi"},
                                               {"jw", "jv"}, {"mo", "ro"}, {"tl", "fil"},
                                               {"sh", "sr"}, {"no", "nb"}};
  return current.value(code, code);
}

// Tries the member's name in the group, then the title of the direct chat with the user, then the
// member's phone number, and last the identifier itself. Blank names are passed over, so a member
// named "  " without a direct chat shows by phone number.
QString meetingNameOf(const std::optional<GroupInfo>& group, const std::vector<ChatSummary>* chats,
                      const QString& user) {
  const GroupMember* member = nullptr;
  if (group)
    for (const GroupMember& m : group->members)
      if (m.id == user) member = &m;
  if (member && member->name && !member->name->trimmed().isEmpty()) return member->name->trimmed();
  if (chats)
    for (const ChatSummary& c : *chats)
      if (c.id == user && !c.group) {
        const QString title = c.customName.value_or(c.name.value_or(QString())).trimmed();
        if (!title.isEmpty()) return title;
      }
  if (member && member->phone && !member->phone->isEmpty()) return *member->phone;
  return user;
}

// ---- providers ----

const Provider<MeetingWireHolder> meetingWireProvider{"meetingWireProvider", [](ProviderScope& s) {
                                                        return std::make_unique<MeetingWireHolder>(
                                                            s.read(messagingSessionProvider),
                                                            s.read(messagesPortProvider),
                                                            s.read(mediaPortProvider));
                                                      }};

const Provider<MeetingBotChat> meetingBotChatProvider{
    "meetingBotChatProvider", [](ProviderScope& s) {
      MessagingSession& session = s.read(messagingSessionProvider);
      ChatListNotifier& chats = s.read(chatListProvider);
      auto bots = std::make_unique<MeetingBotChat>(MeetingBotChat::Parts{
          .chats = [&chats]() -> const std::vector<ChatSummary>* {
            const auto& value = chats.state().value;
            // Null stands for a list not loaded yet, which `MeetingBotChat` treats differently
            // from an empty list.
            return value ? &*value : nullptr;
          },
          .ownBots =
              [&session](const std::vector<ChatSummary>& list, QObject* context,
                         Reply<QSet<QString>> done) {
                ownBotIds(session.messengerOpening(), session.isDemo(), context, list,
                          std::move(done));
              },
      });
      MeetingBotChat* raw = bots.get();
      QObject::connect(&chats, &ChatListNotifier::changed, raw, [raw] { raw->chatsChanged(); });
      // A session change resets, where a mere list change does not: the known own bots belong to
      // the session that was asked.
      QObject::connect(&session, &MessagingSession::changed, raw,
                       [raw] { raw->chatsChanged(true); });
      return bots;
    }};

const Provider<MeetingAssistantServices> meetingAssistantServicesProvider{
    "meetingAssistantServicesProvider", [](ProviderScope& s) {
      auto services = std::make_unique<MeetingAssistantServices>();
      // The experts run in the agent bot; on this device their answers are shown, written
      // down and spoken (silent in a test run).
      services->voice = expertVoiceFor(s);
      // The own voice as the group call sends it (after the mute gate), so muted speech is
      // never written down; deaf while an expert's answer is heard from this device, whose
      // words the microphone hears too.
      calls::GroupCallServices* calls = &s.read(calls::groupCallServicesProvider);
      // The microphone filter must ask the same voice object that the controller speaks through; a
      // second one would never report speaking.
      std::shared_ptr<ExpertVoice> voice = services->voice;
      // Both functions run when speech starts or is checked, not here, so each start gets the
      // transcriber and the call of that moment.
      services->speech = std::make_shared<DeviceOwnSpeech>(
          [&s] { return s.read(voiceServicesProvider).sharedTranscriber(); },
          [calls, voice] {
            return withoutExpertVoice(std::make_shared<GroupCallMicrophone>(calls),
                                      [voice] { return voice->speaking(); });
          });
      return services;
    }};

const Provider<MeetingAssistants> meetingAssistantsProvider{
    "meetingAssistantsProvider", [](ProviderScope& s) -> std::unique_ptr<MeetingAssistants> {
      SessionPort<ServiceLinkPort>& link = s.read(serviceLinkPortProvider);
      MeetingWireHolder& wires = s.read(meetingWireProvider);
      MeetingBotChat& bots = s.read(meetingBotChatProvider);
      ChatListNotifier& chats = s.read(chatListProvider);
      GroupInfoNotifier& groups = s.read(groupInfoProvider);
      SettingsNotifier& settings = s.read(settingsProvider);
      MeetingAssistantServices& services = s.read(meetingAssistantServicesProvider);
      calls::GroupCallController& groupCall = s.read(calls::groupCallServicesProvider).controller();

      auto call = new GroupCallAssistantCall(groupCall);
      MeetingAssistantsParts parts{
          .wire = &wires.wire(),
          .call = call,
          .speech = services.speech,
          .voice = services.voice,
          .language =
              [&settings] {
                // Read at each question, so a changed language setting shows without a new
                // controller.
                return meetingLanguage(settings.value().languageCode, QLocale::system().name());
              },
          .clock = [&link] { return link->serverNow().toMSecsSinceEpoch(); },
          .botChat = [&bots] { return bots.chatId(); },
          .nameOf =
              [&groups, &chats](const QString& chat, const QString& user) {
                // An empty chat identifier means no group to look in, and the name then comes from
                // the chat list or falls back to the identifier.
                const auto& info = chat.isEmpty() ? AsyncValue<GroupInfo>{} : groups.state(chat);
                const auto& list = chats.state().value;
                return meetingNameOf(info.value, list ? &*list : nullptr, user);
              },
          .timers = systemSimulationClock(),
          .log = {},
      };
      auto controller = std::make_unique<MeetingAssistants>(std::move(parts));
      // The call was created without an owner; from here it is deleted with the controller. Qt
      // deletes children in the base destructor, so the call still exists while the controller's
      // own destructor runs.
      call->setParent(controller.get());
      // A new account (a new repository, so a new wire) gets a new controller.
      MeetingAssistants* raw = controller.get();
      // Whether assistants can be added follows the bot chat.
      QObject::connect(&bots, &MeetingBotChat::changed, raw, &MeetingAssistants::changed);
      // The controller is disposed at once, while the old wire still exists, but its removal from
      // the scope is queued, since destroying it here would delete the receiver inside its own
      // handler. If the controller goes earlier, Qt discards the queued call with it.
      QObject::connect(&wires, &MeetingWireHolder::wireChanged, raw, [&s, raw] {
        raw->dispose();
        QMetaObject::invokeMethod(
            raw, [&s] { s.dispose(meetingAssistantsProvider); }, Qt::QueuedConnection);
      });
      return controller;
    }};

}  // namespace orlind::app
