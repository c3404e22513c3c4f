// The group holders over the demo repository without an account, and the
// core-backed repository's group calls over a messenger without a core.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "shell/preferences_provider.h"
#include "harness/demo_scope.h"
#include "shell/shared_preferences.h"
#include "data/groups/group_providers.h"
#include "data/messaging/core_messaging_repository.h"
#include "demo/fake_groups_v2.h"
#include "demo/fake_messaging_repository.h"
#include "features/groups/groups_v2_providers.h"
#include "harness/test_profile.h"
#include "messaging/fake_messenger.h"

namespace orlind::app {
namespace {

// Checks two layers above the messenger. The first half reads the group holders from a provider
// scope over a demo repository that counts its loads: a first read starts a load, draining the
// event loop finishes it, and repository events cause further loads. The second half needs no
// scope: it gives the core-backed repository a messenger that records its arguments, and checks
// which call is chosen and in what form links travel.
void drain() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Counts requests as they are made, not as they are answered, and passes them on unchanged, so the
// holders see ordinary demo behaviour.
class CountingRepo : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  int infoLoads = 0;
  void groupInfo(const QString& chatId, Reply<GroupInfo> done) override {
    ++infoLoads;
    FakeMessagingRepository::groupInfo(chatId, std::move(done));
  }
};

class GroupHolders : public ::testing::Test {
 protected:
  // The overrides go in before a test reads any provider. The repository comes from a factory
  // rather than as an instance, so that rebuild() can make another one; each one shares the
  // fixture's clock.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    prefs = orlind::testing::openTestPreferences(dir);
    usePreferences(scope, prefs);
    scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingRepositoryHolder>(
          [this]() { return std::make_unique<CountingRepo>(clock); });
    });
    scope.overrideWith<MessagingClockHolder>(messagingClockProvider,
                                             [this](ProviderScope&) { return std::make_unique<MessagingClockHolder>(clock); });
  }
  // The holders go first, while the clock and preferences they were given still exist; then the
  // shared preferences are reset so that nothing carries over to the next test.
  void TearDown() override {
    scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  // The cast holds because the factory in SetUp makes nothing else. The repository is looked up at
  // each call, so this follows a rebuild.
  CountingRepo& repo() { return static_cast<CountingRepo&>(scope.read(messagingRepositoryProvider).repository()); }
  // Gives an empty id both when no answer came and when creation was refused.
  QString group(const QString& name) {
    std::optional<MessagingResult<QString>> got;
    repo().createGroup(name, {"u2"}, std::nullopt, [&](auto r) { got = r; });
    drain();
    return got && *got ? **got : QString();
  }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  // Declared last, so destroyed first: its overrides capture the fixture and use the members
  // above.
  orlind::testing::DemoScope scope;
};

TEST_F(GroupHolders, GroupInfoLoadsOnceAndAgainOnItsGroupsChangeOrAnyChatChange) {
  const QString a = group("A"), b = group("B");
  auto& infos = scope.read(groupInfoProvider);
  // The first read starts the load and reports loading; the value is there after the drain.
  EXPECT_TRUE(infos.state(a).isLoading());
  EXPECT_FALSE(infos.left(a)) << "not left while loading";
  drain();
  EXPECT_EQ(infos.state(a).value->name, "A");
  // Called for its effect: reading b starts its load, so the count goes from 1 to 2.
  infos.state(b);
  drain();
  EXPECT_EQ(repo().infoLoads, 2);
  infos.state(a);
  EXPECT_EQ(repo().infoLoads, 2) << "a loaded value is kept";

  // Events are emitted by hand, so the repository's data stays the same and only the holder's
  // reaction is counted: 2 + 1 = 3 here.
  MessagingEvent changed;
  changed.kind = MessagingEvent::Kind::GroupChanged;
  changed.chatId = a;
  emit repo().event(changed);
  drain();
  EXPECT_EQ(repo().infoLoads, 3) << "only the changed group loads again";
  MessagingEvent chat;
  chat.kind = MessagingEvent::Kind::ChatChanged;
  // Neither a nor b, yet both are watched and both load again: 3 + 2 = 5.
  chat.chatId = "u-unrelated";
  emit repo().event(chat);
  drain();
  EXPECT_EQ(repo().infoLoads, 5) << "any chat change reloads every group watched";

  std::optional<Done> left;
  repo().leaveGroup(a, [&](Done r) { left = r; });
  drain();
  // Nothing asked for a reload here; the holder picks up the departure from the repository's own
  // event.
  EXPECT_TRUE(infos.left(a));
  EXPECT_FALSE(infos.left("u2")) << "no group: never left";
  infos.discard(b);
  EXPECT_FALSE(infos.watched(b));
  EXPECT_TRUE(infos.state(b).isLoading()) << "a discarded value loads anew";

  // A failed load is seen as failed, and as not left.
  const auto& unknown = infos.state("g:unknown");
  drain();
  EXPECT_EQ(unknown.state, AsyncValue<GroupInfo>::State::Error);
  EXPECT_FALSE(infos.left("g:unknown"));
}

