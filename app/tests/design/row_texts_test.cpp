#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "design/row_texts.h"
#include "harness/qt_harness.h"

// A list row's empty texts give up the viewport watch Qt Quick starts every Text with;
// the texts with words, the other items and what Qt decides later stay as Qt has them.
namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

constexpr const char* kRows = R"(import QtQuick
import Orlind.Design
ListView {
    width: 200; height: 300
    model: 3
    delegate: Column {
        id: row
        required property int index
        objectName: "row-" + index
        Component.onCompleted: RowTexts.settle(row)
        Text { objectName: "empty"; text: "" }
        Text { objectName: "bound-empty"; text: row.index < 0 ? "never" : "" }
        Text { objectName: "words"; text: "Hello " + row.index }
        Item { objectName: "plain"; width: 10; height: 10 }
        Item { Text { objectName: "nested-empty" } }
    }
})";

bool watches(QQuickItem* item) { return item->flags().testFlag(QQuickItem::ItemObservesViewport); }

TEST(RowTexts, EmptyTextsOfARowStopWatchingTheViewportAndQtDecidesAgainOnNewText) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadText(kRows)) << harness.error().toStdString();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("row-0") != nullptr; }));
  QQuickItem* row = harness.find("row-0");
  auto find = [&](const char* name) { return row->findChild<QQuickItem*>(name); };

  for (const char* name : {"empty", "bound-empty", "nested-empty", "words", "plain"}) {
    ASSERT_NE(find(name), nullptr) << name;
    EXPECT_FALSE(watches(find(name))) << name << " still watches the viewport";
  }

  // A fresh Text with no words watches, as Qt makes it; settling is what lets it go, once.
  QQmlComponent text(harness.window()->engine());
  text.setData("import QtQuick\nText {}", {});
  auto* fresh = qobject_cast<QQuickItem*>(text.create());
  ASSERT_NE(fresh, nullptr) << text.errorString().toStdString();
  fresh->setParent(row);
  fresh->setParentItem(row);
  EXPECT_TRUE(watches(fresh)) << "Qt no longer starts a Text watching: the settling is moot";
  EXPECT_EQ(releaseEmptyTextWatches(row), 1);
  EXPECT_FALSE(watches(fresh));
  EXPECT_EQ(releaseEmptyTextWatches(row), 0);

  // A text long enough to be drawn in parts watches again, by Qt's own rule, and keeps it.
  find("empty")->setProperty("text", QString(60000, QLatin1Char('x')));
  EXPECT_TRUE(watches(find("empty"))) << "a large text lost the watch that draws it in parts";
  EXPECT_EQ(releaseEmptyTextWatches(row), 0);
  EXPECT_TRUE(watches(find("empty")));
  EXPECT_EQ(releaseEmptyTextWatches(nullptr), 0);
}

}  // namespace
}  // namespace orlind::app
