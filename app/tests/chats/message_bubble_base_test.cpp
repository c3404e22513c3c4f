#include <gtest/gtest.h>

#include <QQmlPropertyMap>
#include <QQuickItem>

#include "design/design_types.h"
#include "design/orlind_colors.h"
#include "design/orlind_theme.h"
#include "features/message_views/message_parts.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// A bubble given plain maps, and a list whose model has no parts field (a group's thread
// holds its rows so), each row's bubble reading its model object.
constexpr const char* kBubbles = R"(import QtQuick
import Orlind.Chats
Item {
    id: root
    width: 400; height: 200
    property var given: ({})
    ListModel { id: thread }
    function add(message) { thread.append(message) }
    function change(index, field, value) { thread.setProperty(index, field, value) }
    MessageBubbleBase { objectName: "loose"; row: root.given }
    ListView {
        y: 50; width: 400; height: 150
        model: thread
        delegate: Item {
            id: entry
            required property var model
            width: 400; height: 30
            MessageBubbleBase { objectName: "row-" + entry.model.messageId; row: entry.model; availableWidth: 300 }
        }
    }
})";

QColor textColorOf(const OrlindTheme& theme, bool outgoing, bool failed) {
  return failed ? theme.scheme()->values().onErrorContainer
                : outgoing ? theme.chat()->values().onOutgoing : theme.chat()->values().onIncoming;
}

// The facts a bubble reads from its message: its parts, side and failure, its colours and its
// widest width, for plain maps and for a model's rows as they change.
TEST(MessageBubbleBase, TakesItsFactsFromItsRowAndTheTheme) {
  QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());
  theme->setTransitionMs(0);
  ASSERT_TRUE(harness.loadText(kBubbles)) << harness.error().toStdString();
  QQuickItem* loose = harness.find("loose");
  ASSERT_NE(loose, nullptr);

  struct Case {
    const char* what;
    QVariantMap row;
    int parts;
    bool outgoing, failed;
  } cases[] = {
      {"plain words", {{"text", "hi"}, {"outgoing", true}}, 0, true, false},
      {"a photo", {{"media", QVariantMap{{"width", 40}, {"height", 30}}}}, MessageParts::Attachment, false, false},
      {"parts given", {{"parts", MessageParts::BotButtons}, {"failed", true}, {"outgoing", true}}, MessageParts::BotButtons,
       true, true},
      {"a poll", {{"rich", QVariantMap{{"kind", "poll"}}}}, MessageParts::PollCard << MessageParts::kCardShift, false, false},
      {"nothing", {}, 0, false, false},
  };
  for (const Case& c : cases) {
    harness.root()->setProperty("given", c.row);
    EXPECT_EQ(loose->property("parts").toInt(), c.parts) << c.what;
    EXPECT_EQ(loose->property("hasAttachment").toBool(), (c.parts & MessageParts::Attachment) != 0) << c.what;
    EXPECT_EQ(loose->property("hasBotButtons").toBool(), (c.parts & MessageParts::BotButtons) != 0) << c.what;
    EXPECT_EQ(loose->property("card").toInt(), MessageParts::card(c.parts)) << c.what;
    EXPECT_EQ(loose->property("outgoing").toBool(), c.outgoing) << c.what;
    EXPECT_EQ(loose->property("failed").toBool(), c.failed) << c.what;
    const QColor text = textColorOf(*theme, c.outgoing, c.failed);
    EXPECT_EQ(loose->property("textColor").value<QColor>(), text) << c.what;
    EXPECT_EQ(loose->property("metaColor").value<QColor>(), QColor::fromRgba(withAlphaF(text.rgba(), 0.7))) << c.what;
  }
  // The script reads the row it was given, fields and all.
  harness.root()->setProperty("given", QVariantMap{{"messageId", "m1"}, {"text", "words"}});
  EXPECT_EQ(loose->property("row").toMap().value("text").toString(), "words");

  // The widest width: 80% of the width given, 90% in the simple look, within 120 to 620.
  for (const auto& [width, simple, widest] : {std::tuple{400.0, false, 320.0}, {400.0, true, 360.0}, {100.0, false, 120.0},
                                             {1000.0, true, 620.0}}) {
    loose->setProperty("availableWidth", width);
    loose->setProperty("simple", simple);
    EXPECT_EQ(loose->property("maxWidth").toDouble(), widest) << width << (simple ? " simple" : "");
  }

  // A model's rows without a parts field: worked out from the row's fields, and followed.
  const QVariantMap first{{"messageId", "t1"}, {"outgoing", false}, {"failed", false}, {"media", QVariantMap{}}};
  QMetaObject::invokeMethod(harness.root(), "add", Q_ARG(QVariant, first));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("row-t1") != nullptr; }));
  QQuickItem* row = harness.find("row-t1");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->property("parts").toInt(), 0);
  EXPECT_EQ(row->property("maxWidth").toDouble(), 240);
  const QVariantMap photo{{"width", 40}, {"height", 30}};
  QMetaObject::invokeMethod(harness.root(), "change", Q_ARG(QVariant, 0), Q_ARG(QVariant, "media"), Q_ARG(QVariant, photo));
  EXPECT_EQ(row->property("parts").toInt(), int(MessageParts::Attachment));
  QMetaObject::invokeMethod(harness.root(), "change", Q_ARG(QVariant, 0), Q_ARG(QVariant, "failed"), Q_ARG(QVariant, true));
  EXPECT_TRUE(row->property("failed").toBool());
  EXPECT_EQ(row->property("textColor").value<QColor>(), textColorOf(*theme, false, true));

  // Dark, the colours follow the theme.
  theme->setDark(true);
  EXPECT_EQ(row->property("textColor").value<QColor>(), textColorOf(*theme, false, true));
  harness.root()->setProperty("given", QVariantMap{{"outgoing", true}});
  EXPECT_EQ(loose->property("textColor").value<QColor>(), textColorOf(*theme, true, false));
  theme->setDark(false);
  EXPECT_EQ(loose->property("textColor").value<QColor>(), textColorOf(*theme, true, false));
}

// A bubble whose row is a model object that is destroyed before the bubble (a list's model
// reset while its rows are still being let go): the bubble then hands its script an empty row,
// not the gone object, which the script read when a change of theme made the bubble look again.
TEST(MessageBubbleBase, AModelObjectGoneBeforeItsBubbleIsNotHandedToTheScript) {
  QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());
  theme->setTransitionMs(0);
  ASSERT_TRUE(harness.loadText(R"(import QtQuick
import Orlind.Chats
MessageBubbleBase {
    id: bubble
    property string seen: bubble.outgoing + ":" + typeof bubble.row.outgoing
})")) << harness.error().toStdString();
  QQuickItem* bubble = harness.root();
  auto* row = new QQmlPropertyMap;
  row->insert(QStringLiteral("outgoing"), true);
  bubble->setProperty("row", QVariant::fromValue<QObject*>(row));
  EXPECT_TRUE(bubble->property("outgoing").toBool());
  EXPECT_EQ(bubble->property("seen").toString(), "true:boolean");

  delete row;
  theme->setDark(!theme->dark());
  EXPECT_EQ(bubble->property("row").value<QObject*>(), nullptr);
  EXPECT_FALSE(bubble->property("outgoing").toBool());
  EXPECT_EQ(bubble->property("seen").toString(), "false:undefined");
}

}  // namespace
}  // namespace orlind::app
