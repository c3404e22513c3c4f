// Arabic reads from the right: the application's layout direction follows the language,
// the sheets of the window's overlay are mirrored with the screens, and a message that
// begins with a name in Latin letters still reads as a right-to-left paragraph.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include "chat_page_screen.h"
#include "shell/settings.h"
#include "l10n/l10n_lookup.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

const QString kDemo = FakeMessagingRepository::kDemoUserId;

class RightToLeft : public testing::ChatPageScreen {
 protected:
  void TearDown() override {
    ChatPageScreen::TearDown();
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  }
};

TEST_F(RightToLeft, ArabicMirrorsTheSheetsAndKeepsANameFirstMessageRightToLeft) {
  _scope.read(settingsProvider).setLanguage("ar");
  _scope.read(settingsProvider).setSimpleMode(true);
  repo().setPeerName(kDemo, QString("Anna"));
  ASSERT_NO_FATAL_FAILURE(open(420, "/chats/" + kDemo));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);

  // The attach sheet lives in the overlay: its tiles read from the right.
  ASSERT_NO_FATAL_FAILURE(openAttachSheet());
  const QStringList choices = controller()->composer()->attachChoices(true);
  ASSERT_GE(choices.size(), 2);
  QQuickItem* first = item("attach-" + choices[0]);
  QQuickItem* second = item("attach-" + choices[1]);
  ASSERT_TRUE(first && second);
  EXPECT_GT(first->mapToScene(QPointF(0, 0)).x(), second->mapToScene(QPointF(0, 0)).x());
  EXPECT_GT(first->mapToScene(QPointF(first->width() / 2, 0)).x(), _harness->window()->width() / 2.0);

  // A message that begins with a name: right-aligned like the rest of the screen.
  QQmlComponent component(_harness->window()->engine());
  component.setData(R"(
import QtQuick
import Orlind.Base
Text {
    objectName: "name-first"
    x: 16; y: 96; width: 388
    font.pixelSize: 18
    text: L10n.format("groupCallFrom", ["Anna"])
})",
                    QUrl("qrc:/qml/name_first.qml"));
  std::unique_ptr<QObject> text(component.create(_harness->window()->rootContext()));
  ASSERT_NE(text, nullptr) << component.errorString().toStdString();
  qobject_cast<QQuickItem*>(text.get())->setParentItem(_harness->root());
  testing::drain();
  EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_attach_sheet_ar", {"attach-menu", "name-first"}));
}

TEST(RightToLeftCatalogue, ATextOfARightToLeftLanguageThatBeginsInLatinLettersGetsTheMark) {
  const QChar mark(0x200F);
  const auto ar = lookupL10nOrEnglish(L10nLocale("ar"));
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  EXPECT_EQ(ar->groupCallFrom("Anna"), mark + QString::fromUtf8("Anna يتصل"));
  EXPECT_EQ(ar->groupCallFrom(QString::fromUtf8("أمل")), QString::fromUtf8("أمل يتصل"));
  EXPECT_TRUE(ar->startLinkHint().startsWith(QString(mark) + "Orlind"));
  EXPECT_FALSE(ar->appLockHint().startsWith(mark));  // begins with an Arabic word
  EXPECT_EQ(ar->timerDays(3), QString::fromUtf8("3 أيام"));  // digits lead no paragraph
  EXPECT_EQ(ar->message(QStringLiteral("groupCallFrom"), {"Anna"}).value(), ar->groupCallFrom("Anna"));
  EXPECT_EQ(en->groupCallFrom("Anna"), "Anna is calling");
}

}  // namespace
}  // namespace orlind::app
