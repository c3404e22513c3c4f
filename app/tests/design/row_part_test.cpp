#include <gtest/gtest.h>

#include <QQuickItem>

#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// A column of parts in a file whose components are bound to it: the quote reads the file's
// ids, which a Loader would refuse to make; the filled part sizes its item; the blank text is
// what a row's empty label looks like.
constexpr const char* kParts = R"(pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design
Item {
    id: root
    width: 300; height: 300
    property string word: "quoted"
    property bool quoted: false
    property int made: 0
    Column {
        spacing: 4
        Rectangle { width: 10; height: 10 }
        RowPart {
            objectName: "quote"
            active: root.quoted
            component: Component {
                Text { objectName: "quote-text"; text: root.word; Component.onCompleted: root.made++ }
            }
        }
        Rectangle { objectName: "below"; width: 10; height: 10 }
        RowPart {
            objectName: "filled"
            width: 100; height: 50
            fill: true
            component: Component { Rectangle { objectName: "filler" } }
        }
        RowPart { component: Component { Text { objectName: "blank" } } }
    }
})";

TEST(RowPart, MakesItsItemOnlyWhileActiveAndLaysOutAsALoaderWould) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadText(kParts)) << harness.error().toStdString();
  QQuickItem* quote = harness.find("quote");
  QQuickItem* below = harness.find("below");
  ASSERT_NE(quote, nullptr);
  ASSERT_NE(below, nullptr);

  // Inactive: nothing made, hidden, and the column closes up over it.
  EXPECT_EQ(harness.find("quote-text"), nullptr);
  EXPECT_EQ(quote->property("item").value<QQuickItem*>(), nullptr);
  EXPECT_FALSE(quote->isVisible());
  EXPECT_EQ(below->y(), 14);
  EXPECT_EQ(harness.root()->property("made").toInt(), 0);

  // Active: the item is made in the file's context, sized as itself, and followed.
  harness.root()->setProperty("quoted", true);
  QQuickItem* text = harness.find("quote-text");
  ASSERT_NE(text, nullptr) << "the bound component made no item";
  EXPECT_EQ(text->parentItem(), quote);
  EXPECT_EQ(text->property("text").toString(), "quoted");
  EXPECT_TRUE(quote->isVisible());
  EXPECT_GT(text->height(), 0);
  EXPECT_EQ(quote->size(), text->size());
  // (a column places its children before the next frame)
  EXPECT_TRUE(QmlHarness::waitFor([&] { return below->y() == 14 + text->height() + 4; })) << below->y();
  harness.root()->setProperty("word", "a much longer quoted line");
  EXPECT_EQ(quote->width(), text->width());
  EXPECT_EQ(harness.root()->property("made").toInt(), 1);

  // Inactive again: hidden at once, gone at the next turn of the event loop.
  harness.root()->setProperty("quoted", false);
  EXPECT_FALSE(text->isVisible());
  EXPECT_EQ(quote->property("item").value<QQuickItem*>(), nullptr);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return below->y() == 14; })) << below->y();
  EXPECT_TRUE(QmlHarness::waitFor([&] { return harness.find("quote-text") == nullptr; }));

  // With fill the item takes the part's size, and keeps taking it. A part active from the start
  // (as one left at its default is) shows once made.
  QQuickItem* filled = harness.find("filled");
  QQuickItem* filler = harness.find("filler");
  ASSERT_NE(filler, nullptr);
  EXPECT_TRUE(filled->isVisible());
  EXPECT_EQ(filler->size(), QSizeF(100, 50));
  filled->setSize({120, 60});
  EXPECT_EQ(filler->size(), QSizeF(120, 60));

  // An empty text made in a part stops watching the viewport, as a row's own do.
  QQuickItem* blank = harness.find("blank");
  ASSERT_NE(blank, nullptr);
  EXPECT_FALSE(blank->flags().testFlag(QQuickItem::ItemObservesViewport));
}

}  // namespace
}  // namespace orlind::app
