#pragma once

// The chat list's own state beside the chats: the tab selected, kept while the
// list's page comes and goes, and the person's folders that make the tabs.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "shell/state/provider.h"

namespace orlind::app {

class ChatFolders;
class SharedPreferences;

class ChatTabState : public QObject {
  Q_OBJECT
 public:
  // `preferences` gives the opened preferences, or none (the folders then stay in memory).
  explicit ChatTabState(std::function<std::shared_ptr<SharedPreferences>()> preferences = {},
                        QObject* parent = nullptr);
  ~ChatTabState() override;

  const QString& selected() const { return _selected; }
  // Selects a tab for every chat list page (the folder editor selects the folder it made).
  void select(const QString& tabId);
  // The person's folders, one holder for the whole app, loaded on first use.
  std::shared_ptr<ChatFolders> folders();

 signals:
  void selectedChanged();

 private:
  std::function<std::shared_ptr<SharedPreferences>()> _preferences;
  QString _selected = QStringLiteral("all");
  std::shared_ptr<ChatFolders> _folders;
};

extern const Provider<ChatTabState> chatTabStateProvider;

}  // namespace orlind::app
