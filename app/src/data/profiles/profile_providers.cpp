/*
 * Ties the profile repository and the restore watcher to the messaging session, each through its
 * own connection to MessagingSession::changed. On that signal the holder swaps its repository,
 * while the watcher drops its timer and begins again. A watcher check is a chain of asynchronous
 * steps: read the own profile, ask for a hint, save it. `_busy` keeps a second chain from
 * starting, and the number taken from `_run` lets each reply see whether its chain is still the
 * current one.
 */
#include "data/profiles/profile_providers.h"

#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/messaging/core_conversions.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"

namespace orlind::app {

// `_factory` is declared before `_repo`, so it is already set when the initializer of `_repo`
// calls it.
ProfileRepositoryHolder::ProfileRepositoryHolder(Factory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _repo(_factory()) {}

ProfileRepositoryHolder::~ProfileRepositoryHolder() {
  if (_repo) _repo->dispose();
}

// The assignment destroys the old repository, so a reference from repository() must not be kept
// across a rebuild. The signal comes last so that listeners find the new one.
void ProfileRepositoryHolder::rebuild() {
  if (_repo) _repo->dispose();
  _repo = _factory();
  emit repositoryChanged();
}

const Provider<ProfileRepositoryHolder> profileRepositoryProvider{
    "profileRepositoryProvider", [](ProviderScope& s) {
      auto& session = s.read(messagingSessionProvider);
      AccountNotifier& account = s.read(accountProvider);
      // The factory runs again at every session change, so the account is held weakly; once it is
      // gone, the id falls back to "me".
      QPointer<AccountNotifier> accountRef(&account);
      auto holder = std::make_unique<ProfileRepositoryHolder>(
          [&session, accountRef]() -> std::unique_ptr<ProfileRepository> {
            if (const auto opening = session.messengerOpening()) {
              return std::make_unique<CoreProfileRepository>(*opening);
            }
            const QString me =
                accountRef && accountRef->signedIn() ? accountRef->userId() : QStringLiteral("me");
            return std::make_unique<FakeProfileRepository>(me);
          });
      QObject::connect(&session, &MessagingSession::changed, holder.get(),
                       [h = holder.get()] { h->rebuild(); });
      return holder;
    }};

// ---- ProfileRestoreWatcher ------------------------------------------------------

void coreRestoreHint(const std::optional<MessengerOpening>& opening, QObject* context,
                     Reply<std::optional<Profile>> done) {
  if (!opening) {
    // Queued so that the caller gets its answer after this call has returned, as it would from a
    // real messenger.
    QMetaObject::invokeMethod(
        context, [done] { done(std::optional<Profile>()); }, Qt::QueuedConnection);
    return;
  }
  opening->then(context, [context, done](const MessengerOpening::Result& r) {
    if (!r)
      return done(std::unexpected(
          r.error().index() == 0
              ? std::get<MessagingError>(r.error())
              : MessagingError{MessagingError::Kind::Failed, bridge::errorText(r.error()), {}}));
    (*r)->restoreProfileHint().then(context, [done](const auto& hint) {
      if (!hint) {
        // A hint asked of a messenger closed meanwhile is refused before it is sent.
        const auto kind = std::holds_alternative<bridge::CoreStateError>(hint.error())
                              ? MessagingError::Kind::Closed
                              : MessagingError::Kind::Failed;
        return done(std::unexpected(MessagingError{kind, bridge::errorText(hint.error()), {}}));
      }
      done(core_forms::profile(*hint));
    });
  });
}

ProfileRestoreWatcher::ProfileRestoreWatcher(MessagingSession& session,
                                             SessionPort<ProfilePort>& profile,
                                             std::shared_ptr<SimulationClock> clock,
                                             HintSource hint, QObject* parent)
    : QObject(parent),
      _session(&session),
      _profile(profile),
      _clock(std::move(clock)),
      _hint(std::move(hint)) {
  // A new session is a new account (or none): the watch starts over.
  connect(&session, &MessagingSession::changed, this, [this] {
    if (_timer) _clock->cancel(*std::exchange(_timer, std::nullopt));
    // Both flags must be cleared before start(), because check() returns at once while either is
    // set. A chain of the old session will not clear `_busy`: its replies are stale and stop
    // early.
    _done = false;
    _busy = false;
    start();
  });
  start();
}

ProfileRestoreWatcher::~ProfileRestoreWatcher() {
  if (_timer) _clock->cancel(*_timer);
}

void ProfileRestoreWatcher::start() {
  // Makes the replies still on their way stale before anything of the new session is touched.
  _run.next();
  disconnect(_events);
  _events = connect(&_session->events(), &MessagingEvents::event, this,
                    [this](const MessagingEvent& e) {
                      if (e.kind == MessagingEvent::Kind::ChatChanged ||
                          e.kind == MessagingEvent::Kind::MessageAdded)
                        schedule();
                    });
  check();
}

// Each event restarts the delay, so events at 0, 1500 and 3000 ms lead to one check at 5000 ms.
void ProfileRestoreWatcher::schedule() {
  if (_done) return;
  if (_timer) _clock->cancel(*_timer);
  _timer = _clock->schedule(kDelayMs, [this] {
    // The id is spent once the timer fires; clearing it keeps a later cancel from using it.
    _timer.reset();
    check();
  });
}

void ProfileRestoreWatcher::finish() {
  _done = true;
  if (_timer) _clock->cancel(*std::exchange(_timer, std::nullopt));
}

void ProfileRestoreWatcher::check() {
  // A check that comes while another runs is dropped, not queued; the next chat event schedules a
  // new one.
  if (_done || _busy || !_session) return;
  _busy = true;
  // The profile port belongs to the session in use now; `session` tells it is still that one.
  ProfilePort* profile = &*_profile;
  QPointer<MessagingEvents> session(&_session->events());
  const std::optional<MessengerOpening> opening = _session->messengerOpening();
  const quint64 run = _run.next();
  // `_done` stays false after a failure, so a later chat event tries again.
  auto failed = [this](const QString& why) {
    startupLog("restore: own profile: " + why);
    _busy = false;
  };
  profile->myProfile(guarded<std::optional<Profile>>(
      this, [this, profile, session, opening, run, failed](MessagingResult<std::optional<Profile>> mine) {
        // Leaves `_busy` alone, since by now it may belong to a newer check.
        if (!_run.isCurrent(run)) return;
        if (!mine) return failed(mine.error().message);
        if (*mine) {
          finish();
          _busy = false;
          return;
        }
        if (!session) return failed(QStringLiteral("repository closed"));
        _hint(opening, this,
              [this, profile, session, run, failed](MessagingResult<std::optional<Profile>> hint) {
                if (!_run.isCurrent(run)) return;
                if (!hint) return failed(hint.error().message);
                const QString name =
                    *hint ? (*hint)->name.value_or(QString()).trimmed() : QString();
                // No hint, or a name of spaces only, is not an error: nothing is saved or logged,
                // and later events may check again. Past this point the name is not empty, so the
                // hint holds a profile and `**hint` below is valid.
                if (name.isEmpty() || !session) {
                  _busy = false;
                  return;
                }
                profile->setMyProfile(
                    Profile{name, (**hint).avatar},
                    guardedDone(this, [this, run, failed](Done saved) {
                      if (!_run.isCurrent(run)) return;
                      if (!saved) return failed(saved.error().message);
                      // finish() and the cleared `_busy` come before the signal, so a listener of
                      // restored() already sees done() as true.
                      finish();
                      startupLog(QStringLiteral("restore: own profile taken from a peer"));
                      _busy = false;
                      emit restored();
                    }));
              });
      }));
}

const Provider<ProfileRestoreWatcher> profileRestoreProvider{
    "profileRestoreProvider", [](ProviderScope& s) {
      return std::make_unique<ProfileRestoreWatcher>(s.read(messagingSessionProvider),
                                                     s.read(profilePortProvider),
                                                     s.read(messagingClockProvider).shared(),
                                                     coreRestoreHint);
    }};

const Provider<OwnProfileSaves> ownProfileSavesProvider{
    "ownProfileSavesProvider", [](ProviderScope&) { return std::make_unique<OwnProfileSaves>(); }};

}  // namespace orlind::app