TEST_F(GroupHolders, WithoutAnAccountTheDemoClientServesAsUMe) {
  EXPECT_FALSE(scope.read(myUserIdProvider).value());
  auto& client = scope.read(groupsV2Provider).client();
  // Proves the type, which the static_cast further down relies on.
  ASSERT_NE(dynamic_cast<FakeGroupsV2*>(&client), nullptr);
  std::optional<MessagingResult<QString>> made;
  client.create(std::nullopt, {"u2"}, GroupMode::Channel, "News", [&](auto r) { made = r; });
  drain();
  ASSERT_TRUE(made && *made);

  auto& infos = scope.read(groupV2InfoProvider);
  // The first question finds nothing but starts the watching; the value is there after the drain.
  EXPECT_FALSE(infos.info(**made));
  drain();
  ASSERT_TRUE(infos.info(**made));
  EXPECT_EQ(infos.info(**made)->ownerId, QString("u-me"));
  EXPECT_FALSE(infos.info("u2")) << "a chat that is no group gets nothing";
  drain();
  // Asked again after a drain, to show that this is a lasting answer and not a load still under
  // way.
  EXPECT_FALSE(infos.info("u2"));

  auto& offered = scope.read(groupsV2OfferedProvider);
  // Until the server has answered, groups v2 counts as not offered, just as when it is refused.
  EXPECT_FALSE(offered.offered()) << "no answer from the server yet";
  drain();
  EXPECT_TRUE(offered.offered());
  static_cast<FakeGroupsV2&>(client).setServerSupport(false);
  drain();
  EXPECT_FALSE(offered.offered());

  auto& members = scope.read(groupV2MembersProvider);
  // Starts the load; the result is read from the second call, after the drain.
  members.state(**made);
  drain();
  EXPECT_EQ(*members.state(**made).value, (QStringList{"u-me", "u2"}));

  // A new repository brings a new client and forgets what the old one showed.
  scope.read(messagingRepositoryProvider).rebuild();
  drain();
  EXPECT_NE(&scope.read(groupsV2Provider).client(), &client);
  EXPECT_FALSE(infos.info(**made));
}

// ---- the core-backed repository's group calls ------------------------------------

namespace gen = orlind::app::bridge;
template <class T>
using P = gen::Pending<T, gen::MessengerError>;

