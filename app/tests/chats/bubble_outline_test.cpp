#include <gtest/gtest.h>

#include <QQuickItem>

#include "design/design_types.h"
#include "design/orlind_colors.h"
#include "design/orlind_theme.h"
#include "features/message_views/bubble_outline.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// Two pooled lists of messages whose models hold their fields at different places (the second
// has a field more), each row's outline reading its message and its engine's theme; and an
// outline given a plain map.
constexpr const char* kLists = R"(import QtQuick
import Orlind.Design
import Orlind.Chats
Item {
    id: root
    width: 400; height: 130
    property var loose: ({messageId: "loose", outgoing: true})
    ListModel { id: first }
    ListModel { id: second }
    function add(list, message) { (list === 0 ? first : second).append(message) }
    function change(index, field, value) { first.setProperty(index, field, value) }
    Component {
        id: rowOf
        Item {
            id: entry
            required property var model
            width: 200; height: 20
            BubbleOutline { anchors.fill: parent; row: entry.model }
        }
    }
    ListView { objectName: "first"; width: 200; height: 100; reuseItems: true; cacheBuffer: 0; model: first; delegate: rowOf }
    ListView { objectName: "second"; x: 200; width: 200; height: 100; reuseItems: true; cacheBuffer: 0; model: second; delegate: rowOf }
    BubbleOutline { objectName: "lone"; width: 100; height: 30; y: 100; row: root.loose }
})";

// The messages of the two lists, by id.
QMap<QString, QVariantMap> messagesOf(QmlHarness& harness) {
  QMap<QString, QVariantMap> all;
  for (int i = 0; i < 60; ++i) {
    // The second list has a field more, which comes first among its roles.
    const QList<std::pair<QString, QVariantMap>> made = {
        {"a", {{"messageId", QString("a%1").arg(i)}, {"outgoing", i % 2 == 0}, {"failed", i % 5 == 0},
               {"highlighted", i % 7 == 0}, {"firstOfRun", i % 3 != 1}, {"lastOfRun", i % 3 != 0}}},
        {"b", {{"lastOfRun", i % 4 == 0}, {"attachment", "x"}, {"highlighted", i % 2 == 0}, {"firstOfRun", i % 4 == 1},
               {"failed", i % 3 == 0}, {"outgoing", i % 3 != 1}, {"messageId", QString("b%1").arg(i)}}},
    };
    for (const auto& [list, m] : made) {
      QMetaObject::invokeMethod(harness.root(), "add", Q_ARG(QVariant, list == "a" ? 0 : 1), Q_ARG(QVariant, m));
      all.insert(m.value("messageId").toString(), m);
    }
  }
  return all;
}

QColor tinted(QColor base, QColor tint) {
  const qreal a = tint.alphaF(), inv = 1 - a;
  return QColor::fromRgbF(tint.redF() * a + base.redF() * inv, tint.greenF() * a + base.greenF() * inv,
                          tint.blueF() * a + base.blueF() * inv, a + inv * base.alphaF());
}

// What a message's outline should show, from its fields and the theme.
::testing::AssertionResult showsItsMessage(QQuickItem* outline, const QVariantMap& m, const OrlindTheme& theme) {
  const auto& chat = theme.chat()->values();
  const auto& scheme = theme.scheme()->values();
  const bool outgoing = m.value("outgoing").toBool(), failed = m.value("failed").toBool(),
             highlighted = m.value("highlighted").toBool();
  const QVariant first = m.value("firstOfRun"), last = m.value("lastOfRun");
  const bool lastFalse = last.isValid() && !last.toBool(), firstFalse = first.isValid() && !first.toBool();
  const QColor base = failed ? scheme.errorContainer : chat.incomingBubble;
  const QColor white = QColor::fromRgba(0x47ffffff);
  const QList<std::pair<const char*, QVariant>> expected = {
      {"outgoing", outgoing},
      {"tail", !lastFalse},
      {"joinsPrevious", firstFalse},
      {"joinsNext", lastFalse},
      {"gradient", outgoing && !failed},
      {"gradientStart", highlighted ? tinted(chat.outgoingTop, white) : chat.outgoingTop},
      {"gradientEnd", highlighted ? tinted(chat.outgoingBottom, white) : chat.outgoingBottom},
      {"fill", highlighted ? tinted(base, QColor::fromRgba(withAlphaF(scheme.primary.rgba(), 0.3))) : base},
      {"sideColor", outgoing ? QColor(Qt::transparent) : chat.bubbleBorderColor},
      {"sideWidth", outgoing ? 0.0 : chat.bubbleBorderWidth},
      {"shadowAlpha", chat.shadowAlpha},
  };
  const QString id = m.value("messageId").toString();
  if (outline->objectName() != "bubble-" + id)
    return ::testing::AssertionFailure() << "named " << outline->objectName().toStdString() << " for " << id.toStdString();
  for (const auto& [name, value] : expected) {
    if (outline->property(name) != value)
      return ::testing::AssertionFailure() << id.toStdString() << "'s " << name << " is "
                                         << outline->property(name).toString().toStdString() << ", not "
                                         << value.toString().toStdString();
  }
  return ::testing::AssertionSuccess();
}

