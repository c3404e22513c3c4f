#pragma once

// The group holders the group screens read through, and the role rules.
// Holders keep nothing of their own beyond what the repository answered.
//
// `groupInfoProvider` serves every group chat id: a screen asks for a chat's
// state (which starts its load once), and a change of that group, or of any
// chat, marks every loaded group stale so it loads again. Its `left` answers
// the question `groupLeftProvider` asks.

#include <QHash>
#include <QObject>
#include <optional>

#include "shell/state/provider.h"
#include "data/messaging/chat_state.h"

namespace orlind::app {

class AccountNotifier;

// The own role in the group: none once the group was left or when the own
// user is not in the member list (found by its flag, or by `myId`).
std::optional<GroupRole> myGroupRole(const GroupInfo& info, const std::optional<QString>& myId);
bool isGroupAdmin(const GroupInfo& info, const std::optional<QString>& myId);
// May the own user change the group's name, photo and description.
bool canEditGroup(const GroupInfo& info, const std::optional<QString>& myId);

// The signed-in account's user id; none while nobody is signed in.
class MyUserIdNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString userId READ userIdText NOTIFY changed)
 public:
  explicit MyUserIdNotifier(AccountNotifier& accounts, QObject* parent = nullptr);
  const std::optional<QString>& value() const { return _value; }
  QString userIdText() const { return _value.value_or(QString()); }
 signals:
  void changed();

 private:
  void read();
  AccountNotifier& _accounts;
  std::optional<QString> _value;
};

class GroupInfoNotifier : public SessionWatcher {
  Q_OBJECT
 public:
  GroupInfoNotifier(MessagingSession& session, SessionPort<GroupsPort>& groups,
                    QObject* parent = nullptr);

  // The chat's state; the first ask starts its load.
  const AsyncValue<GroupInfo>& state(const QString& chatId);
  // Drops the chat's value so the next ask loads it anew (after an action).
  void discard(const QString& chatId);
  // false for a chat that is no group, and while its info loads or failed.
  bool left(const QString& chatId) const;
  bool watched(const QString& chatId) const { return _entries.contains(chatId); }

 signals:
  void changed(const QString& chatId);

 protected:
  void build() override;
  void onEvent(const MessagingEvent& e) override;

 private:
  struct Entry {
    AsyncValue<GroupInfo> state;
    quint64 load = 0;
  };
  void load(const QString& chatId);
  SessionPort<GroupsPort>& _groups;
  QHash<QString, Entry> _entries;
  quint64 _loads = 0;
};

extern const Provider<MyUserIdNotifier> myUserIdProvider;
extern const Provider<GroupInfoNotifier> groupInfoProvider;

}  // namespace orlind::app
