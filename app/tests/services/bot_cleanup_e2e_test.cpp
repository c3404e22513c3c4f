// The timed clean-up of the account's bots as the app runs it, on the real core against
// the test service, over two runs of the app on one computer. The first run's clean-up
// remembers the account's bots; between the runs one of them is deleted elsewhere and a
// provisioned bot replaces another; the second run's clean-up deletes the replaced bot
// and the chats of both, while the chats with a contact and with the contact's own bot of
// the same name stay. Bots are made on the service as an agent program would make them.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include "bridge/core_loader.h"
#include "harness/demo_scope.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/account/secure_storage.h"
#include "data/account/token_store.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "bots/bot_cleanup_run.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

// Protocol buffers by hand, as far as the bot calls need them: messages of text fields.
QByteArray textFields(const std::vector<std::pair<int, QByteArray>>& fields) {
  QByteArray out;
  for (const auto& [number, value] : fields) {
    out.append(static_cast<char>(number << 3 | 2));
    for (quint64 n = static_cast<quint64>(value.size());; n >>= 7) {
      out.append(static_cast<char>((n & 0x7f) | (n > 0x7f ? 0x80 : 0)));
      if (n <= 0x7f) break;
    }
    out.append(value);
  }
  return out;
}

// The first text field `number` of a message; none when the message ends early or lacks it.
std::optional<QString> textField(const QByteArray& message, int number) {
  qsizetype at = 0;
  const auto varint = [&]() -> std::optional<quint64> {
    quint64 v = 0;
    for (int shift = 0; shift < 64 && at < message.size(); shift += 7) {
      const auto byte = static_cast<quint8>(message[at++]);
      v |= quint64(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return v;
    }
    return std::nullopt;
  };
  while (at < message.size()) {
    const auto key = varint();
    if (!key) return std::nullopt;
    const auto type = *key & 7;
    if (type == 0) {
      if (!varint()) return std::nullopt;
    } else if (type == 2) {
      const auto length = varint();
      if (!length || *length > quint64(message.size() - at)) return std::nullopt;
      if (static_cast<int>(*key >> 3) == number) return QString::fromUtf8(message.mid(at, qsizetype(*length)));
      at += qsizetype(*length);
    } else if (type == 1 || type == 5) {
      at += type == 1 ? 8 : 4;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The service's bot calls, made with a device's token as the agent program makes them.
class BotService {
 public:
  explicit BotService(QString base) : _base(std::move(base)) {}

  // The answer's body, or none when the call did not answer 200.
  std::optional<QByteArray> post(const QString& path, const QString& token, const QByteArray& body) {
    QNetworkRequest request(QUrl(_base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-protobuf");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = _network.post(request, body);
    const bool finished = QmlHarness::waitFor([&] { return reply->isFinished(); }, 30s);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    if (!finished || status != 200) return std::nullopt;
    return answer;
  }
  QString createBot(const QString& token, const QString& name) {
    const auto made = post("/v1/bots", token, textFields({{1, name.toUtf8()}}));
    return made ? textField(*made, 1).value_or(QString()) : QString();
  }
  bool deleteBot(const QString& token, const QString& botId) {
    return post("/v1/bots/delete", token, textFields({{1, botId.toUtf8()}})).has_value();
  }
  // The provisioner's token.
  QString createProvisioner(const QString& token, const QString& name) {
    const auto made = post("/v1/bots/provisioners", token, textFields({{1, name.toUtf8()}}));
    return made ? textField(*made, 2).value_or(QString()) : QString();
  }

 private:
  QString _base;
  QNetworkAccessManager _network;
};

class BotCleanupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    qputenv("LOCALAPPDATA", QFile::encodeName(dir.path()));
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    auto loaded = bridge::ensureCore();
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(loaded.result()->has_value());
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.devices.size(), 2);
    mine = service.devices[0];
    contact = service.devices[1];
    prefs = orlind::testing::openTestPreferences(dir);
    prefs->setBool("onboarded", true);
    prefs->setString("server_url", service.httpUrl);
  }
  void TearDown() override {
    endRun();
    prefs.reset();
    SharedPreferences::resetForTests();
  }

  // A run of the app on this computer: the same preferences and keychain every time, a
  // clock the test moves, and the clean-up holder the root view starts.
  void startRun() {
    scope = std::make_unique<orlind::testing::DemoScope>();
    usePreferences(*scope, prefs);
    scope->overrideWith<SecureStorage>(secureStorageProvider, [this](ProviderScope&) {
      auto chain = std::make_unique<MemoryKeychain>();
      chain->items = keychainItems;
      keychain = chain.get();
      return std::make_unique<SecureStorage>(std::move(chain));
    });
    scope->overrideWith<MessagingClockHolder>(messagingClockProvider,
                                              [this](ProviderScope&) { return std::make_unique<MessagingClockHolder>(clock); });
    scope->read(botDuplicatesCleanupProvider);
  }
  void endRun() {
    if (!scope) return;
    if (keychain) keychainItems = keychain->items;
    keychain = nullptr;
    scope->disposeAll();
    scope.reset();
  }

  MessagingSession& session() { return scope->read(messagingSessionProvider); }
  bool opened() {
    const auto opening = session().messengerOpening();
    if (!opening) return false;
    std::optional<bool> open;
    opening->then(&session(), [&](const MessengerOpening::Result& r) { open = r.has_value(); });
    return QmlHarness::waitFor([&] { return open.has_value(); }, 60s) && *open;
  }
  // The chats' ids, sorted, one text (so a failure reads well).
  std::string chatIds() {
    std::optional<QStringList> ids;
    scope->read(chatListPortProvider)->listChats([&](MessagingResult<std::vector<ChatSummary>> r) {
      QStringList out;
      if (r)
        for (const ChatSummary& c : *r) out << c.id;
      ids = r ? out : QStringList{"failed"};
    });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return ids.has_value(); }, 60s));
    return sorted(ids.value_or(QStringList{"no answer"}));
  }
  bool sent(const QString& chatId) {
    std::optional<bool> ok;
    scope->read(messagesPortProvider)->sendText(chatId, "hello", std::nullopt, [&](MessagingResult<ChatMessage> r) { ok = r.has_value(); });
    return QmlHarness::waitFor([&] { return ok.has_value(); }, 60s) && *ok;
  }
  // Moves the clock past the clean-up's wait and lets the run finish.
  bool cleanedUp() {
    BotCleanupRun* run = scope->read(botDuplicatesCleanupProvider).run.get();
    if (!run) return false;
    clock->advance(BotCleanupRun::kDelayMs);
    if (!run->running()) return false;  // the wait was not over
    return QmlHarness::waitFor([&] { return !run->running(); }, 60s);
  }
  QString remembered() { return prefs->getString(kOwnBotIdsPref).value_or("none"); }
  static QString idsText(QStringList ids) {
    ids.sort();
    return "[\"" + ids.join("\",\"") + "\"]";
  }
  static std::string sorted(QStringList ids) {
    ids.sort();
    return ids.join(' ').toStdString();
  }

  QTemporaryDir dir;
  orlind::testing::AccountsService service{QStringList{"+15550004801", "+15550004802"}};
  BotService bots{service.httpUrl};
  orlind::testing::ServiceDevice mine, contact;
  std::shared_ptr<SharedPreferences> prefs;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  std::unique_ptr<orlind::testing::DemoScope> scope;
  QMap<QString, QString> keychainItems;
  MemoryKeychain* keychain = nullptr;
};

