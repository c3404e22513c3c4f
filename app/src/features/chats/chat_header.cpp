/*
 * Derives the header's values and the chat menu from the page's chat summary, the loaded group
 * info, the peer's block watch and the reader-only flag. Values are computed at each read, so
 * whatever changes a source must lead to refresh(), which signals the differences and rebuilds the
 * menu. The actions check their own conditions again, call a session port or service, and report
 * failure as a snack key. Changes to the name, timer or mute are not written into the summary
 * here; the chat list is asked to refresh instead.
 */
#include "features/chats/chat_header.h"

#include <QUrl>
#include <algorithm>
#include <utility>

#include "calls/group/group_call_services.h"
#include "data/account/account_state.h"
#include "data/router.h"
#include "data/safety/safety_providers.h"
#include "features/chat_list/new_bot_sheet.h"
#include "features/chats/chat_composer.h"
#include "features/chats/peer_trust_gate.h"
#include "features/message_views/message_menu.h"
#include "features/profile/peer_photo.h"
#include "features/profile/profile_photo_values.h"

namespace orlind::app {

// ---- the chat menu's rows ------------------------------------------------------

int ChatMenuModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(_entries.size());
}

QVariant ChatMenuModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ChatMenuEntry& e = _entries[static_cast<size_t>(index.row())];
  switch (role) {
    case KeyRole:
      return e.key;
    case TextRole:
      return e.textKey;
    case EnabledRole:
      return e.enabled;
    case ActionRole:
      return static_cast<int>(e.action);
    default:
      return {};
  }
}

QHash<int, QByteArray> ChatMenuModel::roleNames() const {
  return {{KeyRole, "key"}, {TextRole, "text"}, {EnabledRole, "enabled"}, {ActionRole, "action"}};
}

void ChatMenuModel::setEntries(std::vector<ChatMenuEntry> entries) {
  // refresh() comes here on every change, and a reset makes views drop and rebuild all their rows,
  // so equal entries must stop before it.
  if (entries == _entries) return;
  beginResetModel();
  _entries = std::move(entries);
  endResetModel();
}

// ---- the header's values -------------------------------------------------------

ChatHeader::ChatHeader(ChatPageSite& page, Ports ports, QObject* parent)
    : QObject(parent), _page(page), _p(std::move(ports)), _menu(new ChatMenuModel(this)) {
  _watch.look();
  _menu->setEntries(menuEntries());
}

// Defined here because the header only forward-declares IsBlockedWatch, and unique_ptr needs the
// complete type to delete it.
ChatHeader::~ChatHeader() = default;

void ChatHeader::refresh() {
  // The menu depends on the same values as the properties (mute, block, timer rights), so both are
  // brought up to date together.
  _watch.signalChanges();
  _menu->setEntries(menuEntries());
}

// ---- following the chat --------------------------------------------------------

void ChatHeader::watchBlocked(SafetyRepositoryHolder& safety) {
  _safetyHolder = &safety;
  followBlocked();
}

void ChatHeader::follow() {
  followBlocked();
  refresh();
}

void ChatHeader::followBlocked() {
  // The page may learn its chat after it was made.
  const QString& chat = _page.chatId();
  // The holder and the chat id may come in either order; watchBlocked() and follow() both try, and
  // the watch is made once both are there. It is made only once, so later calls stop here. Groups
  // have no single peer to watch.
  if (!_safetyHolder || _peerBlocked || chat.isEmpty() || isGroupChatId(chat)) return;
  _peerBlocked = std::make_unique<IsBlockedWatch>(*_safetyHolder, chat);
  connect(_peerBlocked.get(), &IsBlockedWatch::valueChanged, this, &ChatHeader::refresh);
  refresh();
}

void ChatHeader::loadGroup() {
  if (!isGroupChatId(_page.chatId())) return;
  (*_p.groups)
      ->groupInfo(
          _page.chatId(),
          guarded<GroupInfo>(this, [this, chat = _page.chatId()](MessagingResult<GroupInfo> r) {
            // The answer arrives later, when the page may show another chat; without this check
            // that chat would get the wrong group's name, members and rights.
            if (chat != _page.chatId()) return;
            // A failed load keeps what was known: until then, nobody may pin.
            if (r) _group = *r;
            // Runs after a failed load too, with the earlier info still in place.
            refresh();
          }));
}

