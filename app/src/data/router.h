#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <QUrlQuery>
#include <functional>
#include <optional>
#include <vector>

#include "shell/record_list.h"
#include "shell/state/provider.h"

namespace orlind::app {

enum class PageStyle { NoTransition, Default };

// One entry of the route table: a full path pattern (":id" takes one segment).
struct RouteDef {
  QString pattern;
  QString screen;  // empty for a redirect-only route
  PageStyle style = PageStyle::NoTransition;
  bool inShell = true;
  std::optional<QString> redirectTo;
};

struct RouteMatch {
  const RouteDef* route = nullptr;
  QString path;  // matched path, no query
  QString chatId;  // the ":id" segment, decoded
  QUrlQuery query;
  QVariantMap args;  // the screen's parameters
  QString pageKey;   // identity of the page: a new key is a new screen instance
};

// The route table in matching order.
const std::vector<RouteDef>& routeTable();

// The screens that open as full pages without a route of their own.
const QStringList& fullPageScreens();

// The screens' QML files by name. The assembly gives them, as it knows the modules that hold
// them; a name the table lacks shows `unavailable`, the page that says the screen is not in
// this build.
struct ScreenTable {
  QHash<QString, QUrl> screens;
  QUrl unavailable;
};

// The screens the route table and the full pages name that `table` has no file for.
QStringList unresolvedScreens(const ScreenTable& table);

// Matches a location ("/chats/abc?phone=1"); none when no route matches.
std::optional<RouteMatch> matchLocation(const QString& location);

// What the top-level redirect reads, taken from the app's holders.
struct RedirectInputs {
  bool onboarded = false;
  bool signedIn = false;
  bool restorePending = false;
  bool profileSetupPending = false;
  bool permissionsIntroPending = false;
  // Signed in, but the keychain answering does not hold the account: no signed-in screen.
  bool keyringMissing = false;
};

struct RedirectDecision {
  std::optional<QString> location;   // none: stay
  std::optional<QString> offerSrc;   // an install-source code to offer (after this step)
};

// The set-up redirect. `path` is the matched path; `link` is the full location
// (with a scheme when it came from outside as an app link).
RedirectDecision redirect(const QString& path, const QUrl& link, const RedirectInputs& in);

// True when the view should start again from the chat list after the window's
// view was torn down: any path in a main section other than "/chats" itself.
bool shouldOpenOnChats(const QString& path);

// The app router: the route table, the stacks of pages and the back chain.
// Screens "go" (replace the location) for tabs and top-level moves, and
// "push" (put a page on top) for sub-screens.
class AppRouter : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString location READ location NOTIFY locationChanged)
  // The page stack, bottom first: roles location, screen, key, inShell,
  // transition, args (the screen's parameters) and pushed (see Page), and route: all of them
  // as one map.
  Q_PROPERTY(orlind::app::RecordListModel* pages READ pages CONSTANT)
  // The pages of the shell's own stack (those in the shell), bottom first; the same roles.
  Q_PROPERTY(orlind::app::RecordListModel* shellPages READ shellPages CONSTANT)
  // The bottom page is in the shell: the shell shows, below any page outside it.
  Q_PROPERTY(bool hasShell READ hasShell NOTIFY hasShellChanged)
  Q_PROPERTY(QString shellLocation READ shellLocation NOTIFY shellLocationChanged)
  Q_PROPERTY(bool narrowShell READ narrowShell WRITE setNarrowShell NOTIFY narrowShellChanged)

 public:
  using InputsSource = std::function<RedirectInputs()>;
  using SrcOffer = std::function<void(const QString&)>;

  AppRouter(InputsSource inputs, SrcOffer offer, QObject* parent = nullptr);

  // The first location: "/chats", or the platform's start route when not "/".
  void start(const QString& initialLocation = "/chats");

  QString location() const;
  RecordListModel* pages() { return &_pages; }
  RecordListModel* shellPages() { return &_shellPages; }
  bool hasShell() const { return !_stack.empty() && _stack.front().match.route->inShell; }
  QString shellLocation() const;
  bool narrowShell() const { return _narrowShell; }
  void setNarrowShell(bool narrow);

  Q_INVOKABLE void go(const QString& location);
  Q_INVOKABLE void push(const QString& location);
  // A full page outside the route table, pushed above the current location
  // (which stays): on the root stack in the narrow layout, covering the rail and
  // the tab bar, else on the shell's. Only the pages of `fullPageScreens` open.
  Q_INVOKABLE bool pushPage(const QString& screen);
  // The same with the page's parameters (its `args`).
  Q_INVOKABLE bool pushPage(const QString& screen, const QVariantMap& args);
  // The settings' pages: appearance, and the app lock's own.
  Q_INVOKABLE bool openAppearance() { return pushPage(QStringLiteral("AppearancePage")); }
  Q_INVOKABLE bool openAppLock() { return pushPage(QStringLiteral("AppLockPage")); }
  Q_INVOKABLE bool openLicences() { return pushPage(QStringLiteral("LicencesPage")); }
  Q_INVOKABLE bool pop();
  // The platform's back action: child handlers first (newest first), then the
  // page stack, then the shell's back-to-chats rule. False: leave the app.
  Q_INVOKABLE bool back();
  // An app link from outside (a link that opened or reached the app).
  Q_INVOKABLE void openLink(const QUrl& link);
  // The screens' files; given once, before a page shows.
  void setScreens(ScreenTable screens) { _screens = std::move(screens); }
  // The QML file of a screen, or the page that says the screen is not in this build.
  Q_INVOKABLE QUrl screenUrl(const QString& screen) const;
  // Whether the screen is in this build: the table gives it a file of its own.
  bool hasScreen(const QString& screen) const;
  // Re-runs the redirect for the current location.
  Q_INVOKABLE void refresh();
  // The window's view went away while the process goes on.
  void onDetached();

  // A handler returns true when it took the back action. Returns an id.
  int addBackHandler(std::function<bool()> handler);
  void removeBackHandler(int id);

  struct Page {
    RouteMatch match;
    QString location;
    // Put over the page below by `push` (another section's page over this one's): going back
    // returns there, not to the page's own section.
    bool pushed = false;
  };
  // The top page was pushed over the one below.
  bool topPushed() const { return !_stack.empty() && _stack.back().pushed; }
  const std::vector<Page>& stack() const { return _stack; }

 signals:
  // Every change of the stack, also one that keeps the location.
  void locationChanged();
  void hasShellChanged();
  void shellLocationChanged();
  void narrowShellChanged();

 private:
  // Applies redirects (bounded chain) and matching; none when nothing matches.
  QString resolve(const QString& location, const QUrl& link);
  std::vector<Page> pagesFor(const QString& location) const;
  void setStack(std::vector<Page> stack);

  InputsSource _inputs;
  SrcOffer _offer;
  ScreenTable _screens;
  std::vector<Page> _stack;
  RecordList<Page> _pages;
  RecordList<Page> _shellPages;
  std::vector<std::pair<int, std::function<bool()>>> _backHandlers;
  int _nextHandlerId = 1;
  bool _narrowShell = false;
};

extern const Provider<AppRouter> routerProvider;

}  // namespace orlind::app
