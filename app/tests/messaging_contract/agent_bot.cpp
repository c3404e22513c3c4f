/*
 * Signs a bot account in on the test service, opens a messenger for it and answers the meeting
 * messages that arrive from its owner. start() runs as a chain where each stage needs the one
 * before: account, messenger, keys, meeting post, model client, hello. After that the event loop
 * drives the work: a received message goes through onMeeting(), a transcript passes through the
 * model, and the replies leave by answer(), which files the outcome under sent or failures.
 */
#include "agent_bot.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <chrono>

#include "model_clients/orlind_model_client.h"
#include "shell/deployment_config.h"
#include "data/messaging/core_conversions.h"
#include "data/messaging/core_messaging_repository.h"
#include "harness/qt_harness.h"

namespace orlind::app::testing {

using orlind::testing::QmlHarness;
using namespace std::chrono_literals;
namespace gen = orlind::app::bridge;

// The newline goes between lines only: two segments give "Olga: ...\nPeter: ..." with none at the
// end, and no segments give an empty prompt.
QString transcriptPrompt(const MeetingTranscript& t) {
  QStringList lines;
  for (const TranscriptLine& l : t.segments) lines << l.name + QStringLiteral(": ") + l.text;
  return lines.join('\n');
}

StandInAgentBot::StandInAgentBot(orlind::testing::ServiceProcess& service, QString ownerId)
    : _service(service), _ownerId(std::move(ownerId)) {}

// The model goes first because its final callback calls answer(), which uses the post. The post
// holds raw pointers into the repository, so it goes before that. The null checks cover a start()
// that returned early.
StandInAgentBot::~StandInAgentBot() {
  if (_model) _model->close();
  if (_post) _post->dispose();
  _post.reset();
  if (_repo) _repo->dispose();
  _repo.reset();
}

// Valid only once start() has got as far as making the repository.
CoreMessagingRepository& StandInAgentBot::repo() {
  return *_repo;
}

QString StandInAgentBot::start(qint64 ownerDevice) {
  const auto made =
      _service.ask(QStringLiteral("bot-for %1 %2 Agent").arg(_ownerId).arg(ownerDevice));
  // A good answer has exactly four words: "bot", user id, device id, token. No answer gives an
  // empty list, so the size test must come before words[0] is read.
  const QStringList words = made ? made->split(' ') : QStringList();
  if (words.size() != 4 || words[0] != QLatin1String("bot"))
    return QStringLiteral("no bot account: ") + made.value_or(QStringLiteral("no answer"));
  _userId = words[1];
  _token = words[3];

  gen::MessengerConfig c;
  c.dataDir = _dir.path();
  c.serverUrl = _service.value(QStringLiteral("http"));
  c.userId = _userId;
  c.deviceId = words[2].toUInt();
  c.deviceToken = _token;
  QByteArray key(32, Qt::Uninitialized);
  // Eight 32-bit values fill all 32 bytes, so nothing uninitialised is left in the key.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
  c.storeKey = key;
  c.signingKey = QString::fromLatin1(deployment::kSigningKey);
  c.appVersion = QString::fromLatin1(deployment::kAppVersion);
  MessengerOpening opening;
  // The lambda completes its own copy of the opening, while the repository and the wait below hold
  // others, so the copies must share one result.
  gen::Messenger::open(c).then(QCoreApplication::instance(), [opening](const auto& r) {
    if (!r)
      return opening.complete(
          std::unexpected(gen::CallError<MessagingError>(core_forms::error(r.error(), false))));
    opening.complete(*r);
  });
  _repo =
      std::make_unique<CoreMessagingRepository>(opening, _userId, std::make_shared<SystemSimulationClock>());
  if (!QmlHarness::waitFor([&] { return opening.isDone(); }, 60s))
    return QStringLiteral("the bot's messenger did not open");
  if (!*opening.result())
    return QStringLiteral("the bot's messenger did not open: ") +
           gen::errorText(opening.result()->error());
  // Asked once with no retry here: the keys must be up by the time the opening is done.
  const auto keys = _service.ask("keys " + _userId + " " + words[2]);
  if (!keys || !keys->startsWith(QLatin1String("keys ")))
    return QStringLiteral("the bot's keys are not on the service");

  _post = std::make_unique<MeetingPost>(
      MeetingPost::Ports{_repo.get(), &_repo->messages(), &_repo->media()}, MeetingPost::Options{[this] { return _dir.path() + "/meeting_files"; }});
  // Connected before the hello goes out, so a meeting sent in reply to it is not missed.
  QObject::connect(_post.get(), &MeetingWire::received,
                   [this](const ReceivedMeeting& in) { onMeeting(in); });
  OrlindModelOptions model;
  model.servers = {_service.value(QStringLiteral("http"))};
  model.token = _token;
  _model = std::make_unique<OrlindModelClient>(std::move(model));

  // The outer optional says whether an answer came, the result inside it whether the send worked.
  std::optional<MessagingResult<ChatMessage>> hello;
  _repo->sendText(_ownerId, QStringLiteral("Agent bot ready"), std::nullopt,
                  [&](auto r) { hello = std::move(r); });
  if (!QmlHarness::waitFor([&] { return hello.has_value(); }, 60s))
    return QStringLiteral("the hello got no answer");
  if (!*hello) return QStringLiteral("the hello failed: ") + hello->error().message;
  return {};
}

void StandInAgentBot::onMeeting(const ReceivedMeeting& in) {
  // Kept before the owner check, so received also holds the messages counted as ignored.
  received.push_back(in);
  // An agent bot works for its owner only, and only in their chat.
  if (in.chat != _ownerId || in.sender != _ownerId) {
    ++_ignored;
    return;
  }
  if (const auto* t = in.message->as<MeetingTranscript>()) {
    // Copied because the model answers after this call has returned.
    summarise(std::make_shared<const MeetingTranscript>(*t));
  } else if (const auto* command = in.message->as<ExpertCommand>();
             command && command->op == ExpertOp::Invite) {
    auto joined = std::make_shared<ExpertEvent>();
    joined->meeting = command->meeting;
    joined->type = ExpertEventType::Joined;
    // An invite for "lawyer" without a custom name joins as role and name "lawyer"; with no role
    // either, both become "custom-1".
    joined->role = command->role.isEmpty() ? QStringLiteral("custom-1") : command->role;
    joined->names = {{QStringLiteral("en"),
                      command->custom.name.isEmpty() ? joined->role : command->custom.name}};
    joined->emoji = QStringLiteral("\U0001F9D1");
    joined->disclaimer = true;
    answer(std::move(joined));
  }
}

void StandInAgentBot::summarise(std::shared_ptr<const MeetingTranscript> transcript) {
  // Shared by both callbacks, which run after this function has returned.
  auto text = std::make_shared<QString>();
  _model->reply(
      {{QStringLiteral("user"), transcriptPrompt(*transcript)}}, QString::fromLatin1(kSystem),
      [text](const QString& piece) { *text += piece; },
      [this, text, transcript](const std::optional<ModelException>& error) {
        if (error) {
          failures << QStringLiteral("model: ") + error->text;
          return;
        }
        auto summary = std::make_shared<MeetingSummary>();
        summary->meeting = transcript->meeting;
        summary->language = transcript->language;
        summary->title = transcript->title;
        // The whole reply becomes one topic, with its line breaks folded into single spaces.
        summary->topics = {text->simplified()};
        summary->madeBy = QString::fromLatin1(kMadeBy);
        answer(std::move(summary));
      },
      {.maxTokens = 800});
}

// The counter rises before use and also for sends that fail, so files are numbered 1, 2, 3 and no
// number comes back.
void StandInAgentBot::answer(std::shared_ptr<const MeetingMessage> m) {
  _post->send(_ownerId, *m, m->fileName(++_counter), [this, m](Done d) {
    if (d)
      sent.push_back(m);
    else
      failures << QStringLiteral("send: ") + d.error().message;
  });
}

}  // namespace orlind::app::testing
