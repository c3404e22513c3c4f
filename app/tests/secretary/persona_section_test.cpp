// The persona section of the secretary settings in offscreen QML: the greeting preview
// following the typing at once while the fields save only after their pause (900 ms for
// the reference, 600 ms for the note, each restarted by a key), a section closed before
// the pause saving at once, the gender choice, the language lines, simple mode, and its
// looks in both themes.
#include "secretary/pages/persona_section.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include "secretary_call/persona_settings.h"
#include "assistant/assistant_print.h"
#include "shell/shared_preferences.h"
#include "shell/tinted_icon_provider.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using secretary::SecretaryPersonaNotifier;

// The stores outlive the QML side. Preferences, notifier, clock and services are made once for
// each test, while load and close build and drop the window and scope around them, so a second
// load shows what the first one kept. Members are destroyed in reverse order, which takes harness
// and scope away before the services they use.
class PersonaSectionTest : public ::testing::Test {
 protected:
  // The language set on services is the one calls start in, while the catalogue on _l10n gives the
  // labels. They are separate, so a test can turn calls to German and still read English labels.
  void SetUp() override {
    services.setOwnerName(u"Anna Berg"_qs);
    services.setLanguage(u"en"_qs);
    _l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
  }
  // A second close finds both pointers null, so a test may close the section itself first.
  void TearDown() override { close(); }

