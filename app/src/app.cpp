#include "app.h"
#include "app_state.h"
#include "app_screens.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <algorithm>

#include "secretary/pages/persona_section.h"
#include "secretary/pages/secretary_pages.h"
#include "secretary/live_card.h"
#include "sign_out/sign_out_providers.h"
#include "calls/ui/call_debug_tools.h"
#include "calls/call_services.h"
#include "calls/ui/call_test.h"
#include "calls/ui/call_video_view.h"
#include "calls/ui/group_call_controller_view.h"
#include "calls/ui/recent_calls.h"
#include "shell/app_lock.h"
#include "shell/desktop_notifications.h"
#include "shell/in_app_banner.h"
#include "shell/layout.h"
#include "shell/local_only_network.h"
#include "shell/overlay_guard.h"
#include "shell/secure_syncs.h"
#include "shell/settings.h"
#include "shell/tinted_icon_provider.h"
#include "data/signed_out_notice.h"
#include "data/account/account_state.h"
#include "data/app_lock_back.h"
#include "data/app_lock_recovery.h"
#include "data/media/app_permissions.h"
#include "data/connlog/connection_log.h"
#include "data/notifications/desktop_notifications_holder.h"
#include "data/router.h"
#include "data/self_test_state.h"
#include "data/voice/video_note_camera_gst.h"
#include "data/voice/voice_providers.h"
#include "design/design_types.h"
#include "design/emoji_recents.h"
#include "design/motion.h"
#include "design/orlind_theme.h"
#include "call_host.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chats/voice_call_watch.h"
#include "features/devices/device_services.h"
#include "features/devices/qr_image.h"
#include "features/groups/group_pages.h"
#include "features/groups/group_screens.h"
#include "features/groups/group_v2_settings.h"
#include "features/groups/thread_feeds.h"
#include "features/meetings/meeting_assistants_view.h"
#include "features/meetings/upcoming_meetings.h"
#include "features/onboarding/onboarding_services.h"
#include "features/profile/avatar_crop_host.h"
#include "features/chats/contact_profile.h"
#include "features/profile/my_profile_page.h"
#include "features/profile/profile_page.h"
#include "features/profile/profile_photo_values.h"
#include "features/safety/app_lock_settings.h"
#include "features/safety/peer_trust.h"
#include "features/safety/safety_screens.h"
#include "features/settings/account_security_alerts.h"
#include "kept_alive.h"
#include "l10n/device_languages.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_scope.h"
#include "l10n_catalogue.h"
#include "pushes/push_registration.h"
#include "pushes/push_service.h"

namespace orlind::app {

const Provider<PushOpenedNotifier> pushOpenedProvider{
    "pushOpenedProvider", [](ProviderScope& s) {
      auto notifier = std::make_unique<PushOpenedNotifier>();
      QObject::connect(&s.read(pushServiceProvider), &PushService::opened, notifier.get(),
                       &PushOpenedNotifier::note);
      return notifier;
    }};
const Provider<PendingShareNotifier> pendingShareProvider{
    "pendingShareProvider",
    [](ProviderScope&) { return std::make_unique<PendingShareNotifier>(); }};

const QStringList& OrlindApp::kSupportedLocales() {
  static const QStringList list{"ar", "cs", "de", "en", "es", "fr", "hi",
                                "pl", "pt", "ru", "sv", "tr", "uk", "zh"};
  return list;
}

double frameTextScale(double platformFactor, double textScale, bool simpleMode) {
  return platformFactor * textScale * (simpleMode ? 1.3 : 1.0);
}

double screenTextScale(double frameScale, const QString& screen) {
  static const QStringList onboarding{
      QStringLiteral("WelcomePage"),       QStringLiteral("RegisterStartPage"),
      QStringLiteral("PhonePage"),         QStringLiteral("CodePage"),
      QStringLiteral("RecoveryPage"),      QStringLiteral("KeyringPage"),
      QStringLiteral("BackupRestorePage"), QStringLiteral("BackupGivePage"),
      QStringLiteral("PermissionsPage"),   QStringLiteral("ProfileSetupPage")};
  return onboarding.contains(screen) ? std::min(frameScale, 1.2) : frameScale;
}

OrlindApp::OrlindApp(ProviderScope& scope, QObject* parent)
    : QObject(parent), _scope(scope), _devicePreferred(devicePreferredLanguages()) {
  _settings = &scope.read(settingsProvider);
  connect(_settings, &SettingsNotifier::changed, this, &OrlindApp::applyFrame);
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    _systemDark = app->palette().color(QPalette::Window).lightness() < 128;
  }
  _watch.look();
}

