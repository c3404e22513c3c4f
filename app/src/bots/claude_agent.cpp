/*
 * Simulates the setup of an agent and one bot per project folder, all in memory, with timers in
 * place of real work. `install` walks a fixed table of steps and ends in the ready state, without
 * which starting a session, creating a bot and listing places are refused. Sessions are keyed by
 * folder and made in one place, so a start and a bot creation for the same folder share one bot.
 * Changes to the state or the sessions are announced by a signal without data, after which
 * listeners ask for a new status.
 */
#include "bots/claude_agent.h"

#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace orlind::app {
namespace {

struct StepPlan {
  const char* id;
  const char* title;
  // The outcome reported last. The running and waiting states before it come from `runStep`, not
  // from the table.
  InstallStepState final;
  const char* detail;
};

// Run from top to bottom. `runStep` finds the step that waits for the person by the id "claude",
// so that id must change in both places.
const StepPlan kSteps[] = {
    {"node", "Node.js 20+", InstallStepState::done, nullptr},
    {"python", "Python 3.11+", InstallStepState::skipped, "Already installed (3.12)"},
    {"ffmpeg", "ffmpeg", InstallStepState::done, nullptr},
    {"claude", "Claude Code", InstallStepState::done, nullptr},
    {"speech", "Speech recognition and voice (faster-whisper, edge-tts)", InstallStepState::done, nullptr},
    {"agent", "Orlind agent", InstallStepState::done, nullptr},
    {"provisioner", "Permission for this computer to create its bots", InstallStepState::done, nullptr},
    {"context_menu", "File manager menu \u201cOpen Claude (Orlind)\u201d and the claude-orlind command",
     InstallStepState::done, nullptr},
};
constexpr const char* kUserStepDetail =
    "A console window opened. Sign in to Claude there with your subscription, then close it.";

// Keeps a drive letter as a segment: "D:\Projects\\site/" gives "D:", "Projects" and "site".
QStringList segments(const QString& path) {
  static const QRegularExpression separators(QStringLiteral("[\\\\/]+"));
  return path.split(separators, Qt::SkipEmptyParts);
}

// State and detail are passed in, not taken from the plan, because one step is reported several
// times with different ones.
InstallStep stepOf(const StepPlan& p, InstallStepState state, const char* detail) {
  return {QString::fromUtf8(p.id), QString::fromUtf8(p.title), state,
          detail ? std::optional<QString>(QString::fromUtf8(detail)) : std::nullopt};
}

std::unexpected<AgentError> notReady() { return std::unexpected(AgentError{QString::fromLatin1(kAgentNotReady)}); }

}  // namespace

// "D:\Projects\site" gives "SITE-bot"; "D:\" has nothing left once the drive is dropped and gives
// "CLAUDE-bot".
QString botNameFor(const QString& folder) {
  QStringList parts = segments(folder);
  parts.removeIf([](const QString& s) { return s.endsWith(QLatin1Char(':')); });
  return (parts.isEmpty() ? QStringLiteral("CLAUDE") : parts.last().toUpper()) + QStringLiteral("-bot");
}

FakeClaudeAgentManager::FakeClaudeAgentManager(Timings timings, QObject* parent)
    : QObject(parent), _timings(timings) {}

// The timer is bound to this object, so a pending `f` is dropped when the manager is destroyed.
// That is why the callbacks can hold a bare `this`.
void FakeClaudeAgentManager::after(std::chrono::milliseconds wait, std::function<void()> f) {
  QTimer::singleShot(wait, this, std::move(f));
}

ClaudeAgentStatus FakeClaudeAgentManager::status() const {
  ClaudeAgentStatus s{_state, _sessions, _message};
  const auto started = [](const ClaudeSession& c) {
    return c.lastStartedAt ? c.lastStartedAt->toMSecsSinceEpoch() : 0;
  };
  // Sorts the copy; `_sessions` keeps its insertion order. A session that never started counts as
  // 0 and comes last in its group, and ties keep their insertion order.
  std::stable_sort(s.sessions.begin(), s.sessions.end(), [&](const ClaudeSession& a, const ClaudeSession& b) {
    if (a.running != b.running) return a.running;
    return started(a) > started(b);
  });
  return s;
}

std::shared_ptr<InstallRun> FakeClaudeAgentManager::install(std::function<void(const InstallStep&)> step,
                                                            std::function<void()> finished) {
  ++_installs;
  _state = ClaudeAgentState::installing;
  publish();
  auto run = std::make_shared<InstallRun>();
  // Reports the first step at once, so `step` is called before the caller has the returned run in
  // hand.
  runStep(run, 0, std::move(step), std::move(finished));
  return run;
}