void ChatHeader::setReaderOnly(bool on) {
  if (on == _readerOnly) return;
  _readerOnly = on;
  // sendingClosed() and the menu entries depend on this flag as well, so one signal for readerOnly
  // alone would leave them behind.
  refresh();
}

// ---- the values ----------------------------------------------------------------

bool ChatHeader::peerBlocked() const {
  // False until the watch exists. Saved Messages and bot chats never count as blocked, whatever
  // the watch says.
  return _peerBlocked && _peerBlocked->value() && !saved() && !bot();
}

bool ChatHeader::isGroup() const {
  return isGroupChatId(_page.chatId());
}

bool ChatHeader::bot() const {
  const ChatSummary* s = _page.summary();
  return s && s->bot;
}

bool ChatHeader::botOnline() const {
  const ChatSummary* s = _page.summary();
  // The qualified name is needed: inside the class, plain botOnline would find this member instead
  // of the free function. Without a clock a bot counts as not online.
  return s && s->bot && _p.clock && orlind::app::botOnline(s->botOnlineAt, _p.clock->now());
}

QString ChatHeader::photo() const {
  const ChatSummary* s = _page.summary();
  return s ? jpegDataUrl(s->avatar) : QString();
}

bool ChatHeader::canCall() const {
  return !isGroup() && !saved() && !bot() && !_page.chatId().isEmpty() && !peerBlocked();
}

bool ChatHeader::canRename() const {
  return !isGroup() && !saved() && !_page.chatId().isEmpty();
}

QString ChatHeader::renameCurrent() const {
  const ChatSummary* s = _page.summary();
  // An empty custom name counts as none, so the dialog then starts with the title shown.
  if (s && s->customName && !s->customName->isEmpty()) return *s->customName;
  return titleName();
}

bool ChatHeader::hasCustomName() const {
  const ChatSummary* s = _page.summary();
  return s && s->customName && !s->customName->isEmpty();
}

int ChatHeader::timer() const {
  const ChatSummary* s = _page.summary();
  // A group's own timer is in its info; the list may not know it yet.
  const int group = isGroup() && _group ? _group->expiresInS : 0;
  // The longest known timer wins: group info with 3600 and a summary with 0 give 3600. The leading
  // 0 keeps a negative value from coming out.
  return std::max({0, group, s ? s->timerS : 0});
}

bool ChatHeader::canChangeTimer() const {
  // Until loadGroup() has brought the info, a group's timer cannot be changed.
  if (isGroup()) return _group && canEditGroup(*_group);
  return !_page.chatId().isEmpty();
}

bool ChatHeader::groupLeft() const {
  // False while the info is not loaded, so a group counts as joined until its info says otherwise.
  return _group && _group->left;
}

bool ChatHeader::groupForked() const {
  return _group && _group->forked;
}

int ChatHeader::memberCount() const {
  if (_group) return _group->memberCount;
  const ChatSummary* s = _page.summary();
  return s ? s->memberCount : 0;
}

bool ChatHeader::saved() const {
  // The account port may be null on a page made without the app, so it is touched only after this
  // check.
  if (!_page.wired()) return false;
  const QString me = _p.account->userId();
  // An empty user id is passed on as no id, not as an id to compare with.
  return isSavedChatId(_page.chatId(), me.isEmpty() ? std::nullopt : std::optional<QString>(me));
}

QString ChatHeader::titleName() const {
  const ChatSummary* s = _page.summary();
  // A group the list has no name for yet is named by its info.
  if (_group && !_group->name.isEmpty() && (!s || !s->name || s->name->isEmpty()))
    return _group->name;
  // The route's name serves only while the list has no summary for this chat; a summary without a
  // name gives an empty title.
  if (s) return s->name.value_or(QString());
  return _page.args().value("name").toString();
}

QString ChatHeader::titlePhone() const {
  // Unlike the name, a summary without a phone still falls back to the route's argument.
  if (const ChatSummary* s = _page.summary(); s && s->phone) return *s->phone;
  return _page.args().value("phone").toString();
}

bool ChatHeader::muted() const {
  const ChatSummary* s = _page.summary();
  return s && s->muted;
}

