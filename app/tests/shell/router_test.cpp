/*
 * Tests navigation from the pure rules up to the live router. The redirect decides from the set-up
 * state where a location may lead, matching turns a location into a screen with a page key and
 * arguments, and the router keeps the resulting pages on a stack. The router asks for the set-up
 * state through a callback, so a test changes the inputs and then navigates or refreshes. Layout
 * rules and invite link parsing, which the navigation builds on, are checked in tables at the end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "shell/invite_link.h"
#include "shell/layout.h"
#include "data/router.h"
#include "app_screens.h"

namespace orlind::app {
namespace {

// Someone past all set-up: onboarded and signed in, with nothing pending. The cases copy this and
// raise the flags they need.
RedirectInputs setUp() { return {true, true, false, false, false}; }

TEST(Redirect, Table) {
  const RedirectInputs fresh{};  // nothing stored
  const RedirectInputs notSignedIn{true, false, false, false, false};
  RedirectInputs restore = setUp();
  restore.restorePending = true;
  // Two steps are pending at once, to show which goes first: the profile page comes before the
  // permissions page.
  RedirectInputs both = setUp();
  both.profileSetupPending = true;
  both.permissionsIntroPending = true;
  RedirectInputs permissions = setUp();
  permissions.permissionsIntroPending = true;
  RedirectInputs noKeyring = setUp();
  noKeyring.keyringMissing = true;
  RedirectInputs noKeyringRestore = restore;
  noKeyringRestore.keyringMissing = true;

  // Together the rows fix the precedence: a missing keyring beats a pending restore, and the
  // set-up steps beat the page asked for. A source is offered only to someone not yet signed in;
  // the same link opened after set-up just leads to the chats.
  struct Case {
    const char* name;
    RedirectInputs in;
    const char* path;
    const char* link;  // empty: the path itself
    // Empty means stay at the path. This matters at the target pages themselves: a redirect from
    // /restore to /restore would not settle.
    std::optional<QString> want;
    std::optional<QString> offer;
  } cases[] = {
      {"first launch", fresh, "/chats", "", "/welcome", {}},
      {"first launch at welcome stays", fresh, "/welcome", "", {}, {}},
      {"onboarded, signed out, at a registration step", notSignedIn, "/register/code", "", {}, {}},
      {"onboarded, signed out, elsewhere", notSignedIn, "/chats", "", "/register", {}},
      {"pending restore", restore, "/chats", "", "/restore", {}},
      {"pending restore at restore", restore, "/restore", "", {}, {}},
      {"profile set-up before permissions", both, "/chats", "", "/profile-setup", {}},
      {"then permissions", permissions, "/profile-setup", "", "/permissions", {}},
      {"set up, at a set-up screen", setUp(), "/welcome", "", "/chats", {}},
      {"set up, at a registration step", setUp(), "/register/phone", "", "/chats", {}},
      {"set up, in the app", setUp(), "/settings/devices", "", {}, {}},
      {"set up, install-source link", setUp(), "/", "orlind://src/summer-24", "/chats", {}},
      {"signed out, install-source link", notSignedIn, "/summer-24", "orlind://src/summer-24",
       "/register", "summer-24"},
      {"not onboarded, invite link offers grp", fresh, "/j/AbCd", "https://x.org/j/AbCd",
       "/welcome", "grp"},
      {"set up, invite link opens join",
       setUp(),
       "/j/AbCd",
       "orlind://j/AbCd",
       joinLocation("https://orlind.app/j/AbCd"),
       {}},
      {"set up, other app link", setUp(), "/whatever", "orlind://whatever", "/chats", {}},
      {"set up, app link to /chats stays", setUp(), "/chats", "orlind:///chats", {}, {}},
      // Signed in, but the keychain answering holds no account: no signed-in screen at all.
      {"keyring missing, the chats", noKeyring, "/chats", "", "/keyring", {}},
      {"keyring missing, settings", noKeyring, "/settings/profile", "", "/keyring", {}},
      {"keyring missing, before a pending restore",
       noKeyringRestore,
       "/restore",
       "",
       "/keyring",
       {}},
      {"keyring missing, an app link", noKeyring, "/chats", "orlind:///chats", "/keyring", {}},
      {"keyring missing, at the keyring page", noKeyring, "/keyring", "", {}, {}},
      {"keyring back, at the keyring page", setUp(), "/keyring", "", "/chats", {}},
  };
  for (const auto& c : cases) {
    const QUrl link(*c.link ? QString(c.link) : QString(c.path));
    const auto d = redirect(c.path, link, c.in);
    EXPECT_EQ(d.location, c.want) << c.name;
    EXPECT_EQ(d.offerSrc, c.offer) << c.name;
  }
}

TEST(RouteMatching, FixedNamesWinOverTheChatIdAndParametersAreRead) {
  // The key tells page instances apart. The path is split before it is decoded: /chats/abc%2Fdef
  // stays two segments and gives the chat abc/def, where decoding first would make three. Likewise
  // %2B1555 reads as +1555.
  struct Case {
    const char* location;
    const char* screen;
    const char* key;
  } cases[] = {
      {"/chats", "ChatListPage", "/chats"},
      {"/chats/", "ChatListPage", "/chats"},
      {"/chats/new?phone=%2B1555", "NewChatPage", "new-chat-+1555"},
      {"/chats/new/join", "JoinGroupPage", ""},
      {"/chats/archive", "ChatListPage", "/chats/archive"},
      {"/chats/abc%2Fdef?log=1", "ChatPage", "abc/def"},
      {"/chats/g1/topic?t=42", "TopicChatPage", "topic-42"},
      {"/chats/g1/info/add", "AddGroupMembersPage", "/chats/:id/info/add:g1"},
      {"/settings/devices/link", "ScanLinkPage", "/settings/devices/link"},
  };
  for (const auto& c : cases) {
    const auto m = matchLocation(c.location);
    // Stops the test here on a miss, because the lines below dereference the match.
    ASSERT_TRUE(m.has_value()) << c.location;
    EXPECT_EQ(m->route->screen, c.screen) << c.location;
    EXPECT_EQ(m->pageKey, c.key) << c.location;
  }
  EXPECT_EQ(matchLocation("/chats/abc%2Fdef?log=1")->args["showLog"].toBool(), true);
  // The root has no page of its own, so starting there relies on being sent on to /chats.
  EXPECT_FALSE(matchLocation("/").has_value());
  EXPECT_FALSE(matchLocation("/nowhere/at/all").has_value());
  // Two phone queries are two screen instances.
  EXPECT_NE(matchLocation("/chats/new?phone=1")->pageKey, matchLocation("/chats/new?phone=2")->pageKey);
  // The profile steps open in place; the sign-up steps slide in.
  const struct {
    const char* location;
    PageStyle style;
  } styles[] = {{"/profile-setup", PageStyle::NoTransition},
                {"/profile/edit", PageStyle::NoTransition},
                {"/welcome", PageStyle::Default}};
  for (const auto& c : styles)
    EXPECT_EQ(matchLocation(c.location)->route->style, c.style) << c.location;
}

// Every screen the routes and the full pages name has its file among the features' screens;
// a table that lacks one, or names a file no module holds, is found, and a name the router
// was not given shows the page that says so.
TEST(ScreenTable, EveryScreenTheRouterNamesHasAFile) {
  EXPECT_EQ(unresolvedScreens(appScreens()), QStringList{});
  ScreenTable broken = appScreens();
  // Two separate faults are planted: an entry that is gone, and an entry that points into a module
  // without that file. Both must be reported.
  broken.screens.remove("ChatPage");
  broken.screens["SettingsPage"] = QUrl("qrc:/Orlind/Chats/SettingsPage.qml");
  EXPECT_EQ(unresolvedScreens(broken), (QStringList{"ChatPage", "SettingsPage"}));

  AppRouter router{[] { return setUp(); }, [](const QString&) {}};
  router.setScreens(appScreens());
  EXPECT_EQ(router.screenUrl("ChatPage"), appScreens().screens.value("ChatPage"));
  // A name has to match a table entry as a whole, so an empty one or one shaped like a path gets
  // the unavailable page as well.
  for (const char* name : {"NoSuchPage", "../Shell/UnavailablePage", ""})
    EXPECT_EQ(router.screenUrl(name), appScreens().unavailable) << name;
}

struct Fixture {
  RedirectInputs inputs = setUp();
  QStringList offered;
  // Reads the inputs anew on each call, so a change to them counts from the next navigation. The
  // router is declared last because its callbacks use the two members above, which must be there
  // before it and outlive it.
  AppRouter router{[this] { return inputs; }, [this](const QString& c) { offered << c; }};
};

TEST(AppRouterTest, GoPushBackAndRouteRedirects) {
  Fixture f;
  f.router.start("/");
  EXPECT_EQ(f.router.location(), "/chats");

  f.router.go("/chats/contacts");  // redirect-only route
  EXPECT_EQ(f.router.location(), "/contacts");

  // Going to a nested location builds the pages above it too, so back climbs one level at a time
  // even though those pages were never visited.
  f.router.go("/chats/c1/profile/safety");
  ASSERT_EQ(f.router.stack().size(), 4u);  // chats, chat, profile, safety
  EXPECT_EQ(f.router.stack()[1].match.route->screen, "ChatPage");
  EXPECT_TRUE(f.router.back());
  EXPECT_EQ(f.router.location(), "/chats/c1/profile");

  // A push adds to the present stack instead of rebuilding it, which is why back returns to the
  // profile and not to /settings.
  f.router.push("/settings/devices");
  EXPECT_EQ(f.router.location(), "/settings/devices");
  EXPECT_TRUE(f.router.back());
  EXPECT_EQ(f.router.location(), "/chats/c1/profile");

  // A child back handler takes priority.
  bool locked = true;
  const int id = f.router.addBackHandler([&] { return locked; });
  // The handler returned true, so back counts as handled and the stack stays as it was.
  EXPECT_TRUE(f.router.back());
  EXPECT_EQ(f.router.location(), "/chats/c1/profile");
  f.router.removeBackHandler(id);

  f.router.go("/nowhere");
  // An unknown location still navigates, to a page that says so, and leaves the router with a
  // valid stack.
  EXPECT_EQ(f.router.stack().back().match.route->screen, "NotFoundPage");
}

TEST(AppRouterTest, FullPagesOpenAboveTheLocationOnTheStackOfTheLayout) {
  Fixture f;
  EXPECT_FALSE(f.router.openAppearance());  // nothing to push it on before a location
  f.router.start("/settings");
  struct Case {
    bool narrow;
    // A member pointer lets the same checks run for both openers.
    bool (AppRouter::*open)();
    const char* screen;
  };
  const Case cases[] = {
      {false, &AppRouter::openAppearance, "AppearancePage"},
      {true, &AppRouter::openAppearance, "AppearancePage"},
      {false, &AppRouter::openAppLock, "AppLockPage"},
      {true, &AppRouter::openAppLock, "AppLockPage"},
  };
  for (const Case& c : cases) {
    f.router.setNarrowShell(c.narrow);
    ASSERT_TRUE((f.router.*c.open)()) << c.screen;
    ASSERT_EQ(f.router.stack().size(), 2u);
    const QVariantMap top = f.router.pages()->get(1);
    EXPECT_EQ(top["screen"].toString(), c.screen);
    // In the narrow layout the page lies outside the shell and covers the tab bar; in the wide one
    // it sits inside. The shell's own stack therefore counts one page or two.
    EXPECT_EQ(top["inShell"].toBool(), !c.narrow) << c.screen;  // narrow: over the tab bar
    // The shell's own stack holds the page only when it is in the shell.
    EXPECT_EQ(f.router.shellPages()->count(), c.narrow ? 1 : 2) << c.screen;
    EXPECT_TRUE(f.router.hasShell());
    EXPECT_TRUE(top["transition"].toBool());
    // A full page has no location of its own, so both locations keep naming the settings beneath
    // it.
    EXPECT_EQ(f.router.location(), "/settings");
    EXPECT_EQ(f.router.shellLocation(), "/settings");
    EXPECT_TRUE(f.router.back());
    // Each round ends with the single settings page, which the size check at the start of the next
    // round needs.
    EXPECT_EQ(f.router.stack().size(), 1u);
  }
  // Only the known pages open; a name from elsewhere changes nothing.
  for (const char* screen : {"SettingsPage", "", "../Main", "AppearancePage?x"}) {
    // SettingsPage is a real screen but not one of the full pages, so it is refused like the
    // made-up names.
    EXPECT_FALSE(f.router.pushPage(screen)) << screen;
  }
  EXPECT_EQ(f.router.stack().size(), 1u);
}

TEST(AppRouterTest, BackOnAnotherTabRootInTheNarrowLayoutOpensTheChats) {
  Fixture f;
  f.router.start();
  // Contacts is a tab root and stands alone on the stack, so there is nothing to pop. The narrow
  // layout then falls back to the chats, while the wide one reports the back as not handled.
  f.router.go("/contacts");
  EXPECT_FALSE(f.router.back());  // wide layout: nothing to go back to
  f.router.setNarrowShell(true);
  EXPECT_TRUE(f.router.back());
  EXPECT_EQ(f.router.location(), "/chats");
  EXPECT_FALSE(f.router.back());  // from the chat list, back leaves the app
}

TEST(AppRouterTest, RefreshMovesOnWhenASetUpStepCompletes) {
  Fixture f;
  f.inputs.restorePending = true;
  f.router.start();
  EXPECT_EQ(f.router.location(), "/restore");
  f.inputs.restorePending = false;
  // Changing the inputs moves nothing by itself. The refresh applies the redirect to the current
  // location again, and /restore with no restore pending leads to /chats.
  f.router.refresh();
  EXPECT_EQ(f.router.location(), "/chats");
}

TEST(AppRouterTest, SourceIsOfferedAfterTheNavigationStep) {
  Fixture f;
  f.inputs.signedIn = false;
  // The source is lowered on the way, from Summer-24 to summer-24. The link is also the first
  // navigation here, with no start before it.
  f.router.openLink(QUrl("orlind://src/Summer-24"));
  EXPECT_EQ(f.router.location(), "/register");
  EXPECT_TRUE(f.offered.isEmpty());  // not during the redirect
  // The offer waits in the event queue, so it arrives only once events are processed, after the
  // location has settled.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.offered, QStringList{"summer-24"});
}

TEST(AppRouterTest, DetachReturnsToTheChatList) {
  Fixture f;
  f.router.start("/settings/media");
  f.router.onDetached();
  EXPECT_EQ(f.router.location(), "/chats");
  EXPECT_FALSE(shouldOpenOnChats("/chats"));
  EXPECT_TRUE(shouldOpenOnChats("/chats/x"));
  // The section must match as a whole path segment; sharing the first letters with /calls is not
  // enough.
  EXPECT_FALSE(shouldOpenOnChats("/callsx"));
}

TEST(ShellRules, SectionsTabBarAndBreakpoint) {
  // The section comes from the start of the path, so nested pages keep their tab marked.
  EXPECT_EQ(sectionIndex("/settings/devices"), 4);
  EXPECT_EQ(sectionIndex("/profile"), 3);
  EXPECT_EQ(sectionIndex("/contacts"), 2);
  EXPECT_EQ(sectionIndex("/calls/conference"), 1);
  EXPECT_EQ(sectionIndex("/chats/x"), 0);
  // A trailing slash or a query does not matter. The bar shows on the list pages and hides inside
  // a chat.
  EXPECT_TRUE(showsTabBar("/chats/"));
  EXPECT_TRUE(showsTabBar("/chats/archive?x=1"));
  EXPECT_FALSE(showsTabBar("/chats/abc"));
  // The breakpoint belongs to the wide side: 840 is wide, 839.9 is not.
  EXPECT_TRUE(isWideLayout(840.0));
  EXPECT_FALSE(isWideLayout(839.9));
  EXPECT_TRUE(isWideLayout(std::numeric_limits<double>::infinity()));
}

TEST(InviteLinks, NormalFormsAndRejections) {
  const QString normal = "https://orlind.app/j/AbC_-9";
  // An accepted link is rebuilt on one fixed host: the id keeps its case, a query is dropped, and
  // a fragment is kept unless empty. The host may be in any case, but the path may not, so /J/ is
  // refused. A stray character after the id, such as a full stop, rejects the link instead of
  // being trimmed.
  struct Case {
    const char* text;
    std::optional<QString> want;
  } cases[] = {
      {"orlind://j/AbC_-9", normal},
      {"https://any.host/j/AbC_-9", normal},
      {"WWW.ORLIND.APP/j/AbC_-9", normal},
      {"orlind.app/j/AbC_-9?x=1", normal},
      {"https://h/j/AbC_-9#k3y=.~%20", normal + "#k3y=.~%20"},
      {"https://h/j/AbC_-9#", normal},
      {"join us: https://h/j/AbC_-9 today", normal},
      {"https://h/J/AbC_-9", std::nullopt},
      {"https://h/j/abc", "https://orlind.app/j/abc"},  // the service's ids start at one character
      {"https://h/j/ab.cd", std::nullopt},
      {"https://h/j/abcd/more", std::nullopt},
      {"https://h/g/abcd", std::nullopt},
      {"https://h/j/abcd#a/b", std::nullopt},
      {"ftp://h/j/abcd", std::nullopt},
      {"https://h/j/abcd.", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseInviteLink(c.text), c.want) << c.text;
  }
  // The link is percent-encoded whole, so that its own colon and slashes stay inside the query
  // value.
  EXPECT_EQ(joinLocation(normal), "/chats/new/join?link=https%3A%2F%2Forlind.app%2Fj%2FAbC_-9");
  // The join page's location is not itself an invite, so it is not turned into another join.
  EXPECT_FALSE(inviteLocationFor(QUrl("/chats/new/join?link=x")).has_value());
}

}  // namespace
}  // namespace orlind::app