// Answers each call at once with a fixed value and records what it was given. The overrides are
// const, hence the mutable fields.
class GroupCallsMessenger : public bridge::testing::FakeMessenger {
 public:
  mutable QStringList links;
  mutable QString made = "https://orlind.app/j/Tok_1#k3y";
  mutable bool v2 = false;
  mutable QStringList added;
  gen::Pending<gen::Unit, gen::NoError> close() const override {
    return gen::Pending<gen::Unit, gen::NoError>::ready(gen::Unit{});
  }
  P<QString> myHandle() const override { return P<QString>::ready(QString()); }
  // The answer that decides between the two ways of adding members; tests flip the flag between
  // calls.
  gen::CallResult<bool, gen::MessengerError> isGroupV2(const QString&) const override { return v2; }
  P<gen::Unit> groupV2AddMembers(const QString&, const QList<QString>& ids) const override {
    // The prefix tells which call was used, so a single list shows both the route and the order.
    added << "v2:" + ids.join(",");
    return P<gen::Unit>::ready(gen::Unit{});
  }
  P<gen::Unit> addGroupMembers(const QString&, const QList<QString>& ids) const override {
    added << "legacy:" + ids.join(",");
    return P<gen::Unit>::ready(gen::Unit{});
  }
  P<QString> groupInviteLink(const QString&, bool) const override { return P<QString>::ready(made); }
  P<gen::GroupInvitePreview> previewInvite(const QString& link) const override {
    links << link;
    return P<gen::GroupInvitePreview>::ready(gen::GroupInvitePreview{"g:1", "Club", 3, std::nullopt, true});
  }
  P<QString> joinByInvite(const QString& link) const override {
    links << link;
    return P<QString>::ready(QString("g:1"));
  }
};

TEST(CoreGroupCalls, MembersGoByTheGroupsGenerationAndLinksInTheirNormalForm) {
  QTemporaryDir logDir;
  // Set before the repository is built, so that anything it writes beneath this folder lands in
  // the temporary directory.
  qputenv("LOCALAPPDATA", QFile::encodeName(logDir.path()));
  auto messenger = std::make_shared<GroupCallsMessenger>();
  MessengerOpening opening;
  CoreMessagingRepository repo(opening, QStringLiteral("u-self"), std::make_shared<ManualSimulationClock>());
  // The repository exists before its messenger does; completing the opening hands it over, and the
  // drain lets that take effect before the first call.
  opening.complete(std::shared_ptr<gen::Messenger>(messenger));
  drain();

  std::vector<Done> adds;
  repo.addGroupMembers("g:1", {"u2", "u3"}, [&](Done r) { adds.push_back(r); });
  drain();
  // Same group id, other generation: the repository has to ask again and not go by the first
  // answer.
  messenger->v2 = true;
  repo.addGroupMembers("g:1", {"u4"}, [&](Done r) { adds.push_back(r); });
  drain();
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_EQ(messenger->added, (QStringList{"legacy:u2,u3", "v2:u4"}));

  std::optional<MessagingResult<GroupInvitePreview>> preview;
  repo.previewInvite("come along: orlind://j/AbC_-9#k3y", [&](auto r) { preview = r; });
  std::optional<MessagingResult<QString>> joined;
  repo.joinByInvite("no link at all", [&](auto r) { joined = r; });
  drain();
  ASSERT_TRUE(preview && *preview && joined && *joined);
  EXPECT_EQ((*preview)->name, "Club");
  EXPECT_EQ((*preview)->memberCount, 3);
  EXPECT_TRUE((*preview)->alreadyMember);
  EXPECT_EQ(messenger->links, (QStringList{"https://orlind.app/j/AbC_-9#k3y", "no link at all"}))
      << "a found link goes in its normal form; other text goes unchanged for the core to judge";

  // The other direction: a link the messenger returns in the app's scheme also reaches the caller
  // in the https form.
  messenger->made = "orlind://j/Tok_1#k3y";
  std::optional<MessagingResult<QString>> link;
  repo.groupInviteLink("g:1", false, [&](auto r) { link = r; });
  drain();
  ASSERT_TRUE(link && *link);
  EXPECT_EQ(**link, "https://orlind.app/j/Tok_1#k3y");
  // Disposed while the messenger and the temporary directory are still there, and before the
  // variable is removed.
  repo.dispose();
  qunsetenv("LOCALAPPDATA");
}

}  // namespace
}  // namespace orlind::app
