// Bots on the loopback service: who may make, see, rename and delete them and what hostile
// requests get; the bot list refreshed in the background when a bot of the account writes
// first, and a refresh of an account without bots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/accounts_client.h"
#include "bot_accounts.pb.h"
#include "fixture.h"
#include "local_state.pb.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/send.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "messenger/records/bots/bots.h"
#include "support/messenger_config.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using account::accounts::AccountsClient;
using account::accounts::ApiError;
using test_support::TempDir;
using namespace std::chrono_literals;
namespace bots = messenger::bots;
namespace ev = messenger::events;

// Upper bound on the waits for published keys and for the bot list. A wait ends as soon as its
// condition holds, so only a failing run takes this long.
constexpr auto kLimit = 30s;

// A request whose body is given as bytes.
struct RawBody : google::protobuf::MessageLite {
  // Sent exactly as they stand, so a test can post bodies that no generated message would produce.
  std::string bytes;
  explicit RawBody(std::string b) : bytes(std::move(b)) {}
  std::string GetTypeName() const override { return "raw"; }
  // Only the serializing half of the interface does real work. This null, and the empty Clear and
  // merge, mean a RawBody can be sent but not cloned, parsed into or merged.
  MessageLite* New(google::protobuf::Arena*) const override { return nullptr; }
  void Clear() override {}
  bool IsInitialized() const override { return true; }
  void CheckTypeAndMergeFrom(const MessageLite&) override {}
  // The size here, the cached size and the bytes written below must agree, because protobuf sizes
  // its output from the first and expects exactly that many bytes from the serializer.
  size_t ByteSizeLong() const override { return bytes.size(); }
  int GetCachedSize() const override { return static_cast<int>(bytes.size()); }
  std::uint8_t* _InternalSerialize(
      std::uint8_t* target, google::protobuf::io::EpsCopyOutputStream* stream) const override {
    return stream->WriteRaw(bytes.data(), static_cast<int>(bytes.size()), target);
  }
};

class BotsOnTheService : public ServiceFixture {
 protected:
  template <class Answer>
  std::expected<Answer, ApiError> post(const std::string& token, const std::string& path,
                                       const google::protobuf::MessageLite& request) {
    // A new client is made for each call and the token is passed with the request, so one test can
    // speak as several accounts in turn.
    return AccountsClient::create(service().http_url()).post_as<Answer>(token, path, request);
  }
  // A refusal is recorded as a non-fatal failure and an empty BotCreated comes back, so the
  // calling test runs on with blank ids and tokens instead of dereferencing an error.
  v1::BotCreated make_bot(const std::string& token, const std::string& name) {
    v1::CreateBotRequest req;
    req.set_name(name);
    auto made = post<v1::BotCreated>(token, "/bots", req);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().text());
    return made.value_or(v1::BotCreated());
  }
  // Errors that did not come from the server count as 0, so a failed connection can't pass for an
  // expected 400, 403 or 404.
  static unsigned status_of(const ApiError& e) {
    return e.kind == ApiError::Kind::Server ? e.status : 0;
  }
};

