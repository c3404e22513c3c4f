#include "secretary_call/persona_lang.h"

#include <gtest/gtest.h>

#include "assistant/assistant_print.h"

namespace orlind::app {
namespace {

TEST(PersonaLangTest, DetectsTheCallersLanguage) {
  const struct {
    QString text, current, expected;
  } cases[] = {
      // Nothing to go by: the current language stays.
      {u""_qs, u"de"_qs, u"de"_qs},
      {u"12345 !!"_qs, u"ru"_qs, u"ru"_qs},
      // Cyrillic: two letters are too few; і ї є ґ mean Ukrainian; a Ukrainian call
      // moves to Russian only on ы э ъ ё.
      {u"да"_qs, u"en"_qs, u"en"_qs},
      {u"алло кто это"_qs, u"en"_qs, u"ru"_qs},
      {u"Привіт, це Олена"_qs, u"en"_qs, u"uk"_qs},
      {u"алло кто там"_qs, u"uk"_qs, u"uk"_qs},
      {u"вы меня слышите"_qs, u"uk"_qs, u"ru"_qs},
      {u"алло кто это"_qs, u"ru"_qs, u"ru"_qs},
      // One Han character weighs three letters; Han among many Latin letters does not.
      {u"好"_qs, u"en"_qs, u"zh"_qs},
      {u"好 hello there friend"_qs, u"en"_qs, u"en"_qs},
      {u"مرحبا كيف حالك"_qs, u"en"_qs, u"ar"_qs},
      {u"नमस्ते आप कैसे हैं"_qs, u"ru"_qs, u"hi"_qs},
      // Latin: six letters at least, then a margin of two points from a Latin language.
      {u"hola"_qs, u"en"_qs, u"en"_qs},
      {u"hola, soy Juan, gracias"_qs, u"en"_qs, u"es"_qs},
      {u"hola por the end"_qs, u"en"_qs, u"en"_qs},        // es 2, en 1
      {u"hola por favor the end"_qs, u"en"_qs, u"es"_qs},  // es 3, en 1
      {u"hola soy you"_qs, u"en"_qs, u"en"_qs},            // es 2, en 1
      {u"hola soy Juan"_qs, u"ru"_qs, u"es"_qs},
      {u"Ich bin Jürgen, danke"_qs, u"fr"_qs, u"de"_qs},
      {u"Dzień dobry, dzwonię"_qs, u"en"_qs, u"pl"_qs},
      // A tie goes to the earlier language of en, de, fr, es, ...
      {u"ja ja ja ja"_qs, u"ru"_qs, u"de"_qs},
      // No candidate scores: a Latin language stays, another one goes to English.
      {u"xyzzy plugh frobnitz"_qs, u"de"_qs, u"de"_qs},
      {u"xyzzy plugh frobnitz"_qs, u"zh"_qs, u"en"_qs},
      // A request wins at once.
      {u"can you speak english"_qs, u"de"_qs, u"en"_qs},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detectLang(c.text, c.current), c.expected) << c.text << " from " << c.current;
}

TEST(PersonaLangTest, RecognisesLanguageRequests) {
  const struct {
    QString text, current;
    std::optional<QString> expected;
  } cases[] = {
      {u"can you speak english"_qs, u"de"_qs, u"en"_qs},
      {u"can you speak english"_qs, u"en"_qs, std::nullopt},
      {u"Sprechen Sie Deutsch?"_qs, u"en"_qs, u"de"_qs},
      {u"İngilizce konuşabilir misiniz"_qs, u"tr"_qs, u"en"_qs},
      {u"english speaker"_qs, u"de"_qs, std::nullopt},
      {u"говорите по-английски"_qs, u"ru"_qs, u"en"_qs},
      {u"не говорю по-английски"_qs, u"ru"_qs, std::nullopt},
      {u"I don't speak English"_qs, u"de"_qs, std::nullopt},
      {u"I can’t talk French"_qs, u"de"_qs, std::nullopt},
      {u"no English please speak"_qs, u"de"_qs, std::nullopt},
      {u"Nemluvím česky"_qs, u"en"_qs, std::nullopt},
      {u"你会说英语吗"_qs, u"zh"_qs, u"en"_qs},
      {u"请讲中文"_qs, u"zh"_qs, std::nullopt},
      {u"我不会说英语"_qs, u"zh"_qs, std::nullopt},
      // Far from the verb, or in a long sentence, a name is no request.
      {u"speak to me about my trip to england"_qs, u"de"_qs, std::nullopt},
      {u"well you know I was wondering if it would be possible that you speak english now"_qs,
       u"de"_qs, std::nullopt},
      {u""_qs, u"de"_qs, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(requestedLang(c.text, c.current), c.expected) << c.text;
}

TEST(PersonaLangTest, FitLooksAndReadability) {
  EXPECT_DOUBLE_EQ(langFit(u"你好我想找王先生"_qs, u"zh"_qs), 1.0);
  EXPECT_DOUBLE_EQ(langFit(u"what a lovely morning"_qs, u"es"_qs), 0.0);
  EXPECT_DOUBLE_EQ(langFit(u"bonjour tout le monde"_qs, u"it"_qs), 0.3);
  EXPECT_DOUBLE_EQ(langFit(u"hello it is me about the car"_qs, u"en"_qs), 6.0 / 7);
  EXPECT_DOUBLE_EQ(langFit(u"hello"_qs, u"ru"_qs), 0.0);
  EXPECT_DOUBLE_EQ(langFit(u"123"_qs, u"en"_qs), 0.0);

  EXPECT_TRUE(looksLike(u"hola amigo"_qs, u"es"_qs));  // short Latin passes on script
  EXPECT_FALSE(looksLike(u"what about my parcel"_qs, u"es"_qs));
  EXPECT_TRUE(looksLike(u"what about my parcel señor"_qs, u"es"_qs));
  EXPECT_FALSE(looksLike(u"привет"_qs, u"es"_qs));
  EXPECT_FALSE(looksLike(u""_qs, u"ru"_qs));

  const struct {
    QString text, lang;
    bool readable;
  } cases[] = {
      {u"123"_qs, u"ru"_qs, true},  {u"Anna"_qs, u"en"_qs, true},    {u"Anna"_qs, u"ar"_qs, true},
      {u"Anna"_qs, u"zh"_qs, true}, {u"Anna"_qs, u"ru"_qs, false},   {u"Анна"_qs, u"en"_qs, false},
      {u"Анна"_qs, u"uk"_qs, true}, {u"王小明"_qs, u"en"_qs, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(readableIn(c.text, c.lang), c.readable) << c.text << " " << c.lang;
}

TEST(PersonaLangTest, StartLanguagesFromNumberAndSim) {
  EXPECT_EQ(greetingLangFor(u"+380441234567"_qs, u"ru"_qs), u"uk"_qs);
  EXPECT_EQ(greetingLangFor(u"+74951234567"_qs, u"uk"_qs), u"ru"_qs);
  EXPECT_EQ(greetingLangFor(std::nullopt, u"uk"_qs), u"uk"_qs);
  EXPECT_EQ(greetingLangFor(u"+74951234567"_qs, u"de"_qs), u"de"_qs);

  EXPECT_EQ(langOfMcc(u"25099"_qs), u"ru"_qs);
  EXPECT_EQ(langOfMcc(u"25"_qs), std::nullopt);
  EXPECT_EQ(langOfMcc(u"99999"_qs), std::nullopt);
  EXPECT_EQ(langOfMcc(u"46000"_qs), u"zh"_qs);
  EXPECT_EQ(chooseSecretaryLang(u"it"_qs, u"22201"_qs), u"en"_qs);
  EXPECT_EQ(chooseSecretaryLang(u"it"_qs, u"26201"_qs), u"de"_qs);
  EXPECT_EQ(chooseSecretaryLang(u"de"_qs, u"25099"_qs), u"de"_qs);
  EXPECT_EQ(secretaryLangOf(u"it"_qs), u"en"_qs);
  EXPECT_EQ(secretaryLangOf(u"sv"_qs), u"sv"_qs);
  EXPECT_EQ(secretaryLanguageName(u"cs"_qs), u"Čeština"_qs);
  EXPECT_EQ(secretaryLanguageName(u"it"_qs), u"it"_qs);
}

}  // namespace
}  // namespace orlind::app
