/*
 * Turns location strings into stacks of pages and keeps them in step with the app's set-up state.
 * A location first goes through resolve, which repeats the redirects until nothing moves, then
 * through pagesFor, which matches it and lays its ancestors beneath. setStack alone writes the
 * stack: it updates both row models before it emits signals, so listeners find them current. The
 * provider supplies the set-up flags and has refresh run when one changes.
 */
#include "data/router.h"

#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include "shell/invite_link.h"
#include "shell/layout.h"
#include "shell/settings.h"
#include "data/account_keyring.h"
#include "data/account/account_state.h"

namespace orlind::app {
namespace {

using PS = PageStyle;

QStringList segmentsOf(const QString& path) { return path.split('/', Qt::SkipEmptyParts); }

// The added slash keeps longer names out of a section: "/profile/edit" is in "/profile", while
// "/profile-setup" is not.
bool startsWithSection(const QString& path, const QString& section) {
  return path == section || path.startsWith(section + "/");
}

}  // namespace

// matchLocation hands out pointers to these entries and pages on the stack keep them, so the
// vector is static and never changes. Order decides: below "/chats/:id", "/chats/new" would open a
// chat with the id "new".
const std::vector<RouteDef>& routeTable() {
  static const std::vector<RouteDef> table = {
      // outside the shell
      {"/welcome", "WelcomePage", PS::Default, false, {}},
      {"/restore", "BackupRestorePage", PS::Default, false, {}},
      {"/profile-setup", "ProfileSetupPage", PS::NoTransition, false, {}},
      {"/permissions", "PermissionsPage", PS::Default, false, {}},
      {"/register", "RegisterStartPage", PS::Default, false, {}},
      {"/register/phone", "PhonePage", PS::Default, false, {}},
      {"/register/code", "CodePage", PS::Default, false, {}},
      {"/register/link", "LinkPage", PS::Default, false, {}},
      {"/register/recovery", "RecoveryPage", PS::Default, false, {}},
      {"/register/give", "BackupGivePage", PS::Default, false, {}},
      {"/keyring", "KeyringPage", PS::Default, false, {}},
      // the shell; fixed names under /chats come before the chat id
      {"/chats", "ChatListPage", PS::NoTransition, true, {}},
      {"/chats/new", "NewChatPage", PS::NoTransition, true, {}},
      {"/chats/new/group", "NewGroupPage", PS::NoTransition, true, {}},
      {"/chats/new/join", "JoinGroupPage", PS::NoTransition, true, {}},
      {"/chats/archive", "ChatListPage", PS::NoTransition, true, {}},
      {"/chats/secretary", "SecretaryHomePage", PS::NoTransition, true, {}},
      {"/chats/contacts", "", PS::NoTransition, true, QString("/contacts")},
      {"/chats/:id", "ChatPage", PS::NoTransition, true, {}},
      {"/chats/:id/profile", "ContactProfilePage", PS::NoTransition, true, {}},
      {"/chats/:id/profile/safety", "SafetyNumberPage", PS::NoTransition, true, {}},
      {"/chats/:id/topic", "TopicChatPage", PS::NoTransition, true, {}},
      {"/chats/:id/info", "GroupInfoPage", PS::NoTransition, true, {}},
      {"/chats/:id/info/add", "AddGroupMembersPage", PS::NoTransition, true, {}},
      {"/contacts", "ContactsPage", PS::NoTransition, true, {}},
      {"/calls", "CallsPage", PS::NoTransition, true, {}},
      {"/calls/conference", "NewConferencePage", PS::NoTransition, true, {}},
      {"/profile", "MyProfilePage", PS::NoTransition, true, {}},
      {"/profile/edit", "ProfileEditPage", PS::NoTransition, true, {}},
      {"/profile/handle", "HandlePage", PS::NoTransition, true, {}},
      {"/settings", "SettingsPage", PS::NoTransition, true, {}},
      {"/settings/profile", "ProfileEditPage", PS::NoTransition, true, {}},
      {"/settings/media", "MediaSettingsPage", PS::NoTransition, true, {}},
      {"/settings/folders", "ChatFoldersPage", PS::NoTransition, true, {}},
      {"/settings/handle", "HandlePage", PS::NoTransition, true, {}},
      {"/settings/claude", "ClaudeAgentPage", PS::NoTransition, true, {}},
      {"/settings/give-chats", "BackupGivePage", PS::Default, true, {}},
      {"/settings/secretary", "SecretarySettingsPage", PS::NoTransition, true, {}},
      {"/settings/security", "AccountSecurityPage", PS::NoTransition, true, {}},
      {"/settings/security/pin", "PinSetupPage", PS::Default, true, {}},
      {"/settings/devices", "DevicesPage", PS::NoTransition, true, {}},
      {"/settings/devices/link", "ScanLinkPage", PS::Default, true, {}},
  };
  return table;
}

// Takes the first pattern with the same number of segments whose fixed segments are all equal.
// "/chats/a%2Fb?phone=1" has two segments, passes over "/chats/new" and ends at "/chats/:id" with
// chatId "a/b" and phone "1".
std::optional<RouteMatch> matchLocation(const QString& location) {
  const QUrl url(location);
  // The path stays encoded until it is split, so an escaped slash within an id does not count as a
  // separator.
  QString path = url.path(QUrl::FullyEncoded);
  if (path.size() > 1 && path.endsWith('/')) path.chop(1);
  const QStringList segs = segmentsOf(path);
  for (const RouteDef& route : routeTable()) {
    const QStringList pat = segmentsOf(route.pattern);
    if (pat.size() != segs.size()) continue;
    QString chatId;
    bool ok = true;
    for (qsizetype i = 0; i < pat.size() && ok; ++i) {
      if (pat[i] == ":id") {
        chatId = QUrl::fromPercentEncoding(segs[i].toUtf8());
      } else {
        ok = pat[i] == segs[i];
      }
    }
    if (!ok) continue;

    RouteMatch m;
    m.route = &route;
    m.path = path;
    m.chatId = chatId;
    m.query = QUrlQuery(url);
    // The pattern is the default key, so "/chats" and "/chats/archive" are two page instances
    // though they share a screen.
    m.pageKey = route.pattern;
    // A parameter absent from the query comes back as an empty string.
    auto q = [&](const char* name) { return m.query.queryItemValue(name, QUrl::FullyDecoded); };
    const QString& p = route.pattern;
    if (!chatId.isEmpty()) {
      m.args["chatId"] = chatId;
      m.pageKey = p + ":" + chatId;
    }
    if (p == "/chats/new") {
      m.args["phone"] = q("phone");
      // With the phone in the key, another number makes a fresh screen instead of changing the
      // args of the old one.
      m.pageKey = "new-chat-" + q("phone");
    } else if (p == "/chats/new/join") {
      m.args["link"] = q("link");
      m.pageKey = q("link");
    } else if (p == "/chats/archive") {
      m.args["archive"] = true;
    } else if (p == "/chats") {
      m.args["archive"] = false;
    } else if (p == "/chats/:id") {
      m.args["phone"] = q("phone");
      m.args["name"] = q("name");
      m.args["msg"] = q("msg");
      m.args["showLog"] = q("log") == "1";
      // The key is the id alone, so "/chats/abc" and "/chats/abc?msg=7" are the same page with
      // different args.
      m.pageKey = chatId;
    } else if (p == "/chats/:id/profile/safety") {
      m.args["fromChat"] = q("from") == "chat";
    } else if (p == "/chats/:id/topic") {
      m.args["topic"] = q("t");
      m.pageKey = "topic-" + q("t");
    } else if (p == "/profile/edit") {
      m.args["returnTo"] = "/profile";
    } else if (p == "/settings/profile") {
      m.args["returnTo"] = "/settings";
    } else if (p == "/register/give") {
      m.args["source"] = "kept";
      m.args["doneLocation"] = "/register";
    } else if (p == "/settings/give-chats") {
      m.args["source"] = "own";
      m.args["doneLocation"] = "/settings";
    }
    return m;
  }
  return std::nullopt;
}

bool shouldOpenOnChats(const QString& path) {
  if (path == "/chats") return false;
  for (const char* s : {"/chats", "/calls", "/contacts", "/profile", "/settings"}) {
    if (startsWithSection(path, s)) return true;
  }
  return false;
}

// The set-up checks run in a fixed order and the first one unmet names the screen; when that
// screen already shows, location stays empty and resolve can stop. Someone onboarded but not
// signed in who follows an invite link without a code of its own gets offerSrc "grp" and location
// "/register".
RedirectDecision redirect(const QString& path, const QUrl& link, const RedirectInputs& in) {
  RedirectDecision d;
  const std::optional<QString> src = srcFromLink(link);
  const bool invite = inviteLocationFor(link).has_value();
  if (!in.signedIn) {
    if (src) {
      d.offerSrc = src;
    } else if (invite) {
      d.offerSrc = QString("grp");
    }
  }
  const bool atWelcome = path == "/welcome";
  // A prefix test, so the steps under "/register" can follow one another while signed out.
  const bool atRegister = path.startsWith("/register");
  auto goTo = [&](const QString& target) {
    d.location = target;
    return d;
  };
  if (!in.onboarded) return atWelcome ? d : goTo("/welcome");
  if (!in.signedIn) return atRegister ? d : goTo("/register");
  if (in.keyringMissing) return path == "/keyring" ? d : goTo("/keyring");
  if (in.restorePending) return path == "/restore" ? d : goTo("/restore");
  if (in.profileSetupPending) return path == "/profile-setup" ? d : goTo("/profile-setup");
  if (in.permissionsIntroPending) return path == "/permissions" ? d : goTo("/permissions");
  // Placed after the set-up checks, so an invite is followed only once signed in with no step
  // pending.
  if (invite) return goTo(*inviteLocationFor(link));
  // A link with a scheme that is no invite cannot choose a screen: whatever its path, it ends at
  // "/chats".
  if (!link.scheme().isEmpty()) return path == "/chats" ? d : goTo("/chats");
  const bool setupScreen = atWelcome || atRegister || path == "/restore" || path == "/keyring" ||
                           path == "/profile-setup" || path == "/permissions";
  if (setupScreen || src) return goTo("/chats");
  return d;
}

namespace {

// A page as one record. Its view takes it whole ("route"), so a page never sees
// some fields of a changed row and not yet the others.
QVariantMap pageRecord(const AppRouter::Page& p) {
  // Reads the route without a null check; pagesFor and pushPage both fill it, even for a location
  // that matches nothing.
  return {{"location", p.location},
          {"screen", p.match.route->screen},
          {"key", p.match.pageKey},
          {"inShell", p.match.route->inShell},
          {"transition", p.match.route->style == PageStyle::Default},
          {"args", p.match.args},
          {"pushed", p.pushed}};
}

std::vector<RecordRole<AppRouter::Page>> pageRoles() {
  using Page = AppRouter::Page;
  std::vector<RecordRole<Page>> roles;
  // Each role builds the whole record and picks one field, so a name here has to equal a key of
  // pageRecord, or the role would give an empty value.
  for (const char* field : {"location", "screen", "key", "inShell", "transition", "args", "pushed"})
    roles.emplace_back(field, [field](const Page& p) { return pageRecord(p).value(field); });
  roles.emplace_back("route", [](const Page& p) { return pageRecord(p); });
  return roles;
}

}  // namespace

AppRouter::AppRouter(InputsSource inputs, SrcOffer offer, QObject* parent)
    : QObject(parent),
      _inputs(std::move(inputs)),
      _offer(std::move(offer)),
      _pages(pageRoles(), this),
      _shellPages(pageRoles(), this) {}

// Returns the location reached, whether or not a route matches it. With set-up complete, the rules
// leave "/chats/contacts" alone, the table sends it to "/contacts", and the next hop keeps that.
QString AppRouter::resolve(const QString& start, const QUrl& startLink) {
  QString location = start;
  QUrl link = startLink;
  // The redirect rules never chain more than two; the bound only guards loops.
  for (int hop = 0; hop < 8; ++hop) {
    QString path = QUrl(location).path();
    if (path.isEmpty()) path = "/";
    const RedirectDecision d = redirect(path, link, _inputs());
    if (d.offerSrc && _offer) {
      const QString code = *d.offerSrc;
      // Waiting for the event loop lets the caller set the stack before the offer runs. The code
      // is captured by copy because d ends with this hop, and with the router as context the offer
      // is dropped if the router is destroyed first.
      QTimer::singleShot(0, this, [this, code] { _offer(code); });
    }
    if (d.location && *d.location != location) {
      location = *d.location;
      // The next hop is judged on the target alone, so the incoming link's code is not offered a
      // second time.
      link = QUrl(location);
      continue;
    }
    const auto m = matchLocation(location);
    if (m && m->route->redirectTo) {
      location = *m->route->redirectTo;
      link = QUrl(location);
      continue;
    }
    break;
  }
  return location;
}

// "/chats/abc/info/add" gives four pages: "/chats", "/chats/abc", "/chats/abc/info" and the page
// itself, so pop climbs one level at a time. The result is never empty, which push relies on when
// it takes the last page.
std::vector<AppRouter::Page> AppRouter::pagesFor(const QString& location) const {
  std::vector<Page> pages;
  const auto full = matchLocation(location);
  if (!full) {
    // Static, since the page keeps a pointer to it after the call returns.
    static const RouteDef notFound{"", "NotFoundPage", PageStyle::Default, false, {}};
    RouteMatch m;
    m.route = &notFound;
    m.path = QUrl(location).path();
    m.pageKey = "not-found";
    pages.push_back({m, location});
    return pages;
  }
  // Every ancestor route with a screen lies beneath, as its own page.
  const QStringList segs = segmentsOf(full->path);
  QString prefix;
  for (qsizetype i = 0; i + 1 < segs.size(); ++i) {
    prefix += "/" + segs[i];
    // A prefix carries no query, so ancestors get empty text args; a prefix that matches no route
    // is left out.
    const auto m = matchLocation(prefix);
    if (m && !m->route->screen.isEmpty() && !m->route->redirectTo) pages.push_back({*m, prefix});
  }
  pages.push_back({*full, location});
  return pages;
}

void AppRouter::setStack(std::vector<Page> stack) {
  // Both old values are computed from _stack, so they have to be read before it is replaced.
  const bool hadShell = hasShell();
  const QString shellWas = shellLocation();
  _stack = std::move(stack);
  std::vector<Page> inShell;
  for (const Page& p : _stack)
    if (p.match.route->inShell) inShell.push_back(p);
  // A push or a pop leaves the pages below as they are (a reset would make them all again).
  _pages.setRowsAtEnd(_stack);
  _shellPages.setRowsAtEnd(std::move(inShell));
  emit locationChanged();
  if (hasShell() != hadShell) emit hasShellChanged();
  if (shellLocation() != shellWas) emit shellLocationChanged();
}

void AppRouter::start(const QString& initialLocation) {
  // "/" matches no route and would end on the not-found page once set-up is complete.
  go(initialLocation.isEmpty() || initialLocation == "/" ? QString("/chats") : initialLocation);
}

QString AppRouter::location() const { return _stack.empty() ? QString() : _stack.back().location; }

QString AppRouter::shellLocation() const {
  // Searched from the top, since pages outside the shell may lie over it.
  for (auto it = _stack.rbegin(); it != _stack.rend(); ++it) {
    if (it->match.route->inShell) return it->location;
  }
  return {};
}

void AppRouter::setNarrowShell(bool narrow) {
  if (_narrowShell == narrow) return;
  _narrowShell = narrow;
  emit narrowShellChanged();
}

void AppRouter::go(const QString& location) {
  setStack(pagesFor(resolve(location, QUrl(location))));
}

void AppRouter::push(const QString& location) {
  const QString target = resolve(location, QUrl(location));
  if (target != location) {
    // A redirect replaces the location, as going there would.
    setStack(pagesFor(target));
    return;
  }
  auto stack = _stack;
  // Only the last page is taken, without its ancestors: "/chats/abc" pushed over "/settings"
  // leaves the settings directly beneath, and pop returns there.
  Page page = pagesFor(target).back();
  page.pushed = !stack.empty();
  stack.push_back(std::move(page));
  setStack(std::move(stack));
}

QStringList unresolvedScreens(const ScreenTable& table) {
  QStringList named;
  for (const RouteDef& route : routeTable()) {
    if (!route.screen.isEmpty()) named << route.screen;
  }
  named << fullPageScreens();
  named.removeDuplicates();
  QStringList missing;
  for (const QString& screen : named) {
    // An unlisted screen yields an empty URL, whose scheme is not "qrc", so it is reported too.
    const QUrl url = table.screens.value(screen);
    // A resource's file, as the engine opens it ("qrc:/a/b.qml" is ":/a/b.qml").
    if (url.scheme() != QLatin1String("qrc") || !QFile::exists(':' + url.path())) missing << screen;
  }
  return missing;
}

const QStringList& fullPageScreens() {
  static const QStringList screens{
      QStringLiteral("AppearancePage"), QStringLiteral("AppLockPage"),
      QStringLiteral("CallTestPage"),   QStringLiteral("BlockedContactsPage"),
      QStringLiteral("ReportPage"),     QStringLiteral("DeleteAccountPage"),
      QStringLiteral("ShareAppPage"),   QStringLiteral("LicencesPage")};
  return screens;
}

namespace {
// One definition per screen and stack, so that a page keeps where it was pushed.
const RouteDef* fullPageDef(const QString& screen, bool inShell) {
  // Filled completely before the first pointer is handed out and never changed afterwards, so the
  // pointers that pages keep stay valid.
  static const std::vector<RouteDef> defs = [] {
    std::vector<RouteDef> out;
    for (const QString& s : fullPageScreens()) {
      out.push_back({"", s, PageStyle::Default, false, {}});
      out.push_back({"", s, PageStyle::Default, true, {}});
    }
    return out;
  }();
  for (const RouteDef& d : defs) {
    if (d.screen == screen && d.inShell == inShell) return &d;
  }
  return nullptr;
}
}  // namespace

bool AppRouter::pushPage(const QString& screen) { return pushPage(screen, {}); }

bool AppRouter::pushPage(const QString& screen, const QVariantMap& args) {
  // Null for a screen outside fullPageScreens. The layout is read at this moment; a later change
  // of it does not move the page to the other stack.
  const RouteDef* def = fullPageDef(screen, !_narrowShell);
  if (!def || _stack.empty()) return false;
  RouteMatch m;
  m.route = def;
  m.path = _stack.back().match.path;
  m.pageKey = QStringLiteral("page:") + screen;
  m.args = args;
  auto stack = _stack;
  // The page repeats the location below it, so location() stays the same, and refresh keeps the
  // page unless a redirect applies.
  stack.push_back({m, location()});
  setStack(std::move(stack));
  return true;
}

bool AppRouter::pop() {
  // The last page is never removed, so once the stack is filled there is always a location.
  if (_stack.size() <= 1) return false;
  auto stack = _stack;
  stack.pop_back();
  setStack(std::move(stack));
  return true;
}

bool AppRouter::back() {
  // Handlers are stored oldest first, hence the reverse walk; the first to return true ends it,
  // and the steps below are skipped.
  for (auto it = _backHandlers.rbegin(); it != _backHandlers.rend(); ++it) {
    if (it->second()) return true;
  }
  if (pop()) return true;
  // On the root of another tab in the narrow layout, back returns to the chats.
  const QString loc = location();
  if (_narrowShell && showsTabBar(loc) && sectionIndex(loc) != 0) {
    go("/chats");
    return true;
  }
  return false;
}

// The path alone becomes the location, while the whole link goes along so that redirect can find
// an invite or a code in it.
void AppRouter::openLink(const QUrl& link) {
  QString path = link.path();
  if (path.isEmpty()) path = "/";
  setStack(pagesFor(resolve(path, link)));
}

QUrl AppRouter::screenUrl(const QString& screen) const {
  return _screens.screens.value(screen, _screens.unavailable);
}

// A screen mapped to the unavailable page counts as absent, like one with no entry.
bool AppRouter::hasScreen(const QString& screen) const {
  const auto it = _screens.screens.constFind(screen);
  return it != _screens.screens.cend() && *it != _screens.unavailable;
}

void AppRouter::refresh() {
  const QString current = location();
  // Before the first navigation the stack is empty, and a flag that changes that early must not
  // fill it.
  if (current.isEmpty()) return;
  const QString target = resolve(current, QUrl(current));
  // An unchanged target leaves the stack alone, pushed pages included. Signing out on
  // "/settings/devices" gives "/register", which replaces the whole stack.
  if (target != current) setStack(pagesFor(target));
}

void AppRouter::onDetached() {
  // A set-up screen such as "/register/code" stays as it is, so a step under way is not lost.
  if (shouldOpenOnChats(QUrl(location()).path())) go("/chats");
}

int AppRouter::addBackHandler(std::function<bool()> handler) {
  // Ids only count up, so a late removal cannot hit a newer handler.
  const int id = _nextHandlerId++;
  _backHandlers.emplace_back(id, std::move(handler));
  return id;
}

void AppRouter::removeBackHandler(int id) {
  std::erase_if(_backHandlers, [id](const auto& h) { return h.first == id; });
}

// The lambdas refer to the holders themselves, which therefore have to outlive the router; reading
// them at call time gives resolve the current flags.
const Provider<AppRouter> routerProvider{"routerProvider", [](ProviderScope& scope) {
  auto& settings = scope.read(settingsProvider);
  auto& account = scope.read(accountProvider);
  auto& restore = scope.read(backupRestorePendingProvider);
  auto& profileSetup = scope.read(profileSetupPendingProvider);
  auto& permissions = scope.read(permissionsIntroPendingProvider);
  auto& pendingSrc = scope.read(pendingSrcProvider);
  auto& keyring = scope.read(accountKeyringProvider);
  auto router = std::make_unique<AppRouter>(
      [&] {
        // Filled by position, so the order has to follow the fields of RedirectInputs; as all are
        // bool, a swapped pair would still compile.
        return RedirectInputs{settings.onboarded(), account.signedIn(),  restore.value(),
                              profileSetup.value(), permissions.value(), keyring.missing()};
      },
      [&pendingSrc](const QString& code) { pendingSrc.offer(code); });
  AppRouter* r = router.get();
  // Each flag that redirect reads has its signal connected here; without it, a finished step would
  // stay on screen until the next navigation. With the router as receiver, Qt ends the connections
  // when it is destroyed.
  QObject::connect(&settings, &SettingsNotifier::onboardedChanged, r, &AppRouter::refresh);
  QObject::connect(&account, &AccountNotifier::accountChanged, r, &AppRouter::refresh);
  QObject::connect(&restore, &PendingFlagNotifier::valueChanged, r, &AppRouter::refresh);
  QObject::connect(&profileSetup, &PendingFlagNotifier::valueChanged, r, &AppRouter::refresh);
  QObject::connect(&permissions, &PendingFlagNotifier::valueChanged, r, &AppRouter::refresh);
  QObject::connect(&keyring, &AccountKeyring::missingChanged, r, &AppRouter::refresh);
  // Null when the application object is not a GUI one, and then the hidden state is not followed.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(app, &QGuiApplication::applicationStateChanged, r,
                     [r](Qt::ApplicationState state) {
                       if (state == Qt::ApplicationHidden) r->onDetached();
                     });
  }
  return router;
}};

}  // namespace orlind::app
