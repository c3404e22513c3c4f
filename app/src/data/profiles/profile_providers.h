#pragma once

// The profile repository of the present messaging repository (rebuilt, and
// the old one disposed, with it), and the watcher that takes the own profile
// from a peer's restore hint when a restored or newly linked account has none.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "data/messaging/session_ports.h"
#include "data/profiles/profile_repository.h"

namespace orlind::app {

class ProfileRepositoryHolder : public QObject {
  Q_OBJECT
 public:
  using Factory = std::function<std::unique_ptr<ProfileRepository>()>;
  explicit ProfileRepositoryHolder(Factory factory, QObject* parent = nullptr);
  ~ProfileRepositoryHolder() override;
  ProfileRepository& repository() const { return *_repo; }
  void rebuild();

 signals:
  void repositoryChanged();

 private:
  Factory _factory;
  std::unique_ptr<ProfileRepository> _repo;
};

// Checks once at start and again `kDelayMs` after the last chat change or new
// message, until the own profile exists: then it is done for its life. A check
// never overlaps another.
class ProfileRestoreWatcher : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDelayMs = 2000;
  // The peer's offered profile, asked of the messenger `opening` opens; none when there is
  // no messenger to ask.
  using HintSource = std::function<void(const std::optional<MessengerOpening>& opening,
                                        QObject* context, Reply<std::optional<Profile>> done)>;

  ProfileRestoreWatcher(MessagingSession& session, SessionPort<ProfilePort>& profile,
                        std::shared_ptr<SimulationClock> clock, HintSource hint,
                        QObject* parent = nullptr);
  ~ProfileRestoreWatcher() override;
  bool done() const { return _done; }

 signals:
  // The own profile was saved from a peer's hint.
  void restored();

 private:
  void start();
  void schedule();
  void check();
  void finish();

  QPointer<MessagingSession> _session;
  SessionPort<ProfilePort>& _profile;
  std::shared_ptr<SimulationClock> _clock;
  HintSource _hint;
  QMetaObject::Connection _events;
  std::optional<SimulationClock::TimerId> _timer;
  bool _done = false;
  bool _busy = false;
  Generation _run;  // a check of a replaced repository answers into nothing
};

// The own profile was saved from its edit page. The page lives on the features floor;
// views of the own profile below it (the secretary's) listen here.
class OwnProfileSaves : public QObject {
  Q_OBJECT
 signals:
  void saved();
};

// The core messenger's restore hint when there is a messenger, else none.
void coreRestoreHint(const std::optional<MessengerOpening>& opening, QObject* context,
                     Reply<std::optional<Profile>> done);

extern const Provider<ProfileRepositoryHolder> profileRepositoryProvider;
extern const Provider<ProfileRestoreWatcher> profileRestoreProvider;
extern const Provider<OwnProfileSaves> ownProfileSavesProvider;

}  // namespace orlind::app
