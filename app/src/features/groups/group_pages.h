#pragma once

// The controllers of the group info page, the group chat's header and left
// banner, and the consent banner of a channel that became a group. They read
// through the group holders and change through the messaging repository or,
// for groups-v2 admin rights and consent, the groups-v2 client. One action
// runs at a time; a reply after the screen went away changes nothing.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "shell/state/provider.h"
#include "data/messaging/groups_v2.h"
#include "data/messaging/message_models.h"
#include "features/groups/group_info.h"

namespace orlind::app {

class GroupServices;
class GroupV2InfoNotifier;
class GroupV2MembersNotifier;
class MyUserIdNotifier;

// What these screens reach beyond the first group screens.
class GroupPageServices : public QObject {
  Q_OBJECT
 public:
  GroupPageServices(GroupServices& groups, GroupV2InfoNotifier& v2, GroupV2MembersNotifier& v2Members,
                    MyUserIdNotifier& myId, QObject* parent = nullptr)
      : QObject(parent), groups(groups), v2(v2), v2Members(v2Members), myId(myId) {}
  GroupServices& groups;
  GroupV2InfoNotifier& v2;
  GroupV2MembersNotifier& v2Members;
  MyUserIdNotifier& myId;
  static GroupPageServices* of(QObject* object);
  // Runs `changed` on `receiver`'s thread after each change of the group info or the
  // groups-v2 info of the chat that `chatId` names at that moment.
  void followGroup(QObject* receiver, std::function<QString()> chatId,
                   std::function<void()> changed);
};

extern const Provider<GroupPageServices> groupPageServicesProvider;

// The group info page's rows and texts: the group's own, and the flags of
// `GroupInfoView` (its member list is the controller's `members`).
struct GroupInfoPageView : orlind::app::GroupInfoView {
  Q_GADGET
  QML_ANONYMOUS
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString photo MEMBER photo)
  Q_PROPERTY(bool hasPhoto MEMBER hasPhoto)
  Q_PROPERTY(QString description MEMBER description)
  Q_PROPERTY(QString rawDescription MEMBER rawDescription)
  Q_PROPERTY(bool onlyAdminsCanEdit MEMBER onlyAdminsCanEdit)
  Q_PROPERTY(int timerS MEMBER timerS)
  Q_PROPERTY(bool blockScreenshots MEMBER blockScreenshots)

 public:
  QString name;
  QString photo;  // a data URL, "" for none
  bool hasPhoto = false;
  QString description;  // trimmed
  QString rawDescription;
  bool onlyAdminsCanEdit = false;
  int timerS = 0;
  bool blockScreenshots = false;
  bool operator==(const GroupInfoPageView&) const = default;
};

// A member as the group info page lists it.
struct GroupMemberLine {
  QString id;
  QString title;
  QString subtitle;  // the number, for a named member other than the person
  QString roleKey;   // a catalogue key, "" for a plain member
  QString photo;     // a data URL, "" for none
  bool isMe = false;
};