bool ChatHeader::canStartGroupCall() const {
  // Does not wait for the group info: groupLeft() is false until it loads, so the call is offered
  // meanwhile.
  return _page.wired() && isGroup() && !groupLeft();
}

bool ChatHeader::opensProfile() const {
  return _page.wired() && !isGroup() && !saved();
}

bool ChatHeader::blockSaving() const {
  // Disappearing messages are never saved nor captured, whatever the chat's own switch says.
  if (timer() >= 1) return true;
  const ChatSummary* s = _page.summary();
  return s && s->blockScreenshots;
}

bool ChatHeader::canPin() const {
  // In a group only once its info is here and lets the person change it.
  if (isGroup()) return _group && canEditGroup(*_group);
  return true;
}

MessagePreview ChatHeader::pinned() const {
  const ChatSummary* s = _page.summary();
  if (!s || !s->pinnedMessage) return {};
  const ReplyPreview& p = *s->pinnedMessage;
  // The text is made without a word for the attachment; its kind goes separately as a number, so
  // that QML can pass the word for it to pinnedLine().
  return {
      .id = p.messageId,
      .text = pinnedPreviewText(ReplyPreview{p.messageId, p.outgoing, p.text, std::nullopt}, {}),
      .kind = p.kind ? static_cast<int>(*p.kind) : -1};
}

QString ChatHeader::pinnedLine(const QString& kindWord) const {
  const ChatSummary* s = _page.summary();
  return s && s->pinnedMessage ? pinnedPreviewText(*s->pinnedMessage, kindWord) : QString();
}

std::vector<ChatMenuEntry> ChatHeader::menuEntries() const {
  // Empty until the page has both its services and its chat. chatMenuChosen() reads this same
  // list, so no pick acts before then.
  if (!_page.wired() || _page.chatId().isEmpty()) return {};
  const ChatSummary* s = _page.summary();
  // The contact's own photo is the avatar the summary carries while no own picture is set.
  const bool ownPicture = s && s->customAvatar;
  // False once an own picture is set, as the avatar is then no longer the contact's photo.
  const bool peerPhoto = s && !s->customAvatar && s->avatar && !s->avatar->isEmpty();
  return chatMenuEntries({.saved = saved(),
                          .group = isGroup(),
                          .bot = bot(),
                          .blocked = peerBlocked(),
                          .sendingClosed = sendingClosed(),
                          .muted = muted(),
                          .canChangeTimer = canChangeTimer(),
                          .ownPicture = ownPicture,
                          .peerPhoto = peerPhoto});
}

// ---- the actions ---------------------------------------------------------------

void ChatHeader::rename(const QString& name) {
  if (!_page.wired() || !canRename()) return;
  // " Ann " is stored as "Ann"; a name of spaces only becomes no value, which resets the name.
  const QString clean = name.trimmed();
  (*_p.profile)
      ->setPeerName(_page.chatId(), clean.isEmpty() ? std::nullopt : std::optional<QString>(clean),
                    guardedDone(this, [this](Done r) {
                      if (!r) emit snack("errServer");
                      // The list is read again after a failure too, so the title follows what the
                      // list holds.
                      _p.chats->refresh();
                    }));
}

void ChatHeader::call(bool) {
  if (canCall()) emit snack("screenUnavailable");
}

void ChatHeader::confirmCall(bool video) {
  if (!canCall()) return;
  // The answer may come after this header is gone; the QPointer then reads null and no signal is
  // sent.
  _page.trustGate().okToSend(
      [self = QPointer<ChatHeader>(this), video](bool ok) {
        if (self && ok) emit self->callConfirmed(video);
      },
      true);
}

void ChatHeader::openGroupInfo() {
  if (!_page.wired() || !isGroup()) return;
  // Encoded so that the id stays one path segment: a slash in it becomes %2F rather than starting
  // a new one.
  _p.router->go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(_page.chatId())) + "/info");
}

void ChatHeader::changeTimer(int seconds) {
  // Zero is allowed and turns the timer off; a negative value, or the timer already set, sends
  // nothing.
  if (!_page.wired() || !canChangeTimer() || seconds < 0 || seconds == timer()) return;
  (*_p.chatList)->setChatTimer(_page.chatId(), seconds, guardedDone(this, [this](Done r) {
                                 if (!r) emit snack("errServer");
                                 _p.chats->refresh();
                               }));
}

