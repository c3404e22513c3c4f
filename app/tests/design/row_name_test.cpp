#include <gtest/gtest.h>

#include <QQuickItem>

#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// A list of 200 messages in a short view whose rows are pooled and given other messages as it
// moves; each row and a part inside it carry their message's id, the part's prefix bound.
constexpr const char* kList = R"(import QtQuick
import Orlind.Design
Item {
    id: root
    width: 200; height: 100
    property bool faded: false
    property var loose: ({messageId: "loose-1"})
    ListModel { id: messages; objectName: "messages-model" }
    Component.onCompleted: { for (let i = 0; i < 200; ++i) messages.append({messageId: "m" + i}) }
    function rename(index, id) { messages.setProperty(index, "messageId", id) }
    ListView {
        id: list
        objectName: "list"
        anchors.fill: parent
        model: messages
        reuseItems: true
        cacheBuffer: 0
        delegate: Item {
            id: entry
            required property var model
            required property int index
            width: 200; height: 20
            RowName.row: entry.model
            RowName.prefix: "message-"
            Item {
                objectName: "part"
                RowName.row: entry.model
                RowName.prefix: root.faded ? "deleted-" : "text-"
            }
        }
    }
    Item { objectName: "lone"; RowName.row: root.loose; RowName.prefix: "bubble-" }
    Item { objectName: "bare"; RowName.row: ({}); RowName.prefix: "bubble-" }
})";

// Every row the list holds is named after the message at its index, and so is its part.
::testing::AssertionResult rowsNamedAfterTheirMessages(QQuickItem* list, const QString& partPrefix) {
  auto* content = list->property("contentItem").value<QQuickItem*>();
  int rows = 0;
  for (QQuickItem* row : content->childItems()) {
    if (!row->isVisible() || row->property("index").isNull()) continue;
    const int index = row->property("index").toInt();
    const QString id = index == 3 ? QStringLiteral("renamed") : QStringLiteral("m%1").arg(index);
    if (row->objectName() != "message-" + id)
      return ::testing::AssertionFailure() << "row " << index << " is " << row->objectName().toStdString();
    const auto children = row->childItems();
    if (children.isEmpty() || children.first()->objectName() != partPrefix + id)
      return ::testing::AssertionFailure() << "part of row " << index << " is "
                                         << (children.isEmpty() ? "missing" : children.first()->objectName().toStdString());
    ++rows;
  }
  if (rows == 0) return ::testing::AssertionFailure() << "no rows";
  return ::testing::AssertionSuccess();
}

TEST(RowName, RowsAndTheirPartsFollowTheMessageThroughReuseAndChanges) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadText(kList)) << harness.error().toStdString();
  QQuickItem* list = harness.find("list");
  ASSERT_NE(list, nullptr);
  QMetaObject::invokeMethod(harness.root(), "rename", Q_ARG(QVariant, 3), Q_ARG(QVariant, "renamed"));
  EXPECT_TRUE(rowsNamedAfterTheirMessages(list, "text-"));

  // Down the list and back: the rows the view pools are given other messages, and named anew.
  for (qreal y : {400.0, 1900.0, 3800.0, 60.0, 0.0}) {
    list->setProperty("contentY", y);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rowsNamedAfterTheirMessages(list, "text-")) << "at " << y;
  }
  // A prefix that changes renames at once.
  harness.root()->setProperty("faded", true);
  EXPECT_TRUE(rowsNamedAfterTheirMessages(list, "deleted-"));

  // A plain map as the row, given anew; one without an id names the prefix alone.
  EXPECT_NE(harness.find("bubble-loose-1"), nullptr);
  harness.root()->setProperty("loose", QVariantMap{{"messageId", "loose-2"}});
  EXPECT_NE(harness.find("bubble-loose-2"), nullptr);
  EXPECT_EQ(harness.find("bare"), nullptr);
  EXPECT_NE(harness.find("bubble-"), nullptr);
}

}  // namespace
}  // namespace orlind::app