void OrlindApp::build() {
  if (_built) return;
  _built = true;
  // The holders of the frame and its hosts come first, then the kept-alive
  // services in their fixed order.
  auto& router = _scope.read(routerProvider);
  _router = &router;
  connect(_router, &AppRouter::locationChanged, this, &OrlindApp::applyTextScale);
  applyTextScale();
  // The look for a camera starts GStreamer on a thread of its own: begun first, it is done when
  // the call services below want GStreamer, rather than holding them up.
  _scope.read(videoNoteRecordingSupportedProvider);
  // The connection log first, so the services below can record from the start.
  _scope.read(connectionLogProvider);
  _scope.read(chatListWidthProvider);
  wireChatScreens(_scope);
  _scope.read(groupServicesProvider);
  _scope.read(groupPageServicesProvider);
  _scope.read(threadServicesProvider);
  _scope.read(onboarding::onboardingServicesProvider);
  _scope.read(deviceServicesProvider);
  _scope.read(myProfileServicesProvider);
  _scope.read(safetyScreenServicesProvider);
  _scope.read(chatSearchRequestProvider);
  _scope.read(appLockProvider);
  _scope.read(appLockRecoveryProvider);
  _scope.read(appLockBackGuardProvider);
  _scope.read(accountSecurityAlertsProvider);
  _scope.read(windowFocusProvider);
  _scope.read(inAppBannerProvider);
  _scope.read(appPermissionsProvider);
  _scope.read(secureDemandProvider);
  _scope.read(overlayGuardProvider);
  _scope.read(motionEnabledProvider);
  _scope.read(emojiRecentsProvider);
  _scope.read(profileViewServicesProvider);
  _scope.read(secretaryPageServicesProvider);
  _scope.read(secretaryPersonaServicesProvider);
  keepAppServicesAlive(_scope);
  // Incoming calls ring from the start, whatever screen is open (the call
  // holder sits above the shell, so the app reads it here).
  auto& callServices = _scope.read(calls::callServicesProvider);
  // A call that begins stops a voice recording and keeps its take.
  watchCallsForVoice(callServices, _scope.read(voiceServicesProvider));
  _scope.read(calls::callHostProvider);
  // The group call's screens sit above the shell too, in the settings' simple mode.
  calls::GroupCallViewModel* groupCall = &_scope.read(calls::groupCallViewProvider).model();
  groupCall->setSimpleMode(_settings->simpleMode());
  connect(_settings, &SettingsNotifier::simpleModeChanged, groupCall,
          [groupCall, settings = _settings] { groupCall->setSimpleMode(settings->simpleMode()); });
  _scope.read(calls::callDebugToolsProvider);
  _scope.read(calls::recentCallsProvider);
  _scope.read(calls::callTestProvider);
  // The live card of a secretary call lies over every screen.
  _scope.read(secretary::secretaryLiveProvider);
  // The meeting assistants follow every group call from the start: an ask can come at
  // any time, and their screens sit on the call page and over the app.
  _scope.read(meetingAssistantsViewProvider);
  // The settings' self-test row; the check runs when the settings first show it.
  _scope.read(selfTestProvider);
  // An opened notification shows the chat list.
  auto& pushOpened = _scope.read(pushOpenedProvider);
  connect(&pushOpened, &PushOpenedNotifier::opened, &router, [&router] { router.go("/chats"); });
}

double OrlindApp::textScaleFactor() const {
  return frameTextScale(_platformTextScale, _settings->textScale(), _settings->simpleMode());
}

QString OrlindApp::localeName() const {
  QList<L10nLocale> device;
  for (const QString& tag : _devicePreferred) device << L10nLocale::fromTag(tag);
  return resolveInterfaceLanguage(_settings->value().languageCode, device);
}

bool OrlindApp::rightToLeft() const {
  return QLocale(localeName()).textDirection() == Qt::RightToLeft;
}

bool OrlindApp::dark() const {
  switch (_settings->value().themeMode) {
    case ThemeMode::Dark:
      return true;
    case ThemeMode::Light:
      return false;
    case ThemeMode::System:
      break;
  }
  return _systemDark;
}

