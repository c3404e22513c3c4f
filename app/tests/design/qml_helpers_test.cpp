#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeySequence>
#include <QQuickItem>
#include <QTest>

#include "harness/qt_harness.h"

// The typed helpers QML calls where its checker cannot follow Qt's own: Later
// (for Qt.callLater) and ShortcutKeys (for StandardKey lists).
namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// Calls queued on a page of their own, which can go away before they run.
constexpr const char* kCalls = R"(import QtQuick
import Orlind.Design
Item {
    id: root
    property var log: []
    property Item page: Item {}
    function note(word) { root.log = root.log.concat([word]) }
    function queue(word) { Later.call(root.page, () => root.note(word)) }
    function queueThenNote() { root.queue("later"); root.note("now") }
})";

TEST(Later, RunsEachCallAtTheNextTurnInOrderAndNoneOfAGoneContext) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadText(kCalls)) << harness.error().toStdString();
  QObject* root = harness.root();
  auto log = [&] { return root->property("log").toStringList(); };

  QMetaObject::invokeMethod(root, "queueThenNote");
  EXPECT_EQ(log(), QStringList({"now"})) << "the call ran before its caller finished";
  QCoreApplication::processEvents();
  EXPECT_EQ(log(), QStringList({"now", "later"}));

  QMetaObject::invokeMethod(root, "queue", Q_ARG(QVariant, "a"));
  QMetaObject::invokeMethod(root, "queue", Q_ARG(QVariant, "b"));
  QCoreApplication::processEvents();
  EXPECT_EQ(log(), QStringList({"now", "later", "a", "b"})) << "each call runs once, in order";

  QMetaObject::invokeMethod(root, "queue", Q_ARG(QVariant, "gone"));
  delete root->property("page").value<QObject*>();
  QCoreApplication::processEvents();
  EXPECT_EQ(log().size(), 4) << "a call outlived its context";
}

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
