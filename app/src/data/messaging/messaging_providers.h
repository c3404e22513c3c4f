#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "shell/state/provider.h"
#include "data/messaging/messaging_clock.h"
#include "data/messaging/messaging_repository.h"

namespace orlind::app {

// Holds the repository that serves the app. A change of account disposes it
// and builds the next one; holders built over it listen to `repositoryChanged`.
class MessagingRepositoryHolder : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool demo READ demo NOTIFY repositoryChanged)
 public:
  using Factory = std::function<std::unique_ptr<MessagingRepository>()>;
  explicit MessagingRepositoryHolder(Factory factory, QObject* parent = nullptr);
  ~MessagingRepositoryHolder() override;

  // The session in use; only the messaging layer's own assembly and tests take it whole.
  MessagingRepository& repository() const { return *_repo; }
  // The ports of the session in use, each good until `repositoryChanged`; a listener keeps
  // a QPointer to `events()` to know whether its session still serves.
  MessagingEvents& events() const { return *_repo; }
  QString myUserId() const { return _repo->myUserId(); }
  ServiceLinkPort& link() const { return _repo->link(); }
  ChatListPort& chats() const { return _repo->chats(); }
  MessagesPort& messages() const { return _repo->messages(); }
  RichContentPort& content() const { return _repo->content(); }
  MediaPort& media() const { return _repo->media(); }
  VoiceTextKeeper& voiceTexts() const { return _repo->voiceTexts(); }
  LocationPort& locations() const { return _repo->locations(); }
  MeetingsPort& meetings() const { return _repo->meetings(); }
  GroupsPort& groups() const { return _repo->groups(); }
  PeoplePort& people() const { return _repo->people(); }
  ProfilePort& profile() const { return _repo->profile(); }
  TrustPort& trust() const { return _repo->trust(); }
  bool demo() const { return _repo->isDemo(); }
  // The demo's own operations; none while the session is not the demo.
  MessagingDemo* demoSession() const { return _repo->demo(); }
  // The opening of the messenger the repository in use works over; none for the demo.
  std::optional<MessengerOpening> messengerOpening() const { return _repo->messengerOpening(); }
  // Disposes the current repository and builds a new one.
  void rebuild();

  // The demo menu's operations; they do nothing on a repository that is not the demo.
  Q_INVOKABLE void demoSetConnected(bool connected);
  Q_INVOKABLE void demoReceive(const QString& peer, const QString& text);
  // The peer types, and `delayMs` later sends `text`.
  Q_INVOKABLE void demoTypeAndReply(const QString& peer, const QString& text, int delayMs = 3000);
  Q_INVOKABLE void demoChangeIdentity();
  Q_INVOKABLE void demoAddDevice(const QString& peer);

 signals:
  void repositoryChanged();

 private:
  Factory _factory;
  std::unique_ptr<MessagingRepository> _repo;
};

// Makes the demo session that serves while no account is signed in. The demo is a library
// above the floors that read messaging, so the assembly that links it gives the maker to its
// scope (installDemoMessaging, demo/demo_messaging.h); a scope without one fails at its
// first read of messagingRepositoryProvider.
class MessagingDemoMaker : public QObject {
  Q_OBJECT
 public:
  using Make = std::function<std::unique_ptr<MessagingRepository>(std::shared_ptr<SimulationClock>)>;
  explicit MessagingDemoMaker(Make make, QObject* parent = nullptr)
      : QObject(parent), _make(std::move(make)) {}
  std::unique_ptr<MessagingRepository> make(std::shared_ptr<SimulationClock> clock) const {
    return _make(std::move(clock));
  }

 private:
  Make _make;
};

extern const Provider<MessagingDemoMaker> messagingDemoMakerProvider;
// The demo session while no account is signed in, else the core-backed one over an opening
// of the messenger for that account and the server in use.
extern const Provider<MessagingRepositoryHolder> messagingRepositoryProvider;

}  // namespace orlind::app
