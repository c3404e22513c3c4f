#include "app.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QQmlContext>
#include <QStyleHints>

#include "core/layout.h"
#include "core/router.h"
#include "core/settings.h"
#include "core/tinted_icon_provider.h"
#include "data/account_state.h"

namespace orlind::app {

const Provider<PushOpenedNotifier> pushOpenedProvider{
    "pushOpenedProvider", [](ProviderScope&) { return std::make_unique<PushOpenedNotifier>(); }};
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

QString resolveLanguage(const QString& chosen, const QString& systemLocale) {
  const auto& supported = OrlindApp::kSupportedLocales();
  if (!chosen.isEmpty()) {
    const QString lang = chosen.section('_', 0, 0).section('-', 0, 0).toLower();
    if (supported.contains(lang)) return lang;
    return "en";
  }
  const QString sys = systemLocale.section('_', 0, 0).section('-', 0, 0).toLower();
  if (supported.contains(sys)) return sys;
  return "en";
}

OrlindApp::OrlindApp(ProviderScope& scope, QObject* parent)
    : QObject(parent), _scope(scope), _systemLocale(QLocale::system().name()) {
  _settings = &scope.read(settingsProvider);
  connect(_settings, &SettingsNotifier::changed, this, &OrlindApp::frameChanged);
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    _systemDark = app->palette().color(QPalette::Window).lightness() < 128;
  }
}

void OrlindApp::build() {
  if (_built) return;
  _built = true;
  // The kept-alive services, in their fixed order; the holders that later
  // parts of the app add join this list in their place.
  _scope.read(pendingShareProvider);
  auto& pushOpened = _scope.read(pushOpenedProvider);
  auto& router = _scope.read(routerProvider);
  connect(&pushOpened, &PushOpenedNotifier::opened, &router, [&router] { router.go("/chats"); });
  _scope.read(chatListWidthProvider);
}

double OrlindApp::textScaleFactor() const {
  return frameTextScale(_platformTextScale, _settings->textScale(), _settings->simpleMode());
}

QString OrlindApp::localeName() const {
  return resolveLanguage(_settings->languageCodeText(), _systemLocale);
}

bool OrlindApp::rightToLeft() const { return localeName() == "ar"; }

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
  emit frameChanged();
}

void OrlindApp::setSystemDark(bool dark) {
  _systemDark = dark;
  emit frameChanged();
}

void OrlindApp::setSystemLocale(const QString& name) {
  _systemLocale = name;
  emit frameChanged();
}

namespace {
const Provider<OrlindApp> orlindAppProvider{
    "orlindApp", [](ProviderScope& s) { return std::make_unique<OrlindApp>(s); }};
const Provider<ShellRules> shellRulesProvider{
    "shellRules", [](ProviderScope&) { return std::make_unique<ShellRules>(); }};
}  // namespace

void installRootView(QQmlEngine& engine, ProviderScope& scope) {
  engine.addImageProvider("icon", new TintedIconProvider);
  scope.exposeTo(engine.rootContext());
  scope.read(shellRulesProvider);
  auto& app = scope.read(orlindAppProvider);
  app.build();
  auto& router = scope.read(routerProvider);
  if (router.location().isEmpty()) router.start();
}

}  // namespace orlind::app
