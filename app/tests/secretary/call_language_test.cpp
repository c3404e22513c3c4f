#include "ai/secretary/call_language.h"

#include <gtest/gtest.h>

#include "assistant/assistant_print.h"

namespace orlind::app {
namespace {

TEST(CallLanguageTest, StartLanguagesAndCandidates) {
  const QStringList none;
  EXPECT_EQ(startLangsFor(u"Анна"_qs, u"+4930123"_qs, u"de"_qs, none),
            (QStringList{u"ru"_qs, u"de"_qs, u"en"_qs}));
  EXPECT_EQ(startLangsFor(u"Олексій"_qs, std::nullopt, u"de"_qs, none),
            (QStringList{u"uk"_qs, u"de"_qs, u"en"_qs}));
  EXPECT_EQ(startLangsFor(u"Анна"_qs, std::nullopt, u"de"_qs, {u"uk"_qs, u"de"_qs}),
            (QStringList{u"uk"_qs, u"de"_qs, u"en"_qs}));
  EXPECT_EQ(startLangsFor(u"Анна"_qs, std::nullopt, u"de"_qs, {u"uk"_qs, u"ru"_qs}),
            (QStringList{u"ru"_qs, u"de"_qs, u"en"_qs}));
  // With a Russian or Ukrainian base the number decides, not the name.
  EXPECT_EQ(startLangsFor(u"Анна"_qs, u"+380441234567"_qs, u"ru"_qs, none),
            (QStringList{u"uk"_qs, u"ru"_qs, u"en"_qs}));
  EXPECT_EQ(startLangsFor(std::nullopt, std::nullopt, u"en"_qs, none), (QStringList{u"en"_qs}));

  EXPECT_EQ(candidateOrderFor(u"ru"_qs, u"es"_qs, {u"de"_qs, u"it"_qs, u"ru"_qs}, u"ru"_qs, none),
            (QStringList{u"es"_qs, u"de"_qs, u"uk"_qs, u"en"_qs}));
  EXPECT_EQ(
      candidateOrderFor(u"ru"_qs, u"es"_qs, {u"de"_qs}, u"ru"_qs, {u"en"_qs, u"ru"_qs, u"fr"_qs}),
      (QStringList{u"en"_qs, u"fr"_qs}));
}

TEST(CallLanguageTest, TrackerNeedsTwoTurnsOrARequest) {
  LangTracker t(u"de"_qs);
  const QString spanish = u"hola, soy Juan, gracias"_qs;
  const QString english = u"hello, this is John, thank you"_qs;
  EXPECT_EQ(t.propose(spanish), std::nullopt);
  EXPECT_EQ(t.propose(english), std::nullopt);  // a different language starts over
  EXPECT_EQ(t.propose(spanish), std::nullopt);
  EXPECT_EQ(t.propose(spanish), u"es"_qs);
  EXPECT_EQ(t.propose(u"can you speak english"_qs), u"en"_qs);

  // The first turn after a switch must look like the new language.
  t.switched(u"es"_qs);
  EXPECT_EQ(t.afterSwitch(u"what about my parcel then"_qs), u"de"_qs);
  t.reverted(u"de"_qs);
  EXPECT_EQ(t.current(), u"de"_qs);
  EXPECT_EQ(t.afterSwitch(std::nullopt), std::nullopt);

  t.switched(u"es"_qs);
  EXPECT_EQ(t.afterSwitch(u"ok gut"_qs), std::nullopt);  // three words or fewer pass on script
  EXPECT_EQ(t.afterSwitch(std::nullopt), std::nullopt);  // judged once
  t.switched(u"en"_qs);
  EXPECT_EQ(t.afterSwitch(u"   "_qs), u"es"_qs);  // an empty turn takes it back

  LangTracker fresh(u"en"_qs);
  EXPECT_EQ(fresh.afterSwitch(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace orlind::app
