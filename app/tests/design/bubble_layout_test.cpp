#include <gtest/gtest.h>

#include <chrono>

#include "design/bubble_parts.h"
#include "design/design_types.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

BoxConstraints upTo(double w) {
  BoxConstraints c;
  c.maxWidth = w;
  return c;
}

TEST(MetaFlowLayout, WidthRules) {
  const QSizeF meta(40, 16);
  // A short last line: the meta line stays on it; width is the longest line.
  auto r = metaFlowLayout(upTo(300), {280, 60}, meta, 100.0);
  EXPECT_FALSE(r.wrapped);
  EXPECT_EQ(r.size, QSizeF(280, 60));
  EXPECT_EQ(r.metaOffset, QPointF(240, 44));
  // Exactly fitting stays inline, one pixel more wraps.
  r = metaFlowLayout(upTo(148), {100, 20}, meta, 100.0);
  EXPECT_FALSE(r.wrapped);
  EXPECT_EQ(r.size, QSizeF(148, 20));
  EXPECT_EQ(r.metaOffset, QPointF(108, 4));
  r = metaFlowLayout(upTo(147), {100, 20}, meta, 100.0);
  EXPECT_TRUE(r.wrapped);
  EXPECT_EQ(r.size, QSizeF(100, 36));
  EXPECT_EQ(r.metaOffset, QPointF(60, 20));
  // A meta line wider than the wrapped text sets the width.
  r = metaFlowLayout(upTo(60), {30, 20}, {50, 16}, 30.0);
  EXPECT_TRUE(r.wrapped);
  EXPECT_EQ(r.size, QSizeF(50, 36));
  EXPECT_EQ(r.metaOffset, QPointF(0, 20));
  // Meta taller than a one-line text: the bubble takes its height, text on top.
  r = metaFlowLayout(upTo(500), {50, 12}, {40, 18}, 50.0);
  EXPECT_FALSE(r.wrapped);
  EXPECT_EQ(r.size, QSizeF(98, 18));
  EXPECT_EQ(r.metaOffset, QPointF(58, 0));
  // No paragraph found: the text's width is the end of its last line.
  r = metaFlowLayout(upTo(500), {200, 40}, meta, std::nullopt);
  EXPECT_EQ(r.size, QSizeF(248, 40));
  // NaN wraps.
  r = metaFlowLayout(upTo(500), {200, 40}, meta, std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(r.wrapped);
  // The result respects the constraints.
  BoxConstraints tight = upTo(500);
  tight.minWidth = 120;
  tight.maxHeight = 30;
  r = metaFlowLayout(tight, {50, 40}, meta, 50.0);
  EXPECT_EQ(r.size, QSizeF(120, 30));
  EXPECT_EQ(metaFlowDryLayout(upTo(500), {50, 12}, {40, 18}), QSizeF(50, 30));
}

class MetaFlowItem : public ::testing::Test {
 protected:
  void SetUp() override { designThemeFor(*harness.window()->engine()); }
  testing::QmlHarness harness;
};

TEST_F(MetaFlowItem, ProbesTheLastLineOfItsParagraph) {
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
Item {
  width: 400; height: 400
  MetaFlow {
    id: shortLast; objectName: "shortLast"; maxWidth: 200
    TextEdit { readOnly: true; wrapMode: TextEdit.Wrap; font.pixelSize: 14
               text: "A first line that is much longer than the bubble may be wide\nok" }
    Rectangle { objectName: "meta1"; implicitWidth: 40; implicitHeight: 16 }
  }
  MetaFlow {
    objectName: "longLast"; maxWidth: 200; y: 150
    Item { implicitWidth: children[0].implicitWidth; implicitHeight: children[0].implicitHeight
      Item { implicitWidth: children[0].width; implicitHeight: children[0].height
        TextEdit { objectName: "p2"; readOnly: true; wrapMode: TextEdit.Wrap; font.pixelSize: 14
          width: Math.min(implicitWidth, 200); height: implicitHeight
          text: "WWWWWWWWWWWWW" } } }
    Rectangle { objectName: "meta2"; implicitWidth: 40; implicitHeight: 16 }
  }
  MetaFlow {
    objectName: "empty"; maxWidth: 200; y: 300
    TextEdit { readOnly: true; text: "" }
    Rectangle { objectName: "meta3"; implicitWidth: 40; implicitHeight: 16 }
  }
}
)")) << harness.error().toStdString();
  auto* shortLast = harness.find("shortLast");
  auto* meta1 = harness.find("meta1");
  ASSERT_TRUE(shortLast && meta1);
  ASSERT_TRUE(testing::QmlHarness::waitFor([&] { return shortLast->height() > 0; }));
  EXPECT_FALSE(shortLast->property("wrapped").toBool());
  EXPECT_EQ(shortLast->width(), 200);  // the wrapped text fills the width
  EXPECT_EQ(meta1->x(), 160);
  EXPECT_EQ(meta1->y() + meta1->height(), shortLast->height());

  // The paragraph is nested in two single-child wrappers; the long last line wraps the meta.
  auto* longLast = harness.find("longLast");
  auto* meta2 = harness.find("meta2");
  auto* p2 = harness.find("p2");
  ASSERT_TRUE(p2);
  // Precondition: the one line leaves less than gap + meta width (48) beside it.
  ASSERT_GT(p2->width(), 152);
  ASSERT_LE(p2->width(), 200);
  ASSERT_TRUE(testing::QmlHarness::waitFor([&] { return longLast->height() > 0; }));
  EXPECT_TRUE(longLast->property("wrapped").toBool());
  EXPECT_GE(meta2->y(), 16);

  auto* empty = harness.find("empty");
  auto* meta3 = harness.find("meta3");
  ASSERT_TRUE(testing::QmlHarness::waitFor([&] { return empty->width() > 0; }));
  EXPECT_FALSE(empty->property("wrapped").toBool());
  EXPECT_EQ(meta3->y() + meta3->height(), empty->height());
}

