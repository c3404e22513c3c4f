#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "data/messaging/chat_state.h"
#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"
#include "features/chats/chat_menu.h"
#include "features/chats/chat_page_site.h"
#include "features/chats/chat_page_values.h"
#include "shell/property_watch.h"
#include "shell/simulation_clock.h"

namespace orlind::app {

class AccountNotifier;
class AppRouter;
class IsBlockedWatch;
class PeerPhotos;
namespace calls {
class GroupCallServices;
}
class SafetyRepositoryHolder;

// The header's chat menu, entry by entry: key, text (a catalogue key),
// enabled and action (a ChatMenuAction).
class ChatMenuModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role { KeyRole = Qt::UserRole + 1, TextRole, EnabledRole, ActionRole };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  const std::vector<ChatMenuEntry>& entries() const { return _entries; }
  // Resets the rows only when the entries differ.
  void setEntries(std::vector<ChatMenuEntry> entries);

 private:
  std::vector<ChatMenuEntry> _entries;
};

// The conversation's header and chat menu: its title, picture and kind, the
// group's state, mute and the disappearing timer, the peer's block and
// whether anything may be sent here at all; and the actions behind them.
class ChatHeader : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the chat page")
  Q_PROPERTY(QString titleName READ titleName NOTIFY titleNameChanged)
  Q_PROPERTY(QString titlePhone READ titlePhone NOTIFY titlePhoneChanged)
  Q_PROPERTY(bool saved READ saved NOTIFY savedChanged)
  Q_PROPERTY(bool isGroup READ isGroup NOTIFY isGroupChanged)
  Q_PROPERTY(bool groupLeft READ groupLeft NOTIFY groupLeftChanged)
  Q_PROPERTY(bool groupForked READ groupForked NOTIFY groupForkedChanged)
  Q_PROPERTY(int memberCount READ memberCount NOTIFY memberCountChanged)
  // A call can be placed from the header: a person's one-to-one chat, not a bot.
  Q_PROPERTY(bool canCall READ canCall NOTIFY canCallChanged)
  // The contact can be renamed: a one-to-one chat other than Saved Messages.
  Q_PROPERTY(bool canRename READ canRename NOTIFY canRenameChanged)
  Q_PROPERTY(bool bot READ bot NOTIFY botChanged)
  // A bot chat whose bot was seen lately: the header avatar's online mark.
  Q_PROPERTY(bool botOnline READ botOnline NOTIFY botOnlineChanged)
  // The chat's picture as a data URL, or empty.
  Q_PROPERTY(QString photo READ photo NOTIFY photoChanged)
  // What the rename dialog starts with, and whether it offers a reset.
  Q_PROPERTY(QString renameCurrent READ renameCurrent NOTIFY renameCurrentChanged)
  Q_PROPERTY(bool hasCustomName READ hasCustomName NOTIFY hasCustomNameChanged)
  // The chat's disappearing-message timer in seconds (0: off), and who may change it.
  Q_PROPERTY(int timer READ timer NOTIFY timerChanged)
  Q_PROPERTY(bool canChangeTimer READ canChangeTimer NOTIFY canChangeTimerChanged)
  Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
  Q_PROPERTY(orlind::app::ChatMenuModel* chatMenu READ chatMenu CONSTANT)
  // The person blocked the peer of this one-to-one chat: a bar takes the composer's place.
  Q_PROPERTY(bool peerBlocked READ peerBlocked NOTIFY peerBlockedChanged)
  // A channel's reader (or one who has yet to answer its consent question): the page
  // learns it from the group's state and shows the mute bar instead of the composer.
  Q_PROPERTY(bool readerOnly READ readerOnly WRITE setReaderOnly NOTIFY readerOnlyChanged)
  // A bar stands in the composer's place (blocked peer, left group, reader only):
  // nothing is sent from this chat, whatever asks.
  Q_PROPERTY(bool sendingClosed READ sendingClosed NOTIFY sendingClosedChanged)
  // A group call can be started from the header: a group the person is still in.
  Q_PROPERTY(bool canStartGroupCall READ canStartGroupCall NOTIFY canStartGroupCallChanged)
  // The chat's own page.
  Q_PROPERTY(bool opensProfile READ opensProfile NOTIFY opensProfileChanged)
  // The chat forbids saving media (and screenshots): a timer or its own switch.
  Q_PROPERTY(bool blockSaving READ blockSaving NOTIFY blockSavingChanged)
  // Pinning follows who may change the chat: in a group only with the
  // group's info loaded and allowing it.
  Q_PROPERTY(bool canPin READ canPin NOTIFY canPinChanged)
  // The chat summary's pinned message (kind -1 without attachment); an empty id for none.
  Q_PROPERTY(orlind::app::MessagePreview pinned READ pinned NOTIFY pinnedChanged)

 public:
  // What the header calls; all empty on a page made without the app.
  struct Ports {
    SessionPort<GroupsPort>* groups = nullptr;
    SessionPort<ChatListPort>* chatList = nullptr;
    SessionPort<ProfilePort>* profile = nullptr;
    ChatListNotifier* chats = nullptr;
    AccountNotifier* account = nullptr;
    AppRouter* router = nullptr;
    std::shared_ptr<SimulationClock> clock;
    // The group calls, made on first use.
    std::function<calls::GroupCallServices*()> groupCalls;
    // The peer photos the own picture for a contact is set with; none outside the app.
    std::function<PeerPhotos*()> photos;
  };
  ChatHeader(ChatPageSite& page, Ports ports, QObject* parent);
  ~ChatHeader() override;

  QString titleName() const;
  QString titlePhone() const;
  bool saved() const;
  bool isGroup() const;
  // The group's info says the person is no longer in it.
  bool groupLeft() const;
  bool groupForked() const;
  // From the group's info once loaded, else the chat summary.
  int memberCount() const;
  const std::optional<GroupInfo>& group() const { return _group; }
  bool canCall() const;
  bool canRename() const;
  bool bot() const;
  bool botOnline() const;
  QString photo() const;
  QString renameCurrent() const;
  bool hasCustomName() const;
  int timer() const;
  // A one-to-one chat: yes; a group: once its info is here and lets the person change it.
  bool canChangeTimer() const;
  bool muted() const;
  ChatMenuModel* chatMenu() const { return _menu; }
  bool peerBlocked() const;
  bool readerOnly() const { return _readerOnly; }
  void setReaderOnly(bool on);
  bool sendingClosed() const { return peerBlocked() || groupLeft() || _readerOnly; }
  bool canStartGroupCall() const;
  // A one-to-one chat other than the saved one leads to its own page.
  bool opensProfile() const;
  bool blockSaving() const;
  bool canPin() const;
  MessagePreview pinned() const;
  // The pinned bar's second line, with `kindWord` naming the attachment's kind.
  Q_INVOKABLE QString pinnedLine(const QString& kindWord) const;

  // Stores the contact's own name; blank resets it to the one they gave.
  Q_INVOKABLE void rename(const QString& name);
  // The header's call buttons: calls have no screen in this version yet.
  Q_INVOKABLE void call(bool video);
  // Before placing a call: asks while the peer's code is changed, then callConfirmed.
  Q_INVOKABLE void confirmCall(bool video);
  // The group header's tap and info button: the group's information.
  Q_INVOKABLE void openGroupInfo();
  // Sets the chat's timer when it changed; a refusal shows errServer.
  Q_INVOKABLE void changeTimer(int seconds);
  Q_INVOKABLE void toggleMute();
  // Carries out a pick in the chat menu: mutes or unmutes here, or answers
  // what the page opens ("timer", "delete", "wallpaper", "appearance"); an entry without a flow in
  // this build says so; an entry not on the menu now does nothing. Empty when nothing is left for
  // the page.
  Q_INVOKABLE QString chatMenuChosen(const QString& key);
  // The header's group-call buttons: group calls have no screen in this version yet.
  Q_INVOKABLE void startGroupCall(bool video);
  // Deletes the chat (the page asked first), clears its draft and leaves.
  Q_INVOKABLE void deleteChat();
  Q_INVOKABLE void openProfile();

  // Follows the peer's block state (QML pages find the holder themselves).
  void watchBlocked(SafetyRepositoryHolder& safety);
  // The page learnt its chat: starts what follows it.
  void follow();
  void loadGroup();
  // Reads every value again and tells each one that changed.
  void refresh();

 signals:
  void titleNameChanged();
  void titlePhoneChanged();
  void savedChanged();
  void isGroupChanged();
  void groupLeftChanged();
  void groupForkedChanged();
  void memberCountChanged();
  void canCallChanged();
  void canRenameChanged();
  void botChanged();
  void botOnlineChanged();
  void photoChanged();
  void renameCurrentChanged();
  void hasCustomNameChanged();
  void timerChanged();
  void canChangeTimerChanged();
  void mutedChanged();
  void peerBlockedChanged();
  void readerOnlyChanged();
  void sendingClosedChanged();
  void canStartGroupCallChanged();
  void opensProfileChanged();
  void blockSavingChanged();
  void canPinChanged();
  void pinnedChanged();
  // For the page to show: a catalogue key for the snack bar, a sheet of that kind, a call
  // that may be placed.
  void snack(const QString& key);
  void richSheetAsked(const QString& kind);
  void callConfirmed(bool video);

 private:
  std::vector<ChatMenuEntry> menuEntries() const;
  // The chat menu's photo entries: picks the person's own picture for the peer, or removes it.
  void peerPhoto(bool set);
  void followBlocked();

  ChatPageSite& _page;
  const Ports _p;
  ChatMenuModel* _menu;
  std::optional<GroupInfo> _group;
  std::unique_ptr<IsBlockedWatch> _peerBlocked;
  QPointer<SafetyRepositoryHolder> _safetyHolder;
  bool _readerOnly = false;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