TEST_F(BotCleanupEndToEnd, ALaterRunDeletesOnlyTheChatsOfBotsThatWereTheAccountsOwn) {
  // The first run: signed in, with two bots of its own, a contact and the contact's bot of
  // the same name as one of them, each with a chat.
  startRun();
  std::optional<bool> signedIn;
  scope->read(accountProvider)
      .signIn({mine.userId, mine.deviceId, mine.phone}, mine.token,
              [&](SecureResult<void> r) { signedIn = r.has_value(); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return signedIn.has_value(); }));
  ASSERT_TRUE(*signedIn);
  ASSERT_TRUE(opened());
  const QString replaced = bots.createBot(mine.token, "Aide");
  const QString goneElsewhere = bots.createBot(mine.token, "Helper");
  const QString contactsBot = bots.createBot(contact.token, "Helper");
  for (const QString& id : {replaced, goneElsewhere, contactsBot}) ASSERT_FALSE(id.isEmpty());
  for (const QString& peer : {replaced, goneElsewhere, contactsBot, contact.userId}) ASSERT_TRUE(sent(peer)) << peer.toStdString();
  const std::string allChats = sorted({replaced, goneElsewhere, contactsBot, contact.userId});
  ASSERT_EQ(chatIds(), allChats);

  ASSERT_TRUE(cleanedUp());
  EXPECT_EQ(remembered(), idsText({replaced, goneElsewhere})) << "the account's own bots, not the contact's";
  EXPECT_EQ(prefs->getString(kOwnBotIdsUserPref), mine.userId);
  EXPECT_EQ(chatIds(), allChats) << "no bot of the account is gone yet";
  endRun();

  // Meanwhile, elsewhere: one bot is deleted, and the agent program makes a newer bot of
  // the other one's name through a provisioner.
  ASSERT_TRUE(bots.deleteBot(mine.token, goneElsewhere));
  const QString provisioner = bots.createProvisioner(mine.token, "Agents");
  ASSERT_FALSE(provisioner.isEmpty());
  const auto made = service.ask("provisioned-bot " + provisioner + " Aide");
  ASSERT_TRUE(made && made->startsWith("bot ")) << made.value_or("no answer").toStdString();
  const QString newer = made->mid(4);

  // The next run: its clean-up waits its 20 seconds, then the replaced bot goes, and so do
  // the chats of both former bots; the contact's chats stay.
  startRun();
  ASSERT_TRUE(scope->read(accountProvider).signedIn());
  ASSERT_TRUE(opened());
  EXPECT_EQ(chatIds(), allChats) << "the chat of the bot deleted elsewhere is still on this computer";
  clock->advance(BotCleanupRun::kDelayMs - 1000);
  EXPECT_EQ(chatIds(), allChats) << "nothing before the wait is over";
  ASSERT_TRUE(scope->read(botDuplicatesCleanupProvider).run);
  clock->advance(1000);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !scope->read(botDuplicatesCleanupProvider).run->running(); }, 60s));
  EXPECT_EQ(chatIds(), sorted({contactsBot, contact.userId}));
  EXPECT_EQ(remembered(), idsText({newer}));
  std::optional<QStringList> left;
  const auto opening = session().messengerOpening();
  ASSERT_TRUE(opening);
  ownBotIds(opening, session().isDemo(), &session(), {}, [&](MessagingResult<QSet<QString>> r) {
    left = r ? QStringList(r->begin(), r->end()) : QStringList{"failed"};
  });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return left.has_value(); }, 60s));
  EXPECT_EQ(sorted(*left), newer.toStdString()) << "the replaced bot is deleted on the service";
}

#endif

}  // namespace
}  // namespace orlind::app
