#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <optional>

#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "shell/property_watch.h"
#include "data/messaging/meeting_card.h"
#include "data/messaging/chat_state.h"
#include "features/chat_list/chat_folder_tabs.h"
#include "features/chat_list/chat_tab_state.h"
#include "features/chat_list/chat_tabs.h"

namespace orlind::app {

class AccountNotifier;
class AppRouter;
class ConferenceByChatPort;
class TeamUserIdNotifier;

// The time of a row: hours and minutes today, the weekday within the last
// six days, else the numeric date.
QString shortTime(const QDateTime& time, const QDateTime& now, const QLocale& locale);
// "999+" from 1000 on.
QString unreadBadgeText(int count);
// What the row's second line shows, before the catalogue words it.
struct RowSubtitle {
  QString kind;  // "typing", "draft", "notice", "system", "deleted", "needsUpdate", "text", "members", "none"
  QString body;  // line breaks turned into blanks
  QString kindKey;  // catalogue key of the attachment kind, or empty
  QString sender;   // group sender prefix, or empty
};
RowSubtitle rowSubtitle(const ChatSummary& chat, const std::optional<QString>& draft, bool selected);

// The rows of the chat list: the main view or the archive, sorted for
// display, without the saved-messages chat. Rows are built lazily by the view.
class ChatListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool archive READ archive WRITE setArchive NOTIFY archiveChanged)
  Q_PROPERTY(int count READ rowCountProperty NOTIFY countChanged)
  Q_PROPERTY(int archivedCount READ archivedCount NOTIFY archivedCountChanged)
  Q_PROPERTY(bool hasChats READ hasChats NOTIFY hasChatsChanged)
  Q_PROPERTY(QString selectedChat READ selectedChat WRITE setSelectedChat NOTIFY selectedChatChanged)
  Q_PROPERTY(QString myUserId READ myUserId WRITE setMyUserId NOTIFY myUserIdChanged)
 public:
  enum Role {
    ChatIdRole = Qt::UserRole + 1,
    NameRole,
    PhoneRole,
    SubtitleKindRole,
    SubtitleBodyRole,
    KindKeyRole,
    SenderRole,
    NoticeKindRole,
    NoticeActorRole,
    NoticeDeviceRole,   // the device label of a device-added notice, or empty
    NoticeSecondsRole,  // the timer of a timer notice
    NoticeOwnRole,
    MemberCountRole,
    TimeTextRole,
    UnreadRole,
    UnreadTextRole,
    MutedRole,
    PinnedRole,
    TimerRole,
    StatusRole,
    SelectedRole,
    BotRole,
    GroupRole,
    CallLineRole,  // the last message's call line: {titleKey, detail, icon, missed}; empty otherwise
    GroupEventRole,  // the last message's group event (see groupEventMap); empty otherwise
    PhotoRole,       // the chat's picture as a data URL, or empty
    OnlineRole,      // a bot chat whose bot was seen lately
    TeamRole,        // the service's own team chat: drawn with its badge
    ConferenceRole,  // the card of the chat's listed conference (see meetingRow); empty otherwise
  };

  ChatListModel(ChatListNotifier& list, DraftsNotifier& drafts, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool archive() const { return _archive; }
  void setArchive(bool a);
  int rowCountProperty() const { return static_cast<int>(_rows.size()); }
  int archivedCount() const { return _archivedCount; }
  bool hasChats() const { return _hasChats; }
  QString selectedChat() const { return _selected; }
  void setSelectedChat(const QString& id);
  QString myUserId() const { return _myUserId; }
  void setMyUserId(const QString& id);
  // Clock and locale of the time column (tests fix them).
  void setNow(std::function<QDateTime()> now) { _now = std::move(now); }
  void setLocale(const QLocale& l) { _locale = l; }
  Q_INVOKABLE QString chatIdAt(int row) const;
  // The main view shows only the chats of this tab ("all" shows every one).
  void setTab(const QString& tabId, std::vector<ChatFolder> folders);
  // The team account's user id (none: no chat is the team's) and its chat's name: the rows
  // show that chat named and marked, and one-to-one chats posing as the team unnamed.
  void setTeam(const std::optional<QString>& teamUserId, const QString& teamChatName);
  // The listed conferences whose badges the rows show (none: no badges). A change of the
  // cards touches only the rows whose card changed.
  void setConferences(ConferenceByChatPort* conferences);

 signals:
  void archiveChanged();
  void countChanged();
  void archivedCountChanged();
  void hasChatsChanged();
  void myUserIdChanged();
  void selectedChatChanged();

 private:
  void followList();
  void rebuild();
  // Puts the one chat whose entry changed in place (its row changed, or moved); false when
  // the rows need a rebuild instead (the chat enters or leaves them).
  bool updateChat(const QString& chatId);
  // Turns the rows into `next` by removing the chats that left and inserting those that came
  // (the whole list below its start, a chat new to the list), the others keeping their rows;
  // false, with nothing changed, when the chats that stay are in another order or the list
  // changes in too many places at once (the rows are made anew then).
  bool patchRows(std::vector<ChatSummary>& next);
  bool shows(const ChatSummary& chat) const;
  void followConferences();
  ChatListNotifier& _list;
  DraftsNotifier& _drafts;
  bool _archive = false;
  QString _selected;
  QString _myUserId;
  QString _tab = "all";
  std::vector<ChatFolder> _folders;
  std::optional<QString> _teamUserId;
  QString _teamChatName;
  QPointer<ConferenceByChatPort> _conferences;
  QHash<QString, MeetingCard> _cards;
  std::vector<ChatSummary> _rows;
  int _archivedCount = 0;
  bool _hasChats = false;
  std::function<QDateTime()> _now = [] { return QDateTime::currentDateTime(); };
  QLocale _locale;
  PropertyWatch _watch{this};
};

