/*
 * Tests starting a chat, the contacts list, the chat list with its menu, swipes and search, and
 * the privacy section, against a demo messaging repository. Some tests call the controllers
 * directly, others click and type in a QML window. The fixtures build on one another: the first
 * supplies profile, scope, clock and scripted repository, the next adds the window, the next two
 * chats, and the last loads a single component. They share one manual clock, so replies arrive
 * when a test calls step(): the usual pattern is to act, step, then check. Switches that make the
 * repository fail must be set before the request they should affect.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app.h"
#include "harness/demo_scope.h"
#include "chat_test_support.h"
#include "shell/shared_preferences.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "features/chat_list/chat_actions.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chat_list/search_results.h"
#include "features/chat_list/contacts_controller.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
// Taken from the repository instead of repeated as a number, so that step() keeps pace with its
// delays if they change.
constexpr int kStep = FakeMessagingRepository::kStepMs;

// The demo repository whose lookups can be made to fail, to answer with a
// given list, or to wait until released.
class ScriptedRepo : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  // Read when a lookup is made, not when it is released: clearing it later does not rescue a reply
  // already held. It covers phone and username lookups and wins over `answer`.
  bool fail = false;
  // Unlike `fail`, the list itself is read at release, through the captured `this`. It must still
  // be set by then, and a list changed in between is the one delivered.
  std::optional<std::vector<ContactMatch>> answer;
  // Counts phone and username lookups together, including failed ones and those a test makes
  // itself to plant contacts.
  int lookups = 0;
  // Holds scripted replies only; calls passed on to the base class are answered by it and never
  // pass through here.
  std::vector<std::function<void()>> pending;
  // Takes the queue out before running it. A reply may send a new request, and that one would
  // otherwise grow the vector while it is being walked; this way it waits for the next release.
  void release() {
    auto now = std::move(pending);
    // A moved-from vector is valid but its content is unspecified, so it is emptied explicitly.
    pending.clear();
    for (auto& f : now) f();
  }
  void lookupContacts(const QStringList& phones, Reply<std::vector<ContactMatch>> done) override {
    ++lookups;
    // The reply is captured by value because it runs long after this call has returned.
    if (fail) return pending.push_back([done] { done(std::unexpected(MessagingError::badState("offline"))); });
    if (answer) return pending.push_back([this, done] { done(*answer); });
    FakeMessagingRepository::lookupContacts(phones, std::move(done));
  }
  // Lets a test prove that typing alone sends nothing before the pause is over.
  int searches = 0;
  void searchMessages(const QString& query, std::optional<QString> peer,
                      Reply<std::vector<ChatMessage>> done) override {
    ++searches;
    FakeMessagingRepository::searchMessages(query, std::move(peer), std::move(done));
  }
  // A refused change never reaches the base class, so the stored flags stay as they were and a
  // test can check that the chat is unchanged.
  bool failFlags = false;
  void setChatFlags(const QString& chatId, std::optional<bool> archived, std::optional<bool> muted,
                    std::optional<bool> pinned, DoneReply done = {}) override {
    // Callers may leave out the reply, and calling an empty function would throw, hence the check
    // inside the held closure.
    if (failFlags) return pending.push_back([done] { if (done) done(std::unexpected(MessagingError::badState("offline"))); });
    FakeMessagingRepository::setChatFlags(chatId, archived, muted, pinned, std::move(done));
  }
  // Has to be set before the screen opens, as the load decides on success or failure when it is
  // sent.
  bool failList = false;
  void listContacts(Reply<std::vector<Contact>> done) override {
    if (failList) return pending.push_back([done] { done(std::unexpected(MessagingError::badState("offline"))); });
    FakeMessagingRepository::listContacts(std::move(done));
  }
  void lookupHandle(const QString& handle, Reply<std::optional<HandleMatch>> done) override {
    // Shares the counter with the phone lookups, so one number tells whether either field sent
    // something.
    ++lookups;
    if (fail) return pending.push_back([done] { done(std::unexpected(MessagingError::badState("offline"))); });
    FakeMessagingRepository::lookupHandle(handle, std::move(done));
  }
};

// Base of the fixtures here: a signed-in profile in a temporary directory, with the repository and
// the clock replaced in the scope.
class NewChat : public ::testing::Test {
 protected:
  // The overrides are put in place before a test reads a provider, so that what is built from the
  // scope later gets the scripted repository and the manual clock.
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingRepositoryHolder>([this]() {
        return std::make_unique<ScriptedRepo>(_clock);
      });
    });
    // The same clock object goes to the repository and to the provider, so one advance moves the
    // replies and the timers that read the provider alike.
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
  }
  // The scope is disposed of first, while the preferences are still there; the reset then keeps
  // values such as the own number from reaching the next test.
  void TearDown() override {
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  // The own number does two jobs: it gives the region for numbers typed without a country code,
  // and it is the number refused as one's own.
  void ownPhone(const QString& phone) { _prefs->setString("account_phone", phone); }
  // The cast holds only because SetUp() overrides the provider with a factory that makes a
  // ScriptedRepo.
  ScriptedRepo& repo() {
    return static_cast<ScriptedRepo&>(_scope.read(messagingRepositoryProvider).repository());
  }
  // Builds the controller without its QML. The test owns it, so resetting the pointer stands for
  // closing the screen, and `args` stand for the route's arguments.
  std::unique_ptr<NewChatController> screen(const QVariantMap& args = {}) {
    return std::make_unique<NewChatController>(newChatPorts(_scope), args);
  }
  // The order matters. The first drain lets queued work send its requests, release() answers the
  // scripted ones, the advance makes the repository's delayed replies due, and the last drain
  // delivers them. A scripted reply queued during that last drain waits for the next step, which
  // is why some tests step twice.
  void step() {
    testing::drain();
    repo().release();
    _clock->advance(kStep);
    testing::drain();
  }
  QString location() { return _scope.read(routerProvider).location(); }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  // Starts at the present time and is then moved by hand, in step() or by a search test that waits
  // out the typing pause.
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::currentDateTime());
  // Declared last and so destroyed first, while the clock, the preferences and the directory it
  // was set up with still exist.
  orlind::testing::DemoScope _scope;
};

// Walks through the ways a number can be written. With +4930123456 as the own number, "0151
// 2345678" loses its leading zero and gains +49, which gives +491512345678, the same result as
// "0049 151 2345678". "+49 30 123456" comes out as the own number and is refused.
TEST_F(NewChat, PhoneLookupOpensTheChatOrSaysWhy) {
  ownPhone("+4930123456");
  // Routes are written as they appear in the address, so the plus sign of the number reads %2B.
  const struct {
    const char* typed;
    const char* route;  // "" when the screen stays
    const char* error;
    const char* invite;
  } cases[] = {
      {"0049 151 2345678", "/chats/u491512345678?phone=%2B491512345678", "", ""},
      {"+49 (151) 234-5678", "/chats/u491512345678?phone=%2B491512345678", "", ""},
      {"0151 2345678", "/chats/u491512345678?phone=%2B491512345678", "", ""},  // own region
      {"+49 151 2345670", "", "", "+491512345670"},  // no account: the invite card
      {"12", "", "newChatInvalid", ""},
      {"", "", "newChatInvalid", ""},
      {"+49 30 123456", "", "newChatSelf", ""},
  };
  for (const auto& c : cases) {
    // An earlier case may have moved to a chat, so each one starts again from the screen's own
    // route.
    _scope.read(routerProvider).go("/chats/new");
    auto s = screen();
    s->setPhoneText(c.typed);
    s->openPhone();
    step();
    SCOPED_TRACE(c.typed);
    // An empty route means no navigation, which shows as the route set at the top of the loop.
    EXPECT_EQ(location(), *c.route ? QString(c.route) : QString("/chats/new"));
    EXPECT_EQ(s->phoneError(), QString(c.error));
    EXPECT_EQ(s->notOnService(), QString(c.invite));
    EXPECT_FALSE(s->busy());
  }
}

// Without an own number there is no region to complete "0151 2345678" with. The lookup count shows
// that the text is rejected before a request is made, not by the repository's answer.
TEST_F(NewChat, NationalNumberWithoutOwnNumberIsRejectedUnsent) {
  auto s = screen();
  s->setPhoneText("0151 2345678");
  s->openPhone();
  step();
  EXPECT_EQ(s->phoneError(), "newChatInvalid");
  EXPECT_EQ(repo().lookups, 0);
}

TEST_F(NewChat, AnAnswerWithoutTheExactNumberOpensItsFirstMatch) {
  // Neither entry has the number that is asked for, which forces the fallback.
  repo().answer = std::vector<ContactMatch>{{"+10000000000", "u-first"}, {"+20000000000", "u-second"}};
  auto s = screen();
  s->setPhoneText("+491512345678");
  s->openPhone();
  step();
  // The user comes from the first match, but the phone in the route is still the typed number and
  // not +10000000000.
  EXPECT_EQ(location(), "/chats/u-first?phone=%2B491512345678");
}

// One lookup runs at a time for both fields. The username request is dropped while the phone
// request is held, and goes through once step() has delivered the failure.
TEST_F(NewChat, AFailedLookupKeepsTheTextAndSaysSoUnderItsField) {
  repo().fail = true;
  auto s = screen();
  s->setPhoneText("+491512345678");
  s->openPhone();
  s->setHandleText("demo_friend");
  s->openHandle();  // busy: not sent
  // Checked before step(), while the first reply is still held; after it the screen would no
  // longer be busy.
  EXPECT_EQ(repo().lookups, 1);
  step();
  EXPECT_EQ(s->phoneError(), "newChatLookupFailed");
  // The failure belongs to the field that asked, so the username field stays without an error
  // until its own lookup fails.
  EXPECT_EQ(s->handleError(), "");
  EXPECT_EQ(s->phoneText(), "+491512345678");
  s->openHandle();
  step();
  EXPECT_EQ(s->handleError(), "newChatLookupFailed");
  EXPECT_FALSE(s->busy());
}

// " @Demo_Friend " is looked up as demo_friend, and the route names it @demo_friend with the sign
// written as %40. A lone "@" leaves nothing to look up, so it gives neither a request nor an
// error.
TEST_F(NewChat, UsernameLookupIsTrimmedAndLowerCased) {
  const struct {
    const char* typed;
    const char* route;
    const char* error;
    const char* arg;
    int lookups;
  } cases[] = {
      {" @Demo_Friend ", "/chats/u-demo-friend?name=%40demo_friend", "", "", 1},
      {"@Nobody", "", "handleNotFound", "@nobody", 1},
      {"@", "", "", "", 0},
  };
  for (const auto& c : cases) {
    _scope.read(routerProvider).go("/chats/new");
    // The repository outlives the single case, so its counter has to start again for the per-case
    // count to hold.
    repo().lookups = 0;
    auto s = screen();
    // The field refuses the blanks; the lookup trims what is left all the same.
    s->setHandleText(c.typed);
    s->openHandle();
    step();
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(location(), *c.route ? QString(c.route) : QString("/chats/new"));
    EXPECT_EQ(s->handleError(), QString(c.error));
    EXPECT_EQ(s->handleErrorArg(), QString(c.arg));
    EXPECT_EQ(repo().lookups, c.lookups);
  }
}

TEST_F(NewChat, TypingClearsTheErrorAndTheInviteAndDropsRefusedCharacters) {
  auto s = screen();
  s->setPhoneText("+49 151 2345670");
  s->openPhone();
  step();
  // The invite has to be there first, or the checks that it survives a refused character would
  // prove nothing.
  ASSERT_EQ(s->notOnService(), "+491512345670");
  // The spies are attached after the first lookup, so they count only what the edits below cause.
  QSignalSpy phone(s.get(), &NewChatController::phoneTextChanged);
  QSignalSpy handle(s.get(), &NewChatController::handleTextChanged);
  QSignalSpy invite(s.get(), &NewChatController::notOnServiceChanged);
  s->setPhoneText("+49 151 2345670x");  // refused: nothing changes, and the field reads it back
  EXPECT_EQ(s->phoneText(), "+49 151 2345670");
  EXPECT_EQ(s->notOnService(), "+491512345670");
  // The signal comes although the value is the same: the field already shows the refused "x" and
  // needs the notice to read the old text back.
  EXPECT_EQ(phone.count(), 1);
  EXPECT_EQ(invite.count(), 0);
  // A real edit, one digit shorter. The invite was for the earlier number, so it goes.
  s->setPhoneText("+49 151 234567");
  EXPECT_EQ(s->notOnService(), "");
  EXPECT_EQ(invite.count(), 1);
  EXPECT_EQ(handle.count(), 0);
  // Digits, plus, blanks, brackets, dots and hyphens stay; the letters and the semicolon are
  // dropped.
  s->setPhoneText("ab+1 (2).3-4;");
  EXPECT_EQ(s->phoneText(), "+1 (2).3-4");
  // The username field keeps letters, digits, underscores and the leading @. Capitals stay as
  // typed, since lower-casing is left to the lookup.
  s->setHandleText("@a.b c_D9!");
  EXPECT_EQ(s->handleText(), "@abc_D9");
}

// The list follows the load and the filter; a filter that trims to the same
// text changes nothing.
TEST_F(NewChat, TheContactsListFollowsTheLoadAndTheFilter) {
  // Looking the numbers up is what makes the demo repository list them as contacts; the reply
  // itself is of no interest here.
  repo().lookupContacts({"+491512345678", "+15125550123"}, [](auto) {});
  repo().setPeerName("u491512345678", QString("Anna Berg"));
  step();
  ContactsController c(contactsPorts(_scope));
  // Loading has already begun when the spy is attached, so the single signal expected below is the
  // change to false.
  QSignalSpy loading(&c, &ContactsController::loadingChanged);
  QSignalSpy filter(&c, &ContactsController::filterChanged);
  QSignalSpy resets(c.contacts(), &QAbstractItemModel::modelReset);
  EXPECT_TRUE(c.loading());
  step();
  EXPECT_FALSE(c.loading());
  EXPECT_EQ(loading.count(), 1);
  // A lower bound, since the test relies only on the two contacts it planted.
  ASSERT_GE(c.contacts()->count(), 2);
  EXPECT_EQ(resets.count(), 1);

  // Trimmed to "anna" and matched without regard to case, so it finds "Anna Berg".
  c.setFilter(" anna ");
  ASSERT_EQ(c.contacts()->count(), 1);
  EXPECT_EQ(c.contacts()->get(0),
            (QVariantMap{
                {"userId", "u491512345678"}, {"name", "Anna Berg"}, {"phone", "+491512345678"}}));
  // Already the current filter once " anna " was trimmed. The model therefore stays at two resets,
  // one for the load and one for the first filter.
  c.setFilter("anna");
  EXPECT_EQ(filter.count(), 1);
  EXPECT_EQ(resets.count(), 2);
  EXPECT_EQ(loading.count(), 1);
}

TEST_F(NewChat, ARouteNumberIsLookedUpOnceShownAndALateReplyChangesNothing) {
  _scope.read(routerProvider).go("/chats/new");
  // A number in the route fills the field at once, but its lookup waits for the event loop: the
  // count is still 0 here and the chat opens after step().
  auto s = screen({{"phone", "+491512345678"}});
  EXPECT_EQ(s->phoneText(), "+491512345678");
  EXPECT_EQ(repo().lookups, 0);
  step();
  EXPECT_EQ(location(), "/chats/u491512345678?phone=%2B491512345678");

  _scope.read(routerProvider).go("/chats/new");
  auto gone = screen();
  gone->setPhoneText("+491512345679");
  gone->openPhone();
  // Destroys the controller with its lookup under way. The reply then arrives without a screen and
  // must neither navigate nor touch the controller.
  gone.reset();
  step();
  EXPECT_EQ(location(), "/chats/new");
}

// Ids and names come from outside and may hold characters with a meaning in an address. Unencoded,
// the slash in "a/b?c#d" would start a new path segment and the question mark would start the
// query.
TEST(NewChatRules, ChatRoutesEncodeOutsideText) {
  EXPECT_EQ(chatRoute("u1"), "/chats/u1");
  EXPECT_EQ(chatRoute("a/b?c#d", {{"name", "x&y=z"}, {"phone", "+1"}}),
            "/chats/a%2Fb%3Fc%23d?name=x%26y%3Dz&phone=%2B1");
}

// A contact can be picked if it has a number or its id is among the chats. "b" has no number and
// appears only when listed as a chat; "c" has neither and stays out. The last argument caps the
// result, so a limit of 2 keeps "a" and "b" in their original order.
TEST(NewChatRules, PickableContactsHaveANumberOrAChat) {
  const std::vector<Contact> all = {
      {"a", "+111111111", "A", {}}, {"b", "", "B", {}}, {"c", "", std::nullopt, {}},
      {"d", "+222222222", std::nullopt, {}}};
  auto ids = [](const std::vector<Contact>& list) {
    QStringList out;
    for (const Contact& c : list) out << c.userId;
    return out;
  };
  EXPECT_EQ(ids(pickableContacts(all, {"b"}, 30)), QStringList({"a", "b", "d"}));
  EXPECT_EQ(ids(pickableContacts(all, {}, 30)), QStringList({"a", "d"}));
  EXPECT_EQ(ids(pickableContacts(all, {"b"}, 2)), QStringList({"a", "b"}));
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// The screen itself in the root view, on the demo repository.
class NewChatScreen : public NewChat {
 protected:
  // The window comes after the base setup, because open() hands it the scope prepared there.
  void SetUp() override {
    NewChat::SetUp();
    _harness = std::make_unique<QmlHarness>();
  }
  // The reverse of SetUp(): the window's engine was given the scope and has to be gone before the
  // scope is disposed of.
  void TearDown() override {
    _harness.reset();
    NewChat::TearDown();
  }
  // The route is set before the root view loads, so the wanted screen is the first one shown. It
  // returns once the root item has taken the window's width, so that clicks do not aim at places
  // from an earlier layout. It returns nothing because gtest's ASSERT macros need a void function.
  void open(int width, const QString& location) {
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(width, 760);
    _scope.read(routerProvider).go(location);
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _harness->root() && _harness->root()->width() == width; }));
  }
  // Waits for the item instead of looking once, since it may be created some turns of the event
  // loop later; false means it did not show within the wait.
  bool shows(const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = _harness->find(name);
      return i && i->isVisible();
    });
  }
  std::unique_ptr<QmlHarness> _harness;
};

TEST_F(NewChatScreen, ANumberWithoutAnAccountShowsTheInviteAndAContactOpensItsChat) {
  ownPhone("+4930123456");
  // A contact the messenger knows, with a number and a name.
  repo().lookupContacts({"+491512345678"}, [](auto) {});
  repo().setPeerName("u491512345678", QString("Anna Berg"));
  // Delivers the lookup, so the contact is known before the screen opens and loads its list.
  step();
  open(1100, "/chats/new");
  ASSERT_TRUE(shows("new-chat-phone"));
  _harness->click(_harness->find("new-chat-phone"));
  _harness->typeText("+49 151 2345670");
  _harness->click(_harness->find("new-chat-open"));
  step();
  ASSERT_TRUE(shows("not-on-orlind"));
  ASSERT_TRUE(shows("contacts-on-orlind"));
  EXPECT_TRUE(_harness->saveCheckedPng("new_chat_invite", {"not-on-orlind", "new-chat-handle"}));

  _harness->click(_harness->find("new-chat-handle"));
  // Typed without the sign, yet the message below names @nobody: both spellings mean the same
  // user.
  _harness->typeText("nobody");
  _harness->pressKey(Qt::Key_Return);
  step();
  ASSERT_TRUE(shows("new-chat-handle-error"));
  EXPECT_EQ(_harness->find("new-chat-handle-error")->property("text").toString(),
            "Nobody has the name @nobody.");

  // A contact's route carries the name as well as the number, with the blank written as %20.
  _harness->click(_harness->find("newchat-contact-u491512345678"));
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return location() == "/chats/u491512345678?phone=%2B491512345678&name=Anna%20Berg";
  })) << location().toStdString();
}

TEST_F(NewChatScreen, ContactsFilterByNameOrNumberAndOfferTheTypedNumber) {
  ownPhone("+4930123456");
  repo().lookupContacts({"+491512345678", "+15125550123"}, [](auto) {});
  repo().setPeerName("u491512345678", QString("Anna Berg"));
  step();
  open(1100, "/contacts");
  // Delivers the contacts the screen asked for on opening; the rows exist only after that.
  step();
  ASSERT_TRUE(shows("contact-u491512345678"));
  ASSERT_TRUE(shows("contact-u15125550123"));
  ASSERT_TRUE(shows("contacts-by-number"));
  EXPECT_TRUE(_harness->saveCheckedPng("contacts_list", {"contact-u491512345678", "contacts-filter"}));

  _harness->click(_harness->find("contacts-filter"));
  // The blanks around the number are ignored. It also serves as a filter: written nationally, it
  // still finds the contact stored as +491512345678.
  _harness->typeText(" 151 2345678 ");
  ASSERT_TRUE(shows("contacts-write-typed"));
  // The row that does not match is removed, so find() returns null; waiting allows the view time
  // to do it.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_harness->find("contact-u15125550123"); }));
  EXPECT_TRUE(shows("contact-u491512345678"));
  EXPECT_TRUE(_harness->saveCheckedPng("contacts_typed_number", {"contacts-write-typed"}));
  _harness->click(_harness->find("contacts-write-typed"));
  // The typed number goes to the new-chat screen in full international form, completed with the
  // own number's +49.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats/new?phone=%2B491512345678"; }))
      << location().toStdString();
}

// A failed load looks like an empty list with its hint and not like one that is still loading.
TEST_F(NewChatScreen, AFailedContactsListShowsTheHint) {
  repo().failList = true;
  open(1100, "/contacts");
  step();
  ASSERT_TRUE(shows("contacts-empty"));
  EXPECT_EQ(_harness->find("contacts-empty")->property("text").toString(),
            "People you write to appear here. Contacts from the address book come from your phone.");
}

// Chats with the demo contact and with a second peer, both in the list.
class ChatActionsTest : public NewChatScreen {
 protected:
  const QString kPeer = FakeMessagingRepository::kDemoUserId;
  // Sending a message is what creates a chat in the repository. The first step delivers the
  // messages and the name, refresh() makes the list read them, and the second step brings in its
  // answer. Tests that follow use find(kPeer) without a null check and rely on the assertion at
  // the end.
  void withChats() {
    repo().sendText(kPeer, "hello", std::nullopt, [](auto) {});
    repo().sendText("u-second", "hi", std::nullopt, [](auto) {});
    repo().setPeerName(kPeer, QString("Demo Friend"));
    step();
    chats().refresh();
    step();
    ASSERT_NE(chats().find(kPeer), nullptr);
  }
  ChatListNotifier& chats() { return _scope.read(chatListProvider); }
  // Each call makes a separate object that records its messages in `snacks`. The connection
  // captures the fixture, which outlives the returned pointer in these tests.
  std::unique_ptr<ChatActions> actions() {
    auto a = std::make_unique<ChatActions>(chatActionsPorts(_scope));
    QObject::connect(a.get(), &ChatActions::snack,
                     [this](const QString& key, const QString&, bool) { snacks << key; });
    return a;
  }
  // The keys of the messages in the order they came, not the translated texts.
  QStringList snacks;
  bool spoken(QAccessible::Role role, const QString& name) { return _harness->spoken(name, role); }
  // Searches depth first from the window's content item, so it also reaches menus, sheets and the
  // snack bar, which stand outside the root view. It returns the first visible item of that name
  // or null, and does not wait.
  QQuickItem* inWindow(const QString& name) {
    // A std::function, because the lambda has to call itself by name.
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* i) -> QQuickItem* {
      if (i->objectName() == name && i->isVisible()) return i;
      for (QQuickItem* c : i->childItems()) {
        if (QQuickItem* hit = walk(c)) return hit;
      }
      return nullptr;
    };
    return walk(_harness->window()->contentItem());
  }
};

TEST_F(ChatActionsTest, EntriesFollowTheFlagsAndEachTogglesItsFlag) {
  // Both chats start unpinned, unmuted and unarchived, which gives the first set of labels.
  withChats();
  auto a = actions();
  auto labels = [&] {
    QStringList out;
    for (const QVariant& e : a->entries(kPeer)) out << e.toMap().value("label").toString();
    return out;
  };
  EXPECT_EQ(labels(), QStringList({"pin", "mute", "archiveAction", "deleteChat"}));
  // Three toggles without a step between them: each changes its own flag and leaves the other two
  // as they are. The action id stays "archive" although its label changes from "archiveAction" to
  // "unarchive".
  a->run(kPeer, "pin");
  a->run(kPeer, "mute");
  a->run(kPeer, "archive");
  step();
  EXPECT_EQ(labels(), QStringList({"unpin", "unmute", "unarchive", "deleteChat"}));
  EXPECT_EQ(snacks, QStringList({"chatArchived"}));  // pin and mute show none
  // An unknown chat has no entries at all, not even the one for deleting.
  EXPECT_TRUE(a->entries("nobody").isEmpty());
}

TEST_F(ChatActionsTest, UndoBringsAnArchivedChatBack) {
  withChats();
  auto a = actions();
  QString undoChat;
  bool undoArchived = true;
  // Chat and flag are kept just as the signal gives them and handed back to undoArchive(), so the
  // test relies on the two fitting together.
  QObject::connect(a.get(), &ChatActions::snack, [&](const QString&, const QString& c, bool v) {
    undoChat = c;
    undoArchived = v;
  });
  a->run(kPeer, "archive");
  step();
  ASSERT_TRUE(chats().find(kPeer)->archived);
  ASSERT_EQ(undoChat, kPeer);
  a->undoArchive(undoChat, undoArchived);
  step();
  EXPECT_FALSE(chats().find(kPeer)->archived);
}

TEST_F(ChatActionsTest, ASwipeArchiveHidesTheChatUntilDoneAndAFailureBringsItBack) {
  withChats();
  repo().failFlags = true;
  auto a = actions();
  a->swipeArchive(kPeer);
  // Hidden at once, before the repository has answered; the refusal is still held at this point.
  EXPECT_EQ(a->hidden(), QStringList({kPeer}));
  step();
  // Only hiding is undone here. The chat was never archived, as the refused change did not reach
  // the stored flags.
  EXPECT_TRUE(a->hidden().isEmpty());
  EXPECT_EQ(snacks, QStringList({"errServer"}));
  EXPECT_FALSE(chats().find(kPeer)->archived);
}

TEST_F(ChatActionsTest, DeletingTheOpenChatLeavesItsRouteAndClearsTheDraft) {
  withChats();
  auto a = actions();
  QString asked;
  QObject::connect(a.get(), &ChatActions::askDelete,
                   [&](const QString&, const QString& name) { asked = name; });
  // Choosing "delete" from the menu only raises the question, with the chat's display name;
  // deleteChat() is the step that removes it.
  a->run(kPeer, "delete");
  EXPECT_EQ(asked, "Demo Friend");
  EXPECT_NE(chats().find(kPeer), nullptr);  // only asked

  // A draft lives apart from the chat, so without being cleared it would turn up again in a new
  // chat with the same person.
  _scope.read(draftsProvider).set(kPeer, "half a sentence");
  _scope.read(routerProvider).go("/chats/" + kPeer);
  a->deleteChat(kPeer);
  step();
  EXPECT_EQ(chats().find(kPeer), nullptr);
  EXPECT_EQ(_scope.read(draftsProvider).draftOf(kPeer), "");
  EXPECT_EQ(location(), "/chats");

  _scope.read(routerProvider).go("/chats/u-second");
  // The chat is already gone, so this also covers deleting twice; the open route belongs to
  // someone else and stays.
  a->deleteChat(kPeer);  // another chat than the open one
  step();
  EXPECT_EQ(location(), "/chats/u-second");
}

TEST_F(ChatActionsTest, RightClickOpensTheMenuAndArchivingLeavesTheListAfterTheRefresh) {
  withChats();
  open(1100, "/chats");
  ASSERT_TRUE(shows("chat-" + kPeer));
  QQuickItem* row = _harness->find("chat-" + kPeer);
  // Mouse events take window coordinates, so the row's centre is mapped to the scene first.
  QTest::mouseClick(_harness->window(), Qt::RightButton, {},
                    row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
  // A menu's entries stand in the window's overlay, outside the root view.
  QQuickItem* archive = nullptr;
  // The entry can exist before the menu is laid out. Waiting for a height keeps the click from
  // aiming at an item without a size.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    archive = inWindow("chat-action-archive");
    return archive && archive->isVisible() && archive->height() > 0;
  }));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_actions_menu"));
  _harness->click(archive);
  step();
  EXPECT_TRUE(chats().find(kPeer)->archived);
  // The archived flag alone does not prove the row is gone, since the view takes some turns to
  // remove it.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !_harness->find("chat-" + kPeer); }));

  // Above the rows, beside the saved chat, the row that opens the archive counts the
  // archived chat.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shows("open-archive"); }));
  QStringList texts;
  // Collects the row's texts by class name, which needs no private Qt header, so the count is
  // found wherever it stands in the row.
  for (QObject* o : _harness->find("open-archive")->findChildren<QObject*>())
    if (o->inherits("QQuickText")) texts << o->property("text").toString();
  EXPECT_TRUE(texts.contains("1")) << texts.join(", ").toStdString();
  EXPECT_TRUE(shows("chat-saved"));
  _harness->click(_harness->find("open-archive"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats/archive"; })) << location().toStdString();
  EXPECT_TRUE(shows("chat-" + kPeer));
}

TEST_F(ChatActionsTest, ARowSwipedToAFailedArchiveComesBackAtItsFullHeight) {
  withChats();
  open(420, "/chats");
  ASSERT_TRUE(shows("chat-" + kPeer));
  // Found again each time: the list may make its rows anew when it refreshes.
  auto row = [&] { return _harness->find("swipe-" + kPeer); };
  ASSERT_TRUE(QmlHarness::waitFor([&] { return row() && row()->height() > 0; }));
  // Measured before the drag as the height the row has to come back to.
  const qreal full = row()->height();
  // Set before the drag, because the request goes out as soon as the row has folded away.
  repo().failFlags = true;
  // A slow drag over 0.6 of the width towards the start, held still before it is let go.
  QPoint at = row()->mapToScene(QPointF(row()->width() / 2, full / 2)).toPoint();
  QTest::mousePress(_harness->window(), Qt::LeftButton, {}, at);
  // Fifty moves of 5 pixels make 250, about 0.6 of the 420 pixel window.
  for (int moved = 0; moved < 250; moved += 5) {
    at.rx() -= 5;
    QTest::mouseMove(_harness->window(), at, 16);
  }
  // Half a second without movement, so the release carries no speed and the distance alone
  // decides.
  for (int i = 0; i < 10; ++i) QTest::mouseMove(_harness->window(), at, 50);
  QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, at, 50);
  // Asked once it has folded away.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return repo().pending.size() == 1; }));
  EXPECT_TRUE(!row() || !row()->isVisible());
  step();  // refused
  // Both values have to return: a row with its height back but still slid aside would be only half
  // restored.
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return row() && row()->height() == full && row()->property("slide").toDouble() == 0;
  })) << row()->height() << " " << row()->property("slide").toDouble();
  EXPECT_TRUE(shows("chat-" + kPeer));
  EXPECT_FALSE(chats().find(kPeer)->archived);
}

// The menu, its snack bar and the delete question are made when first used; what they show
// and do is the chat they were asked about.
TEST_F(ChatActionsTest, TheMenusUndoAndDeleteQuestionActOnTheChatAskedAbout) {
  withChats();
  open(1100, "/chats");
  ASSERT_TRUE(shows("chat-" + kPeer));
  // Opens the chat's menu with a right click and picks one entry. It returns nothing, so a failed
  // ASSERT leaves the helper only and not the test.
  auto choose = [&](const QString& action) {
    // The row the list shows now: after an undo the list puts the chat back in a new row, and
    // while the old one is still going a press can land on it and open nothing; a person who
    // sees no menu presses again.
    QQuickItem* entry = nullptr;
    for (int press = 0; press < 3 && !entry; ++press) {
      QQuickItem* row = nullptr;
      ASSERT_TRUE(QmlHarness::waitFor([&] {
        row = inWindow("chat-" + kPeer);
        return row && row->height() > 0;
      })) << action.toStdString();
      QTest::mouseClick(_harness->window(), Qt::RightButton, {},
                        row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
      // A timeout may leave `entry` pointing at an item that has no height yet. It is set back to
      // null so that the loop presses again and the check after it does not take such an item for
      // a usable one.
      if (!QmlHarness::waitFor([&] {
            entry = inWindow("chat-action-" + action);
            return entry && entry->height() > 0;
          }, std::chrono::seconds(3)))
        entry = nullptr;
    }
    ASSERT_NE(entry, nullptr) << action.toStdString();
    _harness->click(entry);
    step();
  };
  // Looks for a part of a text, since the name stands inside a longer question. Invisible branches
  // are skipped, so a closed dialog does not count.
  auto visibleText = [&](const QString& part) {
    std::function<bool(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (!i->isVisible()) return false;
      if (i->inherits("QQuickText") && i->property("text").toString().contains(part)) return true;
      for (QQuickItem* c : i->childItems())
        if (walk(c)) return true;
      return false;
    };
    return walk(_harness->window()->contentItem());
  };

  choose("archive");
  ASSERT_TRUE(chats().find(kPeer)->archived);
  QQuickItem* undo = nullptr;
  // The undo button is found by its place, as a visible button beside the snack bar's text.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* text = inWindow("snack-bar-text");
    if (!text) return false;
    for (QQuickItem* c : text->parentItem()->childItems())
      if (c->inherits("QQuickAbstractButton") && c->isVisible()) undo = c;
    return undo != nullptr;
  }));
  _harness->click(undo);
  step();
  EXPECT_FALSE(chats().find(kPeer)->archived);

  // The undone chat has to be back in the list before the next right click can aim at it.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shows("chat-" + kPeer); }));
  choose("delete");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return inWindow("delete-chat-confirm") != nullptr; }));
  EXPECT_TRUE(visibleText("Demo Friend"));
  EXPECT_NE(chats().find(kPeer), nullptr);  // only asked
  _harness->click(inWindow("delete-chat-confirm"));
  step();
  EXPECT_EQ(chats().find(kPeer), nullptr);
  // Deleting one chat leaves the other in place.
  EXPECT_NE(chats().find("u-second"), nullptr);
}

// Drags `item` horizontally by `dx` in small steps, as a finger does.
void dragBy(QQuickWindow* window, QQuickItem* item, int dx) {
  const QPoint start = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  const int steps = 12;
  // Multiplying before dividing keeps the path on target in whole pixels: -250 over 12 steps
  // begins at -20 and ends at exactly -250. It starts at 1 because the press already stands at 0.
  for (int i = 1; i <= steps; ++i) QTest::mouseMove(window, start + QPoint(dx * i / steps, 0), 16);
  QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(dx, 0), 16);
}

TEST_F(ChatActionsTest, SwipingOpensThePinButtonsOrArchivesTheChat) {
  withChats();
  open(1100, "/chats");
  ASSERT_TRUE(shows("swipe-" + kPeer));
  // To the right opens the buttons. The finger moves 120 pixels, but the row settles at 152, its
  // open position, and not where it was let go.
  dragBy(_harness->window(), _harness->find("swipe-" + kPeer), 120);
  ASSERT_TRUE(shows("swipe-pin-" + kPeer));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return _harness->find("swipe-" + kPeer)->property("slide").toDouble() == 152; }));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_swipe_open", {"swipe-pin-" + kPeer, "swipe-mute-" + kPeer}));
  _harness->click(_harness->find("swipe-pin-" + kPeer));
  step();
  EXPECT_TRUE(chats().find(kPeer)->pinned);
  // The row closes after a button is pressed; waiting for that lets the next drag start from 0.
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return _harness->find("swipe-" + kPeer)->property("slide").toDouble() == 0; }));

  dragBy(_harness->window(), _harness->find("swipe-" + kPeer), -250);
  // The archive request follows the folding, so stepping earlier could find nothing to answer.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* row = _harness->find("swipe-" + kPeer);
    return !row || !row->isVisible();
  }));
  step();
  EXPECT_TRUE(chats().find(kPeer)->archived);
}

TEST_F(ChatActionsTest, SearchFindsChatsContactsAndMessagesAfterAPause) {
  // "Demo Friend" has a chat and the contact added next has none, while the word also occurs in a
  // message to u-second. One query thus has a single hit in each of the three lists.
  withChats();
  repo().lookupContacts({"+491512345678"}, [](auto) {});
  repo().setPeerName("u491512345678", QString("Demo Contact"));
  repo().sendText("u-second", "we meet the demo team at noon", std::nullopt, [](auto) {});
  step();
  chats().refresh();
  step();
  SearchResultsController search(searchResultsPorts(_scope));
  step();
  // Four changes with no time between them: each restarts the pause, so only the last one is
  // searched, trimmed to "demo".
  for (const char* typed : {"d", "de", "dem", " demo "}) search.setQuery(typed);
  EXPECT_EQ(search.query(), "demo");
  // A drain and not a step, because step() would also advance the clock and eat into the pause.
  testing::drain();
  EXPECT_EQ(repo().searches, 0);  // still typing
  _clock->advance(SearchResultsController::kPauseMs);
  step();
  EXPECT_EQ(repo().searches, 1);
  ASSERT_EQ(search.chats()->count(), 1);
  EXPECT_EQ(search.chats()->at(0).chatId, kPeer);
  ASSERT_EQ(search.contacts()->count(), 1);  // the demo friend has a chat: only under chats
  EXPECT_EQ(search.contacts()->at(0).userId, "u491512345678");
  ASSERT_EQ(search.messages()->count(), 1);
  const QVariantMap hit = search.messages()->get(0);
  EXPECT_EQ(hit["hit"].toString(), "demo");
  // The message was sent from this side in the setup above.
  EXPECT_TRUE(hit["own"].toBool());
  search.openMessage(hit["chatId"].toString(), hit["id"].toString());
  EXPECT_EQ(location(), "/chats/u-second?msg=" + hit["id"].toString());

  // An answer for an older query never replaces the newer results.
  search.setQuery("noon");
  _clock->advance(SearchResultsController::kPauseMs);
  search.setQuery("zzz");
  step();
  _clock->advance(SearchResultsController::kPauseMs);
  step();
  EXPECT_EQ(search.messages()->count(), 0);
  EXPECT_TRUE(search.nothing());
}

TEST_F(ChatActionsTest, TheSearchFieldShowsResultsInPlaceOfTheList) {
  withChats();
  repo().sendText("u-second", "we meet the demo team at noon", std::nullopt, [](auto) {});
  step();
  chats().refresh();
  step();
  open(1100, "/chats");
  ASSERT_TRUE(shows("chat-search"));
  _harness->click(_harness->find("chat-search"));
  _harness->typeText("demo");
  // Lets the typed text reach the search before the clock moves, so that the pause is counted from
  // the last key.
  testing::drain();
  _clock->advance(SearchResultsController::kPauseMs);
  step();
  ASSERT_TRUE(shows("search-chat-" + kPeer));
  ASSERT_TRUE(shows("search-results"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_search_results", {"search-chat-" + kPeer}));
  // Added to what is in the field, so the query becomes "demozzz", which matches nothing.
  _harness->typeText("zzz");
  testing::drain();
  _clock->advance(SearchResultsController::kPauseMs);
  step();
  EXPECT_TRUE(shows("search-nothing"));
}

TEST_F(ChatActionsTest, TheSavedChatStandsAboveTheListAndOpens) {
  withChats();
  open(1100, "/chats");
  ASSERT_TRUE(shows("chat-saved"));
  EXPECT_EQ(_harness->find("saved-subtitle")->property("text").toString(),
            "Your notes and saved messages, on all your devices");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_list_saved_row", {"chat-saved", "saved-avatar"}));
  _harness->click(_harness->find("chat-saved"));
  // The saved chat is the chat with oneself, so its route ends in the profile's own user id.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats/u1"; })) << location().toStdString();
}

TEST_F(ChatActionsTest, ANewDeviceOfTheAccountIsToldInTheSavedRowOnly) {
  const QString me = FakeMessagingRepository::kMyId;
  // Makes the signed-in account the same user as the repository's own one, before the list is
  // first loaded. The new device then counts as the account's own and not as a peer's.
  _prefs->setString("account_user_id", me);
  withChats();
  repo().addPeerDevice(me);
  step();
  chats().refresh();
  step();
  ASSERT_NE(chats().find(me), nullptr);
  open(1100, "/chats");
  ASSERT_TRUE(shows("chat-" + kPeer));
  ASSERT_TRUE(shows("chat-saved"));
  EXPECT_EQ(_harness->find("saved-subtitle")->property("text").toString(),
            "A new device was added to your account");
  // Null counts as proof only because the other chat's row was seen first: the list is filled by
  // then.
  EXPECT_EQ(_harness->find("chat-" + me), nullptr);  // not a second time as a chat of its own
}

// What a fresh profile shows, from the empty list to the own chat's device notice, is read out
// with the texts it shows.
TEST_F(ChatActionsTest, AFreshProfilesListSavedRowAndDeviceNoticeAreReadOut) {
  const QString me = FakeMessagingRepository::kMyId;
  _prefs->setString("account_user_id", me);
  // Switched on before the window loads and off again at the end, since the setting holds for the
  // whole process and not just this test.
  QAccessible::setActive(true);
  open(1100, "/chats");
  ASSERT_TRUE(shows("chat-list-empty"));
  EXPECT_TRUE(spoken(QAccessible::StaticText, "No chats yet"));

  // The profile has no messages, so the device notice alone brings the own chat into being.
  repo().addPeerDevice(me);
  step();
  chats().refresh();
  step();
  ASSERT_TRUE(shows("chat-saved"));
  EXPECT_TRUE(spoken(QAccessible::ListItem, "Saved Messages"));
  // The row opens out from nothing as it comes, and the list then moves back to its top:
  // pressed once its height and place hold over a turn of the event loop, so the press does
  // not land on the row below.
  QRectF last;
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    testing::drain();
    QQuickItem* row = _harness->find("chat-saved");
    const QRectF now(row->mapToScene(QPointF(0, 0)), row->size());
    // The row has to keep the same place and size over two looks in a row. `last` starts out
    // empty, so the first look can never count as settled.
    const bool settled = now.height() > 0 && now == last;
    last = now;
    return settled;
  }));
  _harness->click(_harness->find("chat-saved"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats/" + me; })) << location().toStdString();
  EXPECT_TRUE(spoken(QAccessible::StaticText, "A new device was added to your account"));
  QAccessible::setActive(false);
}

TEST_F(ChatActionsTest, TheSecretaryStandsUnderTheSavedChatAndOpensItsPage) {
  withChats();
  open(1100, "/chats");
  ASSERT_TRUE(shows("chat-secretary"));
  ASSERT_TRUE(shows("chat-" + kPeer));
  // Between the saved chat and the first chat.
  const auto top = [&](const QString& name) {
    QQuickItem* i = _harness->find(name);
    return i->mapToScene(QPointF(0, 0)).y();
  };
  // One pixel of slack here and in the next check, as rows may meet at fractions of a pixel.
  EXPECT_GE(top("chat-secretary"), top("chat-saved") + _harness->find("chat-saved")->height() - 1);
  EXPECT_LT(top("chat-secretary") + _harness->find("chat-secretary")->height(), top("chat-" + kPeer) + 1);
  QStringList texts;
  for (QObject* o : _harness->find("chat-secretary")->findChildren<QObject*>())
    if (o->inherits("QQuickText")) texts << o->property("text").toString();
  // Compares the whole list, so a further text in the row would fail the test too.
  EXPECT_EQ(texts, QStringList({"Secretary", "off"}));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_list_secretary_row", {"chat-saved", "chat-secretary"}));

  _harness->click(_harness->find("chat-secretary"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats/secretary"; })) << location().toStdString();
  EXPECT_TRUE(shows("secretary-home"));
}

TEST_F(ChatActionsTest, AChosenTimerIsStoredAndARefusedOneSaysSo) {
  withChats();
  auto a = actions();
  // The second argument is the timer the caller now shows and the third the chosen one; equal
  // values end the call early.
  a->changeTimer(kPeer, 0, 0);  // unchanged: nothing is sent
  step();
  a->changeTimer(kPeer, 0, 3600);
  step();
  EXPECT_EQ(chats().find(kPeer)->timerS, 3600);
  // Neither the skipped change nor the accepted one shows a message.
  EXPECT_TRUE(snacks.isEmpty());
  a->changeTimer(kPeer, 3600, 3);  // the repository refuses it
  step();
  // After the refusal the earlier hour stays in force, so a failed change does not switch the
  // timer off.
  EXPECT_EQ(chats().find(kPeer)->timerS, 3600);
  EXPECT_EQ(snacks, QStringList({"errServer"}));
}

// The privacy section on its own, as the profile screens embed it.
class PrivacySection : public ChatActionsTest {
 protected:
  // Loads one component from text in place of the root view. The scope is still installed on the
  // engine first, because the component works on the chat stored there. `timer` is only what the
  // section is told and is not written to the chat.
  void show(int timer, bool canChange) {
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(600, 700);
    const QString qml = QString(R"(
import QtQuick
import Orlind.Chats
Rectangle {
  width: 600; height: 700
  ChatPrivacySection {
    width: parent.width
    chatId: "%1"
    timer: %2
    canChangeTimer: %3
  }
})").arg(kPeer).arg(timer).arg(canChange ? "true" : "false");
    ASSERT_TRUE(_harness->loadText(qml.toUtf8())) << _harness->error().toStdString();
  }
};

TEST_F(PrivacySection, ScreenshotSwitchWorksOnlyWithoutATimer) {
  withChats();
  // Lacking the right to change the timer disables that row only; the screenshot switch depends on
  // the timer being 0.
  show(0, false);
  ASSERT_TRUE(shows("privacy-block-switch"));
  EXPECT_FALSE(_harness->find("privacy-timer")->isEnabled());
  EXPECT_TRUE(_harness->find("privacy-block-switch")->isEnabled());
  _harness->click(_harness->find("privacy-block-switch"));
  step();
  EXPECT_TRUE(chats().find(kPeer)->blockScreenshots);
}

TEST_F(PrivacySection, TheTimerSheetStoresTheChosenStep) {
  withChats();
  show(3600, true);
  ASSERT_TRUE(shows("privacy-block-switch"));
  // A running timer already implies the block, so the switch shows as on and cannot be changed,
  // although the chat's own flag was never set.
  EXPECT_FALSE(_harness->find("privacy-block-switch")->isEnabled());
  EXPECT_TRUE(_harness->find("privacy-block-switch")->property("checked").toBool());
  _harness->click(_harness->find("privacy-timer"));
  // The sheet slides in: click once it holds still.
  QPointF last(-1, -1);
  int still = 0;
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* done = inWindow("timer-done");
    if (!done || done->height() <= 0) return false;
    const QPointF at = done->mapToScene(QPointF(0, 0));
    // Counts looks in a row at the same place. Five matches are asked for, because a slide that
    // has just begun may look still for a moment; one move starts the count again.
    still = at == last ? still + 1 : 0;
    last = at;
    return still >= 5;
  }));
  QQuickItem* read = inWindow("timer-mode-read");
  ASSERT_NE(read, nullptr);
  _harness->click(read);
  // The slider appears only after the mode is chosen, so its presence shows that the click took
  // effect.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return inWindow("timer-read-slider") != nullptr; }));
  EXPECT_TRUE(_harness->saveCheckedPng("timer_sheet"));
  _harness->click(inWindow("timer-done"));
  step();
  // The slider was not moved, so 5 is the step this mode starts with, and it replaces the 3600 the
  // section was shown with.
  EXPECT_EQ(chats().find(kPeer)->timerS, 5);
}

}  // namespace
}  // namespace orlind::app