bool OrlindApp::simpleMode() const { return _settings->simpleMode(); }

void OrlindApp::setPlatformTextScale(double factor) {
  _platformTextScale = factor;
  applyFrame();
}

void OrlindApp::setSystemDark(bool dark) {
  _systemDark = dark;
  applyFrame();
}

void OrlindApp::setDevicePreferred(const QStringList& tags) {
  _devicePreferred = tags;
  applyFrame();
}

void OrlindApp::attach(QQmlEngine& engine) {
  _theme = designThemeFor(engine);
  _l10n = new L10nQml(this);
  L10nQml::exposeTo(engine, _l10n);
  applyFrame();
  // Later theme changes blend linearly; the first frame starts in the chosen mode.
  if (_theme) _theme->setTransitionMs(200);
}

void OrlindApp::installScope(QObject* root) {
  if (!root || !_l10n) return;
  _scopeRoot = root;
  L10nScope::install(root, _l10n->catalogue());
  applyDirection();
}

void OrlindApp::applyFrame() {
  if (_l10n) {
    const QString lang = localeName();
    if (!_l10n->catalogue() || _l10n->catalogue()->localeName() != lang) {
      auto catalogue = lookupL10nOrEnglish(L10nLocale(lang));
      _l10n->setCatalogue(catalogue);
      if (_scopeRoot) L10nScope::install(_scopeRoot, catalogue);
    }
  }
  if (_theme) {
    _theme->setDark(dark());
    _theme->setSimpleMode(simpleMode());
  }
  applyTextScale();
  applyDirection();
  _watch.signalChanges();
}

void OrlindApp::applyTextScale() {
  if (!_theme) return;
  QString screen;
  if (_router && _router->pages()->count() > 0) {
    const int top = _router->pages()->count() - 1;
    screen = _router->pages()->get(top)[QStringLiteral("screen")].toString();
  }
  _theme->setTextScale(screenTextScale(textScaleFactor(), screen));
}

void OrlindApp::applyDirection() {
  const bool rtl = rightToLeft();
  // What C++ reads (the isolates around numbers and names) follows the language.
  QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  // Dialogs, sheets, menus, tool tips and snack bars sit in the window's overlay, beside the
  // root item rather than under it: the mirroring is set on the window's content item,
  // above both, so that they are mirrored with the screens.
  auto* root = qobject_cast<QQuickItem*>(_scopeRoot);
  QQmlContext* context = root ? qmlContext(root) : nullptr;
  if (!context) return;
  if (!root->window()) {
    // The root item is complete before the view puts it in its window.
    connect(root, &QQuickItem::windowChanged, this, &OrlindApp::applyDirection, Qt::UniqueConnection);
    return;
  }
  QQuickItem* content = root->window()->contentItem();
  QQmlProperty(content, QStringLiteral("LayoutMirroring.enabled"), context).write(rtl);
  QQmlProperty(content, QStringLiteral("LayoutMirroring.childrenInherit"), context).write(true);
}

const Provider<OrlindApp> orlindAppProvider{
    "orlindApp", [](ProviderScope& s) { return std::make_unique<OrlindApp>(s); }};

const Provider<ShellRules> shellRulesProvider{
    "shellRules", [](ProviderScope&) { return std::make_unique<ShellRules>(); }};

void installFeaturePorts(ProviderScope& scope) { installConferenceByChat(scope); }

void installRootView(QQmlEngine& engine, ProviderScope& scope) {
  installFeaturePorts(scope);
  buildRootView(engine, scope);
}

void buildRootView(QQmlEngine& engine, ProviderScope& scope) {
  registerAppModule();
  openAppModules(engine);
  refuseRemoteLoads(engine);
  engine.addImageProvider("icon", new TintedIconProvider);
  engine.addImageProvider("qr", new QrImageProvider);
  makeAvatarCropHolders(scope);
  // The router learns the features' screens before a page asks for one.
  scope.read(routerProvider).setScreens(appScreens());
  scope.exposeTo(engine);
  makeSafetyHolders(scope);
  scope.read(shellRulesProvider);
  auto& app = scope.read(orlindAppProvider);
  app.attach(engine);
  app.build();
  auto& router = scope.read(routerProvider);
  if (router.location().isEmpty()) router.start();
}

}  // namespace orlind::app
