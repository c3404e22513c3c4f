// The owner's persona as the preferences keep it: what a stored value reads as, the
// cleaning and limits of the texts the setters keep, and a notifier opened again on the
// same preferences reading back what was set.
#include "secretary_call/persona_settings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "assistant/assistant_print.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"
#include "harness/test_profile.h"

namespace orlind::app::secretary {
namespace {

using G = OwnerGender;

// Each row is written straight under the keys, past the setters and their cleaning, and read by a
// new notifier. A gender that isn't exactly one of the stored names falls back to neutral instead
// of failing.
TEST(PersonaSettingsTest, StoredValuesReadAsThePersona) {
  EXPECT_EQ(personaGenderKey(), u"secretary_gender"_qs + profileSuffix());
  EXPECT_EQ(personaReferenceKey(), u"secretary_reference"_qs + profileSuffix());
  EXPECT_EQ(personaNoteKey(), u"secretary_note"_qs + profileSuffix());

  // An empty optional leaves the key unwritten, which differs from the last row, where an empty
  // string is stored.
  const struct {
    std::optional<QString> gender, reference, note;
    SecretaryPersona expected;
    const char* why;
  } cases[] = {
      {{}, {}, {}, {G::neutral, u""_qs, u""_qs}, "nothing stored"},
      {u"male"_qs,
       u"Mr Berg"_qs,
       u"On holiday"_qs,
       {G::male, u"Mr Berg"_qs, u"On holiday"_qs},
       "all stored"},
      {u"female"_qs, {}, {}, {G::female, u""_qs, u""_qs}, "only the gender"},
      {u"neutral"_qs, {}, {}, {G::neutral, u""_qs, u""_qs}, "neutral by name"},
      {u"Female"_qs, {}, {}, {G::neutral, u""_qs, u""_qs}, "the name matches exactly"},
      {u"robot"_qs, {}, {}, {G::neutral, u""_qs, u""_qs}, "no such member"},
      {u""_qs, {}, {}, {G::neutral, u""_qs, u""_qs}, "an empty gender"},
  };
  for (const auto& c : cases) {
    // A directory for each row keeps one row's values from showing up in the next.
    QTemporaryDir dir;
    auto prefs = orlind::testing::openTestPreferences(dir);
    if (c.gender) prefs->setString(personaGenderKey(), *c.gender);
    if (c.reference) prefs->setString(personaReferenceKey(), *c.reference);
    if (c.note) prefs->setString(personaNoteKey(), *c.note);
    EXPECT_EQ(SecretaryPersonaNotifier(prefs).persona(), c.expected) << c.why;
  }
  // A notifier may be given null preferences and then starts from the default persona.
  EXPECT_EQ(SecretaryPersonaNotifier(nullptr).persona(), SecretaryPersona{})
      << "no preferences at all";
}

TEST(PersonaSettingsTest, SettersCleanStoreAndAnnounce) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  SecretaryPersonaNotifier n(prefs);
  QSignalSpy changed(&n, &SecretaryPersonaNotifier::personaChanged);

  // 61 code points, 20 of them outside the basic plane, so 81 UTF-16 units.
  QString longReference = u"Доктор"_qs;
  while (longReference.size() < 41) longReference += u'a';
  // With 41 single units and 20 pairs, the limit of 60 code points keeps 19 pairs: 41 + 19 = 60
  // code points in 79 units.
  for (int i = 0; i < 20; ++i) longReference += u"😀"_qs;
  ASSERT_EQ(longReference.toUcs4().size(), 61);
  // These are 300 code points in 301 units, so a cut counted in units would split the last pair.
  const QString note300 = QString(299, u'n') + u"😀"_qs;

  // The steps share one notifier and build on each other, so each row gives both texts as they
  // stand after it. The reference stays empty through the note rows because the row before them
  // blanked it.
  const struct {
    std::function<void()> set;
    QString reference, note;
    const char* why;
  } steps[] = {
      {[&] { n.setReference(u"  Anna\t<Berg>\n"_qs); }, u"Anna ‹Berg›"_qs, u""_qs,
       "control characters and angles"},
      {[&] { n.setReference(u"[Dr] {Anna}\u2028Berg"_qs); }, u"Dr Anna Berg"_qs, u""_qs,
       "brackets and separators"},
      {[&] { n.setReference(longReference); },
       longReference.left(41) + QString(u"😀"_qs).repeated(19), u""_qs,
       "cut to 60 code points, never inside a pair"},
      {[&] { n.setReference(u"   "_qs); }, u""_qs, u""_qs, "blanks are no reference"},
      {[&] { n.setNote(u"  Call <me>\n[now]  "_qs); }, u""_qs, u"Call ‹me› now"_qs,
       "the note cleaned alike"},
      {[&] { n.setNote(note300 + u"tail"_qs); }, u""_qs, note300,
       "the note cut to 300 code points"},
      {[&] { n.setNote(QString(310, u'x')); }, u""_qs, QString(300, u'x'), "300 plain characters"},
  };
  for (const auto& s : steps) {
    s.set();
    EXPECT_EQ(n.persona().reference, s.reference) << s.why;
    EXPECT_EQ(n.persona().note, s.note) << s.why;
    // The fallback “-” makes a missing key fail: a blanked reference has to be stored as an empty
    // string. The note is still unset in the first rows, so its fallback is empty.
    EXPECT_EQ(prefs->getString(personaReferenceKey()).value_or(u"-"_qs), s.reference) << s.why;
    EXPECT_EQ(prefs->getString(personaNoteKey()).value_or(QString()), s.note) << s.why;
  }
  // The persona starts neutral, so female comes first; starting with neutral would change nothing
  // and leave the count one signal short.
  for (const G g : {G::female, G::male, G::neutral}) {
    n.setGender(g);
    EXPECT_EQ(n.persona().gender, g);
    EXPECT_EQ(prefs->getString(personaGenderKey()), ownerGenderName(g));
  }
  // Seven text steps and three genders, each a real change, make 10.
  EXPECT_EQ(changed.count(), 10);
  n.setGender(G::neutral);
  // The stored note is 310 characters cut to 300, so this text equals it.
  n.setNote(QString(300, u'x'));
  EXPECT_EQ(changed.count(), 10) << "the same persona again announces nothing";

  n.setGender(G::female);
  n.setReference(u"Frau Berg"_qs);
  // The second notifier reads while n still lives, so the values must already be in the
  // preferences and not be written when n goes away.
  EXPECT_EQ(SecretaryPersonaNotifier(prefs).persona(),
            (SecretaryPersona{G::female, u"Frau Berg"_qs, QString(300, u'x')}))
      << "read back as it was set";
}

}  // namespace
}  // namespace orlind::app::secretary