// A list reads a row's height as soon as the row is made: the flow has its size by then, and
// the column around it takes it in; the next layout keeps it.
TEST_F(MetaFlowItem, HasItsSizeWhenMade) {
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
Item {
  width: 400; height: 400
  property real flowAtCompletion: -1
  property real columnAtCompletion: -1
  Column {
    id: column
    MetaFlow {
      id: flow; objectName: "flow"; maxWidth: 200
      TextEdit { readOnly: true; wrapMode: TextEdit.Wrap; font.pixelSize: 14
                 text: "A message of a few words that wraps in the bubble" }
      Rectangle { implicitWidth: 40; implicitHeight: 16 }
    }
  }
  Component.onCompleted: { flowAtCompletion = flow.implicitHeight; columnAtCompletion = column.implicitHeight }
}
)")) << harness.error().toStdString();
  QQuickItem* root = harness.root();
  QQuickItem* flow = harness.find("flow");
  ASSERT_TRUE(root && flow);
  const double atCompletion = root->property("flowAtCompletion").toDouble();
  EXPECT_GT(atCompletion, 16);  // two lines of text at least, not the meta line alone
  EXPECT_EQ(root->property("columnAtCompletion").toDouble(), atCompletion);
  testing::QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(flow->implicitHeight(), atCompletion);
  EXPECT_EQ(flow->width(), 200);
}

