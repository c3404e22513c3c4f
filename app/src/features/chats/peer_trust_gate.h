#pragma once

// The conversation's side of the peer trust questions: one consent per open
// conversation ("Send anyway" holds until the page closes or the code changes
// again), the questions before a send and after a refusal, the messages that
// wait for a broken peer, and withdrawing an acceptance when the page closes.
// The rules themselves are the app-wide ones (features/safety/peer_trust.h).
// Groups and the saved chat pass at once.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/media/media_encoder.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

class ProviderScope;
class AppRouter;
class TrustDialogs;
class BrokenSendConsent;
class BrokenAccepted;
class TrustPort;
template <class Port>
class SessionPort;

class PeerTrustGate : public QObject {
  Q_OBJECT
 public:
  struct Env {
    ProviderScope* scope = nullptr;
    AppRouter* router = nullptr;
    QString chatId;
    // False for groups and the saved chat: nothing to ask there.
    bool guarded = true;
    // The name the question shows; empty for none.
    std::function<QString()> name;
  };
  // None: the person declined after a refusal; nothing was sent.
  using Sent = std::function<void(std::optional<MessagingResult<ChatMessage>>)>;

  explicit PeerTrustGate(Env env, QObject* parent = nullptr);
  ~PeerTrustGate() override;

  // May the page send to its chat now? Asks while the peer's verification is
  // broken and the person has not already chosen "Send anyway" on this page.
  void okToSend(std::function<void(bool)> done, bool call = false);
  // Runs `send`; a refusal for a broken code asks and, on "Send anyway", runs it once more.
  void refusable(std::function<void(Reply<ChatMessage>)> send, Sent done);
  // The same for a send that prepares media first: the repository's refusal
  // comes as the media error's `send`.
  using MediaSent = std::function<void(std::optional<MediaResult<ChatMessage>>)>;
  void refusableMedia(std::function<void(MediaReply<ChatMessage>)> send, MediaSent done);
  // The own messages still waiting: asks about them while the peer is broken.
  void askAboutWaiting(const QStringList& waitingIds);
  // The person's choice: "send" (or "anyway"), "compare", "cancel"; anything else dismisses.
  void answer(const QString& choice);
  // The peer's verification broke again: an earlier "Send anyway" no longer holds.
  void verificationBroke();
  bool consented() const;
  bool asking() const;
  TrustDialogs& dialogs() const { return *_dialogs; }

 signals:
  // kind: "send", "call" or "pending".
  void asked(const QString& kind, const QString& name);

 private:
  // The name the page knows; none lets the chat list name the peer.
  std::optional<QString> name() const;
  Env _env;
  TrustDialogs* _dialogs = nullptr;
  std::shared_ptr<BrokenSendConsent> _consent;
  QPointer<BrokenAccepted> _accepted;
  QPointer<SessionPort<TrustPort>> _trust;
};

}  // namespace orlind::app