// "/chats/:id/info".
class GroupInfoController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
  Q_PROPERTY(QString chatId READ chatId NOTIFY chatIdChanged)
  // "loading", "failed" or "loaded".
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool simple READ simple NOTIFY simpleChanged)
  // The page's rows and texts while loaded (all empty before).
  Q_PROPERTY(orlind::app::GroupInfoPageView view READ view NOTIFY viewChanged)
  // The shown members: roles id, title, subtitle, roleKey, photo, isMe.
  Q_PROPERTY(orlind::app::RecordListModel* members READ members CONSTANT)

 public:
  explicit GroupInfoController(QObject* parent = nullptr);
  GroupInfoController(GroupPageServices& services, const QString& chatId, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QVariantMap args() const { return _args; }
  void setArgs(const QVariantMap& args);
  QString chatId() const { return _args.value("chatId").toString(); }
  QString state() const;
  bool busy() const { return _busy; }
  bool simple() const;
  GroupInfoPageView view() const;
  RecordList<GroupMemberLine>* members() { return &_members; }

  Q_INVOKABLE void retry();
  Q_INVOKABLE void back();
  Q_INVOKABLE void openAddMembers();
  // The edit dialog's answer; fields that did not change are not sent.
  Q_INVOKABLE void saveEdit(const QString& name, const QString& description);
  Q_INVOKABLE void setOnlyAdmins(bool value);
  Q_INVOKABLE void pickPhoto(const QUrl& file);
  // Picks a photo through the avatar source and the crop page (or removes the
  // group's photo when the person chose that) and sends it.
  Q_INVOKABLE void choosePhoto();
  Q_INVOKABLE void removePhoto();
  Q_INVOKABLE void leave();
  // A left group only: removes the chat and goes to the chat list.
  Q_INVOKABLE void deleteGroup();
  // message, setAdmin, makeAdmin, remove and the member's name; empty for an unknown id.
  Q_INVOKABLE QVariantMap memberActions(const QString& userId) const;
  Q_INVOKABLE void messageMember(const QString& userId);
  // What granting or taking an admin right asks first: {limit} when no
  // more admins fit, else {confirm, text, action, danger}; a legacy group
  // asks nothing ({confirm: false}).
  Q_INVOKABLE QVariantMap adminStep(const QString& userId, bool make) const;
  Q_INVOKABLE void setAdmin(const QString& userId, bool make);
  Q_INVOKABLE void removeMember(const QString& userId);
  Q_INVOKABLE QString memberName(const QString& userId) const;

 signals:
  void argsChanged();
  void chatIdChanged();
  void stateChanged();
  void busyChanged();
  void simpleChanged();
  void viewChanged();
  // A snack bar's catalogue key.
  void failed(const QString& key);

 private:
  void start();
  // Shows the members as they are now and signals what else changed.
  void update();
  const GroupInfo* info() const;
  const std::optional<GroupV2Info>& v2() const;
  const GroupMember* member(const QString& userId) const;
  std::optional<QString> me() const;
  void setPhoto(QByteArray jpeg);
  // Runs one action: busy until it answered, then the info loads anew.
  void run(std::function<void(DoneReply)> action, std::function<void()> after = {});

  GroupPageServices* _s = nullptr;
  QVariantMap _args;
  bool _busy = false;
  bool _started = false;
  RecordList<GroupMemberLine> _members{{{"id", &GroupMemberLine::id},
                                        {"title", &GroupMemberLine::title},
                                        {"subtitle", &GroupMemberLine::subtitle},
                                        {"roleKey", &GroupMemberLine::roleKey},
                                        {"photo", &GroupMemberLine::photo},
                                        {"isMe", &GroupMemberLine::isMe}},
                                       this};
  PropertyWatch _watch{this};
};

// The title of a group's conversation and its left banner.
class GroupHeaderController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(QString photo READ photo NOTIFY photoChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(bool left READ left NOTIFY leftChanged)
  Q_PROPERTY(bool channel READ channel NOTIFY channelChanged)
  Q_PROPERTY(bool simple READ simple NOTIFY simpleChanged)
  // Groups v2: the person has yet to answer whether to stay in a channel
  // that became a group; or may only read (a channel's non-admin).
  Q_PROPERTY(bool pendingConsent READ pendingConsent NOTIFY pendingConsentChanged)
  Q_PROPERTY(bool readOnly READ readOnly NOTIFY readOnlyChanged)
  // The chat a first-generation group moved to, or empty: the old chat takes nothing more.
  Q_PROPERTY(QString movedTo READ movedTo NOTIFY movedToChanged)

 public:
  explicit GroupHeaderController(QObject* parent = nullptr);
  GroupHeaderController(GroupPageServices& services, const QString& chatId, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  QString name() const;
  QString photo() const;
  int count() const;
  bool left() const;
  bool channel() const;
  bool simple() const;
  bool pendingConsent() const;
  bool readOnly() const;
  QString movedTo() const;
  Q_INVOKABLE void openInfo();
  Q_INVOKABLE void openMoved();

 signals:
  void chatIdChanged();
  void nameChanged();
  void photoChanged();
  void countChanged();
  void leftChanged();
  void channelChanged();
  void simpleChanged();
  void pendingConsentChanged();
  void readOnlyChanged();
  void movedToChanged();

 private:
  void start();
  const GroupInfo* info() const;
  const ChatSummary* summary() const;
  GroupPageServices* _s = nullptr;
  QString _chatId;
  bool _started = false;
  PropertyWatch _watch{this};
};

// The answer to a channel that became a group: stay with the name shown, or leave.
class ConsentController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  explicit ConsentController(QObject* parent = nullptr);
  ConsentController(GroupPageServices& services, const QString& chatId, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  bool busy() const { return _busy; }
  Q_INVOKABLE void answer(bool stay);

 signals:
  void chatIdChanged();
  void busyChanged();
  void failed(const QString& key);

 private:
  GroupPageServices* _s = nullptr;
  QString _chatId;
  bool _busy = false;
};

}  // namespace orlind::app
