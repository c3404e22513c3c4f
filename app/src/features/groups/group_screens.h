#pragma once

// The controllers of the first group screens: the new group (or channel), the
// add-members page, the join screen and the join-by-link field. They read
// through the group holders, change through the session's ports and the
// groups-v2 client, run one action at a time, and drop a reply that comes
// after their screen went away. Errors are catalogue keys.

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "shell/state/provider.h"
#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"
#include "features/groups/member_picker.h"

namespace orlind::app {

class AppRouter;
class ChatListNotifier;
class DraftsNotifier;
class SettingsNotifier;
class SimulationClock;

// What the group screens take of the chats: the chat list and its drafts, the mode,
// the routes, the clock; and the scope the conference screens read their holders in.
struct GroupChatPorts {
  ChatListNotifier& chats;
  DraftsNotifier& drafts;
  AppRouter& router;
  SettingsNotifier& settings;
  std::shared_ptr<SimulationClock> clock;
  ProviderScope* scope = nullptr;
};
class GroupInfoNotifier;
class GroupsV2Holder;
class GroupsV2OfferedNotifier;

// What the group screens reach of the app, found by QML through the context
// property of its provider.
class GroupServices : public QObject {
  Q_OBJECT
 public:
  GroupServices(GroupChatPorts chat, SessionPort<GroupsPort>& groups,
                SessionPort<PeoplePort>& people, SessionPort<ChatListPort>& chatList,
                SessionPort<MeetingsPort>& meetings, GroupInfoNotifier& infos,
                GroupsV2Holder& groupsV2, GroupsV2OfferedNotifier& offered,
                QObject* parent = nullptr)
      : QObject(parent),
        chat(chat),
        groups(groups),
        people(people),
        chatList(chatList),
        meetings(meetings),
        infos(infos),
        groupsV2(groupsV2),
        offered(offered) {}
  GroupChatPorts chat;
  SessionPort<GroupsPort>& groups;
  SessionPort<PeoplePort>& people;
  SessionPort<ChatListPort>& chatList;
  SessionPort<MeetingsPort>& meetings;
  GroupInfoNotifier& infos;
  GroupsV2Holder& groupsV2;
  GroupsV2OfferedNotifier& offered;
  static GroupServices* of(QObject* object);
};

extern const Provider<GroupServices> groupServicesProvider;

// Shared by the screens that pick members: the contacts offered, the choice
// in the order it was made, and the search.
// A class derived from it names it in full: the QML type tools find a base by the
// name written there, and only then describe the base's members on the derived type.
class MemberPickerController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ANONYMOUS
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  // The choice in its order: roles id, label ("" for an unknown number).
  Q_PROPERTY(orlind::app::RecordListModel* pickerChips READ pickerChips CONSTANT)
  // The contacts offered: roles id, title, subtitle, checked, avatar.
  Q_PROPERTY(orlind::app::RecordListModel* pickerRows READ pickerRows CONSTANT)
  Q_PROPERTY(QString pickerEmpty READ pickerEmpty NOTIFY pickerEmptyChanged)
  Q_PROPERTY(QStringList selected READ selected NOTIFY selectedChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool simple READ simple NOTIFY simpleChanged)

