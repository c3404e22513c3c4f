/*
 * Carries messaging events to the system notifier or to in-app banners, and keeps what is shown in
 * step with reads, edits and removals. build() decides whether the holder is active and renews its
 * connections; while it is inactive, events are ignored. For an incoming message, post() collects
 * the current state with contextFor(), lets phoneNotificationFor() decide and carries out the
 * outcome. Sign-in requests, the permission question, chat deletion and the clean-up on account
 * change use the same notifier, and the providers at the end wire it all to the app's services.
 */
#include "data/notifications/phone_notifications.h"

#include <QGuiApplication>
#include <QLocale>
#include <QUrl>

#include "shell/app_lock.h"
#include "shell/in_app_banner.h"
#include "shell/message_notifier.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/account_security.h"
#include "data/account/no_message_notifier.h"
#include "data/background_service.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"
#include "data/notifications/desktop_notifications_holder.h"
#include "data/notifications/local_message_notifier.h"
#include "data/router.h"
#include "design/avatar.h"
#include "l10n_catalogue.h"

namespace orlind::app {

using Kind = MessagingEvent::Kind;

PhoneNotificationsHolder::PhoneNotificationsHolder(Parts parts, QObject* parent)
    : SessionWatcher(parts.session, parent), _p(std::move(parts)) {
  // Called from this body and not earlier, since build() reads _p.
  start();
}

// The timer's callback holds a bare pointer to this object, so it has to be withdrawn before the
// object goes.
PhoneNotificationsHolder::~PhoneNotificationsHolder() { cancelSafetyNet(); }

void PhoneNotificationsHolder::cancelSafetyNet() {
  if (_safetyNetTimer && _p.clock) _p.clock->cancel(*_safetyNetTimer);
  _safetyNetTimer.reset();
}

void PhoneNotificationsHolder::build() {
  // build() can run again through refresh(). Without dropping the timer and the old connections
  // first, one tap would open its chat twice.
  cancelSafetyNet();
  disconnect(_taps);
  disconnect(_security);
  disconnect(_actions);
  // A callback that is not set counts as no. Signed in, without banners but with a background
  // platform, is enough to be active.
  _active = _p.signedIn && _p.signedIn() && ((_p.bannersSupported && _p.bannersSupported()) ||
                                              _p.background.supported());
  if (!_active) return;
  // Forgets the requests seen so far, so that after an account change the new account's requests
  // are considered afresh.
  _loginKeys.clear();
  if (_p.security) {
    // Connected before the reload, so a change the reload reports is not missed.
    _security = connect(_p.security, &AccountSecurityNotifier::changed, this, &PhoneNotificationsHolder::onSecurity);
    _p.security->reload();
  }
  _taps = connect(&_p.notifier, &MessageNotifier::tapped, this, &PhoneNotificationsHolder::open);
  // Kept actions exist only with a channel notifier, and the clock is required because a reply's
  // wait is timed on it.
  if (auto* local = qobject_cast<LocalMessageNotifier*>(&_p.notifier); local && _p.clock) {
    _actions = connect(local, &LocalMessageNotifier::action, this, [this, local](const NotificationAction& a) {
      // The ports and the session's events are looked up when the action arrives, not when the
      // signal is connected.
      runNotificationAction(*_p.chatList, *_p.messages, _p.session.events(), _p.notifier, _p.clock, a,
                            [local = QPointer<LocalMessageNotifier>(local)](bool ok) {
                              if (local) local->actionsDone(ok);
                            },
                            _p.startupLog);
    });
    // Actions the host kept while the app was not running.
    local->takeActions();
  }
  // Handled last, when the connections are in place: the chat whose notification started the app
  // is opened like a tapped one.
  if (const auto peer = _p.notifier.launchPeer()) open(*peer);
}

void PhoneNotificationsHolder::open(const QString& chatId) {
  if (chatId.isEmpty()) return;
  _p.banners.dismiss();
  if (_p.go) _p.go(notificationRoute(chatId));
}

void PhoneNotificationsHolder::log(const char* word) {
  // Without a foreground callback the app counts as in front here, so nothing is logged.
  // contextFor() takes the same absence as being in the background.
  const bool foreground = !_p.foreground || _p.foreground();
  if (_notifyLog.take(QString::fromLatin1(word), _p.now ? _p.now() : QDateTime::currentDateTimeUtc(), foreground) &&
      _p.notifyLog) {
    _p.notifyLog(QString::fromLatin1(word));
  }
}

std::shared_ptr<const L10n> PhoneNotificationsHolder::catalogue() const {
  const QString language = _p.languageCode ? _p.languageCode() : QString();
  // An empty setting is passed as no choice, next to the system's language without its territory:
  // "pt_BR" gives "pt".
  return backgroundL10n(language.isEmpty() ? std::nullopt : std::optional<QString>(language),
                        QLocale::system().name().section(u'_', 0, 0));
}

PhoneNotifyContext PhoneNotificationsHolder::contextFor(const ChatMessage& m) const {
  PhoneNotifyContext c;
  const AppSettings& settings = _p.settings.value();
  c.preview = settings.notificationPreview;
  c.appLockHidesText = _p.lock.enabled();
  c.locked = _p.lock.locked();
  c.summary = _p.chats.find(m.chatId);
  // A chat that is not in the list yet is titled with the sender's name, or with its id when there
  // is no name.
  c.peerTitle = c.summary ? chatDisplayTitle(*c.summary) : m.senderName.value_or(m.chatId);
  c.foreground = _p.foreground && _p.foreground();
  c.bannersSupported = _p.bannersSupported && _p.bannersSupported();
  // Only the path part counts, so a query after "/chats/abc" does not hide that this chat is on
  // screen.
  c.shownChat = chatPeerOfPath(_p.currentPath ? QUrl(_p.currentPath()).path() : QString());
  c.backgroundAvailable = _p.background.supported();
  return c;
}

void PhoneNotificationsHolder::onEvent(const MessagingEvent& e) {
  if (!_active) return;
  switch (e.kind) {
    case Kind::ConnectionChanged:
      // Every connection change drops the pending timer, so it fires only after a connection has
      // held for 4 s. Up at 0 s and down at 3 s runs nothing.
      cancelSafetyNet();
      if (e.connected && _p.clock) {
        _safetyNetTimer = _p.clock->schedule(4000, [this] {
          // Cleared before the hook runs, as the id is spent once the timer has fired.
          _safetyNetTimer.reset();
          if (_p.safetyNet) _p.safetyNet();
        });
      }
      return;
    case Kind::ChatRead:
      _p.notifier.cancel(e.chatOf());
      return;
    case Kind::MessageRemoved: {
      LocalNotification n;
      n.tag = e.chatOf();
      n.messageId = e.messageId;
      _p.notifier.remove(n);
      return;
    }
    case Kind::MessageUpdated: {
      if (!e.message) return;
      const ChatMessage& m = *e.message;
      LocalNotification n;
      n.tag = m.chatId;
      n.messageId = m.id;
      // Tested before the direction, so the notification goes once the message is no longer
      // unopened, whether it is outgoing or incoming.
      if (m.viewOnce && m.viewOnce->state != ViewOnceState::Unopened) {
        _p.notifier.remove(n);
        return;
      }
      if (m.outgoing) return;
      if (m.deleted) {
        _p.notifier.remove(n);
      } else if (m.editedAt) {
        // The new text goes through the rules for a new message, so an edit does not reveal what
        // the preview setting, the app lock or a secret chat hides.
        const auto outcome = phoneNotificationFor(m, contextFor(m), *catalogue());
        _p.notifier.update(m.chatId, m.id, outcome.notification.text);
      }
      return;
    }
    case Kind::MessageAdded:
      if (e.message && !e.message->outgoing) {
        // Runs for every incoming message before any decision, so also for one that is muted or
        // shown nowhere.
        if (_p.safetyNet) _p.safetyNet();
        post(*e.message);
      }
      return;
    default:
      return;
  }
}

void PhoneNotificationsHolder::post(const ChatMessage& m) {
  const auto l10n = catalogue();
  PhoneNotifyContext c = contextFor(m);
  // The picture is made only when names and texts may be shown; the rules would leave it out
  // otherwise.
  if (c.preview && !c.appLockHidesText && c.summary) {
    c.picture = systemChatPictureNow(c.summary->avatar, c.peerTitle, c.summary->group);
  }
  const PhoneNotifyOutcome out = phoneNotificationFor(m, c, *l10n);
  using K = PhoneNotifyOutcome::Kind;
  switch (out.kind) {
    // These two end without a log word, while muted and unsupported leave one that tells why
    // nothing was posted.
    case K::skip:
    case K::none:
      return;
    case K::muted:
      log("muted");
      return;
    case K::banner:
      _p.banners.show(out.notification.text, out.notification.tag, out.notification.title);
      return;
    case K::unsupported:
      log("unsupported");
      return;
    case K::post:
      log("posted");
      _p.notifier.show(out.notification);
      return;
  }
}

void PhoneNotificationsHolder::onSecurity() {
  // The value can still be empty when the signal comes.
  if (!_active || !_p.security || !_p.security->value()) return;
  std::shared_ptr<const L10n> l10n;
  for (const PendingRecovery& r : _p.security->value()->recoveries) {
    // A request that cannot be approved yet is not remembered, so it is considered when a later
    // change makes it approvable.
    if (!r.approvable || r.key.isEmpty()) continue;
    const QString key = QString::fromLatin1(r.key.toBase64());
    if (_loginKeys.contains(key)) continue;
    // Remembered even when nothing is posted, so a request is considered once.
    _loginKeys.insert(key);
    // The key is already stored, so a request first seen while the app is in front is not
    // announced later from the background.
    if (!_p.background.supported() || (_p.foreground && _p.foreground())) continue;
    // Fetched for the first request that needs it, then shared by the rest of the loop.
    if (!l10n) l10n = catalogue();
    LocalNotification n;
    n.time = QDateTime::fromMSecsSinceEpoch(r.requestedAtMs, Qt::UTC);
    n.text = l10n->loginApprovalNotifBody();
    n.channel = l10n->notificationChannelMessages();
    // A fixed id in place of a chat; notificationRoute() turns it into the chat list.
    n.tag = QString::fromLatin1(kLoginNotificationChat);
    n.title = l10n->loginApprovalNotifTitle();
    n.publicText = l10n->loginApprovalNotifTitle();
    _p.notifier.show(n);
  }
}

void deleteChatAndForget(ChatListPort& chats, MessageNotifier& notifier, const QString& chatId,
                         std::function<void(bool)> done) {
  // The deletion may answer after the notifier is gone.
  QPointer<MessageNotifier> n(&notifier);
  chats.deleteChat(chatId, [n, chatId, done = std::move(done)](Done r) {
    // A failed deletion leaves the notifier's record of the chat alone, since the chat still
    // exists.
    if (r && n) n->forgetChat(chatId);
    if (done) done(r.has_value());
  });
}

NotificationPermissionPrompt::NotificationPermissionPrompt(Parts parts, QObject* parent)
    : SessionWatcher(parts.session, parent), _p(std::move(parts)) {
  start();
}

void NotificationPermissionPrompt::build() {
  _armed = _p.signedIn && _p.signedIn() && !notificationPermissionAsked(*_p.prefs);
}

void NotificationPermissionPrompt::onEvent(const MessagingEvent& e) {
  if (!_armed || e.kind != Kind::MessageAdded || !e.message || !e.message->outgoing) return;
  // Disarmed before asking, so a second message sent while the question is open does not ask
  // again.
  _armed = false;
  // Checked again because the question may have been asked elsewhere since build().
  if (notificationPermissionAsked(*_p.prefs)) return;
  QPointer<NotificationPermissionPrompt> self(this);
  requestNotificationPermission(*_p.prefs, _p.notifier, _p.askPush, [self](bool ok) {
    if (ok && self) emit self->granted();
  });
}

void requestNotificationPermission(SharedPreferences& prefs, MessageNotifier& notifier,
                                   const std::function<void(std::function<void(bool)>)>& askPush,
                                   std::function<void(bool)> answer) {
  // Written before the answer is known, so a question that is closed or never answered still
  // counts as asked.
  prefs.setBool(QStringLiteral("notification_permission_asked"), true);
  if (!qobject_cast<NoMessageNotifier*>(&notifier)) return notifier.requestPermission(std::move(answer));
  if (askPush) return askPush(std::move(answer));
  // With no one to ask, the answer is a no given inside this call, so `answer` must hold a
  // function.
  answer(false);
}

// Starts from the present user, so the first change is compared with whoever was there at
// creation.
NotificationsSignOut::NotificationsSignOut(AccountNotifier& account, MessageNotifier& notifier, QObject* parent)
    : QObject(parent), _account(account), _notifier(notifier), _user(account.userId()) {
  connect(&_account, &AccountNotifier::accountChanged, this, &NotificationsSignOut::changed);
}

void NotificationsSignOut::changed() {
  // Signed out counts as an empty id. From "a" to "b" or to nobody clears; from nobody to "a", or
  // a change that leaves "a" in place, does not.
  const QString user = _account.signedIn() ? _account.userId() : QString();
  // Signing out or switching accounts; signing in from nobody keeps what is shown.
  if (!_user.isEmpty() && user != _user) _notifier.clearAll();
  _user = user;
}

const Provider<PhoneNotificationsHolder> phoneNotificationsProvider{
    "phoneNotificationsProvider", [](ProviderScope& s) {
      AccountNotifier& account = s.read(accountProvider);
      AppRouter& router = s.read(routerProvider);
      SettingsNotifier& settings = s.read(settingsProvider);
      // The values are matched to the fields of Parts by position, so a field added or moved there
      // must be added or moved here too.
      auto holder = std::make_unique<PhoneNotificationsHolder>(PhoneNotificationsHolder::Parts{
          s.read(messagingSessionProvider), s.read(chatListPortProvider), s.read(messagesPortProvider),
          s.read(chatListProvider), s.read(messageNotifierProvider),
          s.read(inAppBannerProvider), settings, s.read(appLockProvider),
          s.read(backgroundPlatformProvider).platform(), [&account] { return account.signedIn(); },
          [] { return inAppBannersSupported(); },
          [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
          [&router] { return router.location(); }, [&router](const QString& r) { router.go(r); },
          {},  // no connection logger on this build
          [] { return QDateTime::currentDateTimeUtc(); }, [&settings] { return settings.languageCodeText(); },
          &s.read(accountSecurityProvider), s.read(messagingClockProvider).shared(),
          [](const QString& line) { startupLog(line); },
          [] {}});  // this build's push layer needs no safety net
      // The holder is the connection's context, so the connection ends with it and the bare
      // pointer is not used afterwards.
      QObject::connect(&account, &AccountNotifier::accountChanged, holder.get(), [h = holder.get()] { h->refresh(); });
      return holder;
    }};

const Provider<NotificationsSignOut> notificationsSignOutProvider{
    "notificationsSignOutProvider", [](ProviderScope& s) {
      return std::make_unique<NotificationsSignOut>(s.read(accountProvider), s.read(messageNotifierProvider));
    }};

const Provider<ShareTargets> shareTargetsProvider{
    "shareTargetsProvider", [](ProviderScope&) { return std::make_unique<ShareTargets>(); }};

}  // namespace orlind::app
