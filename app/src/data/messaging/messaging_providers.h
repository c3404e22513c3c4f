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
 public:
  using Factory = std::function<std::unique_ptr<MessagingRepository>()>;
  explicit MessagingRepositoryHolder(Factory factory, QObject* parent = nullptr);
  ~MessagingRepositoryHolder() override;

  // The session in use, whole: only the messaging layer's own assembly, the demo and tests
  // that build a session of their choosing take it. Everything else takes the ports and the
  // session's facts (session_ports.h), which follow `repositoryChanged`.
  MessagingRepository& repository() const { return *_repo; }
  // Disposes the current repository and builds a new one.
  void rebuild();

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