 public:
  explicit MemberPickerController(QObject* parent = nullptr);
  MemberPickerController(GroupServices& services, const QVariantMap& args, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  QVariantMap args() const { return _args; }
  void setArgs(const QVariantMap& args);
  QString query() const { return _query; }
  void setQuery(const QString& q);
  RecordList<PickerChip>* pickerChips() { return &_chips; }
  RecordList<PickerRow>* pickerRows() { return &_rows; }
  QString pickerEmpty() const { return view().emptyKey; }
  QStringList selected() const { return _selected; }
  int selectedCount() const { return int(_selected.size()); }
  bool busy() const { return _busy; }
  bool simple() const;

  Q_INVOKABLE void toggle(const QString& userId);
  Q_INVOKABLE void go(const QString& location);

 signals:
  void argsChanged();
  void queryChanged();
  void pickerEmptyChanged();
  void selectedChanged();
  void selectedCountChanged();
  void busyChanged();
  void simpleChanged();

 protected:
  // Shows the picker as it is now and signals what else changed (here and in the subclass).
  void update();
  virtual void started() {}
  virtual QStringList excluded() const { return {}; }
  PickerView view() const;
  void loadContacts();
  void setBusy(bool busy);

  GroupServices* _s = nullptr;
  QVariantMap _args;
  bool _busy = false;
  QStringList _selected;
  PropertyWatch _watch{this};

 private:
  void start();
  QString _query;
  std::vector<Contact> _contacts;
  bool _started = false;
  RecordList<PickerChip> _chips{{{"id", &PickerChip::id}, {"label", &PickerChip::label}}, this};
  RecordList<PickerRow> _rows{{{"id", &PickerRow::id},
                               {"title", &PickerRow::title},
                               {"subtitle", &PickerRow::subtitle},
                               {"checked", &PickerRow::checked},
                               {"avatar", &PickerRow::avatar}},
                              this};
};

// "/chats/new/group": members first, then the name and photo; a channel when
// the server offers groups v2 and the person chose one.
class NewGroupController : public orlind::app::MemberPickerController {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString step READ step NOTIFY stepChanged)
  Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
  Q_PROPERTY(bool offered READ offered NOTIFY offeredChanged)
  Q_PROPERTY(bool canNext READ canNext NOTIFY canNextChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(bool canCreate READ canCreate NOTIFY canCreateChanged)
  Q_PROPERTY(int sizeCount READ sizeCount NOTIFY sizeCountChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(QString photo READ photoUrl NOTIFY photoChanged)
  Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY hasPhotoChanged)

 public:
  static constexpr int kNameMax = 60;
  using MemberPickerController::MemberPickerController;
  ~NewGroupController() override;

  QString step() const { return _details ? "details" : "members"; }
  QString kind() const { return _channel ? "channel" : "chat"; }
  void setKind(const QString& kind);
  bool offered() const;
  bool canNext() const { return !_selected.isEmpty() || _channel; }
  QString name() const { return _name; }
  // Cut to 60 characters, as the field counts them.
  void setName(const QString& name);
  bool canCreate() const { return !_busy && !_name.trimmed().isEmpty(); }
  // The chosen members and the creator.
  int sizeCount() const { return int(_selected.size()) + 1; }
  QString error() const { return _error; }
  QString photoUrl() const;
  bool hasPhoto() const { return _photo.has_value(); }
  const std::optional<QByteArray>& photo() const { return _photo; }

  Q_INVOKABLE void next();
  // Details: back to the members, choices kept. Members: to "/chats/new".
  Q_INVOKABLE void back();
  Q_INVOKABLE void create();
  // A picked file becomes the photo; a file that is no picture keeps the one before.
  Q_INVOKABLE void pickPhoto(const QUrl& file);
  // Picks a photo through the avatar source and the crop page, or removes the
  // chosen one when the person chose that.
  Q_INVOKABLE void choosePhoto();
  Q_INVOKABLE void removePhoto();

 signals:
  void stepChanged();
  void kindChanged();
  void offeredChanged();
  void canNextChanged();
  void nameChanged();
  void canCreateChanged();
  void sizeCountChanged();
  void errorChanged();
  void photoChanged();
  void hasPhotoChanged();

 protected:
  void started() override;

 private:
  bool _details = false;
  bool _channel = false;
  std::optional<int> _backHandler;
  QString _name;
  QString _error;
  std::optional<QByteArray> _photo;
};

// "/chats/:id/info/add": the chosen contacts join the group.
class AddMembersController : public orlind::app::MemberPickerController {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)
 public:
  using MemberPickerController::MemberPickerController;
  bool canAdd() const { return !_busy && !_selected.isEmpty(); }
  QString chatId() const { return _args.value("chatId").toString(); }
  Q_INVOKABLE void add();
  Q_INVOKABLE void back();
 signals:
  void canAddChanged();
  void failed(const QString& key);

 protected:
  void started() override;
  QStringList excluded() const override;
};

