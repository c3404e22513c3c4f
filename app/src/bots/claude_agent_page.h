#pragma once

// The local coding-agent page's state: the manager's status as it arrives, the
// setup's steps in the order of their first report, the busy keys (the empty
// text for a page-wide action, else a session's folder), the autostart setting
// and the last error's text. Every action clears the previous error first.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QUrl>
#include <QVariantList>
#include <memory>

#include "shell/state/provider.h"
#include "bots/claude_agent.h"

namespace orlind::app {

class AppRouter;

// What the person types to start the agent in a folder.
inline constexpr const char* kAgentCommand = "claude-orlind";

// The manager of this computer; the page and the new-bot sheet share it. This
// build has no manager that runs the agent here: the app's is a stand-in.
extern const Provider<FakeClaudeAgentManager> claudeAgentManagerProvider;

class ClaudeAgentPageModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  // Whether the agent runs on this computer; when not, the model lists no
  // sessions and its actions do nothing.
  Q_PROPERTY(bool available READ available NOTIFY changed)
  // "notInstalled", "installing", "ready", "error"
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(bool installing READ installing NOTIFY changed)
  Q_PROPERTY(bool pageBusy READ pageBusy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // Each: {folder, botName, userName, running, lastStartedAt (a date or null), busy}.
  Q_PROPERTY(QVariantList sessions READ sessions NOTIFY changed)
  // Each: {id, title, state ("running", "done", "skipped", "failed", "needsUser"), detail}.
  Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)
  Q_PROPERTY(bool autostartLoaded READ autostartLoaded NOTIFY changed)
  Q_PROPERTY(bool autostartEnabled READ autostartEnabled NOTIFY changed)
  Q_PROPERTY(int idleMinutes READ idleMinutes NOTIFY changed)
  // 30, 60, 120, 240, 480, 0, and the stored value when it is none of these.
  Q_PROPERTY(QVariantList idleChoices READ idleChoices NOTIFY changed)

 public:
  explicit ClaudeAgentPageModel(QObject* parent = nullptr);
  ClaudeAgentPageModel(FakeClaudeAgentManager& manager, AppRouter* router, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  bool loaded() const { return _loaded; }
  bool available() const { return _manager && _manager->runsHere(); }
  QString state() const;
  bool installing() const { return _installing; }
  bool pageBusy() const { return _busy.contains(QString()); }
  QString error() const { return _error; }
  QVariantList sessions() const;
  QVariantList steps() const;
  bool autostartLoaded() const { return _autostart.has_value(); }
  bool autostartEnabled() const { return _autostart && _autostart->enabled; }
  int idleMinutes() const { return _autostart ? _autostart->idleMinutes : 0; }
  QVariantList idleChoices() const;

  Q_INVOKABLE void install();
  Q_INVOKABLE void uninstall();
  Q_INVOKABLE void startIn(const QString& folder);
  Q_INVOKABLE void stop(const QString& folder);
  Q_INVOKABLE void forget(const QString& folder);
  Q_INVOKABLE void setAutostartEnabled(bool enabled);
  Q_INVOKABLE void setIdleMinutes(int minutes);
  // "/chats/" + the encoded chat id + "?name=" + the encoded bot name.
  Q_INVOKABLE QString chatRoute(const QString& userName, const QString& botName) const;
  Q_INVOKABLE void openChat(const QString& userName, const QString& botName);
  // Puts the command that starts the agent on the clipboard.
  Q_INVOKABLE void copyCommand();
  // Starts in the folder the folder picker chose; a blank choice does nothing.
  Q_INVOKABLE void startInPicked(const QUrl& picked);

 signals:
  void changed();

 private:
  void attach(FakeClaudeAgentManager& manager, AppRouter* router);
  void run(const QString& key, std::function<void(AgentDone<void>)> action, std::function<void()> after = {});
  void changeAutostart(std::optional<bool> enabled, std::optional<int> idle);

  QPointer<FakeClaudeAgentManager> _manager;
  QPointer<AppRouter> _router;
  std::optional<ClaudeAgentStatus> _status;
  std::vector<InstallStep> _steps;
  std::shared_ptr<InstallRun> _install;
  QSet<QString> _busy;
  std::optional<ClaudeAutostart> _autostart;
  QString _error;
  bool _loaded = false;
  bool _installing = false;
};

}  // namespace orlind::app
