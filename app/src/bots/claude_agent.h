#pragma once

// The local coding-agent bots: one bot per project folder of this computer, each
// with its own agent session. This platform does not run the agent, so the
// manager is `FakeClaudeAgentManager`, an in-memory simulation with the other
// desktop's folder paths that changes nothing on the computer. The app's own
// is a stand-in that says so (`runsHere` false): the screens then tell the
// person the agent is not available here and drive nothing; a manager that
// runs here (the tests' simulation) is driven by them. Its waits are timers
// on the event loop; every change publishes a fresh status through
// `statusChanged`.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlind::app {

enum class ClaudeAgentState { notInstalled, installing, ready, error };
enum class InstallStepState { running, done, skipped, failed, needsUser };

struct ClaudeSession {
  QString folder;    // the session's key
  QString botName;   // botNameFor(folder)
  QString userName;  // "bot-" + lower-cased botName: the bot chat's id
  bool running = false;
  std::optional<QDateTime> lastStartedAt;
  bool operator==(const ClaudeSession&) const = default;
};

struct ClaudeAgentStatus {
  ClaudeAgentState state = ClaudeAgentState::notInstalled;
  std::vector<ClaudeSession> sessions;  // running first, then newest start first
  std::optional<QString> message;
};

struct InstallStep {
  QString id, title;
  InstallStepState state = InstallStepState::running;
  std::optional<QString> detail;
  bool operator==(const InstallStep&) const = default;
};

struct ClaudeAutostart {
  bool enabled = true;
  int idleMinutes = 120;  // 0: never stop
  bool operator==(const ClaudeAutostart&) const = default;
};

struct NewBotFolder {
  QString path, name;
  std::optional<QString> botUserName;
  bool operator==(const NewBotFolder&) const = default;
};

struct NewBotPlaces {
  QString root;
  std::vector<NewBotFolder> folders;
};

struct NewBotResult {
  QString folder, userName;
  bool operator==(const NewBotResult&) const = default;
};

// The failure of a manager operation: its text, shown as it is.
struct AgentError {
  QString text;
};

template <class T>
using AgentDone = std::function<void(std::expected<T, AgentError>)>;

inline constexpr const char* kAgentNotReady = "Claude Code is not set up on this computer yet";

// The last segment of the path (split at runs of "\" and "/", drive letters and
// empty segments dropped) in upper case with "-bot"; "CLAUDE-bot" without one.
QString botNameFor(const QString& folder);

// A running setup; cancelling it stops the reports where they are.
class InstallRun {
 public:
  void cancel() { _cancelled = true; }
  bool cancelled() const { return _cancelled; }

 private:
  bool _cancelled = false;
};

class FakeClaudeAgentManager : public QObject {
  Q_OBJECT
 public:
  struct Timings {
    std::chrono::milliseconds step{400};
    std::chrono::milliseconds userStepLimit{3000};
  };
  explicit FakeClaudeAgentManager(Timings timings, QObject* parent = nullptr);
  explicit FakeClaudeAgentManager(QObject* parent = nullptr) : FakeClaudeAgentManager(Timings{}, parent) {}
  // The manager of a computer that has none: it runs nothing here.
  static std::unique_ptr<FakeClaudeAgentManager> standIn(Timings timings);
  static std::unique_ptr<FakeClaudeAgentManager> standIn() { return standIn(Timings{}); }

  // Whether the agent runs on this computer through this manager.
  bool runsHere() const { return _runsHere; }

  ClaudeAgentStatus status() const;
  // Reports each step as it changes; `finished` once the setup ended.
  std::shared_ptr<InstallRun> install(std::function<void(const InstallStep&)> step, std::function<void()> finished);
  void completeUserStep();
  void uninstall(AgentDone<void> done);
  void startIn(const QString& folder, AgentDone<void> done);
  void stop(const QString& folder, AgentDone<void> done);
  void simulateExit(const QString& folder);
  void forget(const QString& folder, AgentDone<void> done);
  void createBot(std::optional<QString> folder, std::optional<QString> newFolderName, bool anyFolder,
                 AgentDone<NewBotResult> done);
  std::expected<NewBotPlaces, AgentError> newBotPlaces() const;
  ClaudeAutostart autostart() const { return _autostart; }
  ClaudeAutostart setAutostart(std::optional<bool> enabled, std::optional<int> idleMinutes);

  // Tests: while held, a start stays under way until `releaseStarts`.
  void holdStarts() { _holdStarts = true; }
  void releaseStarts();

  // For inspection by tests.
  int installs() const { return _installs; }
  int uninstalls() const { return _uninstalls; }
  const QStringList& started() const { return _started; }
  const QStringList& offered() const { return _offered; }

 signals:
  void statusChanged();

 private:
  void publish() { emit statusChanged(); }
  void after(std::chrono::milliseconds wait, std::function<void()> f);
  void runStep(std::shared_ptr<InstallRun> run, std::size_t index, std::function<void(const InstallStep&)> step,
               std::function<void()> finished);
  ClaudeSession& sessionFor(const QString& folder);

  Timings _timings;
  bool _runsHere = true;
  ClaudeAgentState _state = ClaudeAgentState::notInstalled;
  std::optional<QString> _message;
  std::vector<ClaudeSession> _sessions;  // insertion order
  QString _root = QStringLiteral("D:\\Projects");
  QStringList _offered{QStringLiteral("D:\\Projects\\INVEST"), QStringLiteral("D:\\Projects\\site")};
  ClaudeAutostart _autostart;
  std::function<void()> _userStep;  // ends the waiting user step
  int _installs = 0;
  int _uninstalls = 0;
  QStringList _started;
  bool _holdStarts = false;
  std::vector<std::function<void()>> _heldStarts;
};

}  // namespace orlind::app