// "/chats/new/join?link=": the group an invite link leads to, and joining it.
class JoinGroupController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
  // "invalid", "loading", "notFound" or "preview".
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
  Q_PROPERTY(QString link READ link NOTIFY linkChanged)
  Q_PROPERTY(QString groupName READ groupName NOTIFY groupNameChanged)
  Q_PROPERTY(int memberCount READ memberCount NOTIFY memberCountChanged)
  Q_PROPERTY(bool alreadyMember READ alreadyMember NOTIFY alreadyMemberChanged)
  Q_PROPERTY(QString photo READ photo NOTIFY photoChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(bool simple READ simple NOTIFY simpleChanged)

 public:
  explicit JoinGroupController(QObject* parent = nullptr);
  JoinGroupController(GroupServices& services, const QVariantMap& args, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QVariantMap args() const { return _args; }
  void setArgs(const QVariantMap& args);
  QString state() const;
  QString link() const { return _link.value_or(QString()); }
  QString groupName() const { return _preview ? _preview->name : QString(); }
  int memberCount() const { return _preview ? _preview->memberCount : 0; }
  bool alreadyMember() const { return _preview && _preview->alreadyMember; }
  QString photo() const;
  bool busy() const { return _busy; }
  QString error() const { return _error; }
  bool simple() const;

  // Asks for the preview (again, after a failure).
  Q_INVOKABLE void load();
  Q_INVOKABLE void join();
  Q_INVOKABLE void go(const QString& location);

 signals:
  void argsChanged();
  void stateChanged();
  void linkChanged();
  void groupNameChanged();
  void memberCountChanged();
  void alreadyMemberChanged();
  void photoChanged();
  void busyChanged();
  void errorChanged();
  void simpleChanged();

 private:
  GroupServices* _s = nullptr;
  QVariantMap _args;
  std::optional<QString> _link;
  bool _loading = false;
  std::optional<GroupInvitePreview> _preview;
  bool _busy = false;
  QString _error;
  quint64 _asked = 0;
  bool _started = false;
  PropertyWatch _watch{this};
};

// The join-by-link field of the new-chat screen.
class JoinByLinkController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(QString hint READ hint CONSTANT)

 public:
  explicit JoinByLinkController(QObject* parent = nullptr);
  explicit JoinByLinkController(GroupServices& services, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString text() const { return _text; }
  // Any change clears a shown error.
  void setText(const QString& text);
  QString error() const { return _error; }
  // The normal link form with "…" for the identifier.
  QString hint() const;

  Q_INVOKABLE void open();
  Q_INVOKABLE void paste();
  // What `paste` does with the clipboard's text (tests hand it over directly).
  void pasteText(const QString& clipboard);

 signals:
  void textChanged();
  void errorChanged();

 private:
  GroupServices* _s = nullptr;
  QString _text;
  QString _error;
  PropertyWatch _watch{this};
};

// The invite-link sheet of a group's admin: the link, copied, shared, shown
// as a QR code, or replaced by a new one.
class InviteLinkController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  // "loading", "failed" or "link".
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
  Q_PROPERTY(QString link READ link NOTIFY linkChanged)
  // A catalogue key, "" when none.
  Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
  Q_PROPERTY(bool showQr READ showQr NOTIFY showQrChanged)

 public:
  explicit InviteLinkController(QObject* parent = nullptr);
  InviteLinkController(GroupServices& services, const QString& chatId, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  QString state() const;
  QString link() const { return _link.value_or(QString()); }
  QString notice() const { return _notice; }
  bool showQr() const { return _showQr; }

  Q_INVOKABLE void copy();
  // Hands the invitation text over: on this computer, to the clipboard.
  Q_INVOKABLE void share(const QString& text);
  Q_INVOKABLE void toggleQr();
  // After the person confirmed: a new link; the old one stops working.
  Q_INVOKABLE void reset();

 signals:
  void chatIdChanged();
  void stateChanged();
  void linkChanged();
  void noticeChanged();
  void showQrChanged();
  void shared(const QString& text);

 private:
  void ask(bool reset);
  GroupServices* _s = nullptr;
  QString _chatId;
  bool _loading = false;
  std::optional<QString> _link;
  QString _notice;
  bool _showQr = false;
  quint64 _asked = 0;
  bool _started = false;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