TEST_F(BotsOnTheService, OnlyTheOwnerReachesItsBotsAndHostileRequestsAreRefused) {
  const auto alice = *service().add_device("+15550008001", "alice");
  const auto carol = *service().add_device("+15550008002", "carol");
  // The spaces around the name are deliberate: the service must trim them, turning "  Helper "
  // into "Helper".
  const auto bot = make_bot(alice.device_token(), "  Helper ");
  EXPECT_EQ(bot.bot().name(), "Helper");
  EXPECT_EQ(bot.bot().user_id(), bot.user_id());

  const std::vector<std::string> paths = {"/bots",
                                          "/bots/list",
                                          "/bots/delete",
                                          "/bots/rename",
                                          "/bots/provisioners",
                                          "/bots/provisioners/list",
                                          "/bots/provisioners/delete"};
  for (const auto& path : paths) {
    for (const std::string token : {"", "not-a-token"}) {
      // An empty BotList serializes to no bytes at all, which is a well-formed body for every
      // path. The refusal therefore comes from the token, not from the content.
      auto r = post<v1::BotList>(token, path, v1::BotList());
      ASSERT_FALSE(r.has_value()) << path;
      EXPECT_TRUE(r.error().signed_out()) << path;
    }
    // A bot account manages no bots of its own.
    auto r = post<v1::BotList>(bot.device_token(), path, v1::BotList());
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(status_of(r.error()), 403u) << path;
    // The two list paths have had their token checks by now and skip only the malformed body,
    // which leaves five paths for it.
    if (path == "/bots/list" || path == "/bots/provisioners/list") continue;
    // Each 0xff has the varint continuation bit set, so the first field tag never ends and the
    // body can't be parsed as protobuf.
    auto bad = post<v1::BotList>(alice.device_token(), path, RawBody("\xff\xff\xff"));
    ASSERT_FALSE(bad.has_value()) << path;
    EXPECT_EQ(status_of(bad.error()), 400u) << path;
  }

  // Names that are blank, too long or no text.
  for (const std::string& name :
       std::vector<std::string>{"   ", std::string(65, 'x'), "\xc3\x28"}) {
    // In the last name 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is an opening bracket and
    // not a continuation byte, so the string is not valid UTF-8.
    v1::CreateBotRequest req;
    req.set_name(name);
    auto r = post<v1::BotCreated>(alice.device_token(), "/bots", RawBody(req.SerializeAsString()));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(status_of(r.error()), 400u);
  }

  // Another account neither sees nor changes alice's bot.
  EXPECT_EQ(post<v1::BotList>(carol.device_token(), "/bots/list", v1::BotList())->bots_size(), 0);
  // Carol is expected to get 404 here, not the 403 a bot account gets above, so the answer doesn't
  // confirm that the bot exists.
  v1::RenameBotRequest rename;
  rename.set_user_id(bot.user_id());
  rename.set_name("Mine now");
  EXPECT_EQ(status_of(post<v1::BotInfo>(carol.device_token(), "/bots/rename", rename).error()),
            404u);
  EXPECT_EQ(status_of(post<v1::BotList>(carol.device_token(), "/bots/delete", rename).error()),
            404u);
  // Still one bot after carol's attempts. Fatal, since the count after the provisioner is deleted
  // builds on it.
  ASSERT_EQ(post<v1::BotList>(alice.device_token(), "/bots/list", v1::BotList())->bots_size(), 1);

  // A provisioner's token makes bots for its owner and does nothing else.
  v1::CreateProvisionerRequest p;
  p.set_name("Agents");
  auto prov = post<v1::ProvisionerCreated>(alice.device_token(), "/bots/provisioners", p);
  ASSERT_TRUE(prov.has_value());
  const auto by_agent = make_bot(prov->token(), "Agent bot");
  EXPECT_EQ(by_agent.bot().provisioner_id(), prov->provisioner_id());
  // On this path the provisioner's token is treated like an unknown one: signed out, where a bot's
  // token gets 403.
  EXPECT_TRUE(post<v1::BotList>(prov->token(), "/bots/list", v1::BotList()).error().signed_out());
  v1::DeleteProvisionerRequest del;
  del.set_provisioner_id(prov->provisioner_id());
  // Carol has to try before alice deletes the provisioner; afterwards a 404 would prove nothing
  // about ownership.
  EXPECT_EQ(
      status_of(post<v1::ProvisionerList>(carol.device_token(), "/bots/provisioners/delete", del)
                    .error()),
      404u);
  // Alice owns two bots at this point, "Helper" and "Agent bot", so the count of 1 below means
  // only the provisioner's bot was removed.
  ASSERT_TRUE(post<v1::ProvisionerList>(alice.device_token(), "/bots/provisioners/delete", del));
  // Its bots went with it, and their tokens no longer sign in.
  EXPECT_EQ(post<v1::BotList>(alice.device_token(), "/bots/list", v1::BotList())->bots_size(), 1);
  EXPECT_TRUE(
      post<v1::BotList>(by_agent.device_token(), "/bots/list", v1::BotList()).error().signed_out());
  // The same token made a bot earlier in this test, so the refusal now is due to the deletion.
  v1::CreateBotRequest late;
  late.set_name("late");
  EXPECT_TRUE(post<v1::BotCreated>(prov->token(), "/bots", late).error().signed_out());
}

TEST_F(BotsOnTheService, AKeptStateWithBotsStillLoads) {
  const auto alice = *service().add_device("+15550008301", "alice");
  make_bot(alice.device_token(), "Helper");
  std::optional<state::LocalState> saved;
  // The state is copied out inside the callback, where the hub is at hand, and used after it
  // returns.
  ASSERT_TRUE(service().inspect([&](const Hub& hub) { saved = hub.save_state(); }));
  ASSERT_TRUE(saved.has_value());
  // Declared before the hub that is built on it, so it is destroyed after it. It is never run;
  // loading is checked without any network activity.
  boost::asio::io_context io;
  Hub fresh(io, Options{});
  auto loaded = fresh.load_state(*saved);
  EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error());
  EXPECT_NE(fresh.account(alice.user_id()), nullptr);
}

// One device with its own directory and messenger. The credentials must be filled in before open,
// and the object must stay where it is, since the listener holds a pointer to it.
struct Client {
  v1::DeviceCredentials creds;
  TempDir dir{"orlind-bots-e2e"};
  std::unique_ptr<messenger::Messenger> messenger;
  // Guards events, which the listener fills while the test thread may be waiting.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<messenger::Event> events;

  // Closed before the members its listener uses go.
  ~Client() {
    // Null when open was never called or failed, in which case there is nothing to close.
    if (messenger) messenger->close();
  }

