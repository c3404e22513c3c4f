/*
 * Turns messaging events into desktop notifications and passes the unread total to the notifier
 * when the chat list changes. For an added message, settings, focus, lock and chat state are
 * gathered into a context, from which desktopNotificationFor decides whether to show something and
 * what. The message id links showing and withdrawing: it is handed over with the notification and
 * used again to remove it. While signed out, events and list changes are ignored.
 */
#include "data/notifications/desktop_notifications_holder.h"

#include <QLocale>

#include "shell/app_lock.h"
#include "shell/desktop_notifications.h"
#include "shell/settings.h"
#include "data/account/account_notifier.h"
#include "data/messaging/call_lines.h"
#include "data/router.h"
#include "l10n/l10n_base.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_lookup.h"

namespace orlind::app {

namespace {
QString text(const L10nBase& l10n, const char* key) { return l10n.message(QString::fromLatin1(key), {}).value_or(QString()); }

// The call's one-line text: its title, then its duration or time of day.
QString callLineText(const L10nBase& l10n, const CallRecord& c, const QLocale& locale) {
  return l10n.message(calls::callLineTitleKey(c), {}).value_or(QString()) + QStringLiteral(" · ") +
         calls::callLineDetail(c, locale);
}
}  // namespace

// An empty string counts as absent, so a chat whose custom name is empty falls through to name,
// then phone, and last to the id, which is returned unchecked.
QString chatDisplayTitle(const ChatSummary& s) {
  if (s.customName && !s.customName->isEmpty()) return *s.customName;
  if (s.name && !s.name->isEmpty()) return *s.name;
  if (s.phone && !s.phone->isEmpty()) return *s.phone;
  return s.id;
}

DesktopNotificationsHolder::DesktopNotificationsHolder(Parts parts, QObject* parent)
    : SessionWatcher(parts.session, parent), _p(std::move(parts)) {
  connect(&_p.chats, &ChatListNotifier::changed, this, [this] { build(); });
  start();
}

void DesktopNotificationsHolder::build() {
  if (!_p.signedIn()) return;
  // While the chat list holds no value the notifier keeps its last count; it is not reset to zero.
  if (_p.chats.state().hasValue()) _p.notifier.setUnreadCount(unreadTotal(*_p.chats.state().value));
}

void DesktopNotificationsHolder::onEvent(const MessagingEvent& e) {
  if (!_p.signedIn()) return;
  switch (e.kind) {
    case MessagingEvent::Kind::MessageRemoved:
      _p.notifier.remove(e.messageId);
      return;
    case MessagingEvent::Kind::MessageUpdated:
      // An update that leaves a view-once message unopened keeps its notification; a change to
      // another state withdraws it.
      if (e.message && e.message->viewOnce && e.message->viewOnce->state != ViewOnceState::Unopened)
        _p.notifier.remove(e.message->id);
      return;
    case MessagingEvent::Kind::MessageAdded:
      if (e.message) post(*e.message);
      return;
    default:
      return;
  }
}

void DesktopNotificationsHolder::post(const ChatMessage& m) {
  const AppSettings& settings = _p.settings.value();
  const L10nLocale locale = settings.languageCode ? L10nLocale(*settings.languageCode)
                                                  : L10nLocale::fromQLocale(QLocale::system());
  const auto l10n = lookupCatalogueOrEnglish(locale);
  const ChatSummary* summary = _p.chats.find(m.chatId);
  DesktopNotifyContext c;
  c.desktopNotifications = settings.desktopNotifications;
  c.windowFocused = _p.focus.focused();
  c.preview = settings.notificationPreview;
  c.appLockOn = _p.lock.enabled();
  // A chat missing from the list counts as not muted, and its title is the sender's name or,
  // without one, the chat id.
  c.chatMuted = summary && summary->muted;
  c.chatBlocksScreenshots = summary && summary->blockScreenshots;
  c.peerTitle = summary ? chatDisplayTitle(*summary) : m.senderName.value_or(m.chatId);
  c.newMessage = text(*l10n, "notificationNewMessage");
  // The locale is that of the catalogue in use, not the one asked for, so the title and the time
  // or duration agree.
  if (m.call) c.callLine = callLineText(*l10n, *m.call, QLocale(l10n->localeName()));
  const auto post = desktopNotificationFor(m, c);
  if (!post) return;
  // A click can come long after this call, so the handler keeps copies and does not depend on this
  // object.
  auto open = _p.open;
  const QString route = post->route;
  _p.notifier.show(post->body, [open, route] { open(route); }, post->title, m.id);
  _p.notifier.signal();
}

const Provider<DesktopNotificationsHolder> desktopNotificationsProvider{
    "desktopNotificationsProvider", [](ProviderScope& s) {
      // Account and router are captured by reference below, so both must outlive the holder.
      // Passing signedIn as a function makes it ask the account anew at each event.
      AccountNotifier& account = s.read(accountProvider);
      AppRouter& router = s.read(routerProvider);
      return std::make_unique<DesktopNotificationsHolder>(DesktopNotificationsHolder::Parts{
          s.read(messagingSessionProvider), s.read(chatListProvider), s.read(desktopNotifierProvider),
          s.read(windowFocusProvider), s.read(settingsProvider), s.read(appLockProvider),
          [&account] { return account.signedIn(); }, [&router](const QString& r) { router.go(r); }});
    }};

}  // namespace orlind::app
