#include <gtest/gtest.h>

#include <QQuickItem>

#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// A file whose components are bound to it: the tile's leading item reads the file's ids,
// which a Loader would refuse to make.
constexpr const char* kBoundTiles = R"(pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Controls
Item {
    id: root
    width: 360; height: 200
    property string word: "first"
    property bool swapped: false
    Component { id: wide; Rectangle { objectName: "lead-wide"; width: 40; height: 20 } }
    Component { id: narrow; Text { objectName: "lead-narrow"; text: root.word; width: 24; height: 24 } }
    ListTile {
        objectName: "tile"
        width: 360
        text: "Row"
        leading: root.swapped ? wide : narrow
    }
    ComponentSlot {
        objectName: "filled"
        width: 100; height: 50
        fill: true
        active: !root.swapped
        component: Component { Rectangle { objectName: "filler" } }
    }
})";

TEST(ComponentSlot, MakesBoundComponentsAndFollowsTheirChanges) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadText(kBoundTiles)) << harness.error().toStdString();
  QQuickItem* slot = harness.find("list-tile-leading");
  ASSERT_NE(slot, nullptr);
  QQuickItem* narrow = harness.find("lead-narrow");
  ASSERT_NE(narrow, nullptr) << "the bound component made no item";
  EXPECT_EQ(narrow->property("text").toString(), "first");
  EXPECT_EQ(slot->size(), QSizeF(24, 24)) << "the slot takes its item's size, as a loader did";
  QQuickItem* filler = harness.find("filler");
  ASSERT_NE(filler, nullptr);
  EXPECT_EQ(filler->size(), QSizeF(100, 50)) << "with fill the item takes the slot's size";

  harness.root()->setProperty("word", "second");
  EXPECT_EQ(narrow->property("text").toString(), "second");

  // Another component: the old item goes at once from sight and then for good, the new one
  // sizes the slot; inactive, the filled slot holds nothing.
  harness.root()->setProperty("swapped", true);
  EXPECT_FALSE(narrow->isVisible());
  ASSERT_NE(harness.find("lead-wide"), nullptr);
  EXPECT_EQ(slot->size(), QSizeF(40, 20));
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return harness.find("lead-narrow") == nullptr && harness.find("filler") == nullptr;
  }));
  EXPECT_EQ(harness.find("filled")->property("item").value<QQuickItem*>(), nullptr);

  harness.root()->setProperty("swapped", false);
  ASSERT_NE(harness.find("lead-narrow"), nullptr);
  EXPECT_NE(harness.find("filler"), nullptr);
}

}  // namespace
}  // namespace orlind::app
