#include <gtest/gtest.h>

#include <QKeySequence>
#include <QQuickItem>
#include <QTest>

#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

constexpr const char* kShortcuts = R"(import QtQuick
import Orlind.Design
Item {
    id: root
    width: 200; height: 100
    property int backs: 0
    property int finds: 0
    Shortcut { sequences: ShortcutKeys.back; onActivated: root.backs++ }
    Shortcut { sequences: ShortcutKeys.find; onActivated: root.finds++ }
})";

// Every key sequence the platform binds to a standard key reaches its shortcut.
TEST(ShortcutKeys, EveryBindingOfTheStandardKeyActivatesTheShortcut) {
  struct Case {
    QKeySequence::StandardKey key;
    const char* counter;
  };
  const Case cases[] = {{QKeySequence::Back, "backs"}, {QKeySequence::Find, "finds"}};
  for (const auto& c : cases) {
    QmlHarness harness;
    ASSERT_TRUE(harness.loadText(kShortcuts)) << harness.error().toStdString();
    harness.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(harness.window()));
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(c.key);
    ASSERT_FALSE(bindings.isEmpty()) << c.counter;
    for (const QKeySequence& sequence : bindings) QTest::keySequence(harness.window(), sequence);
    EXPECT_EQ(harness.root()->property(c.counter).toInt(), bindings.size())
        << c.counter << ": " << QKeySequence::listToString(bindings).toStdString();
    EXPECT_EQ(harness.root()->property("backs").toInt() + harness.root()->property("finds").toInt(),
              bindings.size())
        << "another shortcut answered";
  }
}

}  // namespace
}  // namespace orlind::app
