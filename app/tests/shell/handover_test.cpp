/*
 * Covers how the host's handover answers reach the app: a loose variant is parsed into a source
 * state, and the channel calls go through whatever plugin the registry holds. Parsing has no
 * failure result, since bad input falls back to defaults, while a call without a host gives an
 * empty optional.
 */
#include <gtest/gtest.h>

#include <QVariantList>
#include <limits>

#include "shell/handover.h"
#include "shell/platform/platform_plugin.h"

namespace orlind::app {
namespace {

TEST(Handover, SourceStateFromTheHostsAnswer) {
  struct Case {
    const char* name;
    QVariant answer;
    HandoverSourceState want;
  };
  // A missing or mistyped field takes its default without spoiling the others: 1234.9 is cut to
  // 1234 while the absent state reads none, and the integer 1 does not count as true.
  const Case cases[] = {
      {"absent", QVariant(), {}},
      {"not a map", QVariant(QVariantList{1, 2}), {}},
      {"full", QVariantMap{{"state", "copied"}, {"newInstalled", true}, {"newInstalledAt", qint64(1'800'000'000'123)}},
       {"copied", true, 1'800'000'000'123}},
      {"real time truncated", QVariantMap{{"newInstalledAt", 1234.9}}, {"none", false, 1234}},
      {"installed must be exactly true", QVariantMap{{"newInstalled", 1}, {"state", 5}}, {"none", false, 0}},
      {"huge or odd times", QVariantMap{{"newInstalledAt", std::numeric_limits<double>::infinity()}}, {}},
      {"time as text", QVariantMap{{"newInstalledAt", "12"}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(handoverSourceStateFrom(c.answer), c.want) << c.name;
}

// A host that answers the channel, and this desktop where nothing does.
struct HandoverHost final : PlatformPlugin {
  // Can be changed after registration, because the test keeps its own shared pointer to the
  // registered host.
  QVariant launched = true;
  QString registrationName() const override { return kHandoverChannel; }
  QString facility() const override { return "handover"; }
  bool isAvailable() const override { return true; }
  PluginResult call(const QString& method, const QVariantMap&) override {
    if (method == "sourceState") return PluginResult::success(QVariantMap{{"state", "ready"}});
    if (method == "launchNew") return PluginResult::success(launched);
    return PluginResult::failure("no such method");
  }
};

TEST(Handover, ChannelCallsFailSoftlyWithoutAHost) {
  PluginRegistry none;
  MethodChannelHandoverPlatform desktop(none);
  EXPECT_FALSE(desktop.sourceState().has_value());
  EXPECT_FALSE(desktop.launchNew().has_value());

  PluginRegistry phone;
  auto host = std::make_shared<HandoverHost>();
  phone.registerPlugin(host);
  MethodChannelHandoverPlatform platform(phone);
  ASSERT_TRUE(platform.sourceState().has_value());
  EXPECT_EQ(platform.sourceState()->state, "ready");
  EXPECT_EQ(platform.launchNew(), true);
  host->launched = QVariant();  // an absent answer is false
  // This is a filled optional holding false: the host did answer, unlike the desktop above, whose
  // result is empty.
  EXPECT_EQ(platform.launchNew(), false);
}

}  // namespace
}  // namespace orlind::app
