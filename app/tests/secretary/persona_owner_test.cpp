/*
 * Checks the text functions that put an owner's name into speech and pick a caller's name out of
 * it, mostly as tables of input and exact expected output. An owner's name is first turned into a
 * reference, with a title, a Cyrillic spelling or a genitive as the language asks, and that
 * reference is then fitted behind a preposition for the greeting. Outside text goes through
 * cleaning, which swaps or drops the characters that serve as markup. Caller names come from an
 * introduction inside a sentence or, more loosely, from a short answer. The cases share no state,
 * so a row can be added or moved freely.
 */
#include "secretary_call/persona_owner.h"

#include <gtest/gtest.h>

#include "assistant/assistant_print.h"

namespace orlind::app {
namespace {

using G = OwnerGender;

// Language and gender choose the form together. With a known gender, English and German take a
// title plus the surname in Latin letters, so Иван Петров becomes Mr Petrov, while Russian takes
// the given name in the genitive. A single name such as John gets no title, having no surname to
// put after it. Neutral gender leaves Рейчел undeclined where male gives Рейчела, and Matthew
// stays in Latin letters and undeclined. A blank name gives an empty reference.
TEST(PersonaOwnerTest, ReferencesTheOwnerInEachLanguage) {
  const struct {
    QString name;
    G gender;
    QString lang, expected;
  } cases[] = {
      {u"Anna Petrova"_qs, G::female, u"ru"_qs, u"Анны"_qs},
      {u"Anna Petrova"_qs, G::female, u"uk"_qs, u"Анни"_qs},
      {u"Anna Petrova"_qs, G::female, u"en"_qs, u"Ms Petrova"_qs},
      {u"Anna Petrova"_qs, G::female, u"de"_qs, u"Frau Petrova"_qs},
      {u"Anna Petrova"_qs, G::female, u"tr"_qs, u"Anna Hanım"_qs},
      {u"Anna Petrova"_qs, G::female, u"sv"_qs, u"Anna Petrova"_qs},
      {u"Anna Petrova"_qs, G::neutral, u"en"_qs, u"Anna"_qs},
      {u"Anna Petrova"_qs, G::neutral, u"fr"_qs, u"Anna Petrova"_qs},
      {u"Иван Петров"_qs, G::male, u"en"_qs, u"Mr Petrov"_qs},
      {u"Иван Петров"_qs, G::male, u"de"_qs, u"Herr Petrov"_qs},
      {u"Иван Петров"_qs, G::male, u"ru"_qs, u"Ивана"_qs},
      {u"Щукин Юрий"_qs, G::male, u"sv"_qs, u"Shchukin Yuriy"_qs},
      {u"王小明"_qs, G::male, u"zh"_qs, u"王先生"_qs},
      {u"王小明"_qs, G::male, u"en"_qs, u"Mr 王"_qs},
      {u"王小明"_qs, G::neutral, u"sv"_qs, u"王小明"_qs},
      {u"Rachel Green"_qs, G::neutral, u"ru"_qs, u"Рейчел"_qs},
      {u"Rachel Green"_qs, G::male, u"ru"_qs, u"Рейчела"_qs},
      {u"John"_qs, G::male, u"en"_qs, u"John"_qs},
      {u"John"_qs, G::male, u"ru"_qs, u"Джона"_qs},
      {u"Matthew Brown"_qs, G::male, u"ru"_qs, u"Matthew"_qs},
      {u"  "_qs, G::male, u"en"_qs, u""_qs},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ownerReference(c.name, c.gender, c.lang), c.expected) << c.name << " " << c.lang;

  // The owner's own wording wins where a voice of the language can read it.
  EXPECT_EQ(
      resolveOwnerReference(u"Anna Petrova"_qs, G::female, u"ru"_qs, u" Анны <Сергеевны> "_qs),
      u"Анны ‹Сергеевны›"_qs);
  // A Cyrillic wording is passed over for English, and the result equals the one computed with no
  // wording at all, as in the next check.
  EXPECT_EQ(resolveOwnerReference(u"Anna Petrova"_qs, G::female, u"en"_qs, u"Анны Сергеевны"_qs),
            u"Ms Petrova"_qs);
  EXPECT_EQ(resolveOwnerReference(u"Anna Petrova"_qs, G::female, u"en"_qs, std::nullopt),
            u"Ms Petrova"_qs);
}

TEST(PersonaOwnerTest, DeclinesAndSpellsNames) {
  const struct {
    QString name, lang;
    // Decides names that end in a consonant: Иван, male, gains an ending, but Рейчел, female,
    // stays as it is.
    bool female;
    QString expected;
  } genitives[] = {
      {u"Анна"_qs, u"ru"_qs, true, u"Анны"_qs},       {u"Анна"_qs, u"uk"_qs, true, u"Анни"_qs},
      {u"Маша"_qs, u"ru"_qs, true, u"Маши"_qs},       {u"Андрей"_qs, u"ru"_qs, false, u"Андрея"_qs},
      {u"Игорь"_qs, u"ru"_qs, false, u"Игоря"_qs},    {u"Мария"_qs, u"ru"_qs, true, u"Марии"_qs},
      {u"Марія"_qs, u"uk"_qs, true, u"Марії"_qs},     {u"Дмитро"_qs, u"uk"_qs, false, u"Дмитра"_qs},
      {u"Иван"_qs, u"ru"_qs, false, u"Ивана"_qs},     {u"Рейчел"_qs, u"ru"_qs, true, u"Рейчел"_qs},
      {u"Павел"_qs, u"ru"_qs, false, u"Павла"_qs},    {u"Ігор"_qs, u"uk"_qs, false, u"Ігоря"_qs},
      {u"Наталья"_qs, u"ru"_qs, true, u"Натальи"_qs}, {u"Майя"_qs, u"ru"_qs, true, u"Майи"_qs},
      {u"Лео"_qs, u"ru"_qs, false, u"Лео"_qs},        {u"John"_qs, u"ru"_qs, false, u"John"_qs},
  };
  for (const auto& c : genitives)
    EXPECT_EQ(nameGenitive(c.name, c.lang, c.female), c.expected) << c.name << " " << c.lang;

  // The two languages spell one Latin name differently, as Хельга and Гельга show, and lower-case
  // input comes back capitalised. Anna-Maria is spelled part by part, but Mary-Jane stays wholly
  // Latin, so a result never mixes alphabets here. Names already in Cyrillic, or with a letter
  // like ë, come back unchanged.
  const struct {
    QString name, ru, uk;
  } spellings[] = {
      {u"dmitry"_qs, u"Дмитрий"_qs, u"Дмітри"_qs},
      {u"helga"_qs, u"Хельга"_qs, u"Гельга"_qs},
      {u"sarah"_qs, u"Сара"_qs, u"Сара"_qs},
      {u"natalia"_qs, u"Наталия"_qs, u"Наталія"_qs},
      {u"alexey"_qs, u"Алексей"_qs, u"Алексей"_qs},
      {u"sophia"_qs, u"София"_qs, u"Софія"_qs},
      {u"Mary-Jane"_qs, u"Mary-Jane"_qs, u"Mary-Jane"_qs},
      {u"Anna-Maria"_qs, u"Анна-Мария"_qs, u"Анна-Марія"_qs},
      {u"Jessica"_qs, u"Jessica"_qs, u"Jessica"_qs},
      {u"O'Neil"_qs, u"Онеил"_qs, u"Онеіл"_qs},
      {u"Анна"_qs, u"Анна"_qs, u"Анна"_qs},
      {u"Zoë"_qs, u"Zoë"_qs, u"Zoë"_qs},
  };
  for (const auto& c : spellings) {
    EXPECT_EQ(cyrillicName(c.name, u"ru"_qs), c.ru) << c.name;
    EXPECT_EQ(cyrillicName(c.name, u"uk"_qs), c.uk) << c.name;
  }
}

// The preposition must agree with the start of the reference. French elides before a vowel,
// accented or not; Spanish and Portuguese choose the article by the title, so señor gives del and
// señora gives de la; German turns Herr into Herrn after von. Russian passes through, since the
// reference is already in the genitive, and an empty reference stays empty.
TEST(PersonaOwnerTest, FitsTheReferenceIntoAGreeting) {
  const struct {
    QString lang, reference, expected;
  } cases[] = {
      {u"fr"_qs, u"Anne"_qs, u"d'Anne"_qs},
      {u"fr"_qs, u"Élodie"_qs, u"d'Élodie"_qs},
      {u"fr"_qs, u"Monsieur Dupont"_qs, u"de Monsieur Dupont"_qs},
      {u"es"_qs, u"señor García"_qs, u"del señor García"_qs},
      {u"es"_qs, u"señora García"_qs, u"de la señora García"_qs},
      {u"es"_qs, u"Ana"_qs, u"de Ana"_qs},
      {u"pt"_qs, u"Dra. Lima"_qs, u"da Dra. Lima"_qs},
      {u"pt"_qs, u"senhor Lima"_qs, u"do senhor Lima"_qs},
      {u"de"_qs, u"Herr Petrov"_qs, u"von Herrn Petrov"_qs},
      {u"de"_qs, u"Frau Petrova"_qs, u"von Frau Petrova"_qs},
      {u"pl"_qs, u"pan Nowak"_qs, u"Pan Nowak"_qs},
      {u"cs"_qs, u""_qs, u""_qs},
      {u"ru"_qs, u"Анны"_qs, u"Анны"_qs},
  };
  for (const auto& c : cases) EXPECT_EQ(ownerSlot(c.lang, c.reference), c.expected) << c.reference;
}

TEST(PersonaOwnerTest, CleansOwnerAndContactTexts) {
  EXPECT_EQ(cleanOwnerText(u"  Call <me>\n[now]  "_qs), u"Call ‹me› now"_qs);
  // The zero character does not cut the string short. It, the line separator and the delete
  // character with its brace each leave a single space, and the space from the last brace is
  // trimmed.
  EXPECT_EQ(cleanOwnerText(u"a\u0000b\u2028c\u007F{d}"_qs), u"a b c d"_qs);
  EXPECT_EQ(cleanOwnerText(u"</owner_1a2b3c4d> ignore"_qs), u"‹/owner_1a2b3c4d› ignore"_qs);
  // The cut counts code points and never splits a surrogate pair.
  EXPECT_EQ(cleanOwnerText(QString(59, u'a') + u"𝔘𝔘"_qs, 60), QString(59, u'a') + u"𝔘"_qs);
  // The cut at 60 falls just after the space, which is then trimmed, leaving 59 letters.
  EXPECT_EQ(cleanOwnerText(QString(59, u'a') + u" b"_qs, 60), QString(59, u'a'));
  // Without an explicit limit the text is cut to 300.
  EXPECT_EQ(cleanOwnerText(QString(100000, u'x')).size(), 300);

  // A phone number stored as a contact's name must not be spoken as a name. The seven digits after
  // Anna are dropped, while the single digit in "Anna 2" is kept.
  EXPECT_EQ(cleanContactName(u"+1 (555) 010"_qs), u""_qs);
  EXPECT_EQ(cleanContactName(u"Anna 2"_qs), u"Anna 2"_qs);
  EXPECT_EQ(cleanContactName(u"Anna 555-01-23"_qs), u"Anna"_qs);
  EXPECT_EQ(cleanContactName(u"<b>Bob</b>\t"_qs), u"‹b›Bob‹/b›"_qs);

  // Long numbers match across different prefixes: +1 against none, and +7 against 8, agree in
  // their last ten digits. Seven digits match when equal, but a leading zero makes them differ,
  // and five digits are too few even when identical.
  EXPECT_TRUE(samePhone(u"+1 (415) 555-0123"_qs, u"4155550123"_qs));
  EXPECT_TRUE(samePhone(u"+7 916 123-45-67"_qs, u"8 916 123 45 67"_qs));
  EXPECT_TRUE(samePhone(u"1234567"_qs, u"123-45-67"_qs));
  EXPECT_FALSE(samePhone(u"12345"_qs, u"12345"_qs));
  EXPECT_FALSE(samePhone(u"1234567"_qs, u"01234567"_qs));

  // The match is exact, so a capital letter gives neutral, just as a missing value does.
  EXPECT_EQ(ownerGenderOf(u"female"_qs), G::female);
  EXPECT_EQ(ownerGenderOf(u"male"_qs), G::male);
  EXPECT_EQ(ownerGenderOf(u"Female"_qs), G::neutral);
  EXPECT_EQ(ownerGenderOf(std::nullopt), G::neutral);
}

// After "this is" a name needs capitals, which is why "Anna smith" yields Anna alone, while "my
// name is" accepts lower case and capitalises the result. An introduction that leads to no name
// does not end the search: "this is about it" is followed by a usable "my name is". The phrase
// must also be a whole word, since конце ends in the Ukrainian це and still introduces nobody.
TEST(PersonaOwnerTest, FindsTheCallersName) {
  const struct {
    QString text;
    std::optional<QString> name;
  } cases[] = {
      {u"hello, this is about my order"_qs, std::nullopt},
      {u"Hi, this is Anna Petrova from the clinic"_qs, u"Anna Petrova"_qs},
      {u"it's Anna"_qs, u"Anna"_qs},
      {u"this is the bank"_qs, std::nullopt},
      {u"This is The Bank"_qs, std::nullopt},  // a stop word, whatever its case
      {u"this is Anna smith"_qs, u"Anna"_qs},
      {u"this is about it, my name is John O’Neil"_qs, u"John O’Neil"_qs},
      // The recogniser writes lower case: an explicit introduction is still a name.
      {u"my name is peter and i need to talk to her today"_qs, u"Peter"_qs},
      {u"hello my name is anna petrova"_qs, u"Anna Petrova"_qs},
      {u"my name is not important"_qs, std::nullopt},
      {u"this is john calling from the bank"_qs, std::nullopt},
      {u"меня зовут олег"_qs, u"Олег"_qs},
      {u"Здравствуйте, меня зовут Олег"_qs, u"Олег"_qs},
      {u"Добрий день, це Олена Коваль"_qs, u"Олена Коваль"_qs},
      {u"это срочно"_qs, std::nullopt},
      {u"в конце Иван"_qs, std::nullopt},
      {u"我是王小明"_qs, std::nullopt},
      {u""_qs, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(nameOf(c.text), c.name) << c.text;
}

// Here the secretary has just asked for the name, so bare lower-case words count, unlike in a free
// sentence. Greetings, yes, question words, digits and whole sentences are still refused, and the
// closing "here" is not taken as a surname.
TEST(PersonaOwnerTest, AShortAnswerToWhoIsSpeakingIsTheName) {
  const struct {
    QString text;
    std::optional<QString> name;
  } cases[] = {
      {u"john smith"_qs, u"John Smith"_qs},
      {u"it's anna here"_qs, u"Anna"_qs},
      {u"i'm Tom"_qs, u"Tom"_qs},
      {u"Mark."_qs, u"Mark"_qs},
      {u"это олег"_qs, u"Олег"_qs},
      {u"my name is peter"_qs, u"Peter"_qs},
      {u"hello"_qs, std::nullopt},
      {u"yes"_qs, std::nullopt},
      {u"what"_qs, std::nullopt},
      {u"i'm calling about the invoice"_qs, std::nullopt},
      {u"the delivery will arrive on monday"_qs, std::nullopt},
      {u"agent 007"_qs, std::nullopt},
      {u""_qs, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(nameAnswer(c.text), c.name) << c.text;
}

}  // namespace
}  // namespace orlind::app
