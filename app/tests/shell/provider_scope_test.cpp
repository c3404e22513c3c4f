#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "app.h"
#include "shell/layout.h"
#include "shell/state/provider.h"
#include "shell/state/scope_of.h"

namespace orlind::app {
namespace {

// Two holders of one type under two keys.
struct Counter : QObject {
  explicit Counter(int v) : value(v) {}
  int value;
};
const Provider<Counter> firstProvider{"firstProvider",
                                      [](ProviderScope&) { return std::make_unique<Counter>(1); }};
const Provider<Counter> secondProvider{"secondProvider",
                                       [](ProviderScope&) { return std::make_unique<Counter>(2); }};

std::unique_ptr<QObject> makeInQml(QQmlEngine& engine, const QByteArray& qml = "import QtQml\nQtObject {}") {
  QQmlComponent component(&engine);
  component.setData(qml, QUrl());
  std::unique_ptr<QObject> made(component.create());
  EXPECT_NE(made, nullptr) << component.errorString().toStdString();
  return made;
}

TEST(ProviderScope, HoldersAreKeptByTheirKeyAndRebuiltWhenOverridden) {
  ProviderScope scope;
  EXPECT_FALSE(scope.exists(firstProvider));
  Counter& first = scope.read(firstProvider);
  EXPECT_EQ(&scope.read(firstProvider), &first);
  EXPECT_EQ(scope.read(secondProvider).value, 2);
  scope.overrideWith<Counter>(firstProvider, [](ProviderScope&) { return std::make_unique<Counter>(7); });
  EXPECT_FALSE(scope.exists(firstProvider));
  EXPECT_EQ(scope.read(firstProvider).value, 7);
  EXPECT_EQ(scope.read(secondProvider).value, 2);
  EXPECT_EQ(scope.creationOrder(),
            (std::vector<std::string>{"firstProvider", "secondProvider", "firstProvider"}));
}

// A key is the provider itself, not its name: a provider that shares another's name (and
// holds another type) keeps a holder of its own, made, overridden and disposed apart.
TEST(ProviderScope, ProvidersSharingANameKeepHoldersOfTheirOwn) {
  struct Label : QObject {
    QString text = QStringLiteral("label");
  };
  static const Provider<Label> namesake{"firstProvider",
                                        [](ProviderScope&) { return std::make_unique<Label>(); }};
  ProviderScope scope;
  EXPECT_EQ(scope.read(firstProvider).value, 1);
  EXPECT_FALSE(scope.exists(namesake));
  EXPECT_EQ(scope.read(namesake).text, "label");
  EXPECT_EQ(scope.read(firstProvider).value, 1);

  scope.overrideWith<Counter>(firstProvider,
                              [](ProviderScope&) { return std::make_unique<Counter>(5); });
  EXPECT_TRUE(scope.exists(namesake));
  EXPECT_EQ(scope.read(firstProvider).value, 5);
  scope.dispose(namesake);
  EXPECT_FALSE(scope.exists(namesake));
  EXPECT_TRUE(scope.exists(firstProvider));
  EXPECT_EQ(scope.creationOrder(),
            (std::vector<std::string>{"firstProvider", "firstProvider", "firstProvider"}));
}

// Auto-disposing holders go when nobody keeps them; the others stay.
TEST(ProviderScope, UnusedAutoDisposingHoldersGoWhenReleased) {
  static const Provider<Counter> passing{
      "passingProvider", [](ProviderScope&) { return std::make_unique<Counter>(3); }, true};
  ProviderScope scope;
  scope.read(firstProvider);
  scope.read(passing);
  scope.keep(passing);
  scope.disposeUnused();
  EXPECT_TRUE(scope.exists(passing));
  scope.release(passing);
  scope.disposeUnused();
  EXPECT_FALSE(scope.exists(passing));
  EXPECT_TRUE(scope.exists(firstProvider));
}

// What QML makes reaches the holders of its own engine's scope, and only those made.
TEST(ProviderScope, AQmlObjectReachesTheScopeOfItsEngine) {
  ProviderScope a, b;
  QQmlEngine engineA, engineB, bare;
  a.exposeTo(engineA);
  b.exposeTo(engineB);
  a.read(firstProvider);
  b.overrideWith<Counter>(firstProvider, [](ProviderScope&) { return std::make_unique<Counter>(9); });
  b.read(firstProvider);

  auto inA = makeInQml(engineA), inB = makeInQml(engineB), inBare = makeInQml(bare);
  QObject outside;
  EXPECT_EQ(scopeOf(inA.get()), &a);
  EXPECT_EQ(scopeOf(&engineB), &b);
  EXPECT_EQ(scopeOf(inBare.get()), nullptr);
  EXPECT_EQ(scopeOf(&outside), nullptr);
  EXPECT_EQ(holderOf(inA.get(), firstProvider)->value, 1);
  EXPECT_EQ(holderOf(inB.get(), firstProvider)->value, 9);
  EXPECT_EQ(holderOf(inA.get(), secondProvider), nullptr);
  EXPECT_EQ(holderOf(&outside, firstProvider), nullptr);

  a.disposeAll();
  EXPECT_EQ(holderOf(inA.get(), firstProvider), nullptr);
}

// A scope gone leaves no way to it behind in the engine.
TEST(ProviderScope, AnEngineOutlivingItsScopeFindsNone) {
  QQmlEngine engine;
  auto inQml = makeInQml(engine);
  {
    ProviderScope scope;
    scope.exposeTo(engine);
    scope.read(firstProvider);
    EXPECT_EQ(scopeOf(inQml.get()), &scope);
  }
  EXPECT_EQ(scopeOf(inQml.get()), nullptr);
}

// QML's AppState follows the holders of the scope exposed to its engine: null until one is
// made, the holder once it is, null again when it goes, and another scope's when that one
// takes the engine over.
TEST(ProviderScope, AppStateFollowsTheHoldersOfTheEnginesScope) {
  QQmlEngine engine;
  ProviderScope scope;
  scope.exposeTo(engine);
  auto view = makeInQml(engine, "import QtQml\nimport Orlind.App\n"
                                "QtObject { property var rules: AppState.shellRules\n"
                                "           property bool wide: AppState.shellRules ? AppState.shellRules.isWide(900) : false }");
  ASSERT_NE(view, nullptr);
  const auto rules = [&] { return view->property("rules").value<QObject*>(); };
  EXPECT_EQ(rules(), nullptr);
  ShellRules& made = scope.read(shellRulesProvider);
  EXPECT_EQ(rules(), &made);
  EXPECT_TRUE(view->property("wide").toBool());
  scope.dispose(shellRulesProvider);
  EXPECT_EQ(rules(), nullptr);
  EXPECT_FALSE(view->property("wide").toBool());

  // A lent holder stays its owner's, and leaves the scope when it is destroyed.
  auto lent = std::make_unique<ShellRules>();
  scope.lend(shellRulesProvider, *lent);
  EXPECT_EQ(rules(), lent.get());
  lent.reset();
  EXPECT_FALSE(scope.exists(shellRulesProvider));
  EXPECT_EQ(rules(), nullptr);

  {
    ProviderScope other;
    ShellRules others;
    other.lend(shellRulesProvider, others);
    other.exposeTo(engine);
    EXPECT_EQ(rules(), &others);
    EXPECT_EQ(scopeOf(&engine), &other);
    EXPECT_EQ(scope.anchor(), nullptr);
    // The scope it took over from can be exposed again.
    scope.read(shellRulesProvider);
    scope.exposeTo(engine);
    EXPECT_EQ(rules(), &scope.read(shellRulesProvider));
  }
  EXPECT_EQ(scopeOf(&engine), &scope);
}

}  // namespace
}  // namespace orlind::app
