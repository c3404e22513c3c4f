/*
 * Checks how a call's language is chosen, with literal names, numbers and transcripts in place of
 * sound. The list functions and the probe choice depend on their arguments alone, so each line
 * there stands by itself. The tracker and the turn buffer carry state from call to call, so the
 * order of the lines in their tests is part of what is checked.
 */
#include "secretary_call/call_language.h"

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
  // The installed list changes ru to uk but does not filter the rest: en stays last although it is
  // not in the list.
  EXPECT_EQ(startLangsFor(u"Анна"_qs, std::nullopt, u"de"_qs, {u"uk"_qs, u"de"_qs}),
            (QStringList{u"uk"_qs, u"de"_qs, u"en"_qs}));
  EXPECT_EQ(startLangsFor(u"Анна"_qs, std::nullopt, u"de"_qs, {u"uk"_qs, u"ru"_qs}),
            (QStringList{u"ru"_qs, u"de"_qs, u"en"_qs}));
  // With a Russian or Ukrainian base the number decides, not the name.
  EXPECT_EQ(startLangsFor(u"Анна"_qs, u"+380441234567"_qs, u"ru"_qs, none),
            (QStringList{u"uk"_qs, u"ru"_qs, u"en"_qs}));
  EXPECT_EQ(startLangsFor(std::nullopt, std::nullopt, u"en"_qs, none), (QStringList{u"en"_qs}));

  // ru is left out although it was passed among the candidates, and "it" gets no place while uk
  // and en do.
  EXPECT_EQ(candidateOrderFor(u"ru"_qs, u"es"_qs, {u"de"_qs, u"it"_qs, u"ru"_qs}, u"ru"_qs, none),
            (QStringList{u"es"_qs, u"de"_qs, u"uk"_qs, u"en"_qs}));
  // Here the installed list does filter: es and de drop out, and fr comes in after en.
  EXPECT_EQ(
      candidateOrderFor(u"ru"_qs, u"es"_qs, {u"de"_qs}, u"ru"_qs, {u"en"_qs, u"ru"_qs, u"fr"_qs}),
      (QStringList{u"en"_qs, u"fr"_qs}));
}

TEST(CallLanguageTest, TrackerNeedsTwoTurnsOrARequest) {
  LangTracker t(u"de"_qs);
  const QString spanish = u"hola, soy Juan, gracias"_qs;
  const QString english = u"hello, this is John, thank you"_qs;
  // Spanish counts one, English resets it, Spanish counts one again, and only the second Spanish
  // turn in a row is proposed.
  EXPECT_EQ(t.propose(spanish), std::nullopt);
  EXPECT_EQ(t.propose(english), std::nullopt);  // a different language starts over
  EXPECT_EQ(t.propose(spanish), std::nullopt);
  EXPECT_EQ(t.propose(spanish), u"es"_qs);
  EXPECT_EQ(t.propose(u"can you speak english"_qs), u"en"_qs);

  // The first turn after a switch must look like the new language.
  t.switched(u"es"_qs);
  // The result is the language to return to. It is de, so the proposals above did not change the
  // current language by themselves.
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

TEST(CallLanguageTest, TurnAudioKeepsTheLastTenSeconds) {
  TurnAudio audio;
  // 60 chunks of 3200 are 192000 samples; the limit of 160000 holds 50 of them, so chunks 0 to 9
  // are dropped.
  for (int i = 0; i < 60; ++i) audio.keep(QList<qint16>(3200, qint16(i)));  // 0.2 s each
  EXPECT_EQ(audio.samples(), 160000);
  const QList<qint16> clip = audio.take();
  ASSERT_EQ(clip.size(), 160000);
  EXPECT_EQ(clip.front(), 10);  // the oldest ten chunks went
  EXPECT_EQ(clip.back(), 59);
  EXPECT_EQ(audio.samples(), 0);
  EXPECT_TRUE(audio.take().isEmpty());
  audio.keep(QList<qint16>(200000, 1));  // a single chunk over the limit goes too
  EXPECT_EQ(audio.samples(), 0);
}

TEST(CallLanguageTest, ProbePicksAClearlyBetterFit) {
  const std::vector<ProbeResult> results{
      {u"es"_qs, u"hola soy Juan gracias"_qs},  // 3 of 4 words: 0.75
      {u"pt"_qs, u"olá sou João obrigado"_qs},  // 0.75 as well: the earlier one stays
      {u"de"_qs, std::nullopt}};
  EXPECT_EQ(bestProbe(results, std::nullopt, 0.0)->lang, u"es"_qs);
  // On equal scores the preferred language wins over the earlier entry.
  EXPECT_EQ(bestProbe(results, u"pt"_qs, 0.0)->lang, u"pt"_qs);
  EXPECT_EQ(bestProbe(results, std::nullopt, 0.6)->lang, u"es"_qs);
  // The last argument is the score to beat, with a margin: 0.75 is enough against 0.6 but not
  // against 0.61.
  EXPECT_EQ(bestProbe(results, std::nullopt, 0.61), std::nullopt);
  EXPECT_EQ(bestProbe({{u"es"_qs, u"  hola x y z w q r  "_qs}}, std::nullopt, 0.0),
            std::nullopt);  // 1/7
  EXPECT_EQ(bestProbe({{u"es"_qs, u"   "_qs}}, std::nullopt, 0.0), std::nullopt);
  EXPECT_EQ(bestProbe({{u"es"_qs, u" hola amigo "_qs}}, std::nullopt, 0.0)->text, u"hola amigo"_qs);
}

}  // namespace
}  // namespace orlind::app
