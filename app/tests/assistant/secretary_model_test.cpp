// The stored own-model choice: the key in the keychain only, the choice and the masked
// key in the preferences, read back across restarts, and a client only with a key.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "secretary/secretary_model.h"
#include "shell/shared_preferences.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

class SecretaryModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SharedPreferences::resetForTests();
    prefs = SharedPreferences::open(std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
  }

  template <class T>
  static T wait(std::function<void(std::function<void(T)>)> call) {
    std::optional<T> out;
    call([&](T v) { out.emplace(std::move(v)); });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }));
    return std::move(*out);
  }

  SecureResult<bool> save(SecretaryModelNotifier& n, const QString& pasted, const KeyProbe& p) {
    return wait<SecureResult<bool>>([&](auto done) { n.save(pasted, p, done); });
  }
  std::unique_ptr<ModelClient> client(SecretaryModelNotifier& n) {
    return wait<std::unique_ptr<ModelClient>>([&](auto done) { n.client(nullptr, done); });
  }

  static KeyProbe accepted(std::optional<ProbeStatus> status = ProbeStatus::ok) {
    KeyProbe p;
    p.provider = QStringLiteral("deepseek");
    p.status = status;
    p.models = {"deepseek-chat", "deepseek-reasoner"};
    p.fastModel = QStringLiteral("deepseek-chat");
    p.strongModel = QStringLiteral("deepseek-reasoner");
    p.masked = maskKey(kKey);
    return p;
  }

  static inline const QString kKey = QStringLiteral("sk-0123456789abcdef0123456789abcdef");
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  MemoryKeychain keychain;
  SecureModelKeyStore keys{keychain, ".p1"};
};

TEST_F(SecretaryModelTest, AnAcceptedKeyGoesToTheKeychainAndTheChoiceToThePreferences) {
  SecretaryModelNotifier n(prefs, ".p1", keys);
  EXPECT_EQ(n.state(), SecretaryModelState{});
  ASSERT_EQ(save(n, "export DEEPSEEK_API_KEY=\"" + kKey + "\"\n", accepted(ProbeStatus::noBalance)), true);
  EXPECT_EQ(keychain.items.value("secretary_model_key.p1"), kKey);
  const QString stored = prefs->getString("secretary_model.p1").value_or(QString());
  EXPECT_EQ(stored, R"({"provider":"deepseek","model":"deepseek-chat","masked":")" + maskKey(kKey) +
                        R"(","noBalance":true,"models":2})");
  EXPECT_FALSE(stored.contains(kKey));
  const SecretaryModelState expected{ModelConfig{"deepseek", "deepseek-chat"}, maskKey(kKey), true, 2};
  EXPECT_EQ(n.state(), expected);

  // A restart shows the choice without reading the keychain.
  const int reads = keychain.reads;
  SecretaryModelNotifier again(prefs, ".p1", keys);
  EXPECT_EQ(again.state(), expected);
  EXPECT_EQ(keychain.reads, reads);

  auto c = client(again);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->provider().id, QStringLiteral("deepseek"));

  ASSERT_TRUE(wait<SecureResult<void>>([&](auto done) { again.clear(done); }).has_value());
  EXPECT_FALSE(keychain.items.contains("secretary_model_key.p1"));
  EXPECT_FALSE(prefs->contains("secretary_model.p1"));
  EXPECT_EQ(again.state(), SecretaryModelState{});
}

TEST_F(SecretaryModelTest, NothingIsStoredThatCouldNotBeUsed) {
  SecretaryModelNotifier n(prefs, ".p1", keys);
  KeyProbe none;  // no provider accepted the key
  EXPECT_EQ(save(n, kKey, none), false);
  KeyProbe noModel = accepted(ProbeStatus::rateLimited);
  noModel.provider = QStringLiteral("mistral");
  noModel.fastModel.reset();
  noModel.strongModel.reset();
  EXPECT_EQ(save(n, kKey, noModel), false);
  EXPECT_EQ(keychain.writes, 0);
  EXPECT_FALSE(prefs->contains("secretary_model.p1"));

  // A keychain that refuses: no choice without its key.
  keychain.writeMode = MemoryKeychain::Mode::fail;
  EXPECT_FALSE(save(n, kKey, accepted()).has_value());
  EXPECT_FALSE(prefs->contains("secretary_model.p1"));
  EXPECT_EQ(n.state(), SecretaryModelState{});
}

TEST_F(SecretaryModelTest, AStoredChoiceIsReadCarefully) {
  struct Case {
    const char* stored;
    SecretaryModelState state;
  };
  const Case cases[] = {
      {"not json", {}},
      {"[1]", {}},
      {R"({"provider":"deepseek","model":"m","masked":5})", {}},
      {R"({"provider":"gone","model":"m","masked":"s…k","models":3})", {std::nullopt, "s…k", false, 3}},
      {R"({"provider":"xai","model":"","noBalance":"yes","models":2.5})", {}},
      {R"({"provider":"xai","model":"grok-4","noBalance":true})", {ModelConfig{"xai", "grok-4"}, {}, true, {}}},
  };
  for (const Case& c : cases) {
    prefs->setString("secretary_model.p1", QString::fromUtf8(c.stored));
    SecretaryModelNotifier n(prefs, ".p1", keys);
    EXPECT_EQ(n.state(), c.state) << c.stored;
    EXPECT_TRUE(prefs->contains("secretary_model.p1")) << "an unreadable choice is left in place";
  }
  // A choice with an empty or missing keychain entry gives no client.
  SecretaryModelNotifier n(prefs, ".p1", keys);
  EXPECT_EQ(client(n), nullptr);
  keychain.items.insert("secretary_model_key.p1", QString());
  EXPECT_EQ(client(n), nullptr);
}

}  // namespace
}  // namespace orlind::app
