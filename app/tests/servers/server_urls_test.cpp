/*
 * Checks how server addresses are cleaned, merged and chosen, and which servers get fallback
 * addresses. Each test works on preferences in a temporary folder and on one process-wide
 * environment variable, which the fixture clears before and after it. The tests write a stored
 * list or a chosen address, then compare what the lookup functions and the notifier make of them.
 */
#include "data/account/server_urls.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/deployment_config.h"
#include "shell/shared_preferences.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

class ServerAddresses : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the shell would otherwise override the addresses the tests store.
    qunsetenv(kServerUrlVariable);
    prefs = orlind::testing::openTestPreferences(dir);
  }
  void TearDown() override {
    qunsetenv(kServerUrlVariable);
    prefs.reset();
    SharedPreferences::resetForTests();
  }
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  const QString builtIn = defaultServerUrl();
};

TEST_F(ServerAddresses, MergeKeepsOrderAndDropsBlanksRepeatsAndTheCurrentServer) {
  struct Case {
    const char* name;
    QString current;
    QStringList candidates;
    QStringList want;
  };
  // In the first case the current address loses its slash and so matches the first candidate; the
  // blank goes, and the two spellings of b.test become one entry.
  const std::vector<Case> cases{
      {"slashes and blanks", "https://a.test/", {"https://a.test", "https://b.test/", " ", "https://b.test"}, {"https://b.test"}},
      {"order kept", "https://a.test", {" https://c.test ", "https://b.test//"}, {"https://c.test", "https://b.test"}},
      {"nothing", "https://a.test", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeServerUrls(c.current, c.candidates), c.want);
  }
}

TEST_F(ServerAddresses, AnOwnServerGetsNoFallbacks) {
  // The blank, the repeat and the number 5 are skipped without spoiling the rest, so two addresses
  // remain.
  prefs->setString("server_list_urls", R"(["https://b.test/", "", "https://b.test", 5, "https://c.test"])");
  const QStringList listed{"https://b.test", "https://c.test"};
  EXPECT_EQ(fallbackServerUrls(*prefs, builtIn + "/"), listed);
  EXPECT_FALSE(isOwnServer(*prefs, builtIn));

  // Chosen, but the built-in one after cleaning: still the service's own list.
  prefs->setString("server_url", " " + builtIn + "/");
  EXPECT_FALSE(isOwnServer(*prefs, builtIn));
  EXPECT_EQ(fallbackServerUrls(*prefs, builtIn), listed);

  // The stored list is still there, but a chosen server that is not the built-in one gets none of
  // it.
  prefs->setString("server_url", "https://mine.test");
  EXPECT_TRUE(isOwnServer(*prefs, "https://mine.test"));
  EXPECT_EQ(fallbackServerUrls(*prefs, "https://mine.test"), QStringList());
}

TEST_F(ServerAddresses, TheEnvironmentsAddressServesThisRunOnlyAsAnOwnServer) {
  prefs->setString("server_list_urls", R"(["https://b.test"])");
  qputenv(kServerUrlVariable, " http://127.0.0.1:8443/ ");
  ServerUrlNotifier server(prefs);
  EXPECT_EQ(server.url(), "http://127.0.0.1:8443");
  EXPECT_FALSE(prefs->contains("server_url")) << "never written to the preferences";
  EXPECT_TRUE(isOwnServer(*prefs, server.url()));
  EXPECT_EQ(fallbackServerUrls(*prefs, server.url()), QStringList());
  auto refresh = refreshServerList(prefs, server.url());
  ASSERT_TRUE(refresh.isDone()) << "an own server never fetches the list";
  ASSERT_TRUE(refresh.result()->has_value());
  // The outcome is a success, and the value inside it tests false.
  EXPECT_FALSE(**refresh.result());

  // The choice is stored although the variable hides it; the new notifier below finds it once the
  // variable is blank.
  server.set("https://mine.test");
  EXPECT_EQ(server.url(), "http://127.0.0.1:8443");

  qputenv(kServerUrlVariable, "  ");
  EXPECT_FALSE(serverUrlOverride()) << "a blank variable counts as unset";
  EXPECT_EQ(ServerUrlNotifier(prefs).url(), "https://mine.test");
}

}  // namespace
}  // namespace orlind::app
