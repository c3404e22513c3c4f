// Handing the catalogue to views: the scope that L10n::of() finds, and the QML object.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include "l10n/l10n_qml.h"
#include "l10n_catalogue.h"
#include "qstring_print.h"

namespace orlind::app {
namespace {

std::shared_ptr<const L10nBase> catalogue(const char* code) {
  return lookupCatalogue(L10nLocale(QString::fromLatin1(code))).value();
}

TEST(L10nScope, OfFindsTheNearestScope) {
  QObject root;
  L10nScope::install(&root, catalogue("ru"));
  QObject page(&root);
  QObject button(&page);
  EXPECT_EQ(L10n::of(&button).localeName(), "ru");
  EXPECT_EQ(L10n::of(&root).localeName(), "ru");

  // An inner scope wins for what is below it.
  L10nScope::install(&page, catalogue("uk"));
  EXPECT_EQ(L10n::of(&button).localeName(), "uk");
  EXPECT_EQ(L10n::of(&root).localeName(), "ru");

  // Visual parents count for items.
  QQuickItem window;
  L10nScope::install(&window, catalogue("de"));
  QQuickItem child;
  child.setParentItem(&window);
  EXPECT_EQ(L10n::of(&child).localeName(), "de");
}

TEST(L10nScope, ReplacingTheCatalogueNotifies) {
  QObject root;
  L10nScope* scope = L10nScope::install(&root, catalogue("en"));
  QSignalSpy changed(scope, &L10nScope::catalogueChanged);
  EXPECT_EQ(L10nScope::install(&root, catalogue("uk")), scope);  // one scope per object
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(L10n::of(&root).localeName(), "uk");
}

TEST(L10nScopeDeathTest, OfOutsideEveryScopeStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QObject orphan;
  EXPECT_DEATH((void)L10n::of(&orphan), "outside every localisation scope");
}

TEST(L10nQml, PlainTextsAreProperties) {
  L10nQml qml;
  qml.setCatalogue(catalogue("en"));
  const auto en = lookupL10n(L10nLocale(QStringLiteral("en"))).value();
  // Every plain text is readable under its key's name.
  int plain = 0;
  for (int key = 0; key < L10nBase::keyCount(); ++key) {
    if (!L10nBase::argumentNames(key).isEmpty()) continue;
    ++plain;
    const QString name = L10nBase::keyName(key);
    EXPECT_EQ(qml.value(name).toString(), en->message(name, {}).value()) << name.toStdString();
  }
  EXPECT_EQ(qml.count(), plain);
  EXPECT_EQ(qml.value("callCalling").toString(), "Calling…");
  EXPECT_EQ(qml.format("callRemoteVideo", {"Mira"}), "Video from Mira");
  EXPECT_EQ(qml.format("groupMemberCount", {2}), "2 members");
  EXPECT_EQ(qml.format("noSuchKey"), QString());
  EXPECT_EQ(qml.format("callRemoteVideo"), QString());
}

// Views ask with an empty key where a row has no text; that is not a fault to report.
// An unknown key still is, once per call.
QStringList g_warnings;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtWarningMsg) g_warnings << text;
}

TEST(L10nQml, AnEmptyKeyIsNoTextAndNoWarning) {
  L10nQml qml;
  qml.setCatalogue(catalogue("en"));
  g_warnings.clear();
  const auto previous = qInstallMessageHandler(keepWarning);
  EXPECT_EQ(qml.format(QString()), QString());
  EXPECT_EQ(qml.format(QString(), {1}), QString());
  EXPECT_EQ(qml.format("noSuchKey"), QString());
  qInstallMessageHandler(previous);
  ASSERT_EQ(g_warnings.size(), 1);
  EXPECT_TRUE(g_warnings.front().contains("noSuchKey"));
}

TEST(L10nQml, SwitchingLanguageUpdatesTexts) {
  L10nQml qml;
  QSignalSpy changed(&qml, &L10nQml::catalogueChanged);
  qml.setCatalogue(catalogue("en"));
  qml.setCatalogue(catalogue("uk"));
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(qml.localeName(), "uk");
  EXPECT_EQ(qml.value("callsTabRecent").toString(),
            lookupL10n(L10nLocale(QStringLiteral("uk"))).value()->callsTabRecent());
  EXPECT_EQ(qml.format("groupMemberCount", {22}), "22 учасники");
}

// A QtObject of `body` in an engine whose L10n is `l10n`; null, with a failure, when it
// does not build.
std::unique_ptr<QObject> objectWithL10n(QQmlEngine& engine, L10nQml& l10n, const QByteArray& body) {
  L10nQml::exposeTo(engine, &l10n);
  QQmlComponent component(&engine);
  component.setData("import QtQml\nimport Orlind.Base\nQtObject {\n" + body + "}\n", QUrl());
  std::unique_ptr<QObject> object(component.create());
  if (!object) ADD_FAILURE() << component.errorString().toStdString();
  return object;
}

// In QML, bindings follow the catalogue: plain texts directly, format() through "live".
TEST(L10nQml, BindingsFollowTheCatalogue) {
  QQmlEngine engine;
  L10nQml l10n;
  l10n.setCatalogue(catalogue("en"));
  const auto object = objectWithL10n(
      engine, l10n,
      "  property string plain: L10n.callsTabRecent\n"
      "  property string made: L10n.live.format(\"groupMemberCount\", [22])\n"
      "  property string lang: L10n.localeName\n");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->property("plain").toString(), "Recent");
  EXPECT_EQ(object->property("made").toString(), "22 members");
  EXPECT_EQ(object->property("lang").toString(), "en");

  l10n.setCatalogue(catalogue("ru"));
  EXPECT_EQ(object->property("plain").toString(), "Недавние");
  EXPECT_EQ(object->property("lang").toString(), "ru");
  EXPECT_EQ(object->property("made").toString(), "22 участника");
}

// QML reads texts by a key held in a row (l10n[key]); a key that is no plain text (one with
// arguments, an unknown one) reads as no text and leaves the map as it was, so that a read
// never grows the map's meta-object.
TEST(L10nQml, ReadingAKeyThatIsNoPlainTextChangesNothing) {
  QQmlEngine engine;
  L10nQml l10n;
  l10n.setCatalogue(catalogue("en"));
  const int plain = l10n.count();
  const auto object = objectWithL10n(
      engine, l10n,
      "  function read(key) { const t = L10n[key]; return typeof t === \"string\" ? t : \"-\" }\n"
      "  property string made: read(\"callRemoteVideo\")\n"
      "  property string unknown: read(\"noSuchKeyAtAll\")\n"
      "  property string plain: read(\"callsTabRecent\")\n");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->property("made").toString(), "-");
  EXPECT_EQ(object->property("unknown").toString(), "-");
  EXPECT_EQ(object->property("plain").toString(), "Recent");
  EXPECT_EQ(l10n.count(), plain);
  EXPECT_FALSE(l10n.contains("noSuchKeyAtAll"));

  // The keys stay fixed; their texts still follow a change of language.
  l10n.setCatalogue(catalogue("ru"));
  EXPECT_EQ(object->property("plain").toString(), "Недавние");
  EXPECT_EQ(l10n.count(), plain);
}

}  // namespace
}  // namespace orlind::app