void FakeClaudeAgentManager::runStep(std::shared_ptr<InstallRun> run, std::size_t index,
                                     std::function<void(const InstallStep&)> step, std::function<void()> finished) {
  // A cancelled run ends silently, with no further step and no call to `finished`. The check is
  // repeated after each wait, since the cancel can come in between.
  if (run->cancelled()) return;
  if (index >= std::size(kSteps)) {
    // The ready state is set and published before `finished`, so that callback can already start a
    // session.
    _state = ClaudeAgentState::ready;
    _message.reset();
    publish();
    if (finished) finished();
    return;
  }
  const StepPlan& plan = kSteps[index];
  step(stepOf(plan, InstallStepState::running, nullptr));
  // `plan` is captured by reference, which holds across the timers because the table is static.
  after(_timings.step, [this, run, index, step, finished, &plan] {
    if (run->cancelled()) return;
    auto finish = [this, run, index, step, finished, &plan] {
      if (run->cancelled()) return;
      step(stepOf(plan, plan.final, plan.detail));
      runStep(run, index + 1, step, finished);
    };
    // Other steps take one wait each. With the default timings the eight steps need 3.2 seconds,
    // plus up to 3 seconds for the person.
    if (QLatin1String(plan.id) != QLatin1String("claude")) {
      finish();
      return;
    }
    // Whichever comes first: the person's step, or the limit. The step can be
    // completed from inside its own report, so it is armed before the report.
    auto once = std::make_shared<std::function<void()>>(finish);
    // The stored function is emptied before it is run, so whichever comes second finds nothing. If
    // the person finishes after 1 second, the limit at 3 seconds does nothing.
    auto fire = [once] {
      if (*once) std::exchange(*once, {})();
    };
    _userStep = fire;
    after(_timings.userStepLimit, fire);
    step(stepOf(plan, InstallStepState::needsUser, kUserStepDetail));
  });
}

// Does nothing when no step has been armed, on a second call, or when the limit came first.
void FakeClaudeAgentManager::completeUserStep() {
  if (auto f = std::exchange(_userStep, {})) f();
}

// Accepted in any state. The offered folders and the autostart settings are kept.
void FakeClaudeAgentManager::uninstall(AgentDone<void> done) {
  ++_uninstalls;
  after(_timings.step, [this, done] {
    _sessions.clear();
    _state = ClaudeAgentState::notInstalled;
    _message.reset();
    publish();
    done({});
  });
}

// Finds the folder's session or adds a stopped one; "D:\Projects\site" gets the user name
// "bot-site-bot". The reference points into a vector, so use it before sessions are added or
// removed.
ClaudeSession& FakeClaudeAgentManager::sessionFor(const QString& folder) {
  auto it = std::find_if(_sessions.begin(), _sessions.end(), [&](const ClaudeSession& s) { return s.folder == folder; });
  if (it != _sessions.end()) return *it;
  const QString name = botNameFor(folder);
  _sessions.push_back({folder, name, QStringLiteral("bot-") + name.toLower(), false, std::nullopt});
  return _sessions.back();
}

std::unique_ptr<FakeClaudeAgentManager> FakeClaudeAgentManager::standIn(Timings timings) {
  auto made = std::make_unique<FakeClaudeAgentManager>(timings);
  // Only this flag differs; the operations still work in memory as in any other manager.
  made->_runsHere = false;
  return made;
}

void FakeClaudeAgentManager::startIn(const QString& folder, AgentDone<void> done) {
  // Recorded before the state check, so refused starts are listed too.
  _started.push_back(folder);
  if (_state != ClaudeAgentState::ready) {
    // Even a refusal goes through the event loop, so `done` never runs before `startIn` has
    // returned.
    after(std::chrono::milliseconds(0), [done] { done(notReady()); });
    return;
  }
  auto started = [this, folder, done] {
    ClaudeSession& s = sessionFor(folder);
    s.running = true;
    s.lastStartedAt = QDateTime::currentDateTime();
    publish();
    done({});
  };
  // A held start has not begun its wait and its `done` stays unanswered; `releaseStarts` gives it
  // the usual wait.
  if (_holdStarts) {
    _heldStarts.push_back(std::move(started));
    return;
  }
  after(_timings.step, std::move(started));
}

void FakeClaudeAgentManager::releaseStarts() {
  _holdStarts = false;
  for (auto& start : std::exchange(_heldStarts, {})) after(_timings.step, std::move(start));
}