// A list's row keeps its flow and gives it one message after another: the text takes the size
// a fresh text of the same words takes (its natural width, or the flow's width where it wraps),
// whatever it showed before and however the width changed.
TEST_F(MetaFlowItem, FollowsItsTextAcrossChanges) {
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
Item {
  width: 600; height: 400
  property real limit: 200
  MetaFlow {
    objectName: "flow"; maxWidth: parent.limit
    TextEdit { objectName: "text"; readOnly: true; wrapMode: TextEdit.Wrap; font.pixelSize: 14 }
    Rectangle { objectName: "meta"; implicitWidth: 40; implicitHeight: 16 }
  }
  TextEdit { objectName: "fresh"; y: 200; readOnly: true; wrapMode: TextEdit.Wrap; font.pixelSize: 14
             width: Math.min(implicitWidth, parent.limit) }
}
)")) << harness.error().toStdString();
  QQuickItem* root = harness.root();
  QQuickItem* flow = harness.find("flow");
  QQuickItem* text = harness.find("text");
  QQuickItem* meta = harness.find("meta");
  QQuickItem* fresh = harness.find("fresh");
  ASSERT_TRUE(root && flow && text && meta && fresh);
  const QString longer = "A message long enough to wrap in a bubble of two hundred pixels or less";
  struct Step {
    const char* what;
    QString words;
    double limit;
  };
  const Step steps[] = {
      {"a short text", "ok", 200},
      {"a long one after it", longer, 200},
      {"a short one after a long one", "fits on one line", 200},
      {"right to left", QString::fromUtf8("\u0645\u0631\u062d\u0628\u0627 \u0628\u0643"), 200},
      {"two short paragraphs", "one\ntwo lines", 200},
      {"a short text, then a narrower flow", "fits on one line", 60},
      {"the long text, narrow", longer, 60},
      {"the long text, wide", longer, 500},
      {"nothing", "", 500},
      {"one character", "x", 500},
      {"a longer one that fits, after it", "fits on one line", 500},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    root->setProperty("limit", step.limit);
    text->setProperty("text", step.words);
    fresh->setProperty("text", step.words);
    testing::QmlHarness::waitFor([&] { return text->width() == fresh->width() && text->height() == fresh->height(); },
                                 std::chrono::milliseconds(500));
    EXPECT_EQ(text->width(), fresh->width());
    EXPECT_EQ(text->height(), fresh->height());
    EXPECT_LE(flow->width(), step.limit);
    EXPECT_EQ(meta->x() + meta->width(), flow->width());
    EXPECT_EQ(meta->y() + meta->height(), flow->height());
  }
}

