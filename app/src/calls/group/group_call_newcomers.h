#pragma once

// Members added to a group while its call runs heard none of the call's signals, and the next
// round of joins is minutes away: without a word they would see no call and start a second
// one. Each device in the call tells them of it as soon as its copy of the group lists them.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>

namespace orlind::app {
class GroupInfoNotifier;
}

namespace orlind::app::calls {

class GroupCallServices;

class GroupCallNewcomers : public QObject {
  Q_OBJECT
 public:
  GroupCallNewcomers(GroupCallServices& services, GroupInfoNotifier& groups,
                     QObject* parent = nullptr);

 private:
  void follow();
  void onGroup(const QString& chatId);

  GroupCallServices& _services;
  QPointer<GroupInfoNotifier> _groups;
  QMetaObject::Connection _controller;
  // The call followed, and the members its group had when this device last looked.
  QString _chatId;
  QByteArray _callId;
  std::optional<QSet<QString>> _members;
};

}  // namespace orlind::app::calls