// A folder without a session is also answered with success.
void FakeClaudeAgentManager::stop(const QString& folder, AgentDone<void> done) {
  after(_timings.step, [this, folder, done] {
    simulateExit(folder);
    done({});
  });
}

// Keeps the session and its last start time, so it moves behind the running ones but stays in the
// list.
void FakeClaudeAgentManager::simulateExit(const QString& folder) {
  for (ClaudeSession& s : _sessions) {
    if (s.folder != folder) continue;
    s.running = false;
    publish();
    return;
  }
}

// Removes the session only; an offered folder can get a bot again.
void FakeClaudeAgentManager::forget(const QString& folder, AgentDone<void> done) {
  after(_timings.step, [this, folder, done] {
    std::erase_if(_sessions, [&](const ClaudeSession& s) { return s.folder == folder; });
    publish();
    done({});
  });
}

// A new folder name takes precedence over `folder`. Otherwise the folder must be offered or have a
// session already, unless `anyFolder` lifts that check.
void FakeClaudeAgentManager::createBot(std::optional<QString> folder, std::optional<QString> newFolderName,
                                       bool anyFolder, AgentDone<NewBotResult> done) {
  if (_state != ClaudeAgentState::ready) {
    after(std::chrono::milliseconds(0), [done] { done(notReady()); });
    return;
  }
  after(_timings.step, [this, folder, newFolderName, anyFolder, done] {
    QString path = folder.value_or(QString());
    if (newFolderName) {
      static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*]"));
      static const QRegularExpression dots(QStringLiteral("^\\.+$"));
      // Forbidden characters become spaces before trimming: "a:b?" ends as "a b", and "::" as an
      // empty name, which is refused. Names of dots alone are refused too, since ".." would mean
      // the parent folder.
      const QString name = QString(*newFolderName).replace(forbidden, QStringLiteral(" ")).trimmed();
      if (name.isEmpty() || dots.match(name).hasMatch()) {
        done(std::unexpected(AgentError{QStringLiteral("the folder needs a name")}));
        return;
      }
      path = _root + QLatin1Char('\\') + name;
      // Once offered, the path passes the check below in later calls that name it as `folder`.
      if (!_offered.contains(path)) _offered.push_back(path);
    } else if (!anyFolder) {
      const bool known = _offered.contains(path) || std::any_of(_sessions.begin(), _sessions.end(), [&](const auto& s) {
                           return s.folder == path;
                         });
      if (!known) {
        done(std::unexpected(
            AgentError{QStringLiteral("only a project folder this computer offers can get a bot this way")}));
        return;
      }
    }
    // Must be asked before `sessionFor`, which adds the session. A folder that already has a bot
    // answers with that bot and publishes nothing.
    const bool fresh = std::none_of(_sessions.begin(), _sessions.end(), [&](const auto& s) { return s.folder == path; });
    const QString userName = sessionFor(path).userName;
    if (fresh) publish();
    done(NewBotResult{path, userName});
  });
}

std::expected<NewBotPlaces, AgentError> FakeClaudeAgentManager::newBotPlaces() const {
  if (_state != ClaudeAgentState::ready) return notReady();
  // Sessions can lie outside the offered folders, after `startIn` or `anyFolder`, so theirs are
  // appended.
  QStringList paths = _offered;
  for (const ClaudeSession& s : _sessions)
    if (!paths.contains(s.folder)) paths.push_back(s.folder);
  // Folders without a bot come first, each group in its own order: with a session only in INVEST
  // the result is site, then INVEST.
  std::vector<NewBotFolder> without, with;
  for (const QString& p : paths) {
    const QStringList parts = segments(p);
    NewBotFolder f{p, parts.isEmpty() ? QString() : parts.last(), std::nullopt};
    for (const ClaudeSession& s : _sessions)
      if (s.folder == p) f.botUserName = s.userName;
    (f.botUserName ? with : without).push_back(f);
  }
  without.insert(without.end(), with.begin(), with.end());
  return NewBotPlaces{_root, without};
}

// An absent value keeps the present one: on the defaults, only 30 minutes given leaves it enabled
// with 30. Nothing is published, as the status does not carry these settings.
ClaudeAutostart FakeClaudeAgentManager::setAutostart(std::optional<bool> enabled, std::optional<int> idleMinutes) {
  if (enabled) _autostart.enabled = *enabled;
  if (idleMinutes) _autostart.idleMinutes = *idleMinutes;
  return _autostart;
}

}  // namespace orlind::app