  // What the QML looks up, from the icon provider to the lent services, is put on the engine
  // before loadText creates the section. A failed ASSERT leaves only this helper, and the calling
  // test goes on.
  void load(bool simple = false) {
    harness = std::make_unique<QmlHarness>();
    QQmlEngine& engine = *harness->window()->engine();
    theme = designThemeFor(engine);
    // The engine takes ownership of the provider, and each load makes a new engine, so each needs
    // a provider of its own.
    engine.addImageProvider("icon", new TintedIconProvider);
    L10nQml::exposeTo(engine, &_l10n);
    scope = std::make_unique<orlind::testing::DemoScope>();
    scope->exposeTo(engine);
    scope->lend(secretaryPersonaServicesProvider, services);
    harness->window()->resize(420, 900);
    // The simple flag is written into the source as a literal, so changing it takes another load.
    ASSERT_TRUE(harness->loadText(QByteArray(R"(
import QtQuick
import Orlind.Design
import Orlind.Secretary
Rectangle {
    color: Theme.tokens.scaffoldBackground
    SecretaryPersonaSection {
        objectName: "section"
        x: 16; y: 0
        width: parent.width - 32
        simple: )") + (simple ? "true" : "false") +
                                  R"(
    }
})")) << harness->error().toStdString();
  }
  // The page goes away: the section and its model with it.
  void close() {
    // The window goes first, while the scope it was given still stands. Objects queued with
    // deleteLater are then destroyed by hand, since no event loop is running here to do it.
    harness.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scope.reset();
  }

  QQuickItem* item(const char* name) { return harness->find(name); }
  // An item that isn't there reads as an empty string, the same as an empty field.
  QString text(const char* name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QString();
  }
  // isVisible also takes in the parents, so an item inside a hidden one counts as not shown.
  bool shown(const char* name) {
    QQuickItem* i = item(name);
    return i && i->isVisible();
  }
  // Nothing is cleared before typing, so a second call for a field adds to its text: “On holiday”
  // and then “ until the 20th” make one note.
  void type(const char* field, const QString& t) {
    QQuickItem* f = item(field);
    ASSERT_NE(f, nullptr) << field;
    f->forceActiveFocus();
    harness->typeText(t);
  }
  const secretary::SecretaryPersona& stored() const { return persona.persona(); }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  SecretaryPersonaNotifier persona{prefs};
  // Time moves by advance and not by itself, which makes the pauses exact to the millisecond.
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  SecretaryPersonaServices services{persona, clock};
  L10nQml _l10n;
  std::unique_ptr<orlind::testing::DemoScope> scope;
  std::unique_ptr<QmlHarness> harness;
  OrlindTheme* theme = nullptr;
};

TEST_F(PersonaSectionTest, ThePreviewFollowsTheTypingAndTheFieldsSaveAfterTheirPause) {
  load();
  EXPECT_TRUE(text("secretary-reference").isEmpty());
  EXPECT_EQ(text("secretary-reference-default"), u"Leave empty for “Anna”"_qs);
  // With no reference and no gender given, the naming falls back to the first name, “Anna” from
  // “Anna Berg”.
  EXPECT_EQ(
      text("secretary-greeting-preview"),
      u"Callers hear: “Hi, this is Anna's secretary. This call is transcribed. May I have your "
      "name and what it's about?”"_qs);

  type("secretary-reference", u"Dr Berg"_qs);
  EXPECT_TRUE(text("secretary-greeting-preview")
                  .startsWith(u"Callers hear: “Hi, this is Dr Berg's secretary."_qs))
      << text("secretary-greeting-preview").toStdString();
  // 899 ms leave the save one short; the next single millisecond makes 900 and fires it.
  clock->advance(899);
  EXPECT_EQ(stored().reference, u""_qs) << "not before 900 ms";
  clock->advance(1);
  EXPECT_EQ(stored().reference, u"Dr Berg"_qs);
  EXPECT_EQ(prefs->getString(secretary::personaReferenceKey()), u"Dr Berg"_qs);

  // Each key restarts the note's pause.
  type("secretary-note", u"On holiday"_qs);
  // 500 and 500 make 1000 ms since the first words, past the 600 ms pause, yet only 500 since the
  // last key. Nothing is kept until 100 more complete the 600.
  clock->advance(500);
  type("secretary-note", u" until the 20th"_qs);
  clock->advance(500);
  EXPECT_EQ(stored().note, u""_qs);
  clock->advance(100);
  EXPECT_EQ(stored().note, u"On holiday until the 20th"_qs);
  EXPECT_EQ(clock->pending(), 0u);

  // Edits still waiting when the page closes are kept, cleaned.
  type("secretary-reference", u" <Jr>"_qs);
  type("secretary-note", u"\tfor work please email"_qs);
  // 300 ms is short of both pauses, so both edits are still waiting when the section goes.
  clock->advance(300);
  close();
  // The angle brackets come back as ‹ and ›, and the tab typed into the note as one space.
  EXPECT_EQ(stored().reference, u"Dr Berg ‹Jr›"_qs);
  EXPECT_EQ(stored().note, u"On holiday until the 20th for work please email"_qs);
  EXPECT_EQ(clock->pending(), 0u) << "nothing is left to fire after the section";

  // Opened again, the fields show what is kept.
  load();
  // The field shows the cleaned text, not the keys as typed, since the stored persona is what
  // outlived the first section.
  EXPECT_EQ(text("secretary-reference"), u"Dr Berg ‹Jr›"_qs);
  EXPECT_EQ(text("secretary-note"), u"On holiday until the 20th for work please email"_qs);
}

TEST_F(PersonaSectionTest, GenderAndLanguageLines) {
  load();
  QQuickItem* choice = item("secretary-gender");
  // Index 2 is the neutral choice; the click on male further down gives index 0.
  EXPECT_EQ(choice->property("currentIndex").toInt(), 2) << "not specified at first";
  EXPECT_EQ(choice->height(), 44);
  harness->click(item("secretary-gender-female"));
  // The clock hasn't moved, so the choice doesn't wait for a pause as the texts do.
  EXPECT_EQ(stored().gender, OwnerGender::female) << "saved at once";
  EXPECT_EQ(prefs->getString(secretary::personaGenderKey()), u"female"_qs);
  EXPECT_EQ(text("secretary-reference-default"), u"Leave empty for “Ms Berg”"_qs);
  EXPECT_TRUE(text("secretary-greeting-preview").contains(u"Ms Berg's secretary"_qs));
  harness->click(item("secretary-gender-male"));
  EXPECT_EQ(choice->property("currentIndex").toInt(), 0);
  EXPECT_EQ(text("secretary-reference-default"), u"Leave empty for “Mr Berg”"_qs);

  EXPECT_EQ(text("secretary-call-language"),
            u"Calls start in English. A caller who speaks another language is answered in it when "
            "this computer has a voice for it."_qs);
  EXPECT_FALSE(shown("secretary-language-issue"));
  // The section is already loaded, so its lines must follow a change in services without a new
  // load.
  services.setLanguage(u"de"_qs);
  EXPECT_TRUE(text("secretary-call-language").startsWith(u"Calls start in Deutsch."_qs));
  EXPECT_EQ(text("secretary-reference-default"), u"Leave empty for “Herr Berg”"_qs);
  // The flag picks the line: true for a missing voice, false for missing speech recognition. A
  // code with no known language name, such as xx, is shown as it is.
  const struct {
    PersonaLanguageIssue issue;
    QString line;
  } issues[] = {
      {{u"de"_qs, true}, u"This computer has no offline voice for Deutsch"_qs},
      {{u"de"_qs, false}, u"This computer has no offline speech recognition for Deutsch"_qs},
      {{u"xx"_qs, false}, u"This computer has no offline speech recognition for xx"_qs},
  };
  for (const auto& c : issues) {
    services.setIssue(c.issue);
    EXPECT_TRUE(shown("secretary-language-issue"));
    EXPECT_EQ(text("secretary-language-issue"), c.line);
  }
  services.setIssue(std::nullopt);
  EXPECT_FALSE(shown("secretary-language-issue"));

  // Without a profile name there is no naming of its own to offer.
  services.setOwnerName(u""_qs);
  // Male is still chosen here, yet an empty name leaves nothing to put after “Herr”, so the
  // greeting names no owner.
  EXPECT_FALSE(shown("secretary-reference-default"));
  EXPECT_EQ(
      text("secretary-greeting-preview"),
      u"Callers hear: “Guten Tag, hier ist die Sekretärin. Das Gespräch wird transkribiert. Wie "
      "ist Ihr Name, und worum geht es?”"_qs)
      << text("secretary-greeting-preview").toStdString();
}

TEST_F(PersonaSectionTest, PicturedInBothThemesAndInSimpleMode) {
  // The simple pass comes second because it relies on the texts typed in the first, which closing
  // saves.
  for (const bool simple : {false, true}) {
    load(simple);
    EXPECT_EQ(item("secretary-gender")->height(), simple ? 56 : 44);
    // Typed once; the section opened again shows what was kept.
    if (!simple) {
      type("secretary-reference", u"Dr Berg"_qs);
      type("secretary-note", u"On holiday until the 20th, for work please email"_qs);
    }
    services.setIssue(PersonaLanguageIssue{u"en"_qs, true});
    const QStringList keys{"secretary-gender",           "secretary-reference",
                           "secretary-greeting-preview", "secretary-note",
                           "secretary-note-help",        "secretary-call-language",
                           "secretary-language-issue"};
    for (const bool dark : {false, true}) {
      // Simple mode is pictured in the light theme alone, which gives three pictures in all:
      // -light, -dark and -simple-light.
      if (simple && dark) continue;
      theme->setDark(dark);
      const QString name =
          QString("secretary-persona") + (simple ? "-simple" : "") + (dark ? "-dark" : "-light");
      EXPECT_TRUE(harness->saveCheckedPng(name, keys)) << name.toStdString();
    }
    close();
    // services lives on into the next pass, so the issue is taken back here.
    services.setIssue(std::nullopt);
  }
}

}  // namespace
}  // namespace orlind::app
