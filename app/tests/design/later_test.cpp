#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QVariantList>

#include "harness/qt_harness.h"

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

}  // namespace
}  // namespace orlind::app
