#pragma once

// The conversation's gate before sending to a person whose security code
// changed: a send waits for the person's choice ("Send anyway", "Compare" or
// cancel), and a send the repository refuses because the peer's verification
// broke meanwhile asks the same question and, on "Send anyway", goes once more.
// Groups and the saved chat pass at once.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/simulation_clock.h"

namespace orlind::app {

class MessagingRepository;

class PeerTrustGate : public QObject {
  Q_OBJECT
 public:
  // How long a send waits for the peer's trust before it goes by the last one known.
  static constexpr int kTrustWaitMs = 2000;

  struct Env {
    std::function<MessagingRepository&()> repo;
    std::shared_ptr<SimulationClock> clock;
    QString chatId;
    // False for groups and the saved chat: nothing to ask there.
    bool guarded = true;
    // The name the question shows.
    std::function<QString()> name;
  };
  // None: the person declined after a refusal; nothing was sent.
  using Sent = std::function<void(std::optional<MessagingResult<ChatMessage>>)>;

  explicit PeerTrustGate(Env env, QObject* parent = nullptr);
  ~PeerTrustGate() override;

  // May the page send to its chat now? Asks while the peer's verification is
  // broken and the person has not already chosen "Send anyway" on this page.
  void okToSend(std::function<void(bool)> done);
  // Runs `send`; see above for a refusal.
  void refusable(std::function<void(Reply<ChatMessage>)> send, Sent done);
  // The person's choice: "anyway", "compare" or "cancel".
  void answer(const QString& choice);
  // The peer's verification broke again: an earlier "Send anyway" no longer holds.
  void verificationBroke();
  bool consented() const { return _consent; }
  bool asking() const { return static_cast<bool>(_pending); }

 signals:
  void asked(const QString& name);
  // "Compare": the page opens the peer's safety number.
  void compareAsked(const QString& chatId);

 private:
  void decide(VerifiedState state, std::function<void(bool)> done);
  void ask(std::function<void(bool anyway)> then);

  Env _env;
  bool _consent = false;
  std::optional<VerifiedState> _lastKnown;
  std::function<void(bool)> _pending;
  std::optional<SimulationClock::TimerId> _timer;
};

}  // namespace orlind::app