  // A failed ASSERT only returns from this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well. The messenger is stored last and stays null
  // on failure.
  void open(TestService& svc, bool bot) {
    auto options = quick_options();
    options.bot = bot;
    // Service calls go to the plain HTTP address; the session finds its way from there too.
    auto config = config_for(svc, creds, dir.path());
    config.server_url = svc.http_url();
    auto m = messenger::Messenger::open(std::move(config), std::move(options));
    ASSERT_TRUE(m.has_value()) << m.error().text();
    (*m)->listen([this](messenger::Event e) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
      cv.notify_all();
    });
    messenger = std::move(*m);
  }
  messenger::Shared& shared() { return *messenger->shared(); }
  // Waits until the stored bot list names `user_id`, re-checked after every event.
  bool knows_bot(const std::string& user_id) {
    std::unique_lock lock(mutex);
    // The condition is checked before the first wait, so a list that is already stored returns at
    // once. A failed database read counts as not known yet, and the wait goes on until the limit.
    return cv.wait_for(lock, kLimit,
                       [&] { return bots::is_known(*shared().db(), user_id).value_or(false); });
  }
};

TEST_F(BotsOnTheService, AMessageFromAnUnknownBotOfTheAccountBringsTheListUpToDate) {
  Client alice, bot;
  alice.creds = *service().add_device("+15550008101", "alice laptop");
  const auto made = [&] {
    v1::CreateBotRequest req;
    req.set_name("Fresh bot");
    return *AccountsClient::create(service().http_url())
                .post_as<v1::BotCreated>(alice.creds.device_token(), "/bots", req);
  }();
  // The reply to creating a bot carries a full set of device credentials, so the bot can open a
  // messenger just like alice's laptop.
  bot.creds.set_user_id(made.user_id());
  bot.creds.set_device_id(made.device_id());
  bot.creds.set_device_token(made.device_token());
  ASSERT_NO_FATAL_FAILURE(alice.open(service(), false));
  ASSERT_NO_FATAL_FAILURE(bot.open(service(), true));
  // Nothing is sent until both devices have their keys on the service. Pointers are used because a
  // Client, holding a mutex, can't be copied.
  for (Client* c : {&alice, &bot}) ASSERT_TRUE(keys_published(service(), c->creds, kLimit));
  // Here a failed read counts as known, the reverse of knows_bot, so that a database error fails
  // the check instead of passing it.
  EXPECT_FALSE(bots::is_known(*alice.shared().db(), made.user_id()).value_or(true));

  messenger::outbound::TextMessage hello;
  // The bot writes to its owner: the chat is named by alice's user id.
  hello.chat_id = alice.creds.user_id();
  hello.text = "I am your new bot";
  auto sent = messenger::facade::send_text(*bot.messenger, hello);
  ASSERT_TRUE(sent.has_value()) << sent.error().text();
  ASSERT_TRUE(alice.knows_bot(made.user_id()));
  const auto known = bots::known_bots(*alice.shared().db()).value();
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].name, "Fresh bot");
}

TEST_F(BotsOnTheService, ARefreshOfAnAccountWithoutBotsStoresAnEmptyListAndSaysNothing) {
  const auto alice = *service().add_device("+15550008201", "alice");
  TempDir dir{"orlind-bots-refresh"};
  auto store = store::Store::open(dir.file("s.db"), crypto::SecretBytes(32).view());
  ASSERT_TRUE(store.has_value());
  messenger::MessengerConfig config;
  config.data_dir = dir.path();
  config.server_url = service().http_url();
  config.user_id = alice.user_id();
  config.device_id = alice.device_id();
  config.device_token = alice.device_token();
  auto context = test_support::context(std::move(config), std::move(*store));
  messenger::Shared& shared = *context;
  // Seeds a bot the service has never heard of. Without it, an empty list at the end would not
  // show that the refresh replaced what was stored.
  ASSERT_TRUE(bots::save_bots(*shared.db(),
                              {{"gone", "Gone", 1, false, std::nullopt, false, std::nullopt, ""}}));
  std::vector<messenger::Event> events;
  std::mutex mutex;
  shared.listen([&](messenger::Event e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  });
  bots::Refresher refresher;
  ASSERT_TRUE(bots::refresh_bots_soon(shared, refresher));
  // The second call comes right after the first and must report that it started no further
  // refresh.
  EXPECT_FALSE(bots::refresh_bots_soon(shared, refresher));
  refresher.crew.stop_and_join();  // the one request runs to its end
  // The raw value is read so that a stored empty list, "[]", can be told apart from a key that was
  // never written.
  auto stored = shared.db()->meta(bots::kBotsKey).value();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(std::string(stored->begin(), stored->end()), "[]");
  std::lock_guard lock(mutex);
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace orlind::testsvc