// The chat list screen's own state: the rows, the view, the test tools.
class ChatListController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* model READ model NOTIFY modelChanged)
  Q_PROPERTY(bool archive READ archive WRITE setArchive NOTIFY archiveChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
  // The failure is that the keychain holds no account: the list says so, and what to do.
  Q_PROPERTY(bool noAccount READ noAccount NOTIFY noAccountChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
  Q_PROPERTY(bool demo READ demo NOTIFY demoChanged)
  Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
  Q_PROPERTY(QString currentPeer READ currentPeer NOTIFY currentPeerChanged)
  Q_PROPERTY(QObject* tabs READ tabs NOTIFY tabsChanged)
  // Simple mode shows no tabs: the list holds every chat whatever tab is selected.
  Q_PROPERTY(bool simple READ simple WRITE setSimple NOTIFY simpleChanged)
  // The team chat's name in the interface language.
  Q_PROPERTY(QString teamChatName READ teamChatName WRITE setTeamChatName NOTIFY teamChatNameChanged)
  // The saved chat, the secretary and the archive row stand above the chats of tab "all" only.
  Q_PROPERTY(bool headerShown READ headerShown NOTIFY headerShownChanged)
  // A tab other than "all" with no chat in it: the catalogue key of what the list says
  // instead ("folderNoUnread", "folderEmpty"); empty while the list has rows.
  Q_PROPERTY(QString emptyFolderKey READ emptyFolderKey NOTIFY emptyFolderKeyChanged)
  // The folder of that empty tab, for its edit button; empty for a built-in tab.
  Q_PROPERTY(QString emptyFolderId READ emptyFolderId NOTIFY emptyFolderIdChanged)
 public:
  explicit ChatListController(QObject* parent = nullptr);
  ~ChatListController() override;
  // Made from C++: attached at once.
  // The chats and their drafts, the session and its connection, the own account, the
  // tabs, the open route; the team account and the listed conferences where the app has them.
  struct Ports {
    MessagingSession& session;
    ChatListNotifier& chats;
    DraftsNotifier& drafts;
    ConnectionNotifier& connection;
    AccountNotifier& account;
    AppRouter& router;
    ChatTabState& tabs;
    std::shared_ptr<SimulationClock> clock;
    std::function<TeamUserIdNotifier*()> team;
    std::function<ConferenceByChatPort*()> conferences;
  };
  explicit ChatListController(Ports ports, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  QObject* model() const { return _model.get(); }
  QObject* tabs() const { return _tabs.get(); }
  ChatFolderTabsModel* tabsModel() const { return _tabs.get(); }
  ChatListModel* rows() const { return _model.get(); }
  bool archive() const { return _archive; }
  void setArchive(bool a);
  bool simple() const { return _simple; }
  void setSimple(bool simple);
  QString teamChatName() const { return _teamChatName; }
  void setTeamChatName(const QString& name);
  bool loading() const;
  bool failed() const;
  bool noAccount() const;
  bool empty() const;
  bool demo() const;
  bool connected() const;
  bool headerShown() const { return !_archive && shownTab() == QLatin1String("all"); }
  QString emptyFolderKey() const;
  QString emptyFolderId() const;

  // The chat the test tools act on: the open chat, else the newest chat.
  QString currentPeer() const;
  Q_INVOKABLE void retry();
  Q_INVOKABLE void open(const QString& chatId);
  // The test tools' items.
  Q_INVOKABLE void demoToggleConnection();
  Q_INVOKABLE void demoIncoming(const QString& text);
  Q_INVOKABLE void demoTypeAndReply(const QString& text);
  Q_INVOKABLE void demoNewPhone();
  Q_INVOKABLE void demoNewDevice();

 signals:
  void modelChanged();
  void tabsChanged();
  void archiveChanged();
  void loadingChanged();
  void failedChanged();
  void noAccountChanged();
  void emptyChanged();
  void demoChanged();
  void connectedChanged();
  void currentPeerChanged();
  void simpleChanged();
  void teamChatNameChanged();
  void headerShownChanged();
  void emptyFolderKeyChanged();
  void emptyFolderIdChanged();

 private:
  void attach(Ports ports);
  void followTeam();
  void followRoute();
  void followTabs();
  // The tab whose chats the main view shows: "all" in simple mode.
  QString shownTab() const;
  std::optional<Ports> _s;
  bool _archive = false;
  bool _simple = false;
  QString _teamChatName;
  std::unique_ptr<ChatListModel> _model;
  std::unique_ptr<ChatFolderTabsModel> _tabs;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