// Every row a list shows has an outline that shows the row's message.
::testing::AssertionResult rowsShowTheirMessages(QQuickItem* list, const QMap<QString, QVariantMap>& messages,
                                                 const OrlindTheme& theme) {
  auto* content = list->property("contentItem").value<QQuickItem*>();
  int rows = 0;
  for (QQuickItem* row : content->childItems()) {
    if (!row->isVisible() || row->childItems().isEmpty()) continue;
    QQuickItem* outline = row->childItems().first();
    const QString id = outline->objectName().mid(QStringLiteral("bubble-").size());
    if (!messages.contains(id)) return ::testing::AssertionFailure() << "a row named " << outline->objectName().toStdString();
    if (auto shows = showsItsMessage(outline, messages.value(id), theme); !shows) return shows;
    ++rows;
  }
  if (rows < 4) return ::testing::AssertionFailure() << rows << " rows";
  return ::testing::AssertionSuccess();
}

// The outline sets its side, run and colours from its row and the theme, follows the row's
// changes and the theme's, and takes each row a pooled list gives it anew.
TEST(BubbleOutline, ShowsTheMessageOfItsRowInTheThemesColours) {
  QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());
  theme->setTransitionMs(0);
  ASSERT_TRUE(harness.loadText(kLists)) << harness.error().toStdString();
  QMap<QString, QVariantMap> messages = messagesOf(harness);
  QQuickItem* first = harness.find("first");
  QQuickItem* second = harness.find("second");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The lists make their rows when they are first laid out, at a frame of their window, which
  // need not come within one turn of the event loop.
  const auto bothShow = [&] {
    return rowsShowTheirMessages(first, messages, *theme) && rowsShowTheirMessages(second, messages, *theme);
  };
  QmlHarness::waitFor(bothShow);
  EXPECT_TRUE(rowsShowTheirMessages(first, messages, *theme));
  EXPECT_TRUE(rowsShowTheirMessages(second, messages, *theme));

  // Down both lists and back: each reused row shows the message it is given.
  for (qreal y : {300.0, 1000.0, 45.0, 0.0}) {
    first->setProperty("contentY", y);
    second->setProperty("contentY", y);
    QmlHarness::waitFor(bothShow);
    EXPECT_TRUE(rowsShowTheirMessages(first, messages, *theme)) << "at " << y;
    EXPECT_TRUE(rowsShowTheirMessages(second, messages, *theme)) << "at " << y;
  }

  // A message that changes: highlighted, failed, then no longer the last of its run.
  for (const auto& [field, value] : QList<std::pair<QString, QVariant>>{
           {"highlighted", true}, {"failed", true}, {"lastOfRun", false}, {"outgoing", false}}) {
    QMetaObject::invokeMethod(harness.root(), "change", Q_ARG(QVariant, 1), Q_ARG(QVariant, field), Q_ARG(QVariant, value));
    messages["a1"].insert(field, value);
    EXPECT_TRUE(showsItsMessage(harness.find("bubble-a1"), messages.value("a1"), *theme)) << field.toStdString();
  }

  // Dark, the colours follow.
  const QColor light = harness.find("bubble-a0")->property("fill").value<QColor>();
  theme->setDark(true);
  EXPECT_NE(harness.find("bubble-a0")->property("fill").value<QColor>(), light);
  EXPECT_TRUE(rowsShowTheirMessages(first, messages, *theme));

  // A plain map without the run's fields stands alone with its tail; a new map is taken.
  EXPECT_TRUE(showsItsMessage(harness.find("bubble-loose"), {{"messageId", "loose"}, {"outgoing", true}}, *theme));
  harness.root()->setProperty("loose", QVariantMap{{"messageId", "again"}, {"failed", true}, {"firstOfRun", false}});
  EXPECT_TRUE(showsItsMessage(harness.find("bubble-again"), {{"messageId", "again"}, {"failed", true}, {"firstOfRun", false}},
                              *theme));
}

}  // namespace
}  // namespace orlind::app