void ChatHeader::toggleMute() {
  // The value sent is the opposite of what the summary shows now, and the nullopt arguments leave
  // the other flags unspecified. The summary itself stays as it is until the list refreshes.
  if (!_page.wired()) return;
  (*_p.chatList)
      ->setChatFlags(_page.chatId(), std::nullopt, !muted(), std::nullopt,
                     guardedDone(this, [this](Done r) {
                       if (!r) {
                         emit snack("errServer");
                         return;
                       }
                       _p.chats->refresh();
                     }));
}

QString ChatHeader::chatMenuChosen(const QString& key) {
  // The entries are built anew at the pick instead of read from the model, so a choice that has
  // since gone or been disabled does nothing.
  for (const ChatMenuEntry& e : menuEntries()) {
    if (e.key != key) continue;
    if (!e.enabled) return {};
    switch (e.action) {
      case ChatMenuAction::toggleMute:
        toggleMute();
        return {};
      case ChatMenuAction::changeTimer:
        return QStringLiteral("timer");
      case ChatMenuAction::deleteChat:
        return QStringLiteral("delete");
      case ChatMenuAction::setPhoto:
      case ChatMenuAction::removePhoto:
        peerPhoto(e.action == ChatMenuAction::setPhoto);
        return {};
      case ChatMenuAction::block:
        return QStringLiteral("block");
      case ChatMenuAction::unblock:
        return QStringLiteral("unblock");
      case ChatMenuAction::report:
        return QStringLiteral("report");
      case ChatMenuAction::wallpaper:
        return QStringLiteral("wallpaper");
      case ChatMenuAction::quickTheme:
        return QStringLiteral("appearance");
      case ChatMenuAction::poll:
      case ChatMenuAction::checklist:
      case ChatMenuAction::contact:
      case ChatMenuAction::meeting:
        // Past the page's own gate only: a chat that takes no messages offers no sheet.
        if (!sendingClosed()) emit richSheetAsked(key.mid(5));
        return {};
      case ChatMenuAction::unavailable:
        emit snack(QStringLiteral("screenUnavailable"));
        return {};
    }
  }
  return {};
}

void ChatHeader::peerPhoto(bool set) {
  // The getter itself may be missing, or may return null; both end in the same snack.
  PeerPhotos* photos = _p.photos ? _p.photos() : nullptr;
  if (!photos) {
    emit snack(QStringLiteral("screenUnavailable"));
    return;
  }
  auto told = [self = QPointer<ChatHeader>(this)](const PeerPhotoOutcome& o) {
    // An outcome with an empty snack key is passed over in silence.
    if (self && !o.snack.isEmpty()) emit self->snack(o.snack);
  };
  if (set) {
    photos->pickFor(parent(), _page.chatId(), told);
  } else {
    photos->removeFor(parent(), _page.chatId(), told);
  }
}

void ChatHeader::startGroupCall(bool video) {
  // Checked again here, as the person may have left the group since the button was drawn.
  if (!canStartGroupCall()) return;
  // Without the app's holders (a bare page) there is no call to start.
  calls::GroupCallServices* calls = _p.groupCalls ? _p.groupCalls() : nullptr;
  if (!calls) {
    emit snack(QStringLiteral("screenUnavailable"));
    return;
  }
  calls->startInChat(_page.chatId(), video,
                     [self = QPointer<ChatHeader>(this)](const QString& key) {
                       // The service may report after the page has closed, hence the QPointer.
                       if (self) emit self->snack(key);
                     });
}

void ChatHeader::deleteChat() {
  if (!_page.wired()) return;
  (*_p.chatList)->deleteChat(_page.chatId(), guardedDone(this, [this](Done r) {
                               if (!r) {
                                 emit snack("errServer");
                                 return;
                               }
                               // Reached only when the deletion succeeded; a refusal keeps the
                               // draft and stays on the chat. Leaving comes last because
                               // navigation may take down the page, and with it the composer and
                               // this header.
                               _page.composer()->dropDraft();
                               _p.chats->refresh();
                               _p.router->go("/chats");
                             }));
}

void ChatHeader::openProfile() {
  // Groups and Saved Messages stop here; a group's page is reached through openGroupInfo().
  if (!opensProfile()) return;
  _p.router->go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(_page.chatId())) +
                "/profile");
}

}  // namespace orlind::app
