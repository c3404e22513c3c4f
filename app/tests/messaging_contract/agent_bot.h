#pragma once

// A stand-in for the organiser's agent bot: a messenger of the real core signed in as a
// bot account of the organiser (made on the test service with the organiser's device
// token), with a meeting post over it. Only meeting files from its owner, in its chat
// with the owner, are answered: a transcript with a summary whose topic the service's
// model relay wrote from the transcript's lines, an expert invite with a "joined" event.
// Everything it received and sent is kept for the test to look at.

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

#include "data/meetings/meeting_post.h"
#include "data/messaging/messaging_repository.h"
#include "harness/service_process.h"

namespace orlind::app {
class CoreMessagingRepository;
class OrlindModelClient;
}  // namespace orlind::app

namespace orlind::app::testing {

class StandInAgentBot {
 public:
  // The prompt's instruction to the model; the relay echoes the user turn.
  static constexpr const char* kSystem = "Summarise the meeting's transcript.";
  static constexpr const char* kMadeBy = "agent";

  StandInAgentBot(orlind::testing::ServiceProcess& service, QString ownerId);
  ~StandInAgentBot();
  StandInAgentBot(const StandInAgentBot&) = delete;
  StandInAgentBot& operator=(const StandInAgentBot&) = delete;

  // Makes the bot account for the owner's device, opens its messenger, waits for its keys
  // on the service and says hello to the owner; the error's words when a step failed.
  QString start(qint64 ownerDevice);
  const QString& userId() const { return _userId; }
  CoreMessagingRepository& repo();
  // How many files with a meeting message the bot ignored (not from its owner).
  int ignored() const { return _ignored; }

  std::vector<ReceivedMeeting> received;
  std::vector<std::shared_ptr<const MeetingMessage>> sent;
  // Send failures and model failures, in order.
  QStringList failures;

 private:
  void onMeeting(const ReceivedMeeting& in);
  void summarise(std::shared_ptr<const MeetingTranscript> transcript);
  void answer(std::shared_ptr<const MeetingMessage> m);

  orlind::testing::ServiceProcess& _service;
  QString _ownerId;
  QString _userId;
  QString _token;
  QTemporaryDir _dir;
  std::unique_ptr<CoreMessagingRepository> _repo;
  std::unique_ptr<MeetingPost> _post;
  std::unique_ptr<OrlindModelClient> _model;
  qint64 _counter = 0;
  int _ignored = 0;
};

// A transcript's lines as the bot hands them to the model: "name: text", one a line.
QString transcriptPrompt(const MeetingTranscript& t);

}  // namespace orlind::app::testing