// A read-only Text has no caret to ask: the flow finds the end of its last line itself and
// places the meta line where it goes after a text edit of the same words.
TEST_F(MetaFlowItem, PlacesTheMetaAfterATextAsAfterATextEdit) {
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
Item {
  width: 600; height: 400
  property string words: ""
  MetaFlow {
    objectName: "plain"; maxWidth: 200
    Text { objectName: "plainText"; wrapMode: Text.Wrap; textFormat: Text.PlainText; font.pixelSize: 14
           text: parent.parent.words }
    Rectangle { objectName: "plainMeta"; implicitWidth: 40; implicitHeight: 16 }
  }
  MetaFlow {
    objectName: "edit"; maxWidth: 200; y: 200
    TextEdit { objectName: "editText"; readOnly: true; wrapMode: TextEdit.Wrap; textFormat: TextEdit.PlainText
               font.pixelSize: 14; text: parent.parent.words }
    Rectangle { objectName: "editMeta"; implicitWidth: 40; implicitHeight: 16 }
  }
}
)")) << harness.error().toStdString();
  QQuickItem* root = harness.root();
  QQuickItem* plain = harness.find("plain");
  QQuickItem* edit = harness.find("edit");
  QQuickItem* plainText = harness.find("plainText");
  QQuickItem* editText = harness.find("editText");
  QQuickItem* plainMeta = harness.find("plainMeta");
  QQuickItem* editMeta = harness.find("editMeta");
  ASSERT_TRUE(root && plain && edit && plainText && editText && plainMeta && editMeta);
  struct Case {
    const char* what;
    QString words;
    bool wrapped;  // the meta line on a line of its own
  };
  const Case cases[] = {
      {"one short line", "ok", false},
      {"a short last line after a wrapped one", "A first line that is much longer than the bubble may be wide\nok", false},
      {"a last line that leaves no room", "WWWWWWWWWWWWW", true},
      {"a wrapped paragraph ending short", "A message long enough to wrap in a bubble of two hundred px", false},
      {"a long word broken anywhere", "Supercalifragilisticexpialidocious-and-then-some-more-letters", false},
      {"two short paragraphs", "one\ntwo lines", false},
      {"an empty last paragraph", "words\n", false},
      {"a trailing space", "ok ", false},
      {"right to left", QString::fromUtf8("\u0645\u0631\u062d\u0628\u0627 \u0628\u0643"), false},
      {"right to left, wrapped",
       QString::fromUtf8("\u0645\u0631\u062d\u0628\u0627 \u0628\u0643 \u0641\u064a \u0647\u0630\u0647 "
                         "\u0627\u0644\u0631\u0633\u0627\u0644\u0629 \u0627\u0644\u0637\u0648\u064a\u0644\u0629 "
                         "\u062c\u062f\u0627 \u062c\u062f\u0627"),
       true},
      {"emoji", QString::fromUtf8("see you \xF0\x9F\x98\x80\xF0\x9F\x8E\x89"), false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root->setProperty("words", c.words);
    testing::QmlHarness::waitFor([&] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(edit->property("wrapped").toBool(), c.wrapped);  // the case is what it says
    EXPECT_EQ(plain->property("wrapped").toBool(), edit->property("wrapped").toBool());
    EXPECT_NEAR(plainText->width(), editText->width(), 1);
    EXPECT_NEAR(plain->width(), edit->width(), 1);
    EXPECT_NEAR(plainMeta->x(), editMeta->x(), 1);
    EXPECT_EQ(plainMeta->y() + plainMeta->height(), plain->height());
    EXPECT_LE(plain->width(), 200);
  }
}

// A Text made with its flow, as a list's new row makes it, lays its words out once, whether
// they fit or break at the flow's width (words that surely break are given the width before
// their first layout), and takes the size a free text of the same words takes.
TEST_F(MetaFlowItem, ANewTextLaysItsWordsOutOnce) {
  struct Case {
    const char* what;
    QString words;
    bool once;  // else laid out at most twice: unbounded, then at the width
  };
  const QString longer = "A message long enough to wrap in a bubble of two hundred pixels or less, and then some "
                         "more words so that no narrow face could keep it on one line";
  const Case cases[] = {
      {"a short text", "ok", true},
      {"a text that fits", "fits on one line", true},
      {"a text that surely breaks", longer, true},
      {"a short paragraph after a long one", longer + "\nok", true},
      {"a word wider than the flow", QString(90, QLatin1Char('W')), true},
      {"a text too short to be sure it breaks", "A message long enough to wrap in a bubble", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::QmlHarness harness;
    designThemeFor(*harness.window()->engine());
    const QString qml = QStringLiteral(R"(
import QtQuick
import Orlind.Design
Item {
  width: 600; height: 600
  property string words: "%1"
  property real limit: 200
  MetaFlow {
    objectName: "flow"; maxWidth: parent.limit
    Text { objectName: "text"; wrapMode: Text.Wrap; textFormat: Text.PlainText; font.pixelSize: 14
           text: parent.parent.words
           property int layouts: 0
           onContentWidthChanged: layouts++ }
    Rectangle { implicitWidth: 40; implicitHeight: 16 }
  }
  Text { objectName: "fresh"; y: 300; wrapMode: Text.Wrap; textFormat: Text.PlainText; font.pixelSize: 14
         text: parent.words; width: Math.min(implicitWidth, parent.limit) }
}
)").arg(QString(c.words).replace("\n", "\\n"));
    ASSERT_TRUE(harness.loadText(qml.toUtf8())) << harness.error().toStdString();
    QQuickItem* text = harness.find("text");
    QQuickItem* fresh = harness.find("fresh");
    ASSERT_TRUE(text && fresh);
    testing::QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(30));
    if (c.once) EXPECT_EQ(text->property("layouts").toInt(), 1);
    else EXPECT_LE(text->property("layouts").toInt(), 2);
    EXPECT_NEAR(text->width(), fresh->width(), 1);
    EXPECT_EQ(text->height(), fresh->height());
  }
}

TEST_F(MetaFlowItem, ParagraphSearchStopsAtSixItemsOrABranch) {
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
Item {
  Item { objectName: "deep5"; Item { Item { Item { Item { TextEdit { objectName: "p5" } } } } } }
  Item { objectName: "deep6"; Item { Item { Item { Item { Item { TextEdit { } } } } } } }
  Item { objectName: "branch"; Item { TextEdit { } } Item { } }
}
)")) << harness.error().toStdString();
  EXPECT_EQ(MetaFlow::paragraphIn(harness.find("deep5")), harness.find("p5"));
  EXPECT_EQ(MetaFlow::paragraphIn(harness.find("deep6")), nullptr);
  EXPECT_EQ(MetaFlow::paragraphIn(harness.find("branch")), nullptr);
}

}  // namespace
}  // namespace orlind::app
